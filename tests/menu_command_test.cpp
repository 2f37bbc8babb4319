// zel-menu.dll as Explorer uses it, under Wine: loaded by its path, its class
// object asked for the command, the command asked about real shell items and
// invoked on them, with zel.exe beside the DLL doing the work.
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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build passes host paths; Wine shows the host's root as Z:.
std::wstring WindowsPath(const char* host) {
  std::wstring path = fs::path(host).wstring();
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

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
    Ref<IClassFactory> factory;
    ASSERT_EQ(getClassObject(Class(), IID_IClassFactory, factory.out()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, command_.out()), S_OK);

    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = fs::path(temp) / (L"zel-menu-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    command_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    CoUninitialize();
  }

  static CLSID Class() {
    CLSID id{};
    const std::wstring text = L"{" + fs::path(ZEL_MENU_CLSID).wstring() + L"}";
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

  EXPCMDSTATE StateOf(const std::vector<fs::path>& paths) {
    Ref<IShellItemArray> items;
    Items(paths, items);
    EXPCMDSTATE state = ECS_DISABLED;
    EXPECT_EQ(command_->GetState(items.p, TRUE, &state), S_OK);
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
  Ref<IExplorerCommand> command_;
  fs::path folder_;
};

TEST_F(MenuCommandTest, ServesOnlyItsOwnClass) {
  auto* getClassObject = reinterpret_cast<decltype(&DllGetClassObject)>(
      reinterpret_cast<void*>(GetProcAddress(dll_, "DllGetClassObject")));
  Ref<IClassFactory> factory;
  EXPECT_EQ(getClassObject(IID_IExplorerCommand, IID_IClassFactory, factory.out()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory.p, nullptr);
}

TEST_F(MenuCommandTest, DescribesItselfAsOneDefaultEntry) {
  EXPCMDFLAGS flags = ~0u;
  EXPECT_EQ(command_->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, static_cast<EXPCMDFLAGS>(ECF_DEFAULT));
  Ref<IEnumExplorerCommand> sub;
  EXPECT_EQ(command_->EnumSubCommands(reinterpret_cast<IEnumExplorerCommand**>(sub.out())),
            E_NOTIMPL);
  GUID name{};
  EXPECT_EQ(command_->GetCanonicalName(&name), S_OK);
  EXPECT_TRUE(IsEqualGUID(name, Class()));
  LPWSTR icon = nullptr;
  ASSERT_EQ(command_->GetIcon(nullptr, &icon), S_OK);
  EXPECT_EQ(std::wstring(icon), WindowsPath(ZEL_PROGRAM) + L",0");
  CoTaskMemFree(icon);
}

// The label in the session's language (ZEL_TITLE_LANGUAGE, which the run
// that starts Wine in another locale sets), from zel.exe's string tables.
TEST_F(MenuCommandTest, TitleIsZelsLabelInTheSessionsLanguage) {
  const char* language = std::getenv("ZEL_TITLE_LANGUAGE");
  const std::string expected = language == nullptr || std::string(language) == "en"
                                   ? "Invert bits with zel"
                               : std::string(language) == "de" ? "Bits mit zel invertieren"
                                                               : "(no label known for it)";
  LPWSTR title = nullptr;
  ASSERT_EQ(command_->GetTitle(nullptr, &title), S_OK);
  const std::wstring got(title);
  CoTaskMemFree(title);
  const int size = WideCharToMultiByte(CP_UTF8, 0, got.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, got.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  EXPECT_EQ(utf8, expected);
}

TEST_F(MenuCommandTest, ShownOnFilesOnlyHiddenWhereAnyItemIsAFolder) {
  const fs::path one = File(L"one.txt", "1"), two = File(L"two.bin", "2");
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
      {"a folder", {sub}, ECS_HIDDEN},
      {"a file and a folder", {one, sub}, ECS_HIDDEN},
      {"a folder and a file", {sub, one}, ECS_HIDDEN},
      {"a drive", {fs::path(L"C:\\")}, ECS_HIDDEN},
  };
  for (const Case& c : cases) EXPECT_EQ(StateOf(c.items), c.state) << c.what;
}

TEST_F(MenuCommandTest, HiddenWithoutItems) {
  EXPCMDSTATE state = ECS_ENABLED;
  EXPECT_EQ(command_->GetState(nullptr, FALSE, &state), S_OK);
  EXPECT_EQ(state, ECS_HIDDEN);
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
  EXPCMDSTATE state = ECS_ENABLED;
  EXPECT_EQ(command_->GetState(items.p, TRUE, &state), S_OK);
  EXPECT_EQ(state, ECS_HIDDEN);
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
