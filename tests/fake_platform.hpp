// An in-memory platform for the unit tests: a whole file system in a map,
// whose files can give short reads and writes and fail at a chosen byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace zel::fake {

using Bytes = std::vector<unsigned char>;

// Error numbers the fake reports; the values match Linux, but only their
// passage to the caller matters.
inline constexpr std::uint32_t kNoEntry = 2;
inline constexpr std::uint32_t kIoError = 5;
inline constexpr std::uint32_t kIsDirectory = 21;
inline constexpr std::uint32_t kNoSpace = 28;

struct FakeFile {
  Bytes bytes;
  bool directory = false;
  bool regular = true;  // false: a device, a FIFO or a socket
  bool symlink = false;
  std::size_t maxRead = SIZE_MAX;   // longest single read
  std::size_t maxWrite = SIZE_MAX;  // longest single write
  // A read or write that reaches this byte stops short of it; the next one fails.
  std::optional<std::size_t> failAt;
  std::uint32_t failCode = kIoError;
  std::uint32_t closeFailCode = 0;  // 0: close succeeds
  // Where the memory of each read or write began, and how much each read asked for.
  std::vector<std::uintptr_t> transferAddresses;
  std::vector<std::size_t> readSizes;
};

// The file that the next CreateOutput makes, so that a test can arrange its
// failures; a fresh one when null. CreateOutput takes it.
inline std::shared_ptr<FakeFile> nextNewFile;

// The error that PutInPlace meets in giving the copy its name; 0: none.
inline std::uint32_t saveFailCode = 0;

// Empties the file system and forgets every open file.
void Reset();

// Adds a file; two paths given the same FakeFile are links to one file.
std::shared_ptr<FakeFile> Add(const Path& path, Bytes bytes = {});
void Link(const Path& path, std::shared_ptr<FakeFile> file);

// The file at `path`, or null.
std::shared_ptr<FakeFile> Find(const Path& path);

// Opens the file at `path` at its first byte, adding an empty one where there
// is none: both ends of a stream, for the tests that need no run around it.
File OpenAt(const Path& path);

// How many files are open right now.
std::size_t OpenCount();

// The translations that Translated gives, by English message: none unless a
// test sets them.
inline std::map<std::string, std::string> catalog;

// Widens an ASCII text to a Path, whatever the platform's characters are.
Path P(std::string_view ascii);

}  // namespace zel::fake
