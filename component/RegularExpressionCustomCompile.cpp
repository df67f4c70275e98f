// Compilation under the three locale models: ParseExpression compiles
// Expression for the current model unless that model holds the result
// already, each model with what it compiles under (the Win32-locale traits'
// process-wide tables and the locale DLL under a lock; the C library's
// locale; the standard locale with the DLL's messages facet under a lock),
// and keeps each model's status, error text and earlier compiles.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCriticalSection.h"
#include "RegularExpressionCustomPimpl.h"
#include "RegularExpressionMessagesComponent.h"

#include <comment_guard.hpp>
#include <program_facts.hpp>
#include <regex_mapping.hpp>

#include <clocale>
#include <memory>
#include <stdexcept>
#include <string>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustomPimpl Record;
typedef Record::RexCompile RexCompile;

// Compiles text into e without exceptions, so that a rejected expression is
// left holding the failure (1.74 leaves a throwing compile unchanged). The
// result is the component's status; message gets the engine's text for it.
template <class Regex>
std::int32_t CompileInto(Regex& e, const std::string& original, std::uint32_t word, std::string& message) {
  const boost::regex_constants::syntax_option_type flags = RegexEngine::syntax_flags(word);
  // The engine's parser would never return from some comments.
  const std::string text = RegexEngine::without_possessive_comments_for(e, original, flags);
  e.assign(text.c_str(), flags | boost::regex_constants::no_except);
  const int code = e.status();
  if (code == boost::regex_constants::error_ok) return RegexEngine::status::compiled;
  // Where the engine stopped tells apart what 1.74 reports with one code;
  // only a throwing compile says it. It runs on a copy that shares e's
  // traits, and only for an expression that failed.
  std::ptrdiff_t position = -1;
  try {
    Regex again(e);
    again.assign(text.c_str(), flags);
  } catch (const boost::regex_error& error) {
    position = error.position();
  }
  const RegexEngine::status::compile_status status =
      RegexEngine::compile_status(code, text, position, e.get_traits());
  message = RegexEngine::error_text(e, RegexEngine::text_code(status));
  return status;
}

// CompileInto, or the result of an earlier identical compile from cache.
// state names the process-wide state the compile reads; a failure that is no
// expression error (an exception) is never kept.
template <class Regex>
std::int32_t CachedCompileInto(RegexEngine::expression_cache<Regex>& cache, Regex& e, const std::string& text,
                               std::uint32_t word, const std::string& state, std::string& message,
                               std::shared_ptr<const RegexEngine::program_facts>& facts) {
  if (const auto* hit = cache.find(text, word, state)) {
    e = hit->expression;
    if (hit->status != RegexEngine::status::compiled) message = hit->message;
    facts = hit->facts;
    return hit->status;
  }
  const std::int32_t status = CompileInto(e, text, word, message);
  facts = RegexEngine::program_facts::of(e);
  cache.store({text, word, state, e, status, status != RegexEngine::status::compiled ? message : std::string(), facts});
  return status;
}

// A run-time error while the expression took its locale DLL or compiled
// with it: the status says so and the text names the DLL.
std::int32_t LocaleDllFailure(const Record& p, RexCompile& r, const std::string& dll) {
  r.Message = p.LocaleDllErrorText() + dll + ".";
  return RegexEngine::status::locale_dll_failure;
}

// The traits' tables and message DLL are process-wide: the catalogue
// change, the rebuild and the compile happen under one holding of the lock,
// which is taken before the engine's own.
std::int32_t Compile(Record& p, Record::Win32Model& model, std::uint32_t flags) {
  Record::Win32CompileScope scope(p);
  try {
    // A DLL that cannot be loaded throws here, before the expression is touched.
    RegexEngine::w32_regex_traits<char>::update();
    return CachedCompileInto(model.Cache, model.Expression, p.Published.Expression, flags,
                             std::to_string(RegexEngine::w32_regex_traits<char>::tables_generation()),
                             model.Compile.Message, model.Facts);
  } catch (const std::runtime_error&) {
    return LocaleDllFailure(p, model.Compile, p.ResolveLocaleDll());
  }
}

// No lock and no locale DLL: the C library's tables are not ours to
// change, but its locale may change between compiles.
std::int32_t Compile(Record& p, Record::CModel& model, std::uint32_t flags) {
  const char* cLocale = std::setlocale(LC_ALL, nullptr);
  return CachedCompileInto(model.Cache, model.Expression, p.Published.Expression, flags, cLocale ? cLocale : "",
                           model.Compile.Message, model.Facts);
}

// The expression takes its own locale and its own DLL's messages facet,
// under the lock that guards the engine's catalogue name.
std::int32_t Compile(Record& p, Record::CppModel& model, std::uint32_t flags) {
  RegularExpressionLock lock(*CppModelSection);
  if (model.LocaleChanged || p.CppCatalogueChanged()) {
    model.LocaleChanged = false;
    // The expression takes new traits: what was compiled with the old ones
    // is of no use any more.
    model.Cache.clear();
    const std::string name = p.ResolveLocaleDll();
    *LastCppCatalogueName = p.Published.LocaleDll;
    model.LocaleDll = p.Published.LocaleDll;
    RegexEngine::set_cpp_catalogue(name);
    if (name.empty()) {
      model.Expression.imbue(p.ExpressionLocale);
    } else {
      // The engine opens, reads and closes the catalogue inside imbue, on
      // this thread and under the lock; a failure leaves the expression as
      // it was.
      try {
        MessagesChar::ImbueScope scope;
        model.Expression.imbue(std::locale(p.ExpressionLocale, new MessagesChar()));
      } catch (const std::runtime_error&) {
        return LocaleDllFailure(p, model.Compile, name);
      }
    }
  }
  try {
    return CachedCompileInto(model.Cache, model.Expression, p.Published.Expression, flags, std::string(),
                             model.Compile.Message, model.Facts);
  } catch (const std::runtime_error&) {
    return LocaleDllFailure(p, model.Compile, p.ResolveLocaleDll());
  }
}

}  // namespace

unsigned char RegularExpressionCustom::ParseExpression() {
  Record& p = *pimpl;
  return p.WithCurrentModel([&](auto& model) -> unsigned char {
    RexCompile& r = model.Compile;
    // The stored code is the status callers see: the engine's codes are read
    // by meaning once, when the compile fails.
    if (r.Compiled) return static_cast<unsigned char>(r.Code);
    if (p.Published.Expression.empty()) return RegexEngine::status::empty_expression;
    r.Code = Compile(p, model, p.CompileFlags());
    r.Compiled = true;
    return static_cast<unsigned char>(r.Code);
  });
}

AnsiString RegularExpressionCustom::GetExpressionError() const {
  const RexCompile& r = pimpl->CurrentRexCompile();
  if (!r.Compiled)
    return AnsiString(pimpl->Published.Expression.empty() ? pimpl->EmptyExpressionText() : std::string());
  if (pimpl->ExpressionFlags() & Record::FailBit) return AnsiString(r.Message);
  return AnsiString();
}

std::int32_t RegularExpressionCustom::NumberOfSubexpressions() const {
  if (!pimpl->CurrentRexCompile().Compiled) return 0;
  return static_cast<std::int32_t>(pimpl->MarkCount()) - 1;
}

std::int32_t RegularExpressionCustom::NumberOfSubexpressions() {
  if (!pimpl->CurrentRexCompile().Compiled) ParseExpression();
  return static_cast<const RegularExpressionCustom*>(this)->NumberOfSubexpressions();
}

// 1.74's mark_count leaves out the whole match; an expression that holds no
// valid program (never compiled, or failed) reports a non-zero status.
unsigned Record::MarkCount() const {
  return WithCurrentModel([](const auto& model) {
    const auto& e = model.Expression;
    return e.status() != boost::regex_constants::error_ok ? 0u : static_cast<unsigned>(e.mark_count() + 1);
  });
}

std::uint32_t Record::ExpressionFlags() const {
  return WithCurrentModel([](const auto& model) {
    return model.Expression.status() != boost::regex_constants::error_ok ? FailBit : 0u;
  });
}

bool Record::Win32CatalogueChanged() const { return Published.LocaleDll != *LastWin32CatalogueName; }
bool Record::CppCatalogueChanged() const { return Published.LocaleDll != Cpp.LocaleDll; }

Record::Win32CompileScope::Win32CompileScope(Record& record) : lock_(*Win32ModelSection) {
  if (!record.Win32CatalogueChanged()) return;
  const std::string name = record.ResolveLocaleDll();
  *LastWin32CatalogueName = record.Published.LocaleDll;
  RegexEngine::w32_regex_traits<char>::set_message_catalogue(name);
}

}  // namespace RegexComponent
