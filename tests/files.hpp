// Files as byte strings, for the end-to-end tests on every platform.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "same_bytes.hpp"

namespace zel::test {

namespace fs = std::filesystem;
using Bytes = std::string;  // raw file contents

inline Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline Bytes Complemented(Bytes bytes) {
  for (char& b : bytes) b = static_cast<char>(~b);
  return bytes;
}

inline Bytes RandomBytes(std::size_t size, unsigned seed = 0) {
  std::mt19937 random(seed ? seed : static_cast<unsigned>(size));
  Bytes bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 4) {
    const auto word = static_cast<std::uint32_t>(random());
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(4, size - i));
  }
  return bytes;
}

}  // namespace zel::test
