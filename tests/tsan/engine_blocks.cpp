// Linked into the test program of the ThreadSanitizer build only. The
// engine's prebuilt library recycles its matchers' memory blocks through a
// cache of atomics that the sanitizer cannot see, so a block handed from one
// thread's match to another's looks like a race. Here every block is a new
// allocation and is given back at once: the matchers work as they do with
// the cache, and every real race stays visible.
#include <boost/regex.hpp>

#include <new>

namespace boost {
namespace BOOST_REGEX_DETAIL_NS {

void* BOOST_REGEX_CALL get_mem_block() { return ::operator new(BOOST_REGEX_BLOCKSIZE); }
void BOOST_REGEX_CALL put_mem_block(void* block) { ::operator delete(block); }

}  // namespace BOOST_REGEX_DETAIL_NS
}  // namespace boost
