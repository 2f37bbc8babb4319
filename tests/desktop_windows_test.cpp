// zel-desktop.exe as Send To starts it, with a display (Xvfb under Wine): its
// windows counted as they come, read, and their buttons pressed as a user
// presses them, with BM_CLICK.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wine_text.hpp"

namespace {

namespace fs = std::filesystem;
using zel::test::Utf8;
using zel::test::WindowsPath;

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &got);
  text.resize(std::min<std::size_t>(got, length));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

BOOL CALLBACK Collect(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// Every text that a window and its controls show, one after the other.
std::wstring AllText(HWND window) {
  std::wstring all = TextOf(window);
  for (HWND child : Children(window)) all += L"\n" + TextOf(child);
  return all;
}

// The program, started as Send To starts it: each file an argument. Its
// standard error is read while it runs, and its visible top-level windows
// are counted.
class Program {
 public:
  explicit Program(const std::vector<fs::path>& files) {
    std::wstring commandLine = L"\"" + WindowsPath(ZEL_DESKTOP) + L"\"";
    for (const fs::path& file : files) commandLine += L" \"" + file.wstring() + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errWrite = nullptr;
    CreatePipe(&err_, &errWrite, &inherit, 0);
    SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started)) {
      process_ = started.hProcess;
      id_ = started.dwProcessId;
      CloseHandle(started.hThread);
    }
    CloseHandle(errWrite);
    reader_ = std::thread([this] {
      char chunk[4096];
      DWORD n = 0;
      while (ReadFile(err_, chunk, sizeof chunk, &n, nullptr) && n > 0) err_text_.append(chunk, n);
    });
  }
  ~Program() {
    if (process_) {
      TerminateProcess(process_, 0xDEAD);
      CloseHandle(process_);
    }
    if (reader_.joinable()) reader_.join();
    CloseHandle(err_);
  }

  bool started() const { return process_ != nullptr; }

  // The program's visible top-level windows now.
  std::vector<HWND> Windows() const {
    Search search{id_, {}};
    EnumWindows(Found, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits up to `ms` for a window that `wanted` accepts, counting every
  // window seen meanwhile; the program may end first.
  HWND WaitFor(const std::function<bool(HWND)>& wanted, DWORD ms) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < ms) {
      for (HWND window : Windows()) {
        seen_.insert(window);
        if (wanted(window)) return window;
      }
      if (WaitForSingleObject(process_, 20) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  // Waits for the end, counting the windows seen meanwhile.
  DWORD Wait(DWORD ms = 120000) {
    WaitFor([](HWND) { return false; }, ms);
    DWORD status = 0xFFFFFFFF;
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &status);
    return status;
  }

  std::string err() {
    if (reader_.joinable() && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) reader_.join();
    return err_text_;
  }
  const std::set<HWND>& seen() const { return seen_; }

 private:
  struct Search {
    DWORD id;
    std::vector<HWND> found;
  };
  static BOOL CALLBACK Found(HWND window, LPARAM data) {
    auto& s = *reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == s.id && IsWindowVisible(window)) s.found.push_back(window);
    return TRUE;
  }

  HANDLE process_ = nullptr, err_ = nullptr;
  DWORD id_ = 0;
  std::thread reader_;
  std::string err_text_;
  std::set<HWND> seen_;
};

bool Clicked(HWND dialog, const std::function<bool(const std::wstring&)>& label) {
  for (HWND child : Children(dialog)) {
    if (ClassOf(child) == L"Button" && label(TextOf(child))) {
      PostMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Complement(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return bytes;
}

int Temporaries(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().filename().wstring().rfind(L"~zel", 0) == 0;
  return count;
}

class DesktopProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    static int count = 0;
    dir_ = fs::path(temp) / (L"zel-desktop-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++count));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path File(const std::wstring& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// Send To with three files: all three converted, quickly, with no window.
TEST_F(DesktopProgramTest, AQuickSelectionIsConvertedWithNoWindow) {
  const std::vector<fs::path> files = {File(L"one.txt", "one"), File(L"two words.txt", "two"),
                                       File(L"three.bin", std::string("\0\xff\x7f", 3))};
  const ULONGLONG start = GetTickCount64();
  Program program(files);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.Wait(), 0u) << program.err();
  // A machine busy past the quiet two seconds shows the progress, as it should.
  if (GetTickCount64() - start < 2000) {
    EXPECT_TRUE(program.seen().empty()) << Utf8(AllText(*program.seen().begin()));
  }
  for (const fs::path& file : files)
    EXPECT_EQ(Read(file.wstring() + L".zel"), Complement(Read(file)));
  EXPECT_EQ(program.err(), "");
}

// 200 files whose copies cannot be made (a folder has each copy's name):
// one task dialog, no other window, every report in its details, status 1.
TEST_F(DesktopProgramTest, TwoHundredFailuresMakeOneSummary) {
  std::vector<fs::path> files;
  for (int i = 0; i < 200; ++i) {
    files.push_back(File(L"f" + std::to_wstring(i), "x"));
    fs::create_directory(files.back().wstring() + L".zel");
  }
  Program program(files);
  ASSERT_TRUE(program.started());
  const HWND summary =
      program.WaitFor([](HWND w) { return TextOf(w) == L"zel" && ClassOf(w) == L"#32770"; }, 60000);
  ASSERT_NE(summary, nullptr) << "no task dialog";
  Sleep(500);  // any second window would be up by now
  EXPECT_EQ(program.Windows().size(), 1u);
  std::wstring text = AllText(summary);
  EXPECT_NE(text.find(L"200 of 200 files could not be converted"), std::wstring::npos)
      << Utf8(text);
  // The details, opened as a user opens them.
  if (text.find(L"f199") == std::wstring::npos) {
    EXPECT_TRUE(Clicked(summary, [](const std::wstring& label) {
      return label.find(L"etails") != std::wstring::npos;
    })) << Utf8(text);
    for (int tries = 0; tries < 300 && text.find(L"f199") == std::wstring::npos; ++tries) {
      Sleep(100);
      text = AllText(summary);
    }
  }
  for (const wchar_t* name : {L"\\f0.zel'", L"\\f1.zel'", L"\\f100.zel'", L"\\f199.zel'"})
    EXPECT_NE(text.find(name), std::wstring::npos) << Utf8(name);
  EXPECT_TRUE(Clicked(
      summary, [](const std::wstring& label) { return label == L"&Close" || label == L"Close"; }));
  EXPECT_EQ(program.Wait(), 1u);
  EXPECT_EQ(program.seen().size(), 1u) << "windows seen";
  const std::string err = program.err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 200) << err.substr(0, 400);
}

// The summary's title in the session's language (ZEL_SUMMARY_LANGUAGE, which
// the run that starts Wine in another locale sets), in the form that its
// catalog gives for 1, 2 and 5 files: the plural follows how many were chosen.
TEST_F(DesktopProgramTest, SummaryTitleTakesTheLanguagesPluralForm) {
  const char* set = std::getenv("ZEL_SUMMARY_LANGUAGE");
  const std::string language = set == nullptr ? "en" : set;
  // %N: the count, twice (how many failed, of how many); from po/LL.po.
  const std::map<std::string, std::vector<std::wstring>> titles = {
      {"en",
       {L"1 of 1 file could not be converted", L"2 of 2 files could not be converted",
        L"5 of 5 files could not be converted"}},
      {"de",
       {L"Nicht umgewandelt: 1 von 1 Datei", L"Nicht umgewandelt: 2 von 2 Dateien",
        L"Nicht umgewandelt: 5 von 5 Dateien"}},
      // Forms 1, 2 and 3 of six: one, two, a few.
      {"ar",
       {L"\u062a\u0639\u0630\u0651\u0631 \u062a\u062d\u0648\u064a\u0644 1 \u0645\u0646 "
        L"\u0623\u0635\u0644 1 \u0645\u0644\u0641",
        L"\u062a\u0639\u0630\u0651\u0631 \u062a\u062d\u0648\u064a\u0644 2 \u0645\u0646 "
        L"\u0623\u0635\u0644 2 \u0645\u0644\u0641\u064a\u0646",
        L"\u062a\u0639\u0630\u0651\u0631 \u062a\u062d\u0648\u064a\u0644 5 \u0645\u0646 "
        L"\u0623\u0635\u0644 5 \u0645\u0644\u0641\u0627\u062a"}},
  };
  ASSERT_TRUE(titles.count(language)) << "no titles known for " << language;
  const std::vector<std::wstring>& expected = titles.at(language);
  const int counts[] = {1, 2, 5};
  for (std::size_t c = 0; c < std::size(counts); ++c) {
    std::vector<fs::path> files;
    for (int i = 0; i < counts[c]; ++i) {
      files.push_back(File(L"n" + std::to_wstring(counts[c]) + L"-" + std::to_wstring(i), "x"));
      fs::create_directory(files.back().wstring() + L".zel");  // so its copy fails
    }
    Program program(files);
    ASSERT_TRUE(program.started());
    const HWND summary = program.WaitFor([](HWND w) { return ClassOf(w) == L"#32770"; }, 60000);
    ASSERT_NE(summary, nullptr) << counts[c] << " files: no task dialog";
    const std::wstring text = AllText(summary);
    EXPECT_NE(text.find(expected[c]), std::wstring::npos) << counts[c] << " files: expected\n"
                                                          << Utf8(expected[c]) << "\nin\n"
                                                          << Utf8(text);
    PostMessageW(summary, WM_CLOSE, 0, 0);  // its Close is named in the language
    EXPECT_EQ(program.Wait(), 1u);
  }
}

// Files that vanished, a folder and a copy that cannot take its name, among
// good files: each fails alone, in zel's words, and the good ones convert.
// Names in any script read as zel.exe's box shows them.
TEST_F(DesktopProgramTest, EachFailureIsThatFilesAloneInZelsWords) {
  const fs::path good1 = File(L"good.txt", "good"),
                 good2 = File(L"\u0444\u0430\u0439\u043b.txt", "ru");
  const fs::path cjk = dir_ / L"\u65e5\u672c\u8a9e.txt", arabic = dir_ / L"\u0645\u0644\u0641.txt";
  const fs::path folder = dir_ / L"a folder";
  fs::create_directory(folder);
  const fs::path blocked = File(L"blocked.txt", "b");
  fs::create_directory(blocked.wstring() + L".zel");
  Program program({good1, cjk, folder, good2, arabic, blocked});
  ASSERT_TRUE(program.started());
  const HWND summary = program.WaitFor([](HWND w) { return ClassOf(w) == L"#32770"; }, 60000);
  ASSERT_NE(summary, nullptr);
  const std::wstring text = AllText(summary);
  EXPECT_NE(text.find(L"4 of 6 files could not be converted"), std::wstring::npos) << Utf8(text);
  for (const fs::path& name : {cjk, arabic}) {
    EXPECT_NE(text.find(L"Cannot open '" + name.wstring() + L"' for reading."), std::wstring::npos)
        << Utf8(text);
  }
  EXPECT_NE(text.find(L"'" + folder.wstring() + L"'"), std::wstring::npos) << Utf8(text);
  Clicked(summary,
          [](const std::wstring& label) { return label == L"&Close" || label == L"Close"; });
  EXPECT_EQ(program.Wait(), 1u);
  EXPECT_EQ(Read(good1.wstring() + L".zel"), Complement("good"));
  EXPECT_EQ(Read(good2.wstring() + L".zel"), Complement("ru"));
  EXPECT_FALSE(fs::exists(folder.wstring() + L".zel"));
  EXPECT_TRUE(fs::is_directory(blocked.wstring() + L".zel"));
  EXPECT_EQ(Temporaries(dir_), 0);
  const std::string err = program.err();
  EXPECT_NE(err.find("zel: cannot open '" + Utf8(cjk.wstring()) + "' for reading: "),
            std::string::npos)
      << err;
}

// A long selection: the progress dialog after about two seconds, its amount
// rising; Cancel stops the file in hand, leaves no copy of it and no hidden
// file, an older copy keeps its bytes, and no file after it starts.
TEST_F(DesktopProgramTest, CancelStopsALongSelectionAndLeavesNothing) {
  const fs::path big = dir_ / L"big";
  {
    const HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = 6LL << 30;  // sparse: quick to make, long to copy
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
  }
  File(L"big.zel", "old");
  const fs::path after = File(L"after.txt", "after");
  const ULONGLONG start = GetTickCount64();
  Program program({big, after});
  ASSERT_TRUE(program.started());
  const HWND progress = program.WaitFor([](HWND) { return true; }, 60000);
  if (progress == nullptr) {
    const DWORD status = program.Wait();
    fs::remove(big);
    GTEST_SKIP() << "the copy was done before any window showed, status " << status;
  }
  const ULONGLONG shown = GetTickCount64() - start;
  EXPECT_GE(shown, 1900u);
  // The amount, as the dialog's line says it.
  const auto percent = [&] {
    const std::wstring text = AllText(progress);
    const std::wstring line = L"Inverting bits: 'big', 1 of 2 files, ";
    const std::size_t at = text.find(line);
    return at == std::wstring::npos ? -1
                                    : std::wcstol(text.c_str() + at + line.size(), nullptr, 10);
  };
  const long first = percent();
  // Until the amount rises, however slowly a busy machine copies.
  long later = first;
  for (int tries = 0; tries < 600 && later <= first; ++tries, Sleep(100)) later = percent();
  EXPECT_GE(first, 0) << Utf8(AllText(progress));
  EXPECT_GT(later, first) << Utf8(AllText(progress));
  ASSERT_TRUE(Clicked(progress, [](const std::wstring& label) {
    return label.find(L"Cancel") != std::wstring::npos;
  })) << Utf8(AllText(progress));
  EXPECT_EQ(program.Wait(), 0u) << program.err();
  EXPECT_EQ(Read(dir_ / L"big.zel"), "old");
  EXPECT_FALSE(fs::exists(after.wstring() + L".zel"));
  EXPECT_EQ(Temporaries(dir_), 0);
  fs::remove(big);
}

}  // namespace
