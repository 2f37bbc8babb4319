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

// The path as a report shows it: control characters (C0 and DEL) written as
// \n, \r, \t or \xHH, so that the report stays one line and a file name
// cannot send escape sequences to the user's terminal. Backslashes stay as
// they are: Windows paths are full of them.
Path Printable(const Path& path);

}  // namespace zel
