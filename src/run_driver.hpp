#pragma once

#include <string_view>

#include "platform.hpp"

namespace zel {

// Removes every double quote and changes nothing else.
Path StripQuotes(Path text);

// The input path followed by ".zel".
Path OutputPathFor(const Path& inputPath);

// Converts the one file that the argument tail names into its complemented
// copy beside it. The input is opened before the output path is touched, so
// an input that cannot be read leaves no output behind.
Status RunConversion(const Path& argumentTail);

// The words of a failure report around the quoted path, as in
// "cannot open" 'PATH' " for reading".
struct ReportWords {
  std::string_view before;
  std::string_view after;
};
ReportWords WordsFor(Operation operation);

}  // namespace zel
