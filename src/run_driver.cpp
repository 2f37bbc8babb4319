#include "run_driver.hpp"

namespace zel {

Path StripQuotes(Path text) {
  std::erase(text, PathChar{'"'});
  return text;
}

Path OutputPathFor(const Path& inputPath) { return inputPath + Path{'.', 'z', 'e', 'l'}; }

namespace {

// Whether the path names no file at all. Where quotes are the command line's
// syntax, so are the blanks around them: a tail of blanks and quotes alone is
// what starting zel without a file gives. A POSIX name may be all blanks.
bool NamesNoFile(const Path& path, Quotes quotes) {
  if (quotes == Quotes::ArePartOfNames) return path.empty();
  return path.find_first_not_of(Path{' ', '\t'}) == Path::npos;
}

}  // namespace

Status RunConversion(const Path& argumentTail, Quotes quotes, const Moved& moved) {
  const Path inputPath = quotes == Quotes::AreSyntax ? StripQuotes(argumentTail) : argumentTail;
  if (NamesNoFile(inputPath, quotes)) return Failure{Operation::NoFile, inputPath, 0};

  File folder;
  File input;
  if (Status failure = OpenInput(inputPath, folder, input)) return failure;

  NewFile output;
  if (Status failure = CreateOutput(folder, OutputPathFor(inputPath), input, output)) {
    return failure;
  }
  if (Status failure = ComplementStream(input, output.file, moved)) return failure;
  // Only the output can lose data; the input closes itself.
  return PutInPlace(output);
}

}  // namespace zel
