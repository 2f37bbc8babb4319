#include "complement_stream.hpp"

#include <memory>
#include <new>

namespace zel {
namespace {

// Memory from aligned new[] must be deleted with the same alignment, which the default deleter
// omits.
struct AlignedDelete {
  void operator()(unsigned char* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kBlockAlignment});
  }
};

}  // namespace

Status ComplementStream(File& input, File& output, const Moved& moved) {
  const std::unique_ptr<unsigned char[], AlignedDelete> buffer(
      static_cast<unsigned char*>(::operator new[](kBlockSize, std::align_val_t{kBlockAlignment})));
  std::uint64_t copied = 0;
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
    copied += got;
    if (moved && !moved(copied)) return Failure{Operation::Write, output.path(), 0};
  }
}

}  // namespace zel
