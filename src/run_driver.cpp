#include "run_driver.hpp"

#include <type_traits>

#include "complement_stream.hpp"

namespace zel {

Path StripQuotes(Path text) {
  std::erase(text, PathChar{'"'});
  return text;
}

Path OutputPathFor(const Path& inputPath) { return inputPath + Path{'.', 'z', 'e', 'l'}; }

Status RunConversion(const Path& argumentTail) {
  const Path inputPath = StripQuotes(argumentTail);
  File input;
  if (Status failure = OpenInput(inputPath, input)) return failure;

  File output;
  if (Status failure = OpenOutput(OutputPathFor(inputPath), input, output)) return failure;
  if (Status failure = ComplementStream(input, output)) return failure;
  // Only the output's close can lose data; the input closes itself.
  return Close(output);
}

ReportWords WordsFor(Operation operation) {
  switch (operation) {
    case Operation::OpenInput:
      return {"cannot open", " for reading"};
    case Operation::OpenOutput:
      return {"cannot open", " for writing"};
    case Operation::SameFile:
      return {"will not write", ": it is the input file itself"};
    case Operation::Read:
      return {"cannot read", ""};
    case Operation::Write:
      return {"cannot write", ""};
    case Operation::Close:
      return {"cannot close", ""};
  }
  return {"cannot use", ""};
}

Path Printable(const Path& path) {
  Path shown;
  shown.reserve(path.size());
  for (const PathChar c : path) {
    const auto code = static_cast<std::make_unsigned_t<PathChar>>(c);
    if (code >= 0x20 && code != 0x7F) {
      shown += c;
      continue;
    }
    shown += PathChar{'\\'};
    switch (code) {
      case '\n':
        shown += PathChar{'n'};
        break;
      case '\r':
        shown += PathChar{'r'};
        break;
      case '\t':
        shown += PathChar{'t'};
        break;
      default:
        constexpr char kHex[] = "0123456789abcdef";
        shown += PathChar{'x'};
        shown += static_cast<PathChar>(kHex[code >> 4]);
        shown += static_cast<PathChar>(kHex[code & 0xF]);
    }
  }
  return shown;
}

}  // namespace zel
