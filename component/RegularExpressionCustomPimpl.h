// The component's private record and the records it keeps: compile state per
// locale model, saved compiled expressions of the file change, and the
// replacements collected for one file. Owned by one component; not shared.
#pragma once

#include "RegularExpressionCustom.h"
#include "w32_regex_traits.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace RegexComponent {

struct RegularExpressionCustomPimpl {
  // The compile state of one locale model. Copying never copies: a copy or an
  // assigned record is not compiled, so a copied component compiles afresh.
  struct RexCompile {
    bool Compiled = false;  // compiled under this model since the last change that clears it
    std::int32_t Code = 0;  // 0 success, otherwise the failure code
    std::string Message;    // text of the last failed compile; read only while the expression holds an error

    RexCompile() = default;
    RexCompile(const RexCompile&) {}
    RexCompile& operator=(const RexCompile& other) {
      if (this != &other) {
        Compiled = false;
        Code = 0;
        Message.clear();
      }
      return *this;
    }
  };

  // A saved compiled expression of one model with the match flags of the file
  // change that saved it.
  struct MergeSave {
    boost::regex Expression;
    std::uint32_t Flags = 0;
  };
  struct MergeSaveC {
    boost::basic_regex<char, boost::c_regex_traits<char>> Expression;
    std::uint32_t Flags = 0;
  };
  struct MergeSaveW32 {
    boost::basic_regex<char, RegexEngine::w32_regex_traits<char>> Expression;
    std::uint32_t Flags = 0;
  };

  // The file whose replacements the file change is collecting.
  struct MergeFileInformation {
    // One recorded replacement.
    struct GrepInformation {
      std::uint32_t Position = 0;  // offset of the match from the start of the file
      std::string Matched;         // must still stand at Position when the file is rewritten
      std::string Replacement;     // FormatString applied to the matched text alone
    };
    std::string FileName;  // empty while no file is being collected
    std::vector<GrepInformation> Changes;
    void Clear() {
      FileName.clear();
      Changes.clear();
    }
  };
};

}  // namespace RegexComponent
