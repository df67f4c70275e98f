// A stream buffer that collects what the engine writes into a string. Through
// a stream buffer iterator the standard library hands over each run of text
// between matches in one piece, where a string's back inserter takes it
// character by character. Refers to the string, which must outlive it; one
// thread; nothing throws but the string's growth.
#pragma once

#include <streambuf>
#include <string>

namespace RegexEngine {

class string_output : public std::streambuf {
public:
  explicit string_output(std::string& text) : text_(text) {}

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::string& text_;
};

}  // namespace RegexEngine
