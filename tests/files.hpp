// Files as byte strings, for the end-to-end tests on every platform.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The seed of a randomised test: ZEL_SEED when set, so that a failure that
// printed its seed can be repeated.
inline unsigned TestSeed() {
  const char* seed = std::getenv("ZEL_SEED");
  return seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : std::random_device{}();
}

// A file of 4 GiB and one byte, sparse but for marked bytes around the 31-
// and 32-bit limits and at its end: what a size or an offset held in 32 bits
// would get wrong.
inline constexpr std::uint64_t kHugeSize = (std::uint64_t{1} << 32) + 1;
inline constexpr std::uint64_t kHugeMarks[] = {(std::uint64_t{1} << 31) - 1, std::uint64_t{1} << 31,
                                               (std::uint64_t{1} << 32) - 1,
                                               std::uint64_t{1} << 32};

inline unsigned char HugeByteAt(std::uint64_t at) {
  const bool marked =
      std::find(std::begin(kHugeMarks), std::end(kHugeMarks), at) != std::end(kHugeMarks);
  return marked ? static_cast<unsigned char>(at % 251 + 1) : 0;
}

// Why a folder cannot take the huge file and its complement with room to
// spare, or nothing when it can.
inline std::string NoRoomForHugeFiles(const fs::path& folder) {
  const std::uintmax_t available = fs::space(folder).available;
  if (available >= (std::uintmax_t{12} << 30)) return {};
  return "needs 12 GiB free in " + folder.string() + ", has " + std::to_string(available >> 20) +
         " MiB";
}

inline void MakeHugeFile(const fs::path& path) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, kHugeSize);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const std::uint64_t at : kHugeMarks) {
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(HugeByteAt(at)));
  }
}

// Whether `path` holds the complement of MakeHugeFile's file, judged by its
// size and the bytes at and just before each mark.
inline ::testing::AssertionResult HoldsHugeComplement(const fs::path& path) {
  if (fs::file_size(path) != kHugeSize) {
    return ::testing::AssertionFailure() << fs::file_size(path) << " bytes, not " << kHugeSize;
  }
  std::ifstream file(path, std::ios::binary);
  for (const std::uint64_t mark : kHugeMarks) {
    for (const std::uint64_t at : {mark - 1, mark}) {
      file.seekg(static_cast<std::streamoff>(at));
      const int byte = file.get();
      if (byte != 255 - HugeByteAt(at)) {
        return ::testing::AssertionFailure() << "byte " << at << " is " << byte;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zel::test
