// What the component's string operations cost next to the raw Boost.Regex
// calls they wrap, measured side by side on the same data with the same
// expression and engine flags: Merge without a handler over a 10 MB HTML-like
// text against regex_merge, and Match on a short line against regex_search
// (with the Expression unchanged, and with a new one at every call, as the
// tidy command does). The run ends with the ratios of component to raw.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <regex_mapping.hpp>
#include <string_output.hpp>

#include <benchmark/benchmark.h>

#include <boost/regex.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using RegexComponent::RegularExpressionCustom;

// The engine words that the component hands to the engine for its settings.
struct Component : RegularExpressionCustom {
  Component() : RegularExpressionCustom(nullptr) {}
  boost::regex_constants::syntax_option_type SyntaxFlags() const {
    return RegexEngine::syntax_flags(pimpl->CompileFlags());
  }
  boost::regex_constants::match_flag_type SearchFlags() const {
    return RegexEngine::match_flags(pimpl->MatchFlags(true));
  }
  // Merge without a handler and MergeCopy on: match flags, full format syntax.
  boost::regex_constants::match_flag_type MergeFlags() const {
    return RegexEngine::format_flags(pimpl->MatchFlags(false));
  }
};

// The tidier's patterns (Perl syntax, case-sensitive sets).
const char* const TableOpen = "([<][T|t][A|a][B|b][L|l][E|e])";
const char* const TableOpenFormat = "\r\n<table";
const char* const ScriptOpen = "(<[S|s][C|c][R|r][I|i][P|p][T|t])";
const char* const ScriptClose = "(</[S|s][C|c][R|r][I|i][P|p][T|t]>)";

// A page of nested tables, forms, scripts and text, CR LF line ends,
// repeated with varying content up to 10 MB.
const std::string& Page() {
  static const std::string page = [] {
    static const char* const lines[] = {
        "<TABLE border=0 cellpadding=2 width=\"100%\">",
        "  <tr><td class=\"menu\">Home</td><td class=\"menu\">News</td></tr>",
        "<tr>",
        "    <td valign=top><table><tr><td>nested cell %u</td></tr></table></td>",
        "</tr>",
        "<p>Paragraph %u with some ordinary text, a <a href=\"page%u.html\">link</a> and more.</p>",
        "<form method=post action=\"/cgi-bin/post.cgi\"><input type=text name=q></form>",
        "<script language=\"javascript\">var n = %u; if (n < 3) { n++; }</script>",
        "</TABLE>",
        "",
        "<div class=\"footer\">Copyright %u</div>",
    };
    std::string text;
    text.reserve(10u << 20);
    char line[256];
    for (std::uint32_t n = 0; text.size() < (10u << 20); ++n) {
      for (const char* l : lines) {
        std::snprintf(line, sizeof line, l, n, n, n);
        text += line;
        text += "\r\n";
      }
    }
    return text;
  }();
  return page;
}

void ComponentMerge(benchmark::State& state) {
  Component rx;
  rx.SetStringToMatch(Page().c_str());
  rx.SetExpression(TableOpen);
  rx.SetFormatString(TableOpenFormat);
  rx.SetMergeCopy(true);
  AnsiString result;
  for (auto _ : state) {
    rx.Merge(result);
    benchmark::DoNotOptimize(result.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}

void RawMerge(benchmark::State& state) {
  const Component rx;
  const boost::regex e(TableOpen, rx.SyntaxFlags());
  const std::string& text = Page();
  for (auto _ : state) {
    std::string out;
    boost::regex_merge(std::back_inserter(out), text.begin(), text.end(), e, TableOpenFormat, rx.MergeFlags());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}

// The raw call again, writing through a stream buffer as the component does
// (runs between matches go over in one piece): what the component adds to the
// same engine work.
void RawMergeStreamBuffer(benchmark::State& state) {
  const Component rx;
  const boost::regex e(TableOpen, rx.SyntaxFlags());
  const std::string& text = Page();
  for (auto _ : state) {
    std::string out;
    RegexEngine::string_output output(out);
    boost::regex_merge(std::ostreambuf_iterator<char>(&output), text.begin(), text.end(), e, TableOpenFormat,
                       rx.MergeFlags());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}

// An editor line that the script test does not match (the common case), and
// one that the table test matches at its first character.
const char* const MissLine = "    <td valign=top class=\"cell\">Some text in a cell</td>";
const char* const HitLine = "<table border=0 cellpadding=2 width=\"100%\">";

void ComponentMatch(benchmark::State& state, const char* line, const char* expression) {
  Component rx;
  rx.SetStringToMatch(line);
  rx.SetExpression(expression);
  rx.Match();  // compiled once, before the measurement
  for (auto _ : state) benchmark::DoNotOptimize(rx.Match());
}

void RawMatch(benchmark::State& state, const char* line, const char* expression) {
  const Component rx;
  const boost::regex e(expression, rx.SyntaxFlags());
  const std::string text(line);
  for (auto _ : state) {
    boost::smatch m;
    bool found = boost::regex_search(text, m, e, rx.SearchFlags());
    found = found && m[0].first == text.begin();
    benchmark::DoNotOptimize(found);
  }
}

// The tidy command's line test: a new Expression before every Match.
void ComponentMatchNewExpression(benchmark::State& state) {
  Component rx;
  rx.SetStringToMatch(MissLine);
  bool open = false;
  for (auto _ : state) {
    rx.SetExpression((open = !open) ? ScriptOpen : ScriptClose);
    benchmark::DoNotOptimize(rx.Match());
  }
}

void RawCompileAndMatch(benchmark::State& state) {
  const Component rx;
  const std::string text(MissLine);
  bool open = false;
  for (auto _ : state) {
    const boost::regex e((open = !open) ? ScriptOpen : ScriptClose, rx.SyntaxFlags());
    boost::smatch m;
    benchmark::DoNotOptimize(boost::regex_search(text, m, e, rx.SearchFlags()));
  }
}

// The fastest of the repetitions is the figure compared: on a shared machine
// other load only ever adds time.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(ComponentMerge)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(RawMerge)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(RawMergeStreamBuffer)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(ComponentMatch, miss, MissLine, ScriptOpen)->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(RawMatch, miss, MissLine, ScriptOpen)->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(ComponentMatch, hit, HitLine, TableOpen)->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(RawMatch, hit, HitLine, TableOpen)->ComputeStatistics("min", Fastest);
BENCHMARK(ComponentMatchNewExpression)->ComputeStatistics("min", Fastest);
BENCHMARK(RawCompileAndMatch)->ComputeStatistics("min", Fastest);

// The console report, then component time over raw time for each pair: of
// the fastest repetitions when the runs were repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      const std::string name = run.run_name.str();
      if (fastest)
        fastest_[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        singles_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nComponent / raw (target):\n");
    Ratio("Merge, 10 MB, no handler", "ComponentMerge", "RawMerge", "<= 1.05");
    Ratio("Merge, 10 MB, no handler, vs raw into a stream buffer", "ComponentMerge", "RawMergeStreamBuffer",
          "reported");
    Ratio("Match, unchanged Expression, no match", "ComponentMatch/miss", "RawMatch/miss", "<= 1.2");
    Ratio("Match, unchanged Expression, match", "ComponentMatch/hit", "RawMatch/hit", "<= 1.2");
    Ratio("Match, new Expression each call, vs raw search", "ComponentMatchNewExpression", "RawMatch/miss",
          "reported");
    Ratio("Match, new Expression each call, vs raw compile + search", "ComponentMatchNewExpression",
          "RawCompileAndMatch", "reported");
  }

private:
  double Time(const std::string& name) const {
    auto f = fastest_.find(name);
    if (f != fastest_.end()) return f->second;
    auto s = singles_.find(name);
    return s != singles_.end() ? s->second : 0.0;
  }
  void Ratio(const char* what, const std::string& component, const std::string& raw, const char* target) const {
    const double c = Time(component), r = Time(raw);
    if (c <= 0 || r <= 0) return;  // filtered out
    std::printf("  %-58s %6.3f  (%s)\n", what, c / r, target);
  }
  std::map<std::string, double> fastest_;
  std::map<std::string, double> singles_;
};

}  // namespace

int main(int argc, char** argv) {
  // Outputs of 10 MB sit at the allocator's mapping threshold, which moves
  // with what was freed before: whether a run takes fresh pages from the
  // system (and their page faults) would then depend on the order of runs.
  // Kept on the heap and reused, every run measures the same work.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
