// "Invert bits with zel" in Explorer's context menus: one IExplorerCommand,
// served as two classes. The packaged one, which a sparse package names, is
// Windows 11's first-level entry and, from Windows 10 1809, the classic
// menu's too. The classic one, which the classic verb names as its
// ExplorerCommandHandler, serves "Show more options" and older Windows, and
// hides itself where the package is registered, so that no menu shows the
// entry twice.
//
// WARNING: this DLL is loaded into Explorer (or its surrogate). It keeps no
// state beyond COM's counts, imports only system DLLs, never lets an exception
// out of a method and never waits on the program it starts.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "handover.hpp"
#include "menu_family.h"

namespace {

namespace handover = zel::handover;

// The class that the package's manifest names: ZEL_MENU_CLSID, set once in
// cmake/explorer-menu.cmake, so that the DLL and the manifest cannot differ.
constexpr unsigned HexDigit(char c) {
  return c <= '9' ? unsigned(c - '0') : c <= 'F' ? unsigned(c - 'A' + 10) : unsigned(c - 'a' + 10);
}
constexpr unsigned long Hex(const char* text, int digits) {
  unsigned long value = 0;
  for (int i = 0; i < digits; ++i) value = value << 4 | HexDigit(text[i]);
  return value;
}
constexpr GUID ParseGuid(const char (&text)[37]) {
  GUID guid{};
  guid.Data1 = static_cast<decltype(guid.Data1)>(Hex(text, 8));
  guid.Data2 = static_cast<unsigned short>(Hex(text + 9, 4));
  guid.Data3 = static_cast<unsigned short>(Hex(text + 14, 4));
  constexpr int kAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<unsigned char>(Hex(text + kAt[i], 2));
  return guid;
}
constexpr GUID kCommandClass = ParseGuid(ZEL_MENU_CLSID);
// The class that the classic verb names, ZEL_MENU_CLASSIC_CLSID, set beside it.
constexpr GUID kClassicClass = ParseGuid(ZEL_MENU_CLASSIC_CLSID);

// Objects and server locks alive, for DllCanUnloadNow.
std::atomic<long> liveCount{0};

// The label's number in zel.exe's string tables, where the classic verb's
// MUIVerb reads it too: its place among the English messages.
constexpr const char* kEnglish[] = {
#include "messages.inc"
};
constexpr const char kLabel[] = "Invert bits with zel";
constexpr UINT LabelId() {
  for (std::size_t i = 0; i < std::size(kEnglish); ++i) {
    if (std::string_view(kEnglish[i]) == kLabel) return static_cast<UINT>(i + 1);
  }
  return 0;
}
static_assert(LabelId() != 0, "zel.exe's string tables hold the menu's label");

// A method's body, with whatever it throws (only std::bad_alloc, from the
// strings) turned into an HRESULT at the COM boundary.
template <class Body>
HRESULT Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// zel.exe, or another of zel's programs, which the installers put beside this DLL.
std::wstring ProgramBesideUs(const wchar_t* name = L"zel.exe") {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&liveCount), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L'\\') + 1);
  return path + name;
}

// QueryInterface of an object with one interface beside IUnknown.
template <class Interface>
HRESULT Answer(Interface* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
    self->AddRef();
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT Duplicate(const std::wstring& text, LPWSTR* out) { return SHStrDupW(text.c_str(), out); }

// Shown only where each item is a file that has a path: no folder, drive or
// virtual item. A file that the shell also browses as a folder (a .zip or a
// .cab, which carry SFGAO_STREAM) is still a file.
bool AllAreFiles(IShellItemArray* items) {
  DWORD count = 0;
  if (items == nullptr || FAILED(items->GetCount(&count)) || count == 0) return false;
  for (DWORD i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item))) return false;
    SFGAOF attributes = 0;
    const HRESULT asked =
        item->GetAttributes(SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM, &attributes);
    item->Release();
    if (FAILED(asked)) return false;
    const bool folder = (attributes & SFGAO_FOLDER) && !(attributes & SFGAO_STREAM);
    if (!(attributes & SFGAO_FILESYSTEM) || folder) return false;
  }
  return true;
}

// Whether zel's sparse package is registered for this user: Windows then
// shows the packaged command in every menu. GetPackagesByPackageFamily came
// with Windows 8 and is looked up each time, so that the DLL loads on
// Windows 7, where nothing is registered. ZEL_MENU_FAMILY is the package's
// family name (menu_family.h, made by the build from the package itself).
bool PackageRegistered() {
  // The family; the count of full names; the names; the buffer's length; the buffer.
  using PackagesByFamily = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR*, UINT32*, WCHAR*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return false;
  const auto lookup = reinterpret_cast<PackagesByFamily>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetPackagesByPackageFamily")));
  if (lookup == nullptr) return false;
  // Asked for no names, it counts them, and says the empty buffer is too short
  // where there are any.
  UINT32 count = 0, length = 0;
  const LONG asked = lookup(ZEL_MENU_FAMILY, &count, nullptr, &length, nullptr);
  return (asked == ERROR_SUCCESS || asked == ERROR_INSUFFICIENT_BUFFER) && count > 0;
}

// One item of the selection as the program is to take it. GetState may have
// seen only the first items of a large selection, so each is checked again
// here: a folder (not a .zip or a .cab, which are files) and an item without
// a path are refused, with `refused` set to why, and handed on as such, so
// that the program's summary names them beside the other files' failures.
handover::Item Checked(IShellItemArray* items, DWORD index, HRESULT& refused) {
  IShellItem* item = nullptr;
  refused = items->GetItemAt(index, &item);
  if (FAILED(refused)) return {handover::Kind::NoPath, {}};
  SFGAOF attributes = 0;
  refused = item->GetAttributes(SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM, &attributes);
  const bool folder = (attributes & SFGAO_FOLDER) && !(attributes & SFGAO_STREAM);
  LPWSTR path = nullptr;
  if (SUCCEEDED(refused)) {
    refused = (attributes & SFGAO_FILESYSTEM) ? item->GetDisplayName(SIGDN_FILESYSPATH, &path)
                                              : HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
  }
  handover::Item checked{handover::Kind::File, {}};
  if (SUCCEEDED(refused)) {
    checked.name = path;
    if (folder) {
      checked.kind = handover::Kind::Folder;
      refused = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    }
  } else {
    checked.kind = handover::Kind::NoPath;
    LPWSTR shown = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &shown))) checked.name = shown;
    CoTaskMemFree(shown);
  }
  CoTaskMemFree(path);
  item->Release();
  return checked;
}

// Starts zel-desktop.exe on the whole selection, which it finds in a section
// of memory that it alone inherits, named by its handle on the command line:
// no name travels there, so none can be too long or quoted wrong. Returns as
// soon as the program is started; the section is the program's from then on.
HRESULT StartProgram(const std::vector<handover::Item>& selection) {
  const std::wstring program = ProgramBesideUs(L"zel-desktop.exe");
  const auto bytes = static_cast<std::uint64_t>(handover::BytesFor(selection));
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                         static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), nullptr);
  if (section == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT result = S_OK;
  if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0)) {
    handover::Write(selection, static_cast<unsigned char*>(view));
    UnmapViewOfFile(view);
  } else {
    result = HRESULT_FROM_WIN32(GetLastError());
  }
  // Only the section is inherited: Explorer's other handles stay its own.
  SIZE_T listBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<unsigned char> list(listBytes);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  HANDLE inherit[] = {section};
  if (SUCCEEDED(result) &&
      (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listBytes) ||
       !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherit, sizeof inherit, nullptr, nullptr))) {
    result = HRESULT_FROM_WIN32(GetLastError());
  }
  if (SUCCEEDED(result)) {
    std::wstring commandLine = L"\"" + program + L"\" --selection " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(section));
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                       &started)) {
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
    } else {
      result = HRESULT_FROM_WIN32(GetLastError());
    }
    DeleteProcThreadAttributeList(startup.lpAttributeList);
  }
  CloseHandle(section);
  return result;
}

class MenuCommand final : public IExplorerCommand {
 public:
  // classic: the instance the classic verb creates, which gives way to the package's.
  explicit MenuCommand(bool classic) : classic_(classic) { ++liveCount; }
  MenuCommand(const MenuCommand&) = delete;
  MenuCommand& operator=(const MenuCommand&) = delete;

  IFACEMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return Answer<IExplorerCommand>(this, iid, out);
  }
  IFACEMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  IFACEMETHODIMP_(ULONG) Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // The label in the user's language, as the classic verb's MUIVerb resolves
  // it; English where zel.exe cannot be read.
  IFACEMETHODIMP GetTitle(IShellItemArray*, LPWSTR* title) override {
    return Guarded([&] {
      *title = nullptr;
      const std::wstring indirect = L"@" + ProgramBesideUs() + L",-" + std::to_wstring(LabelId());
      wchar_t label[256] = {};
      if (SUCCEEDED(
              SHLoadIndirectString(indirect.c_str(), label, UINT(std::size(label)), nullptr)) &&
          label[0] != L'\0') {
        return Duplicate(label, title);
      }
      return Duplicate(std::wstring(std::begin(kLabel), std::end(kLabel) - 1), title);
    });
  }
  IFACEMETHODIMP GetIcon(IShellItemArray*, LPWSTR* icon) override {
    return Guarded([&] {
      *icon = nullptr;
      return Duplicate(ProgramBesideUs() + L",0", icon);
    });
  }
  IFACEMETHODIMP GetToolTip(IShellItemArray*, LPWSTR* tip) override {
    *tip = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetCanonicalName(GUID* name) override {
    *name = classic_ ? kClassicClass : kCommandClass;
    return S_OK;
  }
  IFACEMETHODIMP GetState(IShellItemArray* items, BOOL, EXPCMDSTATE* state) override {
    const bool shown = AllAreFiles(items) && !(classic_ && PackageRegistered());
    *state = shown ? ECS_ENABLED : ECS_HIDDEN;
    return S_OK;
  }
  // One program for the whole selection, whatever its size, which converts
  // its files one at a time and tells every failure in one summary; Invoke
  // returns once it is started, long before the first copy is made. Every
  // item is checked: the first that is refused, else the program's start,
  // is what Invoke returns, and the other files are converted all the same.
  IFACEMETHODIMP Invoke(IShellItemArray* items, IBindCtx*) override {
    return Guarded([&] {
      if (items == nullptr) return E_INVALIDARG;
      DWORD count = 0;
      HRESULT result = items->GetCount(&count);
      if (FAILED(result)) return result;
      std::vector<handover::Item> selection;
      selection.reserve(count);
      for (DWORD i = 0; i < count; ++i) {
        HRESULT refused = S_OK;
        selection.push_back(Checked(items, i, refused));
        if (FAILED(refused) && SUCCEEDED(result)) result = refused;
      }
      const HRESULT started = StartProgram(selection);
      return SUCCEEDED(result) ? started : result;
    });
  }
  IFACEMETHODIMP GetFlags(EXPCMDFLAGS* flags) override {
    *flags = ECF_DEFAULT;
    return S_OK;
  }
  IFACEMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override {
    *commands = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~MenuCommand() { --liveCount; }
  const bool classic_;
  std::atomic<long> references_{1};
};

class CommandFactory final : public IClassFactory {
 public:
  explicit constexpr CommandFactory(bool classic) : classic_(classic) {}
  IFACEMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return Answer<IClassFactory>(this, iid, out);
  }
  // A static object: COM's references to it keep the DLL loaded through LockServer.
  IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
  IFACEMETHODIMP_(ULONG) Release() override { return 1; }

  IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* command = new (std::nothrow) MenuCommand(classic_);
    if (command == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = command->QueryInterface(iid, out);
    command->Release();
    return result;
  }
  IFACEMETHODIMP LockServer(BOOL lock) override {
    lock ? ++liveCount : --liveCount;
    return S_OK;
  }

 private:
  const bool classic_;
};

CommandFactory packagedFactory(false);
CommandFactory classicFactory(true);

}  // namespace

// Exported undecorated by zel-menu.def.
STDAPI DllGetClassObject(REFCLSID id, REFIID iid, LPVOID* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualCLSID(id, kCommandClass)) return packagedFactory.QueryInterface(iid, out);
  if (IsEqualCLSID(id, kClassicClass)) return classicFactory.QueryInterface(iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return liveCount == 0 ? S_OK : S_FALSE; }
