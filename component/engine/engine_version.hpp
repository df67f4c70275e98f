// Whether the engine is the version whose internals the component reads
// (Boost.Regex 1.74): its compiled programs (compiled_program.hpp) and its
// matcher (resumable_search.hpp). With any other version both fall back to
// the engine's public calls, and the build says so once.
#pragma once

#include <boost/version.hpp>

#if BOOST_VERSION / 100 == 1074
#define ARDEL_READS_ENGINE_PROGRAM 1
#else
#define ARDEL_READS_ENGINE_PROGRAM 0
#pragma message("Boost.Regex is not version 1.74: its compiled programs are not read, every search is the engine's plain one")
#endif
