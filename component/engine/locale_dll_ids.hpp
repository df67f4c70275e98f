// The numbering of a locale DLL: the string ids at which it keeps the texts
// the component and its Win32-locale traits read, and the component's syntax
// kinds that number its syntax texts. The locale DLLs are written against
// these numbers, so they never change; Boost 1.74 asks its catalogue by
// numbers of its own, which regex_mapping maps onto these.
#pragma once

namespace RegexEngine {

// The component's syntax kinds, as far as code tells them apart (the whole
// list is the table of w32_regex_traits_queries.cpp, 0 to last).
namespace syntax_kind {
constexpr int ordinary = 0;      // a character that stands for itself
constexpr int left_word = 20;    // \< ; unescaped it opens a group name
constexpr int right_word = 21;   // \> ; unescaped it closes one
constexpr int end_buffer = 25;   // \' \z ; unescaped ' quotes a group name
constexpr int lower_class = 39;  // \l, the first of the class escapes \l \L \u \U \s \S \d \D
constexpr int space_class = 43;  // \s
constexpr int not_digit_class = 46;  // \D, the last of the class escapes
constexpr int last = 53;             // ! ; the kinds are 1 to last
}  // namespace syntax_kind

// String ids of the locale DLL.
namespace dll_id {
constexpr int syntax_texts = 100;  // the characters of syntax kind k at syntax_texts + k
// The error text of status c (and so of the 1.74 code of that number) at
// error_texts + c; the statuses that are no 1.74 code of their number take
// the ids below instead.
constexpr int error_texts = 200;
constexpr int too_big_text = 215;        // status 18 (too_big), the text of 1.74's error_size (15)
constexpr int unknown_error_text = 218;  // status 19 (unknown_error), the text of 1.74's error_unknown
// The texts of 1.74's codes 18-20, which the Win32-locale traits read.
constexpr int complexity_text = 219;
constexpr int stack_text = 220;
constexpr int perl_extension_text = 221;
constexpr int empty_expression_text = 251;  // what the component gives for an empty Expression
constexpr int locale_dll_error_text = 252;  // the start of the text of a locale DLL failure (status 20)
// The class names alnum alpha cntrl digit graph lower print punct space upper
// xdigit blank from here on; the Win32-locale traits read word and unicode
// after them.
constexpr int class_names = 300;
constexpr int collate_names = 400;  // "name value" pairs from here up to the first empty string

constexpr int syntax_text(int kind) { return syntax_texts + kind; }
}  // namespace dll_id

}  // namespace RegexEngine
