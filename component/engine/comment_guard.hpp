// Keeps Boost 1.74's parser from hanging on a comment after a possessive
// repeat. After a*+, a++, a?+ or a{n,m}+ (lazy or not) the parser checks what
// follows for a second repeat; when that is a (?#...) comment it skips the
// comment and then, unless the text ends or a repeat or group follows, loops
// for ever (later versions mend it). A comment matches nothing, so the
// comments right after a possessive repeat are taken out before the text
// reaches the engine; what is left parses as later versions parse the
// original. Only the perl syntax with its extensions has either construct.
// Pure functions; the text is read with the expression's own traits, so a
// locale DLL's syntax letters count as they count for the engine.
#pragma once

#include <boost/regex.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace RegexEngine {

namespace comment_guard_detail {

// Reads a text the way the 1.74 perl parser splits it into atoms, groups,
// sets, escapes, comments and repeats, as far as finding the comments that
// follow a possessive repeat needs.
template <class Traits>
class Scanner {
public:
  Scanner(const std::string& text, boost::regex_constants::syntax_option_type flags, const Traits& traits)
      : text_(text), traits_(traits), escapesInSets_(!(flags & boost::regex_constants::no_escape_in_lists)) {
    static const char space[] = "space";
    spaceMask_ = traits.lookup_classname(space, space + 5);
    x_ = (flags & boost::regbase::mod_x) != 0;
  }

  // The [first, last) ranges of the comments to take out, in order.
  std::vector<std::pair<std::size_t, std::size_t>> Run() {
    namespace rc = boost::regex_constants;
    std::size_t i = 0;
    while (i < text_.size()) {
      const rc::syntax_type t = Syntax(i);
      if (x_ && IsSpace(i)) {
        ++i;
      } else if (x_ && t == rc::syntax_hash) {
        while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') ++i;
      } else if (t == rc::syntax_escape) {
        i = SkipEscape(i);
      } else if (t == rc::syntax_open_set) {
        i = SkipSet(i);
      } else if (t == rc::syntax_open_mark) {
        i = OpenGroup(i);
      } else if (t == rc::syntax_close_mark) {
        if (!groups_.empty()) {
          x_ = groups_.back();
          groups_.pop_back();
        }
        ++i;
      } else if (t == rc::syntax_star || t == rc::syntax_plus || t == rc::syntax_question) {
        i = AfterRepeat(i + 1);
      } else if (t == rc::syntax_open_brace && IntervalEnd(i) != 0) {
        i = AfterRepeat(IntervalEnd(i));
      } else {
        ++i;
      }
    }
    return comments_;
  }

private:
  typedef typename Traits::char_class_type Mask;

  boost::regex_constants::syntax_type Syntax(std::size_t i) const { return traits_.syntax_type(text_[i]); }
  bool Is(std::size_t i, boost::regex_constants::syntax_type t) const { return i < text_.size() && Syntax(i) == t; }
  bool IsSpace(std::size_t i) const { return i < text_.size() && traits_.isctype(text_[i], spaceMask_); }
  bool IsComment(std::size_t i) const {
    namespace rc = boost::regex_constants;
    return Is(i, rc::syntax_open_mark) && Is(i + 1, rc::syntax_question) && Is(i + 2, rc::syntax_hash);
  }
  // The position after the first character of type t from i on, or the end.
  std::size_t After(std::size_t i, boost::regex_constants::syntax_type t) const {
    while (i < text_.size() && Syntax(i) != t) ++i;
    return i < text_.size() ? i + 1 : i;
  }

  // A backslash and what it takes with it: \Q...\E whole, a brace or angle
  // argument of \x \p \N \g \k, the character after \c.
  std::size_t SkipEscape(std::size_t i) const {
    namespace rc = boost::regex_constants;
    if (++i >= text_.size()) return i;
    const rc::escape_syntax_type e = traits_.escape_syntax_type(text_[i]);
    ++i;
    if (e == rc::escape_type_Q) {
      while (i < text_.size() &&
             !(Syntax(i) == rc::syntax_escape && i + 1 < text_.size() &&
               traits_.escape_syntax_type(text_[i + 1]) == rc::escape_type_E))
        ++i;
      return i < text_.size() ? i + 2 : i;
    }
    if (e == rc::escape_type_ascii_control) return i < text_.size() ? i + 1 : i;
    if (e == rc::escape_type_hex || e == rc::escape_type_property || e == rc::escape_type_not_property ||
        e == rc::escape_type_named_char || e == rc::escape_type_extended_backref) {
      if (Is(i, rc::syntax_open_brace)) return After(i, rc::syntax_close_brace);
      if (e == rc::escape_type_extended_backref && i < text_.size() && (text_[i] == '<' || text_[i] == '\'')) {
        const char close = text_[i] == '<' ? '>' : '\'';
        while (++i < text_.size() && text_[i] != close) {
        }
        return i < text_.size() ? i + 1 : i;
      }
    }
    return i;
  }

  // A bracket expression: a leading ']' (after an optional '^') is a member;
  // [:...:], [.....] and [=...=] are read whole.
  std::size_t SkipSet(std::size_t i) const {
    namespace rc = boost::regex_constants;
    ++i;
    if (Is(i, rc::syntax_caret)) ++i;
    if (Is(i, rc::syntax_close_set)) ++i;
    while (i < text_.size()) {
      const rc::syntax_type t = Syntax(i);
      if (t == rc::syntax_close_set) return i + 1;
      if (t == rc::syntax_open_set &&
          (Is(i + 1, rc::syntax_colon) || Is(i + 1, rc::syntax_dot) || Is(i + 1, rc::syntax_equal))) {
        const rc::syntax_type pair = Syntax(i + 1);
        i += 2;
        while (i < text_.size() && !(Syntax(i) == pair && Is(i + 1, rc::syntax_close_set))) ++i;
        i = i < text_.size() ? i + 2 : i;
      } else if (t == rc::syntax_escape && escapesInSets_) {
        i += 2;
      } else {
        ++i;
      }
    }
    return i;
  }

  // A comment is skipped whole; (?x) and (?-x) change the mode of the rest of
  // the group, (?x: a group of its own; every other group keeps the mode.
  std::size_t OpenGroup(std::size_t i) {
    namespace rc = boost::regex_constants;
    if (IsComment(i)) return After(i + 3, rc::syntax_close_mark);
    if (!Is(i + 1, rc::syntax_question)) {
      groups_.push_back(x_);
      return i + 1;
    }
    std::size_t j = i + 2;
    bool on = true, x = x_;
    while (j < text_.size() && (text_[j] == '-' || (text_[j] >= 'a' && text_[j] <= 'z'))) {
      if (text_[j] == '-') on = false;
      else if (text_[j] == 'x') x = on;
      ++j;
    }
    if (Is(j, rc::syntax_close_mark)) {
      x_ = x;
      return j + 1;
    }
    groups_.push_back(x_);
    if (Is(j, rc::syntax_colon)) {
      x_ = x;
      return j + 1;
    }
    return i + 2;
  }

  // The end of a valid interval {n}, {n,} or {n,m} that opens at i (blanks
  // allowed inside), 0 when the brace is a plain character.
  std::size_t IntervalEnd(std::size_t i) const {
    namespace rc = boost::regex_constants;
    auto blanks = [&](std::size_t k) {
      while (IsSpace(k)) ++k;
      return k;
    };
    auto digits = [&](std::size_t k) {
      while (k < text_.size() && traits_.value(text_[k], 10) >= 0) ++k;
      return k;
    };
    std::size_t k = blanks(i + 1);
    const std::size_t low = digits(k);
    if (low == k) return 0;
    k = blanks(low);
    if (Is(k, rc::syntax_comma)) k = blanks(digits(blanks(k + 1)));
    return Is(k, rc::syntax_close_brace) ? k + 1 : 0;
  }

  // After a repeat that ends before i: an optional lazy '?', then a
  // possessive '+'; the comments that follow that one, with blanks between
  // them, are taken out.
  std::size_t AfterRepeat(std::size_t i) {
    namespace rc = boost::regex_constants;
    std::size_t j = i;
    if (x_)
      while (IsSpace(j)) ++j;
    if (Is(j, rc::syntax_question)) i = ++j;
    if (!Is(j, rc::syntax_plus)) return i;
    i = j + 1;
    for (std::size_t k = i;;) {
      while (IsSpace(k)) ++k;
      if (!IsComment(k)) break;
      const std::size_t end = After(k + 3, rc::syntax_close_mark);
      comments_.emplace_back(k, end);
      k = i = end;
    }
    return i;
  }

  const std::string& text_;
  const Traits& traits_;
  const bool escapesInSets_;
  Mask spaceMask_;
  bool x_;
  std::vector<bool> groups_;  // the mode outside each open group
  std::vector<std::pair<std::size_t, std::size_t>> comments_;
};

}  // namespace comment_guard_detail

// The text with the comments that follow a possessive repeat taken out; the
// text unchanged under every syntax but the perl one with its extensions.
template <class Traits>
std::string without_possessive_comments(const std::string& text, boost::regex_constants::syntax_option_type flags,
                                        const Traits& traits) {
  if (flags & (boost::regbase::main_option_type | boost::regbase::no_perl_ex)) return text;
  const auto comments = comment_guard_detail::Scanner<Traits>(text, flags, traits).Run();
  if (comments.empty()) return text;
  std::string kept;
  kept.reserve(text.size());
  std::size_t from = 0;
  for (const auto& c : comments) {
    kept.append(text, from, c.first - from);
    from = c.second;
  }
  kept.append(text, from, std::string::npos);
  return kept;
}

// The same for a text that e is to compile under flags, read with the traits
// that e compiles with: a copy of e given an empty program shares them, or
// has the ones e would get.
template <class Regex>
std::string without_possessive_comments_for(const Regex& e, const std::string& text,
                                            boost::regex_constants::syntax_option_type flags) {
  Regex reader(e);
  reader.assign("", flags | boost::regex_constants::no_except);
  return without_possessive_comments(text, flags, reader.get_traits());
}

}  // namespace RegexEngine
