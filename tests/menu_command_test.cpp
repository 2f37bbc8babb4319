// zel-menu.dll as Explorer uses it, under Wine: loaded by its path, its class
// objects asked for the packaged command and the classic one, each asked
// about real shell items and invoked on them, with zel.exe beside the DLL
// doing the work.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "menu_family.h"
#include "wine_text.hpp"

namespace {

namespace fs = std::filesystem;
using zel::test::WindowsPath;

// The seam for Windows' package look-up, which Wine 8 lacks: zel-menu.dll's
// import of GetProcAddress is pointed at LookUp, which answers its question
// for GetPackagesByPackageFamily as `packages` says and records the family
// asked about. Every other name goes to the real GetProcAddress.
enum class Packages { real, missing, none, registered, failing };
Packages packages = Packages::real;
std::wstring familyAsked;
int packageQuestions = 0;
FARPROC(WINAPI* realGetProcAddress)(HMODULE, LPCSTR) = nullptr;

LONG WINAPI StandInPackagesByFamily(PCWSTR family, UINT32* count, PWSTR*, UINT32* length, WCHAR*) {
  ++packageQuestions;
  familyAsked = family;
  if (packages == Packages::failing) return ERROR_INVALID_PARAMETER;
  const bool registered = packages == Packages::registered;
  // One full name, as Windows counts it, which an empty buffer cannot hold.
  const UINT32 needed = registered ? 64 : 0;
  const bool fits = *count >= (registered ? 1u : 0u) && *length >= needed;
  *count = registered ? 1 : 0;
  *length = needed;
  return fits ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
}

FARPROC WINAPI LookUp(HMODULE module, LPCSTR name) {
  const bool byName = reinterpret_cast<ULONG_PTR>(name) > 0xffff;
  if (packages != Packages::real && byName &&
      std::string_view(name) == "GetPackagesByPackageFamily") {
    if (packages == Packages::missing) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInPackagesByFamily));
  }
  return realGetProcAddress(module, name);
}

// Points the DLL's import of kernel32's GetProcAddress at LookUp; false where
// the DLL imports no such function, which would mean the look-up is not where
// the seam can see it.
bool RedirectLookUps(HMODULE dll) {
  auto* base = reinterpret_cast<BYTE*>(dll);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* from = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       from->Name != 0; ++from) {
    if (_stricmp(reinterpret_cast<const char*>(base + from->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), "GetProcAddress") != 0) continue;
      if (reinterpret_cast<void*>(slots->u1.Function) == reinterpret_cast<void*>(&LookUp))
        return true;
      DWORD was = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was))
        return false;
      realGetProcAddress = reinterpret_cast<decltype(realGetProcAddress)>(
          reinterpret_cast<void*>(slots->u1.Function));
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(&LookUp);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      return true;
    }
  }
  return false;
}

// A shell item that says only what its attributes are, as the shell's own
// items for a .zip or a .cab do on Windows (Wine's do not): a file that the
// shell also browses as a folder.
class AttributesItem final : public IShellItem {
 public:
  explicit AttributesItem(SFGAOF attributes) : attributes_(attributes) {}
  IFACEMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellItem)) {
      *out = static_cast<IShellItem*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  IFACEMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  IFACEMETHODIMP_(ULONG) Release() override { return --references_; }
  IFACEMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetParent(IShellItem** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetDisplayName(SIGDN, LPWSTR* out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetAttributes(SFGAOF mask, SFGAOF* out) override {
    *out = attributes_ & mask;
    return S_OK;
  }
  IFACEMETHODIMP Compare(IShellItem*, SICHINTF, int* order) override {
    *order = 1;
    return S_FALSE;
  }

 private:
  SFGAOF attributes_;
  ULONG references_ = 1;
};

// A selection of AttributesItems, the way Explorer hands one over.
class AttributesSelection final : public IShellItemArray {
 public:
  explicit AttributesSelection(std::vector<AttributesItem*> items) : items_(std::move(items)) {}
  IFACEMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellItemArray)) {
      *out = static_cast<IShellItemArray*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  IFACEMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  IFACEMETHODIMP_(ULONG) Release() override { return --references_; }
  IFACEMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  IFACEMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  IFACEMETHODIMP GetCount(DWORD* count) override {
    *count = static_cast<DWORD>(items_.size());
    return S_OK;
  }
  IFACEMETHODIMP GetItemAt(DWORD at, IShellItem** out) override {
    if (at >= items_.size()) return E_INVALIDARG;
    items_[at]->AddRef();
    *out = items_[at];
    return S_OK;
  }
  IFACEMETHODIMP EnumItems(IEnumShellItems** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<AttributesItem*> items_;
  ULONG references_ = 1;
};

template <class Interface>
struct Ref {
  Interface* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  Interface* operator->() const { return p; }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

class MenuCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    dll_ = LoadLibraryW(WindowsPath(ZEL_MENU_DLL).c_str());
    ASSERT_NE(dll_, nullptr) << "LoadLibrary: error " << GetLastError();
    auto* getClassObject = reinterpret_cast<decltype(&DllGetClassObject)>(
        reinterpret_cast<void*>(GetProcAddress(dll_, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    for (const bool classic : {false, true}) {
      Ref<IClassFactory> factory;
      ASSERT_EQ(getClassObject(Class(classic), IID_IClassFactory, factory.out()), S_OK);
      Ref<IExplorerCommand>& command = classic ? classic_ : command_;
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, command.out()), S_OK);
    }

    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = fs::path(temp) / (L"zel-menu-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    packages = Packages::real;
    command_.reset();
    classic_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    CoUninitialize();
  }

  // The packaged command's class, or the classic verb's.
  static CLSID Class(bool classic = false) {
    CLSID id{};
    const std::wstring text =
        L"{" + fs::path(classic ? ZEL_MENU_CLASSIC_CLSID : ZEL_MENU_CLSID).wstring() + L"}";
    EXPECT_EQ(CLSIDFromString(text.c_str(), &id), S_OK);
    return id;
  }

  fs::path File(const std::wstring& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The items as Explorer hands a selection over: one array of shell items.
  static void Items(const std::vector<fs::path>& paths, Ref<IShellItemArray>& items) {
    std::vector<PIDLIST_ABSOLUTE> lists;
    for (const fs::path& path : paths) {
      PIDLIST_ABSOLUTE list = nullptr;
      ASSERT_EQ(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr), S_OK)
          << path.string();
      lists.push_back(list);
    }
    const HRESULT made = SHCreateShellItemArrayFromIDLists(
        static_cast<UINT>(lists.size()), const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()),
        reinterpret_cast<IShellItemArray**>(items.out()));
    for (PIDLIST_ABSOLUTE list : lists) CoTaskMemFree(list);
    ASSERT_EQ(made, S_OK);
  }

  EXPCMDSTATE StateOf(const std::vector<fs::path>& paths, bool classic = false) {
    Ref<IShellItemArray> items;
    Items(paths, items);
    EXPCMDSTATE state = ECS_DISABLED;
    EXPECT_EQ((classic ? classic_ : command_)->GetState(items.p, TRUE, &state), S_OK);
    return state;
  }

  // Waits for zel.exe's copy, which appears whole under its name, and for
  // zel to let go of it: until then it cannot be opened.
  static std::string CopyOf(const fs::path& path) {
    const std::wstring copy = path.wstring() + L".zel";
    for (int tries = 0; tries < 600; ++tries, Sleep(50)) {
      const HANDLE file = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      std::string bytes(1 << 16, '\0');
      DWORD got = 0;
      const BOOL read = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
      CloseHandle(file);
      if (read) return bytes.substr(0, got);
    }
    return "(no copy)";
  }

  static std::string Complement(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    return bytes;
  }

  HMODULE dll_ = nullptr;
  Ref<IExplorerCommand> command_, classic_;
  fs::path folder_;
};

// The packaged command's class and the classic verb's, each an object of its
// own, and no other.
TEST_F(MenuCommandTest, ServesItsTwoClassesOnly) {
  EXPECT_NE(static_cast<void*>(command_.p), static_cast<void*>(classic_.p));
  auto* getClassObject = reinterpret_cast<decltype(&DllGetClassObject)>(
      reinterpret_cast<void*>(GetProcAddress(dll_, "DllGetClassObject")));
  Ref<IClassFactory> factory;
  EXPECT_EQ(getClassObject(IID_IExplorerCommand, IID_IClassFactory, factory.out()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory.p, nullptr);
}

// Each class is one default entry, named by its own class, with zel's icon.
TEST_F(MenuCommandTest, DescribesItselfAsOneDefaultEntry) {
  for (const bool classic : {false, true}) {
    IExplorerCommand* command = classic ? classic_.p : command_.p;
    EXPCMDFLAGS flags = ~0u;
    EXPECT_EQ(command->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, static_cast<EXPCMDFLAGS>(ECF_DEFAULT));
    Ref<IEnumExplorerCommand> sub;
    EXPECT_EQ(command->EnumSubCommands(reinterpret_cast<IEnumExplorerCommand**>(sub.out())),
              E_NOTIMPL);
    GUID name{};
    EXPECT_EQ(command->GetCanonicalName(&name), S_OK);
    EXPECT_TRUE(IsEqualGUID(name, Class(classic))) << "classic: " << classic;
    LPWSTR icon = nullptr;
    ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
    EXPECT_EQ(std::wstring(icon), WindowsPath(ZEL_PROGRAM) + L",0");
    CoTaskMemFree(icon);
  }
}

// The label in the session's language (ZEL_TITLE_LANGUAGE, which the run
// that starts Wine in another locale sets), from zel.exe's string tables.
TEST_F(MenuCommandTest, TitleIsZelsLabelInTheSessionsLanguage) {
  const char* language = std::getenv("ZEL_TITLE_LANGUAGE");
  const std::string expected = language == nullptr || std::string(language) == "en"
                                   ? "Invert bits with zel"
                               : std::string(language) == "de" ? "Bits mit zel invertieren"
                                                               : "(no label known for it)";
  for (const bool classic : {false, true}) {
    LPWSTR title = nullptr;
    ASSERT_EQ((classic ? classic_ : command_)->GetTitle(nullptr, &title), S_OK);
    const std::wstring got(title);
    CoTaskMemFree(title);
    const int size = WideCharToMultiByte(CP_UTF8, 0, got.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, got.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    EXPECT_EQ(utf8, expected) << "classic: " << classic;
  }
}

// Both classes, where no package is registered (Wine has no look-up at all).
TEST_F(MenuCommandTest, ShownOnFilesOnlyHiddenWhereAnyItemIsAFolder) {
  const fs::path one = File(L"one.txt", "1"), two = File(L"two.bin", "2");
  const fs::path zip = File(L"three.zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
  const fs::path sub = folder_ / L"sub";
  fs::create_directory(sub);
  struct Case {
    const char* what;
    std::vector<fs::path> items;
    EXPCMDSTATE state;
  };
  const Case cases[] = {
      {"one file", {one}, ECS_ENABLED},
      {"two files", {one, two}, ECS_ENABLED},
      {"a .zip file and a file", {zip, one}, ECS_ENABLED},
      {"a folder", {sub}, ECS_HIDDEN},
      {"a file and a folder", {one, sub}, ECS_HIDDEN},
      {"a folder and a file", {sub, one}, ECS_HIDDEN},
      {"a drive", {fs::path(L"C:\\")}, ECS_HIDDEN},
  };
  for (const bool classic : {false, true}) {
    for (const Case& c : cases) {
      EXPECT_EQ(StateOf(c.items, classic), c.state) << c.what << ", classic: " << classic;
    }
  }
}

// A .zip or a .cab on Windows: a file (SFGAO_STREAM) that the shell also
// browses (SFGAO_FOLDER). It is converted as any file is, so it is offered
// the entry; a folder, which has no stream, is not.
TEST_F(MenuCommandTest, AFileTheShellAlsoBrowsesIsOfferedTheEntry) {
  AttributesItem file(SFGAO_FILESYSTEM | SFGAO_STREAM);
  AttributesItem archive(SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM);
  AttributesItem folder(SFGAO_FILESYSTEM | SFGAO_FOLDER);
  struct Case {
    const char* what;
    std::vector<AttributesItem*> items;
    EXPCMDSTATE state;
  };
  const Case cases[] = {
      {"an archive", {&archive}, ECS_ENABLED},
      {"a file and an archive", {&file, &archive}, ECS_ENABLED},
      {"an archive and a folder", {&archive, &folder}, ECS_HIDDEN},
  };
  for (const bool classic : {false, true}) {
    for (const Case& c : cases) {
      AttributesSelection selection(c.items);
      EXPCMDSTATE state = ECS_DISABLED;
      EXPECT_EQ((classic ? classic_ : command_)->GetState(&selection, TRUE, &state), S_OK);
      EXPECT_EQ(state, c.state) << c.what << ", classic: " << classic;
    }
  }
}

// The classic entry gives way to the packaged one wherever Windows has zel's
// package registered for the user, so that no menu shows the entry twice;
// anywhere else, Windows 7 (no look-up) among them, it shows. The packaged
// entry never asks.
TEST_F(MenuCommandTest, ClassicEntryHiddenWhereThePackageIsRegistered) {
  ASSERT_TRUE(RedirectLookUps(dll_)) << "zel-menu.dll imports no GetProcAddress";
  const fs::path file = File(L"one.txt", "1");
  struct Case {
    const char* what;
    Packages packages;
    EXPCMDSTATE classic;
  };
  const Case cases[] = {
      {"no look-up", Packages::missing, ECS_ENABLED},
      {"no package", Packages::none, ECS_ENABLED},
      {"the look-up fails", Packages::failing, ECS_ENABLED},
      {"the package registered", Packages::registered, ECS_HIDDEN},
  };
  for (const Case& c : cases) {
    packages = c.packages;
    packageQuestions = 0;
    familyAsked.clear();
    EXPECT_EQ(StateOf({file}, true), c.classic) << c.what;
    EXPECT_EQ(packageQuestions, c.packages == Packages::missing ? 0 : 1) << c.what;
    if (c.packages != Packages::missing) {
      EXPECT_EQ(familyAsked, ZEL_MENU_FAMILY) << c.what;
    }
    packageQuestions = 0;
    EXPECT_EQ(StateOf({file}, false), ECS_ENABLED) << c.what << ", packaged";
    EXPECT_EQ(packageQuestions, 0) << c.what << ": the packaged entry asked";
  }
  // A folder hides the classic entry whatever the package.
  packages = Packages::none;
  EXPECT_EQ(StateOf({folder_}, true), ECS_HIDDEN);
}

TEST_F(MenuCommandTest, HiddenWithoutItems) {
  for (const bool classic : {false, true}) {
    EXPCMDSTATE state = ECS_ENABLED;
    EXPECT_EQ((classic ? classic_ : command_)->GetState(nullptr, FALSE, &state), S_OK);
    EXPECT_EQ(state, ECS_HIDDEN) << "classic: " << classic;
  }
}

// A virtual item has no path on a file system: the Control Panel's folder.
TEST_F(MenuCommandTest, HiddenOnAVirtualItem) {
  PIDLIST_ABSOLUTE list = nullptr;
  ASSERT_EQ(SHGetKnownFolderIDList(FOLDERID_ControlPanelFolder, 0, nullptr, &list), S_OK);
  Ref<IShellItemArray> items;
  const HRESULT made =
      SHCreateShellItemArrayFromIDLists(1, const_cast<PCIDLIST_ABSOLUTE_ARRAY>(&list),
                                        reinterpret_cast<IShellItemArray**>(items.out()));
  CoTaskMemFree(list);
  ASSERT_EQ(made, S_OK);
  for (const bool classic : {false, true}) {
    EXPCMDSTATE state = ECS_ENABLED;
    EXPECT_EQ((classic ? classic_ : command_)->GetState(items.p, TRUE, &state), S_OK);
    EXPECT_EQ(state, ECS_HIDDEN) << "classic: " << classic;
  }
}

// Each item's path is the whole argument, however it is spelled.
TEST_F(MenuCommandTest, InvokeConvertsEveryItem) {
  const std::vector<fs::path> paths = {
      File(L"plain.txt", std::string("plain\0\xff", 7)),
      File(L"with a space.txt", "spaced out"),
      File(L"\u00e9t\u00e9 \u65e5\u672c.dat", "\x01\x80 beyond ASCII"),
  };
  Ref<IShellItemArray> items;
  Items(paths, items);
  ASSERT_EQ(command_->Invoke(items.p, nullptr), S_OK);
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(CopyOf(path), Complement(original)) << path.string();
  }
}

// An item that cannot be opened (gone since it was selected) fails in the
// program, which reports it; one without a path is refused by Invoke: either
// way the items after it are still converted, and only the second fails Invoke.
TEST_F(MenuCommandTest, OneFailureStopsNoOther) {
  for (const bool virtualItem : {false, true}) {
    const std::wstring kind = virtualItem ? L"virtual" : L"gone";
    const fs::path first = File(kind + L"-first.txt", "first"),
                   gone = File(kind + L"-gone.txt", "x"), last = File(kind + L"-last.txt", "last");
    Ref<IShellItemArray> items;
    std::vector<PIDLIST_ABSOLUTE> lists(3);
    ASSERT_EQ(SHParseDisplayName(first.c_str(), nullptr, &lists[0], 0, nullptr), S_OK);
    if (virtualItem) {
      ASSERT_EQ(SHGetKnownFolderIDList(FOLDERID_ControlPanelFolder, 0, nullptr, &lists[1]), S_OK);
    } else {
      ASSERT_EQ(SHParseDisplayName(gone.c_str(), nullptr, &lists[1], 0, nullptr), S_OK);
    }
    ASSERT_EQ(SHParseDisplayName(last.c_str(), nullptr, &lists[2], 0, nullptr), S_OK);
    const HRESULT made =
        SHCreateShellItemArrayFromIDLists(3, const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()),
                                          reinterpret_cast<IShellItemArray**>(items.out()));
    for (PIDLIST_ABSOLUTE list : lists) CoTaskMemFree(list);
    ASSERT_EQ(made, S_OK);
    ASSERT_TRUE(fs::remove(gone));

    const HRESULT invoked = command_->Invoke(items.p, nullptr);
    if (virtualItem) {
      EXPECT_TRUE(FAILED(invoked)) << "the item without a path was started on";
    } else {
      EXPECT_EQ(invoked, S_OK);
    }
    EXPECT_EQ(CopyOf(first), Complement("first"));
    EXPECT_EQ(CopyOf(last), Complement("last"));
    EXPECT_FALSE(fs::exists(gone.wstring() + L".zel"));
  }
}

// The processes of zel-desktop.exe running now, by id.
std::set<DWORD> DesktopPrograms() {
  std::set<DWORD> running;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return running;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, L"zel-desktop.exe") == 0) running.insert(entry.th32ProcessID);
  CloseHandle(snapshot);
  return running;
}

// Thirty items with a folder at the twentieth: one program for them all,
// the other 29 converted, the folder refused and named as Invoke's failure.
TEST_F(MenuCommandTest, InvokeStartsOneProgramForTheWholeSelection) {
  const std::set<DWORD> before = DesktopPrograms();
  std::vector<fs::path> paths;
  for (int i = 1; i <= 30; ++i) {
    if (i == 20) {
      paths.push_back(folder_ / L"a folder");
      fs::create_directory(paths.back());
    } else {
      paths.push_back(File(L"item " + std::to_wstring(i), "item " + std::to_string(i)));
    }
  }
  Ref<IShellItemArray> items;
  Items(paths, items);
  ASSERT_EQ(command_->Invoke(items.p, nullptr), HRESULT_FROM_WIN32(ERROR_DIRECTORY));
  std::set<DWORD> seen;
  for (int tries = 0; tries < 600; ++tries, Sleep(20)) {
    for (DWORD id : DesktopPrograms())
      if (!before.count(id)) seen.insert(id);
    if (!seen.empty() && fs::exists(paths.back().wstring() + L".zel")) break;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i == 19) continue;
    EXPECT_EQ(CopyOf(paths[i]), Complement("item " + std::to_string(i + 1))) << i;
  }
  EXPECT_FALSE(fs::exists(paths[19].wstring() + L".zel"));
  EXPECT_EQ(seen.size(), 1u) << "programs started for one Invoke";
}

// The suites' Wine has no display, where no window can be made and the
// progress dialog's start would wait for one forever: a selection that runs
// past the quiet two seconds still ends.
TEST_F(MenuCommandTest, ALongSelectionEndsWhereNoWindowCanBeMade) {
  const fs::path big = folder_ / L"big.bin";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, std::uintmax_t{3} << 30);
  const fs::path after = File(L"after.bin", "after");
  Ref<IShellItemArray> items;
  Items({big, after}, items);
  ASSERT_EQ(command_->Invoke(items.p, nullptr), S_OK);
  EXPECT_EQ(CopyOf(after), Complement("after"));
}

// Explorer's thread waits on no conversion: the program has not made the
// first copy when Invoke returns, and makes it afterwards.
TEST_F(MenuCommandTest, InvokeReturnsBeforeTheFirstCopyIsMade) {
  const fs::path first = File(L"first.bin", std::string(8 << 20, 'x'));
  Ref<IShellItemArray> items;
  Items({first}, items);
  ASSERT_EQ(command_->Invoke(items.p, nullptr), S_OK);
  EXPECT_FALSE(fs::exists(first.wstring() + L".zel"));
  EXPECT_EQ(CopyOf(first), Complement(std::string(8 << 20, 'x')).substr(0, 1 << 16));
}

// Of two refused items, the first is the one Invoke names, whichever kind
// each is; the file after them is converted.
TEST_F(MenuCommandTest, InvokeNamesTheFirstOfTwoRefusedItems) {
  for (const bool folderFirst : {true, false}) {
    const std::wstring kind = folderFirst ? L"folder-first" : L"virtual-first";
    const fs::path file = File(kind + L".txt", "file"), folder = folder_ / (kind + L" folder");
    fs::create_directory(folder);
    std::vector<PIDLIST_ABSOLUTE> lists(3);
    ASSERT_EQ(SHParseDisplayName(folder.c_str(), nullptr, &lists[0], 0, nullptr), S_OK);
    ASSERT_EQ(SHGetKnownFolderIDList(FOLDERID_ControlPanelFolder, 0, nullptr, &lists[1]), S_OK);
    if (!folderFirst) std::swap(lists[0], lists[1]);
    ASSERT_EQ(SHParseDisplayName(file.c_str(), nullptr, &lists[2], 0, nullptr), S_OK);
    Ref<IShellItemArray> items;
    const HRESULT made =
        SHCreateShellItemArrayFromIDLists(3, const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()),
                                          reinterpret_cast<IShellItemArray**>(items.out()));
    for (PIDLIST_ABSOLUTE list : lists) CoTaskMemFree(list);
    ASSERT_EQ(made, S_OK);
    const HRESULT invoked = command_->Invoke(items.p, nullptr);
    EXPECT_TRUE(FAILED(invoked));
    EXPECT_EQ(invoked == HRESULT_FROM_WIN32(ERROR_DIRECTORY), folderFirst) << std::hex << invoked;
    EXPECT_EQ(CopyOf(file), Complement("file"));
  }
}

}  // namespace
