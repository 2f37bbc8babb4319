// The complement kernel, in a file of its own so that its benchmark can build
// it without the rest of the program.
#include "complement_stream.hpp"

namespace zel {

// Where the toolchain can pick a clone when the program loads, processors
// with AVX2 complement 32 bytes per instruction: the kernel then outruns a
// memcpy of the block, where the baseline's 16-byte vectors reach half of it.
#if ZEL_TARGET_CLONES
__attribute__((target_clones("avx2", "default")))
#endif
void ComplementBytes(std::span<unsigned char> bytes) {
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(~b);
}

}  // namespace zel
