#pragma once

#include <cstddef>
#include <span>

#include "platform.hpp"

namespace zel {

// Bytes moved per read and per write; see docs/performance.md.
inline constexpr std::size_t kBlockSize = 256 * 1024;

// Where the block starts. Some processors copy to and from a buffer 16 bytes
// past a page, where malloc puts a large block, at half the speed of a
// page-aligned one; docs/performance.md has the figures.
inline constexpr std::size_t kBlockAlignment = 4096;

// Replaces every byte with 255 minus itself.
void ComplementBytes(std::span<unsigned char> bytes);

// Copies `input` to `output` from the current positions, complementing every
// byte, and stops exactly at the input's last byte. Bytes written before a
// failure stay written. Both files stay open.
Status ComplementStream(File& input, File& output);

}  // namespace zel
