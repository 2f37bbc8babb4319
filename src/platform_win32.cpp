// The Windows platform layer and the process entry point.
//
// WARNING: this is the only file that includes <windows.h>. All policy lives
// in the run driver and the complement stream.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform.hpp"
#include "report_win32.hpp"
#include "run_driver.hpp"

namespace zel {
namespace {

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

Failure SystemFailure(Operation operation, const Path& path) {
  return {operation, path, static_cast<std::uint32_t>(GetLastError())};
}

// Neither file is locked against others: zel asks for no sharing limits of its own.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = 0x7FFFF000;

bool IsDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

// Opens `path` as given. A 32-bit program on 64-bit Windows has System32
// quietly swapped for SysWOW64; zel turns that off for the open, so that it
// acts on the same file as a 64-bit zel. Elsewhere there is nothing to turn
// off, and the call fails harmlessly.
HANDLE OpenAsGiven(const Path& path, DWORD access, DWORD disposition, DWORD flags) {
  void* previous = nullptr;
  const bool turnedOff = Wow64DisableWow64FsRedirection(&previous) != FALSE;
  const HANDLE handle =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  const DWORD error = GetLastError();
  if (turnedOff) Wow64RevertWow64FsRedirection(previous);
  SetLastError(error);
  return handle;
}

// The reparse tag of what `handle` opened, or 0 for an ordinary file.
DWORD ReparseTag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return 0;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
}

// Whether `path` is a symbolic link or a junction: reparse points that name
// another place, to a file or a folder.
bool IsLink(const Path& path) {
  const HANDLE handle = OpenAsGiven(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool link = IsReparseTagNameSurrogate(ReparseTag(handle));
  CloseHandle(handle);
  return link;
}

}  // namespace

void File::Release() noexcept {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status OpenInput(const Path& path, File& input) {
  // A directory fails here too: it cannot be opened as a file.
  const HANDLE handle = OpenAsGiven(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenInput, path);
  input = File(reinterpret_cast<std::intptr_t>(handle), path);
  return std::nullopt;
}

Status OpenOutput(const Path& path, const File& input, File& output) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link in the output's place, not what
  // it names: the output's name is one the user never typed, so a link there
  // (planted, or unpacked from an archive) must never redirect the copy.
  // OPEN_ALWAYS keeps an existing file's bytes: it may be the input itself,
  // reached through a hard link.
  HANDLE handle = OpenAsGiven(path, GENERIC_WRITE, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const Failure failure = SystemFailure(Operation::OpenOutput, path);
    // A junction or a link to a folder cannot be opened as a file at all.
    if (IsLink(path)) return Failure{Operation::LinkedOutput, path, 0};
    return failure;
  }
  output = File(reinterpret_cast<std::intptr_t>(handle), path);

  // Devices and pipes have no identity to compare and no length to cut.
  if (!IsDiskFile(handle)) return std::nullopt;
  const DWORD tag = ReparseTag(handle);
  if (IsReparseTagNameSurrogate(tag)) return Failure{Operation::LinkedOutput, path, 0};
  if (tag != 0) {
    // Any other reparse point (a cloud placeholder, a deduplicated file) is
    // the file itself, and its file system filter must see it opened as usual.
    output = File();
    handle = OpenAsGiven(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenOutput, path);
    output = File(reinterpret_cast<std::intptr_t>(handle), path);
  }
  if (IsDiskFile(Handle(input))) {
    BY_HANDLE_FILE_INFORMATION in{}, out{};
    if (!GetFileInformationByHandle(Handle(input), &in) ||
        !GetFileInformationByHandle(handle, &out)) {
      return SystemFailure(Operation::OpenOutput, path);
    }
    if (in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
        in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow) {
      return Failure{Operation::SameFile, path, 0};
    }
  }
  if (!SetEndOfFile(handle)) return SystemFailure(Operation::OpenOutput, path);
  return std::nullopt;
}

Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count) {
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  if (!ReadFile(Handle(file), buffer.data(), size, &got, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe closing its end is the pipe's end of file.
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) {
      return Failure{Operation::Read, file.path(), static_cast<std::uint32_t>(error)};
    }
    got = 0;
  }
  count = got;
  return std::nullopt;
}

Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count) {
  DWORD put = 0;
  const auto size = static_cast<DWORD>(std::min(block.size(), kMaxTransfer));
  if (!WriteFile(Handle(file), block.data(), size, &put, nullptr)) {
    return SystemFailure(Operation::Write, file.path());
  }
  if (put == 0) return Failure{Operation::Write, file.path(), ERROR_WRITE_FAULT};
  count = put;
  return std::nullopt;
}

Status Close(File& file) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(file.Take()))) {
    return SystemFailure(Operation::Close, file.path());
  }
  return std::nullopt;
}

namespace {

// Everything after the program's name, as Windows passes it: the name is
// quoted (up to the next quote) or runs to the first blank, and the blanks
// after it belong to neither.
Path ArgumentTail(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    at = commandLine.find(L'"', 1);
    at = at == std::wstring_view::npos ? commandLine.size() : at + 1;
  } else {
    at = std::min(commandLine.find_first_of(L" \t"), commandLine.size());
  }
  at = std::min(commandLine.find_first_not_of(L" \t", at), commandLine.size());
  return Path(commandLine.substr(at));
}

}  // namespace

// From zel.exe's string tables, which LoadString reads in the user's UI
// language; English where it has none.
Path Translated(const char* english) {
  static constexpr const char* kEnglish[] = {
#include "messages.inc"
  };
  for (std::size_t i = 0; i < std::size(kEnglish); ++i) {
    if (std::strcmp(kEnglish[i], english) != 0) continue;
    const wchar_t* text = nullptr;  // the resource itself, read-only
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(i + 1),
                                   reinterpret_cast<wchar_t*>(&text), 0);
    if (length > 0) return Path(text, static_cast<std::size_t>(length));
    break;
  }
  return Path(english, english + std::strlen(english));
}

}  // namespace zel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (const zel::Status failure =
          zel::RunConversion(zel::ArgumentTail(GetCommandLineW()), zel::Quotes::AreSyntax)) {
    zel::Report(*failure, zel::SystemOutlets());
    return 1;
  }
  return 0;
}
