#include "origin.hpp"

namespace zel {

Status CopyOrigin(Streams& streams, const Path& from, const Path& to, const Path& input,
                  const Path& output) {
  static constexpr char kName[] = ":Zone.Identifier";
  const Path name(kName, kName + sizeof kName - 1);
  std::string origin;
  const std::uint32_t read = streams.Read(from + name, origin);
  if (read == Streams::kAbsent) return std::nullopt;
  if (read != 0) return Failure{Operation::Read, input, read};
  if (const std::uint32_t written = streams.Write(to + name, origin)) {
    // A copy whose volume keeps no streams would lose the warning: it is not saved.
    return Failure{Operation::Write, output, written == Streams::kAbsent ? 0 : written};
  }
  return std::nullopt;
}

}  // namespace zel
