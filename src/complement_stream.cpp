#include "complement_stream.hpp"

#include <memory>

namespace zel {

Status ComplementStream(File& input, File& output) {
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
  for (;;) {
    std::size_t got = 0;
    if (Status failure = ReadBlock(input, {buffer.get(), kBlockSize}, got)) return failure;
    if (got == 0) return std::nullopt;

    std::span<unsigned char> block(buffer.get(), got);
    ComplementBytes(block);
    while (!block.empty()) {
      std::size_t put = 0;
      if (Status failure = WriteBlock(output, block, put)) return failure;
      block = block.subspan(put);
    }
  }
}

}  // namespace zel
