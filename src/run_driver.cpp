#include "run_driver.hpp"

#include "complement_stream.hpp"

namespace zel {

Path StripQuotes(Path text) {
  std::erase(text, PathChar{'"'});
  return text;
}

Path OutputPathFor(const Path& inputPath) { return inputPath + Path{'.', 'z', 'e', 'l'}; }

Status RunConversion(const Path& argumentTail, Quotes quotes) {
  const Path inputPath = quotes == Quotes::AreSyntax ? StripQuotes(argumentTail) : argumentTail;
  File input;
  if (Status failure = OpenInput(inputPath, input)) return failure;

  File output;
  if (Status failure = OpenOutput(OutputPathFor(inputPath), input, output)) return failure;
  if (Status failure = ComplementStream(input, output)) return failure;
  // Only the output's close can lose data; the input closes itself.
  return Close(output);
}

}  // namespace zel
