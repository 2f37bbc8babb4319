#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Told, after each block, how many bytes of the input are copied so far;
// answers false to stop the copy there.
using Moved = std::function<bool(std::uint64_t copied)>;

// Copies `input` to `output` from the current positions, complementing every
// byte, and stops exactly at the input's last byte. Bytes written before a
// failure stay written. Both files stay open. A copy that `moved` stops
// fails as a write that zel itself refused (code 0): only its caller, who
// stopped it, knows why, and reports nothing.
Status ComplementStream(File& input, File& output, const Moved& moved = {});

}  // namespace zel
