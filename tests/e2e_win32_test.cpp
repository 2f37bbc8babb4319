// Starts zel.exe through CreateProcessW with an exact command line, so that
// argument tails are tested as Windows passes them, in a fresh folder, and
// checks the files it leaves, its exit status and its report on standard error.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "same_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// The build passes the program's host path; Wine shows the host's root as Z:.
std::wstring ProgramPath() {
  std::wstring path = fs::path(ZEL_PROGRAM).wstring();
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

struct Outcome {
  DWORD status = 0xFFFFFFFF;
  std::string out, err;
};

std::string Drain(HANDLE pipe) {
  std::string text;
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
  CloseHandle(pipe);
  return text;
}

// Starts zel.exe in `folder` with exactly `commandLine`, whose first word
// can name the program any way at all.
Outcome RunZel(const fs::path& folder, std::wstring commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    return {};
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const std::wstring program = ProgramPath();
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, folder.c_str(), &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  Outcome outcome;
  outcome.out = Drain(outRead);
  outcome.err = Drain(errRead);
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return outcome;
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Bytes Complemented(Bytes bytes) {
  for (char& b : bytes) b = static_cast<char>(~b);
  return bytes;
}

Bytes RandomBytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

class ZelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    dir = fs::temp_directory_path() /
          ("zel-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Convert(const std::wstring& commandLine) {
    const Outcome o = RunZel(dir, commandLine);
    EXPECT_EQ(o.status, 0u) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }

  fs::path dir;
};

TEST_F(ZelTest, WritesTheComplementBesideTheInputSilently) {
  Bytes everyValue;
  for (int b = 0; b < 256; ++b) everyValue += static_cast<char>(b);
  for (const Bytes& in : {Bytes{}, Bytes("\x00\x41\xFF", 3), Bytes("\x7F"), everyValue,
                          RandomBytes(256 * 1024 + 1), RandomBytes(3 * 1000 * 1000)}) {
    SCOPED_TRACE(in.size());
    Write(dir / "in.bin", in);
    Convert(L"zel.exe in.bin");
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin.zel"), Complemented(in)));
    EXPECT_TRUE(SameBytes(Read(dir / "in.bin"), in));
  }
}

TEST_F(ZelTest, ConvertingTheOutputGivesTheInputBack) {
  const Bytes original = RandomBytes(70000);
  Write(dir / "photo.jpg", original);
  Convert(L"zel.exe photo.jpg");
  Convert(L"zel.exe photo.jpg.zel");
  EXPECT_TRUE(SameBytes(Read(dir / "photo.jpg.zel.zel"), original));
}

TEST_F(ZelTest, TakesTheCommandLineAfterTheProgramNameAsOnePathWithoutQuotes) {
  fs::create_directories(dir / "Data");
  fs::create_directories(dir / "other");
  const std::wstring absolute = (dir / "other" / "abs.txt").wstring();
  const struct {
    std::wstring commandLine, input;
  } cases[] = {
      {L"\"zel.exe\" \"My File.txt\"", L"My File.txt"},
      {L"zel.exe \"My File.txt\"", L"My File.txt"},
      {L"\"C:\\Program Files\\zel\\zel.exe\" \"My File.txt\"", L"My File.txt"},
      {L"C:\\Tools\\zel.exe My File.txt", L"My File.txt"},
      {L"\"zel.exe\"quoted.txt", L"quoted.txt"},
      {L"zel.exe \"Data\"\\a.txt", L"Data\\a.txt"},
      {L"zel.exe a.txt b.txt", L"a.txt b.txt"},
      {L"zel.exe \t  spaced.txt", L"spaced.txt"},
      {L"zel.exe trailing.txt ", L"trailing.txt "},
      {L"zel.exe \u041f\u0440\u0438\u0432\u0435\u0442.txt",
       L"\u041f\u0440\u0438\u0432\u0435\u0442.txt"},
      {L"zel.exe \u65e5\u672c\u8a9e.txt", L"\u65e5\u672c\u8a9e.txt"},
      {L"zel.exe \U0001F600.bin", L"\U0001F600.bin"},
      {L"zel.exe \"" + absolute + L"\"", absolute},
      {L"zel.exe photo.jpg.zel", L"photo.jpg.zel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.commandLine));
    const fs::path input = fs::path(c.input).is_absolute() ? fs::path(c.input) : dir / c.input;
    if (c.input.back() == L' ') {
      // Win32 drops trailing blanks from file names: the tail keeps them, and
      // the file system finds the same file.
      Write(dir / c.input.substr(0, c.input.size() - 1), "zel");
    } else {
      Write(input, "zel");
    }
    Convert(c.commandLine);
    const fs::path output = input.wstring() + L".zel";
    EXPECT_TRUE(fs::exists(output));
    EXPECT_TRUE(SameBytes(Read(output), Complemented("zel")));
  }
}

TEST_F(ZelTest, WritesOverAnExistingOutputAndCutsItToTheNewLength) {
  for (const std::size_t oldSize : {std::size_t{2}, std::size_t{100000}}) {
    SCOPED_TRACE(oldSize);
    Write(dir / "a", "abcd");
    Write(dir / "a.zel", Bytes(oldSize, 'x'));
    Convert(L"zel.exe a");
    EXPECT_TRUE(SameBytes(Read(dir / "a.zel"), Complemented("abcd")));
  }
}

TEST_F(ZelTest, AFailureIsReportedOnStandardErrorAndLeavesWhatItPromises) {
  const Bytes input = RandomBytes(5000);
  const auto withInput = [&](auto& d) { Write(d / "a", input); };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::wstring commandLine;
    std::string report;  // the start of it: the system's words differ between versions
    std::function<void(const fs::path&)> check;  // what is left on disk
  } cases[] = {
      {"missing input", [](auto&) {}, L"zel.exe missing.txt",
       "zel: cannot open 'missing.txt' for reading: Error 2: ",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "missing.txt.zel")); }},
      {"empty tail", [](auto&) {}, L"zel.exe", "zel: cannot open '' for reading: Error ",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"tail of blanks", [](auto&) {}, L"\"zel.exe\"    ",
       "zel: cannot open '' for reading: Error ", [](auto& d) { EXPECT_TRUE(fs::is_empty(d)); }},
      {"directory input", [](auto& d) { fs::create_directory(d / "folder"); }, L"zel.exe folder",
       "zel: cannot open 'folder' for reading: Error ",
       [](auto& d) { EXPECT_FALSE(fs::exists(d / "folder.zel")); }},
      {"directory output",
       [&](auto& d) {
         withInput(d);
         fs::create_directory(d / "a.zel");
       },
       L"zel.exe a", "zel: cannot open 'a.zel' for writing: Error ",
       [](auto& d) { EXPECT_TRUE(fs::is_empty(d / "a.zel")); }},
      {"output is a hard link to the input",
       [&](auto& d) {
         withInput(d);
         fs::create_hard_link(d / "a", d / "a.zel");
       },
       L"zel.exe a", "zel: will not write 'a.zel': it is the input file itself\n",
       [&](auto& d) { EXPECT_TRUE(SameBytes(Read(d / "a.zel"), input)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.arrange(dir);
    const Outcome o = RunZel(dir, c.commandLine);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, c.report.size()), c.report) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    if (fs::exists(dir / "a")) {
      EXPECT_TRUE(SameBytes(Read(dir / "a"), input));
    }
    c.check(dir);
  }
}

}  // namespace
