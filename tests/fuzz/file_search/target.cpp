// Fuzz target: one file search decoded from the input (input.h), its files
// written into a fresh temporary folder. The file-grep class's GrepFiles and
// FindFiles (every sub-match's text and offset, the line, the files found)
// and the component's ChangeFiles (every file's bytes, the count) must give
// what the plain engine gives over the same bytes; any difference is printed
// and aborts. Inputs whose expression the engine refuses, or on which it
// gives up (too complex), are skipped.
#include "file_search_comparison.h"
#include "input.h"

#include <cstdio>
#include <cstdlib>

using namespace FileSearchComparison;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FileSearchInput::Input in;
  if (!FileSearchInput::Decode(data, size, in)) return 0;
  Case c;
  c.expression = in.expression;
  c.icase = in.icase;
  c.model = in.model;
  c.members = in.members;
  c.format = Formats()[in.format % Formats().size()];
  for (std::size_t i = 0; i < in.files.size(); ++i) c.files.push_back({FileSearchInput::FileName(i), in.files[i]});
  ExpectedTree expected;
  if (!Expect(c, expected)) return 0;

  // A folder per input: an input that crashes or hangs leaves only its own.
  const RegexComponentTest::TempDir folder;
  if (folder.Path().empty()) std::abort();
  const std::string& tree = folder.Path();
  WriteTree(c, tree);

  Observed o;
  RunRegEx(c, tree, o);
  // Without an expression or a format ChangeFiles runs nothing.
  if (o.error.empty() && !c.expression.empty() && !c.format.empty()) {
    RegexComponent::RegularExpression rx(nullptr);
    Configure(rx, c, tree);
    try {
      o.changeCount = rx.ChangeFiles();
      o.changeRan = true;
      ReadTree(c, tree, o);
    } catch (const std::exception& e) {
      o.error = e.what();
    }
  }
  const std::string d = Difference(expected, o, false);
  if (!d.empty()) {
    std::fprintf(stderr, "file search differs from the engine: %s\n%s\n", d.c_str(), Describe(c).c_str());
    std::abort();
  }
  return 0;
}
