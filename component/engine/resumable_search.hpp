// The engine's search over one text that keeps going the way the engine's
// own grep does, but can be moved forward or asked for a try at one place
// (resumable_search). With Boost.Regex 1.74 it drives the engine's own
// matcher; with any other version each search is one of the engine's public
// searches. It holds references to the text, the results and the
// expression, which must outlive it; one thread; nothing throws but what the
// engine's own search throws.
#pragma once

#include "engine_version.hpp"

#include <boost/regex.hpp>

#include <cstddef>
#include <iterator>

namespace RegexEngine {

#if ARDEL_READS_ENGINE_PROGRAM

// The engine's search over one text [base, end), as its grep runs it: one
// matcher for the whole text, so that the limits the engine puts on a
// search's effort, its view of the text's start (anchors, word boundaries,
// look-behinds) and its steps after an empty match are the grep's own. The
// match goes to the results object given, which must outlive the search.
template <class Regex, class Iterator = const char*>
class resumable_search {
public:
  typedef typename Regex::traits_type traits;
  typedef Iterator iterator;
  typedef boost::match_results<Iterator> results_type;

  resumable_search(Iterator base, Iterator end, results_type& m, const Regex& e,
                   boost::regex_constants::match_flag_type flags)
      : base_(base), end_(end), m_(m), e_(e), flags_(flags), matcher_(base, end, m, e, flags, base) {}
  resumable_search(const resumable_search&) = delete;
  resumable_search& operator=(const resumable_search&) = delete;

  Iterator base() const { return base_; }
  Iterator end() const { return end_; }
  results_type& results() const { return m_; }
  boost::regex_constants::match_flag_type flags() const { return flags_; }

  // The engine's next search, from where the last match ended (one further
  // after an empty match), or from the place given to move_to.
  bool find() {
    started_ = true;
    return matcher_.find();
  }
  // The next search starts at p, at or after where it would start.
  void move_to(Iterator p) {
    if (!started_ && p == base_) return;
    Place(p);
  }
  // A try at exactly p with these flags added; the search goes on from its
  // result as from any match.
  bool try_at(Iterator p, boost::regex_constants::match_flag_type extra) {
    namespace rc = boost::regex_constants;
    const rc::match_flag_type added = (extra | rc::match_continuous) & ~flags_;
    if (p != base_ || started_) Place(p);
    matcher_.setf(added);
    bool found;
    try {
      found = find();
    } catch (...) {
      matcher_.unsetf(added);
      throw;
    }
    matcher_.unsetf(added);
    return found;
  }

private:
  // The matcher resumes where the results say the last match ended; a
  // one-character match ending at p makes it resume exactly at p.
  void Place(Iterator p) {
    namespace rc = boost::regex_constants;
    const std::size_t size = (flags_ & rc::match_nosubs) ? 1u : 1u + e_.mark_count();
    m_.set_size(size, base_, end_);
    m_.set_base(base_);
    m_.set_named_subs(e_.get_named_subs());
    if (p != base_) {
      m_.set_first(std::prev(p));
      m_.set_second(p);
    } else {
      // Only a try at the start of the text after the search began, which
      // is never followed by the step after an empty match (match_not_null).
      m_.set_first(p);
      m_.set_second(p);
    }
    matcher_.setf(rc::match_init);
    started_ = true;
  }

  Iterator base_;
  Iterator end_;
  results_type& m_;
  const Regex& e_;
  boost::regex_constants::match_flag_type flags_;
  boost::BOOST_REGEX_DETAIL_NS::perl_matcher<Iterator, typename results_type::allocator_type, traits> matcher_;
  bool started_ = false;
};

#else  // the engine is not the one this was written for

// The same through the engine's public search: each search a new one, from
// where the grep's would start; the limits on its effort count from there.
template <class Regex, class Iterator = const char*>
class resumable_search {
public:
  typedef Iterator iterator;
  typedef boost::match_results<Iterator> results_type;

  resumable_search(Iterator base, Iterator end, results_type& m, const Regex& e,
                   boost::regex_constants::match_flag_type flags)
      : base_(base), end_(end), m_(m), e_(e), flags_(flags), place_(base) {}
  resumable_search(const resumable_search&) = delete;
  resumable_search& operator=(const resumable_search&) = delete;

  Iterator base() const { return base_; }
  Iterator end() const { return end_; }
  results_type& results() const { return m_; }
  boost::regex_constants::match_flag_type flags() const { return flags_; }

  bool find() {
    namespace rc = boost::regex_constants;
    Iterator from = base_;
    if (placed_) {
      from = place_;
    } else if (started_) {
      from = m_[0].second;
      if (!(flags_ & rc::match_not_null) && m_.length(0) == 0) {
        if (from == end_) return false;
        ++from;
      }
    }
    started_ = true;
    placed_ = false;
    return Found(boost::regex_search(from, end_, m_, e_, flags_, base_));
  }
  void move_to(Iterator p) {
    placed_ = true;
    place_ = p;
  }
  bool try_at(Iterator p, boost::regex_constants::match_flag_type extra) {
    started_ = true;
    placed_ = false;
    return Found(
        boost::regex_search(p, end_, m_, e_, flags_ | extra | boost::regex_constants::match_continuous, base_));
  }

private:
  // Positions count from the text's start, as the grep's own matcher counts them.
  bool Found(bool found) {
    if (found) m_.set_base(base_);
    return found;
  }

  Iterator base_;
  Iterator end_;
  results_type& m_;
  const Regex& e_;
  boost::regex_constants::match_flag_type flags_;
  Iterator place_;
  bool started_ = false, placed_ = false;
};

#endif

}  // namespace RegexEngine
