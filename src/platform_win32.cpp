// The Windows platform layer, which zel.exe (main_win32.cpp) and the desktop
// program (desktop-windows/) both run on.
//
// WARNING: all policy lives in the run driver and the complement stream.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "origin.hpp"
#include "platform.hpp"

namespace zel {
namespace {

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

Failure SystemFailure(Operation operation, const Path& path) {
  return {operation, path, static_cast<std::uint32_t>(GetLastError())};
}

// The input is locked against no one: zel asks for no sharing limits of its own.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = 0x7FFFF000;

// Runs `work` on paths as given. A 32-bit program on 64-bit Windows has
// System32 quietly swapped for SysWOW64; zel turns that off around each call
// that names a path, so that it acts on the same files as a 64-bit zel.
// Elsewhere there is nothing to turn off, and the call fails harmlessly.
template <class Work>
auto AsGiven(Work work) {
  void* previous = nullptr;
  const bool turnedOff = Wow64DisableWow64FsRedirection(&previous) != FALSE;
  const auto result = work();
  const DWORD error = GetLastError();
  if (turnedOff) Wow64RevertWow64FsRedirection(previous);
  SetLastError(error);
  return result;
}

bool SameName(const Path& a, const Path& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `rest`, what follows \\?\ or \\.\, names a place on a disk: a
// drive's folder (C:\...), a share (UNC\...) or a volume by its name
// (Volume{...}\...). Anything else there is a device, a pipe or the object
// namespace.
bool OnADisk(std::wstring_view rest) {
  const bool drive = rest.size() > 3 && std::iswalpha(rest[0]) && rest[1] == L':' &&
                     (rest[2] == L'\\' || rest[2] == L'/');
  const auto startsWith = [&](std::wstring_view start) {
    return rest.size() > start.size() &&
           CompareStringOrdinal(rest.data(), static_cast<int>(start.size()), start.data(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
  };
  return drive || startsWith(L"UNC\\") || startsWith(L"Volume{");
}

// The one form of a name that zel hands the system, for every call on it:
// \??\ (the system's own prefix, which Win32 passes on literally but
// GetFullPathNameW takes for a folder) and \\.\ before a place on a disk
// both become \\?\, so that the file opened and the name the copy takes are
// in the same folder.
Path SystemName(const Path& path) {
  const std::wstring_view name(path);
  if (name.substr(0, 4) == L"\\??\\" ||
      (name.substr(0, 4) == L"\\\\.\\" && OnADisk(name.substr(4)))) {
    return L"\\\\?\\" + path.substr(4);
  }
  return path;
}

// No server at the other end of a name can act as the user: at most it
// learns who is asking.
HANDLE OpenAsGiven(const Path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                   SECURITY_ATTRIBUTES* security = nullptr) {
  const Path name = SystemName(path);
  return AsGiven([&] {
    return CreateFileW(name.c_str(), access, share, security, disposition,
                       flags | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  });
}

// A handle that closes itself, for what zel opens only to look at.
struct Look {
  explicit Look(HANDLE opened) : handle(opened) {}
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;
  ~Look() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

bool Attributes(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO& info) {
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) != FALSE;
}

bool IsFolder(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A symbolic link or a junction: a reparse point that names another place.
bool IsLink(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION one{}, two{};
  return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &two) &&
         one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

// Win32 names its devices in every folder (NUL, AUX, COM1, CON, and on older
// systems nul.txt too) and reaches them and pipes through \\.\, \\?\ and
// \??\ (\\?\GLOBALROOT\ reaches any object at all); the name says which,
// without opening anything, so that a serial port or a pipe never keeps zel
// waiting, and no pipe's server ever sees zel connect.
bool NamesADevice(const Path& path) {
  const Path name = SystemName(path);
  if (std::wstring_view(name).substr(0, 4) == L"\\\\?\\" && !OnADisk(name.substr(4))) return true;
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(name.c_str(), size, full.data(), nullptr));
  if (full.substr(0, 4) == L"\\\\.\\") return true;
  // A share named PIPE or MAILSLOT, on this machine or another, holds
  // pipes and mailslots, not files.
  std::wstring_view share(full);
  if (share.substr(0, 8) == L"\\\\?\\UNC\\") {
    share.remove_prefix(8);
  } else if (share.substr(0, 2) == L"\\\\") {
    share.remove_prefix(2);
  } else {
    return false;
  }
  share.remove_prefix(std::min(share.find_first_of(L"\\/"), share.size()));
  share = share.substr(share.empty() ? 0 : 1);
  share = share.substr(0, share.find_first_of(L"\\/"));
  return SameName(Path(share), L"pipe") || SameName(Path(share), L"mailslot");
}

// What goes before a name in `path` to name another file in its folder.
Path FolderOf(const Path& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash != Path::npos) return path.substr(0, slash + 1);
  // "C:name" is a name in drive C's current folder.
  return path.size() > 1 && path[1] == L':' ? path.substr(0, 2) : Path();
}

Path NameOf(const Path& path) { return path.substr(FolderOf(path).size()); }

// The long name of the file that answers to `path` in its folder, or empty
// where none does. Where a file system keeps an 8.3 alias beside each long
// name, it may be another name than the one asked for: PHOTOG~1.ZEL answers
// for photograph.old.zel.
Path Answering(const Path& path) {
  WIN32_FIND_DATAW found{};
  const Path name = SystemName(path);
  const HANDLE search = AsGiven([&] { return FindFirstFileW(name.c_str(), &found); });
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  return found.cFileName;
}

// The copy would replace a file whose own name is another: it is refused.
Status RefuseShortName(const Path& path, const Path& answering) {
  if (answering.empty() || SameName(answering, NameOf(path))) return std::nullopt;
  return Failure{Operation::ShortName, path, 0, FolderOf(path) + answering};
}

// The copy goes when its last handle closes, from the moment it exists until
// it takes the output's name, so that a crash or a kill leaves nothing
// behind. It is made to go on close, in the same call that makes it; since
// Windows 10 1709 that can be taken back at the end. Older systems cannot,
// and there the copy is marked for deletion instead, just after it is made:
// a kill between the two steps leaves it.
bool MarkForDeletion(HANDLE handle, bool marked) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != FALSE;
}

// Sets or clears the state that FILE_FLAG_DELETE_ON_CLOSE sets; false on a
// system that knows no such call.
bool DeleteOnClose(HANDLE handle, bool set) {
  constexpr DWORD kDelete = 0x1, kOnClose = 0x8;  // FILE_DISPOSITION_FLAG_*
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  DWORD flags = kOnClose | (set ? kDelete : 0);
  return SetFileInformationByHandle(handle, kDispositionEx, &flags, sizeof flags) != FALSE;
}

// Whether this process's copy was made to go on close: then only clearing
// that state keeps it, and the mark has no effect. One copy per process.
bool copyGoesOnClose = false;

// Whether the copy goes when its last handle closes, the way it was made so.
bool Doomed(HANDLE handle, bool doomed) {
  return copyGoesOnClose ? DeleteOnClose(handle, doomed) : MarkForDeletion(handle, doomed);
}

// A function of ntdll, which every process has loaded: advapi32, which wraps
// them, would cost every start a library of its own.
template <class Function>
Function FromNtdll(const char* name) {
  return std::bit_cast<Function>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

// The copy grants no read that the input's access list denies: it is made
// with that list, protected from the folder's inherited entries, which might
// grant more. Where the input has no list to give (a volume without them),
// the folder's defaults are all there is.
class Permissions {
 public:
  // 0, or the system's error.
  DWORD Take(HANDLE from) {
    using Query = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, ULONG*);
    using ToError = ULONG(WINAPI*)(LONG);
    static const auto query = FromNtdll<Query>("NtQuerySecurityObject");
    static const auto toError = FromNtdll<ToError>("RtlNtStatusToDosError");
    ULONG size = 0;
    LONG status = query(from, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    // The descriptor comes as one block of 32-bit fields.
    descriptor_.resize((size + 3) / 4);
    if (size > 0) {
      status = query(from, DACL_SECURITY_INFORMATION, descriptor_.data(), size, &size);
    }
    if (status < 0) {
      const DWORD error = toError(status);
      return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? 0 : error;
    }
    auto* header = reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(descriptor_.data());
    if ((header->Control & SE_DACL_PRESENT) == 0) return 0;
    header->Control |= SE_DACL_PROTECTED;
    attributes_.lpSecurityDescriptor = header;
    return 0;
  }
  SECURITY_ATTRIBUTES* ForCopy() {
    return attributes_.lpSecurityDescriptor != nullptr ? &attributes_ : nullptr;
  }

 private:
  std::vector<DWORD> descriptor_;
  SECURITY_ATTRIBUTES attributes_{sizeof attributes_, nullptr, FALSE};
};

// The Zone.Identifier stream on volumes that keep streams.
class SystemStreams : public Streams {
 public:
  std::uint32_t Read(const Path& stream, std::string& bytes) override {
    Look file(OpenAsGiven(stream, GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    if (file.handle == INVALID_HANDLE_VALUE) return Absent(GetLastError());
    // A few hundred bytes; anything near this size is not the system's.
    constexpr DWORD kMost = 64 * 1024;
    bytes.assign(kMost + 1, '\0');
    DWORD total = 0;
    for (DWORD got = 1; got > 0 && total <= kMost; total += got) {
      if (!ReadFile(file.handle, bytes.data() + total, kMost + 1 - total, &got, nullptr)) {
        return GetLastError();
      }
    }
    if (total > kMost) return ERROR_FILE_TOO_LARGE;
    bytes.resize(total);
    return 0;
  }

  std::uint32_t Write(const Path& stream, const std::string& bytes) override {
    Look file(OpenAsGiven(stream, GENERIC_WRITE, 0, CREATE_NEW, 0));
    if (file.handle == INVALID_HANDLE_VALUE) return Absent(GetLastError());
    DWORD put = 0;
    if (!WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)) {
      return GetLastError();
    }
    return put == bytes.size() ? 0 : ERROR_WRITE_FAULT;
  }

 private:
  static std::uint32_t Absent(DWORD error) {
    // No such stream, or a volume (FAT) that takes ':' for a bad name.
    const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                        error == ERROR_INVALID_NAME || error == ERROR_NOT_SUPPORTED;
    return absent ? kAbsent : error;
  }
};

// Whether the volume that holds `handle` keeps named streams. Elsewhere a
// "FILE:NAME" path may name a file of its own (Wine makes one), which zel
// would leave behind.
bool KeepsStreams(HANDLE handle) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

// The system's own name for an open file, or empty where it has none.
Path FinalName(HANDLE handle) {
  const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {};
  Path name(size, L'\0');
  name.resize(GetFinalPathNameByHandleW(handle, name.data(), size, FILE_NAME_NORMALIZED));
  return name;
}

// A name in the copy's folder that is free now. Its 8.3 alias ends in .TMP,
// so no output's name (which ends in .zel) is ever the alias of a copy.
Path TemporaryName(const Path& output, unsigned attempt) {
  const unsigned long long stamp =
      GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ attempt;
  wchar_t name[32];
  swprintf(name, std::size(name), L"~zel%08llx.tmp", stamp & 0xFFFFFFFFull);
  return FolderOf(output) + name;
}

}  // namespace

void File::Release() noexcept {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void NewFile::Discard() noexcept {
  if (file.handle() == File::kClosed) return;  // never made, or put in place
  const bool marked = MarkForDeletion(Handle(file), true);
  file = File();
  if (!marked) AsGiven([&] { return DeleteFileW(SystemName(temporary).c_str()); });
}

// The input's folder stays closed: Windows moves no folder while a file in
// it is open, so the open input keeps the copy's folder where it was named.
Status OpenInput(const Path& path, File&, File& input) {
  if (NamesADevice(path)) return Failure{Operation::NotRegular, path, 0};
  // Backup semantics open a folder too, so that it is known as one.
  const HANDLE handle = OpenAsGiven(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenInput, path);
  input = File(reinterpret_cast<std::intptr_t>(handle), path);
  if (GetFileType(handle) != FILE_TYPE_DISK) return Failure{Operation::NotRegular, path, 0};
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!Attributes(handle, info)) return SystemFailure(Operation::OpenInput, path);
  if (IsFolder(info)) return Failure{Operation::FolderInput, path, 0};
  return std::nullopt;
}

Status CreateOutput(const File&, const Path& path, const File& input, NewFile& output) {
  // What has the output's name is only looked at, never opened for writing:
  // the copy takes the name from it at the end. A link there (planted, or
  // unpacked from an archive) is refused rather than replaced, as it stands
  // for a file elsewhere that the user may mean to keep.
  {
    const Look there(OpenAsGiven(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (there.handle != INVALID_HANDLE_VALUE && Attributes(there.handle, info)) {
      if (IsLink(info)) return Failure{Operation::LinkedOutput, path, 0};
      if (IsFolder(info)) return Failure{Operation::FolderOutput, path, 0};
      if (SameFile(Handle(input), there.handle)) return Failure{Operation::SameFile, path, 0};
      // Windows would refuse the copy the name at the end; zel says so before
      // the work, and the same on file systems that would not refuse.
      if ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Failure{Operation::Save, path, ERROR_ACCESS_DENIED};
      }
    }
  }
  if (Status failure = RefuseShortName(path, Answering(path))) return failure;
  // A name longer than the volume takes fails only at the rename, after all
  // the work: it is refused before any.
  DWORD longest = 0;
  if (GetVolumeInformationByHandleW(Handle(input), nullptr, 0, nullptr, &longest, nullptr, nullptr,
                                    0) &&
      NameOf(path).size() > longest) {
    return Failure{Operation::NameTooLong, path, 0};
  }

  Permissions permissions;
  if (const DWORD error = permissions.Take(Handle(input))) {
    return Failure{Operation::OpenOutput, path, error};
  }
  // No one else may open the copy while it is written; DELETE lets zel mark
  // it, and rename it.
  const auto make = [&](DWORD onClose) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
      output.temporary = TemporaryName(path, attempt);
      handle = OpenAsGiven(output.temporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN | onClose,
                           permissions.ForCopy());
      if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    output.file = File(reinterpret_cast<std::intptr_t>(handle), path);
    return handle;
  };
  // The copy's volume is the input's.
  const bool streams = KeepsStreams(Handle(input));
  HANDLE handle = make(FILE_FLAG_DELETE_ON_CLOSE);
  // Setting the state it has already asks whether this system can clear it.
  copyGoesOnClose = handle != INVALID_HANDLE_VALUE && DeleteOnClose(handle, true);
  if (handle != INVALID_HANDLE_VALUE && !copyGoesOnClose) {
    output.file = File();  // it goes
    handle = make(0);
  }
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(Operation::OpenOutput, path);
  // A file that goes on close still opens for a stream of its own; one
  // marked for deletion opens for no one, so on older systems a copy that
  // takes the input's origin is marked only once it has it.
  const bool marked = copyGoesOnClose || (!streams && MarkForDeletion(handle, true));
  if (streams) {
    SystemStreams system;
    Path from = FinalName(Handle(input));
    if (from.empty()) from = input.path();
    if (Status failure = CopyOrigin(system, from, output.temporary, input.path(), path)) {
      return failure;
    }
  }
  if (!marked && !MarkForDeletion(handle, true)) return SystemFailure(Operation::OpenOutput, path);
  return std::nullopt;
}

Status PutInPlace(NewFile& output) {
  const HANDLE handle = Handle(output.file);
  const Path& path = output.file.path();
  // The copy is whole only once the disk has it: a failure to get it there
  // is a failed write, and the copy takes no one's place.
  if (!FlushFileBuffers(handle)) return SystemFailure(Operation::Write, path);
  FILE_BASIC_INFO shown{};
  shown.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &shown, sizeof shown)) {
    return SystemFailure(Operation::Save, path);
  }

  const Path name = SystemName(path);
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return SystemFailure(Operation::Save, path);
  // FILE_RENAME_INFO ends in the name, which runs on past the structure.
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + size * sizeof(wchar_t);
  std::string buffer(bytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = nullptr;
  const DWORD length = GetFullPathNameW(name.c_str(), size, rename->FileName, nullptr);
  if (length == 0 || length >= size) return SystemFailure(Operation::Save, path);
  rename->FileNameLength = length * sizeof(wchar_t);

  // The rename goes through the copy's own handle, so the file that takes
  // the name is the file written. It replaces only a file that has the
  // output's own name: where none had it, it replaces nothing, and a file
  // that has come to answer to the name meanwhile (by an alias) stops it
  // instead of losing its bytes; zel then looks again.
  constexpr int kLooks = 3;
  for (int look = 1;; ++look) {
    const Path answering = Answering(path);
    if (Status failure = RefuseShortName(path, answering)) return failure;
    rename->ReplaceIfExists = !answering.empty();
    // The mark comes off as near the rename as can be; the other order would
    // delete the output after it had taken the place of the old one.
    if (!Doomed(handle, false)) return SystemFailure(Operation::Save, path);
    if (AsGiven([&] {
          return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                            static_cast<DWORD>(bytes));
        })) {
      break;
    }
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    if (!Doomed(handle, true) || !answering.empty() || !taken || look == kLooks) {
      return Failure{Operation::Save, path, error};
    }
  }
  // A file system that looks the name up apart from the rename (Wine) may
  // give the copy the own name of a file whose alias it is, if that file
  // is away at the rename. Where nothing was to be replaced, nothing was:
  // the copy goes again, and what answered is named. Where the output's own
  // name went between the last look and the rename, and an alias of another
  // file came, the copy may have taken that file's place: too late to keep
  // it, zel says which it was.
  const Path final = FinalName(handle);
  if (!final.empty() && !SameName(NameOf(final), NameOf(path))) {
    const Path other = FolderOf(path) + NameOf(final);
    if (!rename->ReplaceIfExists && Doomed(handle, true)) {
      return Failure{Operation::ShortName, path, 0, other};
    }
    CloseHandle(reinterpret_cast<HANDLE>(output.file.Take()));
    return Failure{Operation::Replaced, path, 0, other};
  }
  // Under its name, the copy is flushed again through its handle: a flush
  // writes the file's metadata with its data, and on FAT and exFAT that is
  // the copy's entry in the folder, now the one under the output's name;
  // NTFS and ReFS put the rename's log record on the disk with it. The
  // handle is closed either way: the copy has the name now, and a discard
  // would delete it.
  const bool flushed = FlushFileBuffers(handle);
  const DWORD flushError = GetLastError();
  if (!CloseHandle(reinterpret_cast<HANDLE>(output.file.Take()))) {
    return SystemFailure(Operation::Close, path);
  }
  if (!flushed) return Failure{Operation::Save, path, flushError};
  return std::nullopt;
}

Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count) {
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  if (!ReadFile(Handle(file), buffer.data(), size, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) {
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
