// The boundary between zel and the operating system.
//
// Porting: write one platform_<os>.cpp that implements the functions below
// and the process entry point. The entry point forms the argument tail, calls
// RunConversion once, and reports the failure it returns, if any.
//
// WARNING: nothing here may include an operating-system header or name an
// operating-system type. Handles stay opaque integers to everyone else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zel {

// Paths are the system's own text, handed to it exactly as formed:
// UTF-16 on Windows, bytes everywhere else.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using Path = std::basic_string<PathChar>;

enum class Operation { OpenInput, OpenOutput, SameFile, LinkedOutput, Read, Write, Close };

// A failed operation, captured at the call that failed. `code` is the
// system's error number (errno, or GetLastError on Windows), or 0 when zel
// itself refused to go on.
struct Failure {
  Operation operation;
  Path path;
  std::uint32_t code;
};

// Empty on success.
using Status = std::optional<Failure>;

// An open file. Move-only; a file still open when it goes out of scope is
// closed without a check, so failure paths need no clean-up of their own.
class File {
 public:
  static constexpr std::intptr_t kClosed = -1;

  File() = default;
  File(std::intptr_t handle, Path path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept
      : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, kClosed);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Release(); }

  std::intptr_t handle() const { return handle_; }
  const Path& path() const { return path_; }
  // Hands the handle over to a checked close.
  std::intptr_t Take() { return std::exchange(handle_, kClosed); }

 private:
  void Release() noexcept;

  std::intptr_t handle_ = kClosed;
  Path path_;
};

// Opens an existing file for reading. A directory fails here.
Status OpenInput(const Path& path, File& input);

// Opens `path` for writing, creating it when missing, then empties it. Fails
// before a byte changes anywhere when `path` is a symbolic link (or, on
// Windows, a junction), or turns out to be `input` itself. A new file may be
// read by no one the input keeps out; an existing one loses any such read.
Status OpenOutput(const Path& path, const File& input, File& output);

// Reads up to buffer.size() bytes into `buffer`; `count` is 0 only at the end
// of the input.
Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count);

// Writes between 1 and block.size() bytes of a non-empty block; `count` says
// how many.
Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count);

// Closes `file`, failing when the system reports that data did not reach it.
Status Close(File& file);

// The user's language's version of one of zel's English messages, or the
// message itself where there is none. Called only to report a failure, so
// that a successful run reads no locale or catalog.
Path Translated(const char* english);

}  // namespace zel
