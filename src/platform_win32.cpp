// The Windows platform layer and the process entry point.
//
// WARNING: this is the only file that includes <windows.h>. All policy lives
// in the run driver and the complement stream.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform.hpp"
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

}  // namespace

void File::Release() noexcept {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status OpenInput(const Path& path, File& input) {
  // A directory fails here too: it cannot be opened as a file.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenInput, path);
  input = File(reinterpret_cast<std::intptr_t>(handle), path);
  return std::nullopt;
}

Status OpenOutput(const Path& path, const File& input, File& output) {
  // OPEN_ALWAYS keeps an existing file's bytes: it may be the input itself,
  // reached through a hard link.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenOutput, path);
  output = File(reinterpret_cast<std::intptr_t>(handle), path);

  // Devices and pipes have no identity to compare and no length to cut.
  if (!IsDiskFile(handle)) return std::nullopt;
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

std::wstring Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// "Error 2: The system cannot find the file specified.", in the system's own words.
std::wstring ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : L"Unknown error";
  LocalFree(text);
  message.erase(message.find_last_not_of(L" \r\n") + 1);
  return L"Error " + std::to_wstring(code) + L": " + message;
}

// Also copies the report to standard error, when the starter gave zel one,
// so that scripts and tests can read it.
void WriteToStandardError(const std::wstring& line) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void ReportFailure(const Failure& failure) {
  const ReportWords words = WordsFor(failure.operation);
  const std::wstring what = Widen(words.before) + L" '" + failure.path + L"'" + Widen(words.after);
  const std::wstring why = failure.code != 0 ? ErrorText(failure.code) : L"";
  WriteToStandardError(L"zel: " + what + (why.empty() ? L"" : L": " + why) + L"\n");

  // The words are lower-case ASCII; a box starts its sentence with a capital.
  std::wstring box = what;
  box[0] = static_cast<wchar_t>(box[0] - L'a' + L'A');
  box += L'.';
  if (!why.empty()) box += L"\n\n" + why;
  MessageBoxW(nullptr, box.c_str(), L"zel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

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
}  // namespace zel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (const zel::Status failure = zel::RunConversion(zel::ArgumentTail(GetCommandLineW()))) {
    zel::ReportFailure(*failure);
    return 1;
  }
  return 0;
}
