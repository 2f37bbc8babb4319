// The complement kernel, in a file of its own so that its benchmark can build
// it without the rest of the program.
#include "complement_stream.hpp"

namespace zel {

// Where the toolchain can pick a clone when the program loads, processors
// with AVX-512 or AVX2 complement 64 or 32 bytes per instruction: the kernel
// then keeps up with a memcpy of the block, where the baseline's 16-byte
// vectors reach about half of it.
#if ZEL_TARGET_CLONES
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void ComplementBytes(std::span<unsigned char> bytes) {
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(~b);
}

}  // namespace zel
