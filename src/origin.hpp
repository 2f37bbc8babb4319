// Where a file came from, as Windows records it: the Zone.Identifier stream
// that a browser or a mail program adds to what it saves, which Windows reads
// to warn before a downloaded program or document is opened. A copy without
// it would lose that warning.
#pragma once

#include <cstdint>
#include <string>

#include "platform.hpp"

namespace zel {

// The named streams of files, reached by "FILE:NAME" paths.
class Streams {
 public:
  // Read's and Write's answer where the file has no such stream, or its
  // volume has no streams at all.
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

  virtual ~Streams() = default;
  // Fills `bytes` with the whole stream; 0, kAbsent or the system's error.
  virtual std::uint32_t Read(const Path& stream, std::string& bytes) = 0;
  // Makes the stream, which the file does not have yet; 0 or the system's error.
  virtual std::uint32_t Write(const Path& stream, const std::string& bytes) = 0;
};

// Gives the file `to` the origin of the file `from`, if it has one; any other
// stream stays behind. A failure names the files as the reports do: `input`
// for `from`, `output` for `to`.
Status CopyOrigin(Streams& streams, const Path& from, const Path& to, const Path& input,
                  const Path& output);

}  // namespace zel
