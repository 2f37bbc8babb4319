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

enum class Operation {
  NoFile,  // the argument tail names no file at all
  OpenInput,
  FolderInput,   // the input is a folder
  NotRegular,    // the input is a device, a FIFO, a socket or the like
  OpenOutput,    // the new file for the copy cannot be made
  SameFile,      // the output's name already belongs to the input
  LinkedOutput,  // a symbolic link (or a junction) has the output's name
  FolderOutput,  // a folder has the output's name
  ShortName,     // the output's name is the short name of `other`
  Read,
  Write,
  Close,
  Save,         // the whole copy cannot take the output's name
  SwappedCopy,  // another file has taken the new file's hidden name meanwhile
  Replaced,     // the copy took the place of `other`, which answered to the output's name
  NameTooLong,  // the output's name is longer than its volume takes
};

// A failed operation, captured at the call that failed. `code` is the
// system's error number (errno, or GetLastError on Windows), or 0 when zel
// itself refused to go on. `other` is a second name that the report gives,
// where there is one.
struct Failure {
  Operation operation;
  Path path;
  std::uint32_t code;
  Path other = {};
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

// The copy while it is written: a new file in the input's folder that no one
// else can open, which takes the output's name only once it is whole
// (PutInPlace). Dropped before that, it goes, and leaves nothing behind.
// `file.path()` is the output's name, for the reports; `temporary` is the
// file's own name meanwhile, where the platform has to give it one.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }

  File file;
  Path temporary;
  std::intptr_t folder = File::kClosed;  // borrowed: the input's folder outlives it

 private:
  void Discard() noexcept;
};

// Opens the folder that holds `path`, then the file itself from that folder,
// for reading. Only a regular file opens: a folder, a device, a FIFO or a
// socket is refused at once, without waiting on it.
Status OpenInput(const Path& path, File& folder, File& input);

// Makes the new file for the copy of `input` in `folder`, to be named `path`,
// and gives it, before any byte is written, the owner and the permissions
// that let no one read it who cannot read the input. Nothing already at
// `path` is opened for writing; a symbolic link or a folder there, or the
// input itself under that name, is refused before anything is made.
Status CreateOutput(const File& folder, const Path& path, const File& input, NewFile& output);

// Flushes the whole copy to the disk and closes it, checking that its data
// reached the file, and gives it the output's name in one step, in place of
// whatever had that name; only the file that zel wrote takes it.
Status PutInPlace(NewFile& output);

// Reads up to buffer.size() bytes into `buffer`; `count` is 0 only at the end
// of the input.
Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count);

// Writes between 1 and block.size() bytes of a non-empty block; `count` says
// how many.
Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count);

// The user's language's version of one of zel's English messages, or the
// message itself where there is none. Called only to report a failure, so
// that a successful run reads no locale or catalog.
Path Translated(const char* english);

}  // namespace zel
