// Fuzz target: one run of the component's string operations decoded from the
// input (input.h): Match, MatchAll, Search, Grep and Merge (without a handler,
// with one that accepts every match and with one that refuses or throws at a
// report), and Split. Every operation that the plain engine can answer must
// give what it gives over the same bytes and flags (string_ops_comparison.h);
// any difference is printed and aborts. Where the engine cannot answer (a
// match that ends before it starts, a walk that goes round, an engine that
// gives up) the operation still runs: it must return, without a crash and
// without an exception that no engine failure explains.
#include "string_ops_comparison.h"
#include "input.h"

#include <cstdio>
#include <cstdlib>

using namespace StringOpsComparison;

namespace {

Case CaseOf(const StringOpsInput::Input& in) {
  static const RC::Options syntaxes[] = {RC::Normal, RC::Perl, RC::Extended, RC::Basic, RC::Sed,
                                         RC::Emacs,  RC::Awk,  RC::UGrep,    RC::Egrep};
  Case c;
  c.expression = in.expression;
  c.text = in.text;
  c.format = in.format;
  c.options = RegexComponentTest::DefaultOptions();
  if (in.syntax < sizeof syntaxes / sizeof syntaxes[0] && syntaxes[in.syntax] != RC::Normal) {
    c.options >> RC::Normal;
    c.options << syntaxes[in.syntax];
  }
  if (in.icase) c.options << RC::CaseInsensitive;
  if (in.literals) c.options << RC::Literals;
  if (in.newlineAlternation) c.options << RC::NewlineAsAlternationOperator;
  if (in.collate) c.options >> RC::NoLocaleSpecificCollation;
  c.members = Consistent(in.members);
  c.model = static_cast<RC::LocaleModels>(in.model);
  c.formatType = static_cast<RC::FormatTypes>(in.formatType);
  c.mergeCopy = in.mergeCopy;
  c.mergeOnlyFirst = in.mergeOnlyFirst;
  c.maximumSplits = in.maximumSplits;
  c.splitInputDelete = in.splitInputDelete;
  c.stopAt = in.stopAt;
  c.stop = in.throwing ? Stop::Throw : Stop::Refuse;
  return c;
}

[[noreturn]] void Fail(const char* what, const std::string& detail, const Case& c) {
  std::fprintf(stderr, "string operations %s: %s\n%s\n", what, detail.c_str(), Describe(c).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StringOpsInput::Input in;
  if (!StringOpsInput::Decode(data, size, in)) return 0;
  const Case c = CaseOf(in);
  Probe rx;
  Configure(rx, c);
  const Outcome expected = Expect(c, rx.GetOptions());
  const Outcome got = RunComponent(c, rx, expected, true);
  const std::string d = Difference(expected, got);
  if (!d.empty()) Fail("differ from the engine", d + "\n  options held " + OptionsText(rx.GetOptions()), c);
  for (const Step& s : got) {
    const Step* want = Find(expected, s.name);
    if (want && !want->known && s.threw == Threw::Other)
      Fail("threw where the engine gives no answer", s.name + ": " + Summary(s), c);
  }
  return 0;
}
