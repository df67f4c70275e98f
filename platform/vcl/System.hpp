// The class library's core types as this program uses them: the 8-bit string
// AnsiString, the small-set template Set, the root class TObject and method
// pointers (Closure) for events. Value types; not synchronised: a value is
// used by one thread at a time, copies may go to other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

// An 8-bit string in the platform's ANSI code page. It may hold NUL bytes;
// c_str() then shows the text up to the first of them, Length() counts all.
class AnsiString {
public:
  AnsiString() = default;
  AnsiString(const char* s) : text_(s ? s : "") {}
  AnsiString(const char* s, std::size_t length) : text_(s ? std::string(s, length) : std::string()) {}
  AnsiString(const std::string& s) : text_(s) {}
  AnsiString(std::string&& s) : text_(std::move(s)) {}
  explicit AnsiString(char c) : text_(1, c) {}

  const char* c_str() const { return text_.c_str(); }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  // 1-based, as the class library counts.
  char& operator[](int index) { return text_[static_cast<std::size_t>(index - 1)]; }
  char operator[](int index) const { return text_[static_cast<std::size_t>(index - 1)]; }
  // Trimmed copy: bytes of value 32 or less removed from both ends.
  AnsiString Trim() const;

  const std::string& str() const { return text_; }
  // Hands the bytes over and leaves this string empty: a callee that keeps a
  // text it took by value stores it without a copy.
  std::string Release() { return std::move(text_); }

  AnsiString& operator+=(const AnsiString& rhs) { text_ += rhs.text_; return *this; }
  friend AnsiString operator+(const AnsiString& a, const AnsiString& b) { return AnsiString(a.text_ + b.text_); }
  friend AnsiString operator+(const AnsiString& a, const char* b) { return AnsiString(a.text_ + (b ? b : "")); }
  friend AnsiString operator+(const char* a, const AnsiString& b) { return AnsiString((a ? a : "") + b.text_); }
  friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const AnsiString& a, const AnsiString& b) { return a.text_ != b.text_; }
  friend bool operator<(const AnsiString& a, const AnsiString& b) { return a.text_ < b.text_; }
  friend bool operator>(const AnsiString& a, const AnsiString& b) { return a.text_ > b.text_; }

private:
  std::string text_;
};

// A UTF-16 text: what windows show (captions, hints, filters, font names).
// Built from the program's own UTF-8 literals, or from 8-bit text with
// FromAnsi, which decodes it from the ANSI code page; invalid bytes survive
// the round trip through ToAnsi.
class WideString {
public:
  WideString() = default;
  WideString(const char* utf8);  // implicit: the program's literals are UTF-8
  explicit WideString(std::u16string text) : text_(std::move(text)) {}
  static WideString FromAnsi(const AnsiString& ansi);

  AnsiString ToAnsi() const;
  std::string ToUtf8() const;
  const std::u16string& str() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }

  friend bool operator==(const WideString& a, const WideString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const WideString& a, const WideString& b) { return a.text_ != b.text_; }

private:
  std::u16string text_;
};

// A set of the members Min..Max of an enumeration, one bit a member: member n
// is bit (n - Min's byte start) counted from the lowest bit of the first byte.
// Sizes follow the class library: 1, 2 or 4 bytes up to 32 members.
template <class T, int Min, int Max>
class Set {
  static_assert(Min >= 0 && Max >= Min && Max < 256, "set range");
  static constexpr std::size_t raw = static_cast<std::size_t>(Max / 8 - Min / 8 + 1);
  static constexpr std::size_t bytes = raw == 3 ? 4 : raw;

public:
  Set() { std::memset(data_, 0, sizeof data_); }

  Set& operator<<(T member) {
    const int bit = Bit(member);
    if (bit >= 0) data_[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    return *this;
  }
  Set& operator>>(T member) {
    const int bit = Bit(member);
    if (bit >= 0) data_[bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
    return *this;
  }
  bool Contains(T member) const {
    const int bit = Bit(member);
    return bit >= 0 && (data_[bit / 8] >> (bit % 8)) & 1u;
  }
  Set& Clear() { std::memset(data_, 0, sizeof data_); return *this; }
  bool Empty() const {
    for (auto b : data_) if (b) return false;
    return true;
  }
  friend bool operator==(const Set& a, const Set& b) { return std::memcmp(a.data_, b.data_, bytes) == 0; }
  friend bool operator!=(const Set& a, const Set& b) { return !(a == b); }
  Set operator+(const Set& rhs) const { Set r(*this); for (std::size_t i = 0; i < bytes; ++i) r.data_[i] |= rhs.data_[i]; return r; }
  Set operator-(const Set& rhs) const { Set r(*this); for (std::size_t i = 0; i < bytes; ++i) r.data_[i] &= static_cast<std::uint8_t>(~rhs.data_[i]); return r; }
  Set operator*(const Set& rhs) const { Set r(*this); for (std::size_t i = 0; i < bytes; ++i) r.data_[i] &= rhs.data_[i]; return r; }

private:
  static int Bit(T member) {
    const int v = static_cast<int>(member);
    if (v < Min || v > Max) return -1;
    return v - (Min / 8) * 8;
  }
  std::uint8_t data_[bytes];
};

class AnsiString;

// Root of the class hierarchy.
class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  // The class's name without namespace, as messages of the class library show it.
  virtual AnsiString ClassName() const;
};

// A method pointer: one object and one member function of its class. Copyable;
// an event whose function part is null counts as not assigned, whatever object
// it names. Calling an unassigned closure does nothing.
template <class Signature>
class Closure;

template <class... Args>
class Closure<void(Args...)> {
public:
  Closure() = default;
  template <class C>
  Closure(C* object, void (C::*method)(Args...)) : object_(object) {
    typedef void (C::*Method)(Args...);
    static_assert(sizeof(Method) <= sizeof(method_), "member function pointer too large");
    new (method_) Method(method);
    code_ = method ? &Invoke<C> : nullptr;
  }

  bool Assigned() const { return code_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void* Object() const { return object_; }

  void operator()(Args... args) const {
    if (code_) code_(object_, method_, std::forward<Args>(args)...);
  }

private:
  template <class C>
  static void Invoke(void* object, const unsigned char* stored, Args... args) {
    typedef void (C::*Method)(Args...);
    const Method method = *std::launder(reinterpret_cast<const Method*>(stored));
    (static_cast<C*>(object)->*method)(std::forward<Args>(args)...);
  }
  void* object_ = nullptr;
  void (*code_)(void*, const unsigned char*, Args...) = nullptr;
  // Holds the member function pointer of the bound class (trivially copyable).
  alignas(std::max_align_t) unsigned char method_[2 * sizeof(void*)] = {};
};
