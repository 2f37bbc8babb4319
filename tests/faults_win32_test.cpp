// Faults that Windows (and Wine) can make for the real program: a file held
// open without sharing, hostile names, many inputs, parallel runs and a file
// beyond 4 GiB. Each case checks the exit status, the report, the input's
// bytes and the output's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_win32.hpp"
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "complement_stream.hpp"
#include "files.hpp"

namespace zel::test {
namespace {

// A sparse file of `size` bytes: quick to make, and long to copy.
void MakeSparse(const std::wstring& path, long long size) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  LARGE_INTEGER end{};
  end.QuadPart = size;
  EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
  CloseHandle(file);
}

TEST_F(ZelTest, AnInputHeldWithoutSharingIsReportedAndLeavesNoOutput) {
  const Bytes input = RandomBytes(5000);
  Write(dir / "locked.txt", input);
  const HANDLE held = CreateFileW((dir / "locked.txt").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Outcome o = RunZel(dir, L"zel.exe locked.txt");
  CloseHandle(held);
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("zel: cannot open 'locked.txt' for reading: Error 32: ", 0), 0u) << o.err;
  EXPECT_FALSE(fs::exists(dir / "locked.txt.zel"));
  EXPECT_TRUE(SameBytes(Read(dir / "locked.txt"), input));
}

TEST_F(ZelTest, HostileTailsFailWithAReportAndCreateNothing) {
  const std::wstring longName(300, L'n');
  const struct {
    std::wstring commandLine;
    std::string report;
  } cases[] = {
      {L"zel.exe \"\"\"\"", "zel: no file was given: "},
      {L"zel.exe " + longName, "zel: cannot open '" + Utf8(longName) + "' for reading: Error "},
      {L"zel.exe nowhere\\a.txt", "zel: cannot open 'nowhere\\a.txt' for reading: Error 3: "},
      // Windows names cannot hold control characters; the report shows them escaped.
      {L"zel.exe new\nline.txt", "zel: cannot open 'new<U+000A>line.txt' for reading: Error "},
      {L"zel.exe \x1b[2J\x1b]0;owned\x07.txt",
       "zel: cannot open '<U+001B>[2J<U+001B>]0;owned<U+0007>.txt' for reading: Error "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.commandLine.substr(0, 40)));
    const Outcome o = RunZel(dir, c.commandLine);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err.rfind(c.report, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

TEST_F(ZelTest, ANameIsReportedAsOneSafeLineThatNoOtherNameGives) {
  const struct {
    std::wstring name;
    std::string shown;  // UTF-8, as a pipe receives it
  } cases[] = {
      {L"e\u202egpj.exe", "e<U+202E>gpj.exe"},
      {L"\u2066a\u2069\u200e\u200f\u200b\ufeff\u2028",
       "<U+2066>a<U+2069><U+200E><U+200F><U+200B><U+FEFF><U+2028>"},
      {L"r\u009b2K\u0085x\u007f", "r<U+009B>2K<U+0085>x<U+007F>"},
      {L"l\xd800m", "l<U+D800>m"},
      {L"l\xdc00m", "l<U+DC00>m"},
      {L"l\ufffdm", "l\xef\xbf\xbdm"},
      {L"notes.txt' for reading: Error 5: Access denied. / retry 'x",
       "notes.txt'' for reading: Error 5: Access denied. / retry ''x"},
      {L"caf\u00e9 \u65e5\u672c\u8a9e \u03a9 \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB",
       "caf\u00e9 \u65e5\u672c\u8a9e \u03a9 \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Outcome o = RunZel(dir, L"zel.exe " + c.name);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err.rfind("zel: cannot open '" + c.shown + "' for reading: Error ", 0), 0u)
        << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

// zel asks nothing of the input but to read it: a program that holds it open
// and lets others only read it does not stop zel.
TEST_F(ZelTest, AnInputOthersMayOnlyReadIsConverted) {
  Write(dir / "shared.txt", "abcd");
  const HANDLE held = CreateFileW((dir / "shared.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Convert(L"zel.exe shared.txt");
  CloseHandle(held);
  EXPECT_EQ(Read(dir / "shared.txt.zel"), Complemented("abcd"));
}

TEST_F(ZelTest, AnOutputHeldWithoutSharingKeepsItsBytesAndTheCopyGoes) {
  Write(dir / "a", "abcd");
  Write(dir / "a.zel", "held");
  const HANDLE held = CreateFileW((dir / "a.zel").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Outcome o = RunZel(dir, L"zel.exe a");
  CloseHandle(held);
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("zel: cannot save 'a.zel': Error ", 0), 0u) << o.err;
  EXPECT_EQ(Read(dir / "a.zel"), "held");
  EXPECT_EQ(Temporaries(dir), 0);
}

// The copy is marked for deletion until it is whole: a run killed midway
// leaves nothing, whatever had the output's name keeps its bytes.
TEST_F(ZelTest, ARunKilledMidwayLeavesNoCopy) {
  // Long enough to copy that zel is caught at it.
  MakeSparse((dir / "big").wstring(), 2LL << 30);
  Write(dir / "big.zel", "old");
  Child child(dir, L"zel.exe big");
  bool caught = false;
  for (int i = 0; i < 6000 && !caught; ++i) {
    caught = Temporaries(dir) > 0;
    if (!caught) Sleep(5);
  }
  const Outcome o = child.Wait(0);
  if (!o.hung) GTEST_SKIP() << "zel finished before it was caught at work: " << o.err;
  EXPECT_TRUE(caught);
  EXPECT_EQ(Temporaries(dir), 0);
  EXPECT_EQ(Read(dir / "big.zel"), "old");
  fs::remove(dir / "big");
}

// Whether this system can take back the state that FILE_FLAG_DELETE_ON_CLOSE
// sets (Windows 10 1709 and later; not Wine 8): only there is zel's copy
// made to go on close in the same call that makes it. Elsewhere it is
// marked for deletion in the call after.
bool MarksNewFilesAtOnce(const fs::path& folder) {
  const HANDLE file = CreateFileW((folder / "probe").c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  DWORD flags = 0x9;  // FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_ON_CLOSE
  const bool can = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21),
                                              &flags, sizeof flags) != FALSE;
  CloseHandle(file);
  return can;
}

// The copy goes if zel is killed. Killed at any moment, a run leaves no part
// of it: at most, between the two calls that take the copy's mark off and
// give it the output's name, the whole copy; and where the system marks a
// new file only in the call after the one that makes it, between those two,
// an empty one. Killed as soon as its copy can be seen, a run on a system
// that marks it at once leaves nothing. The output's name holds either what
// it held or the whole copy.
TEST_F(ZelTest, ARunKilledAtAnyMomentLeavesNoPartOfTheCopy) {
  const Bytes input = RandomBytes(4 * 1024 * 1024);
  const Bytes copy = Complemented(input);
  Write(dir / "in", input);
  const bool atOnce = MarksNewFilesAtOnce(dir);
  std::mt19937 random(TestSeed());
  for (const bool atFirstSight : {false, true}) {
    if (atFirstSight && !atOnce) {
      GTEST_SKIP() << "this system marks a new file only in the call after the one that makes "
                      "it: a kill in between leaves it";
    }
    for (int run = 0; run < 30; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run << (atFirstSight ? ", at first sight" : ""));
      Write(dir / "in.zel", "old");
      Child child(dir, L"zel.exe in");
      if (atFirstSight) {
        const ULONGLONG start = GetTickCount64();
        while (Temporaries(dir) == 0 && GetTickCount64() - start < 10000) {
        }
      } else {
        Sleep(random() % 60);
      }
      child.Kill();
      child.Wait();
      if (atFirstSight) {
        EXPECT_EQ(Temporaries(dir), 0);
      }
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().wstring().rfind(L"~zel", 0) != 0) continue;
        const Bytes left = Read(entry.path());
        EXPECT_TRUE(SameBytes(left, copy) || (left.empty() && !atOnce))
            << "a part of the copy was left: " << left.size() << " bytes";
        fs::remove(entry.path());
      }
      const Bytes output = Read(dir / "in.zel");
      EXPECT_TRUE(output == "old" || SameBytes(output, copy));
    }
  }
}

// A file whose alias is the output's name may come into the folder between
// any two steps of zel's: it keeps its bytes, and what zel says is true.
TEST_F(ZelTest, AFileThatComesToAnswerToTheOutputsNameKeepsItsBytes) {
  fs::create_directory(dir / "away");
  const fs::path here = dir / "victim.zelda", away = dir / "away" / "victim.zelda";
  Write(here, "precious");
  wchar_t alias[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(here.c_str(), alias, std::size(alias)), 0u) << GetLastError();
  const std::wstring shortName = fs::path(alias).filename().wstring();
  if (shortName == L"victim.zelda") GTEST_SKIP() << "this volume keeps no 8.3 names";
  ASSERT_EQ(_wcsicmp(fs::path(shortName).extension().c_str(), L".zel"), 0) << Utf8(shortName);
  const std::wstring input = fs::path(shortName).stem().wstring();
  const fs::path output = dir / (input + L".zel");
  Write(dir / input, "abcd");
  const std::string refused =
      "zel: will not write '" + Utf8(input) + ".zel': it is another name of 'victim.zelda'\n";
  const std::string taken = "zel: cannot save '" + Utf8(input) + ".zel': Error 183: ";

  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop) {
      MoveFileW(here.c_str(), away.c_str());
      MoveFileW(away.c_str(), here.c_str());
    }
  });
  for (int run = 0; run < 100; ++run) {
    const Outcome o = RunZel(dir, L"zel.exe " + input);
    if (o.status == 0) {
      EXPECT_EQ(Read(output), Complemented("abcd")) << "run " << run;
      DeleteFileW(output.c_str());
    } else {
      EXPECT_TRUE(o.err == refused || o.err.rfind(taken, 0) == 0) << "run " << run << ": " << o.err;
    }
  }
  stop = true;
  mover.join();
  EXPECT_EQ(Read(fs::exists(here) ? here : away), "precious");
  EXPECT_EQ(Temporaries(dir), 0);
}

// A pipe is refused by its name, in any spelling, before it is opened: its
// server never sees zel connect, and so can never act as the user.
TEST_F(ZelTest, NoPipeServerSeesZelConnect) {
  const std::wstring name = L"zel-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  OVERLAPPED connected{};
  connected.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_FALSE(ConnectNamedPipe(server, &connected));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  for (const std::wstring& spelling :
       {L"\\\\.\\pipe\\" + name, L"\\\\?\\pipe\\" + name, L"\\??\\pipe\\" + name,
        L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + name, L"\\\\localhost\\pipe\\" + name,
        L"\\\\?\\UNC\\localhost\\PIPE\\" + name}) {
    SCOPED_TRACE(Utf8(spelling));
    const Outcome o = Child(dir, L"zel.exe " + spelling).Wait(60000);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err, "zel: will not convert '" + Utf8(spelling) + "': it is not a regular file\n");
    EXPECT_EQ(WaitForSingleObject(connected.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the server saw zel connect";
  }
  CloseHandle(server);
  CloseHandle(connected.hEvent);
  EXPECT_TRUE(fs::is_empty(dir));
}

// A caller that reads zel's standard error only once zel has ended, as
// scripts do, gives it a pipe of a few KiB: the longest report still ends,
// in one line that shows the name's ends and says where its middle went.
TEST_F(ZelTest, AReportOnAnUndrainedPipeNeverHoldsZel) {
  const struct {
    std::wstring name;
    std::string start, end;  // of the name as shown
  } cases[] = {
      {std::wstring(5000, L'n'), "nnn", "nnn"},
      {std::wstring(1700, L'\u65e5'), "\u65e5\u65e5", "\u65e5\u65e5"},
      {std::wstring(600, L'\u200b') + L".pdf", "<U+200B><U+200B>", "<U+200B>\u2026.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const Outcome o = Child(dir, L"zel.exe " + c.name).Wait(60000);
    EXPECT_FALSE(o.hung) << "zel waited on its standard error";
    EXPECT_EQ(o.status, 1u);
    EXPECT_EQ(o.err.rfind("zel: cannot open '" + c.start, 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.end + "' for reading: Error "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\u2026"), std::string::npos);
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  }
}

// A name longer than the volume takes is refused before the work, however
// long the work would be.
TEST_F(ZelTest, AnOutputNameTooLongForTheVolumeFailsBeforeTheWork) {
  const std::wstring input = L"\\\\?\\" + (dir / std::wstring(252, L'n')).wstring();
  MakeSparse(input, 2LL << 30);
  const Outcome o = Child(dir, L"zel.exe " + input).Wait(20000);
  EXPECT_FALSE(o.hung) << "zel did the work first";
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err, "zel: the name '" + Utf8(input) + ".zel' is too long for this volume\n");
  EXPECT_EQ(Temporaries(dir), 0);
  DeleteFileW(input.c_str());
}

// Where a volume keeps 8.3 aliases, the output's name can be another file's:
// PHOT~ABC.zel may be photograph.old.zel. Wine makes such aliases up from a
// hash of the long name and answers to them, much as NTFS does.
TEST_F(ZelTest, AnOutputNameThatIsAnotherFilesShortNameIsRefused) {
  Write(dir / "photograph.old.zel", "precious");
  wchar_t alias[MAX_PATH];
  const DWORD length =
      GetShortPathNameW((dir / "photograph.old.zel").c_str(), alias, std::size(alias));
  ASSERT_GT(length, 0u) << GetLastError();
  const std::wstring shortName = fs::path(alias).filename().wstring();
  if (shortName == L"photograph.old.zel") GTEST_SKIP() << "this volume keeps no 8.3 names";
  ASSERT_EQ(_wcsicmp(fs::path(shortName).extension().c_str(), L".zel"), 0) << Utf8(shortName);
  const std::wstring input = fs::path(shortName).stem().wstring();
  Write(dir / input, "abcd");

  const Outcome o = RunZel(dir, L"zel.exe " + input);
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err, "zel: will not write '" + Utf8(input) +
                       ".zel': it is another name of 'photograph.old.zel'\n");
  EXPECT_EQ(Read(dir / "photograph.old.zel"), "precious");
  EXPECT_EQ(Read(dir / input), "abcd");
  EXPECT_EQ(Temporaries(dir), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// An input named by its alias gives the output that name and ".zel", as typed.
TEST_F(ZelTest, AnInputNamedByItsShortNameGivesTheOutputThatName) {
  Write(dir / "photograph.jpeg", "abcd");
  wchar_t alias[MAX_PATH];
  ASSERT_GT(GetShortPathNameW((dir / "photograph.jpeg").c_str(), alias, std::size(alias)), 0u);
  const std::wstring shortName = fs::path(alias).filename().wstring();
  if (shortName == L"photograph.jpeg") GTEST_SKIP() << "this volume keeps no 8.3 names";
  Convert(L"zel.exe " + shortName);
  EXPECT_EQ(Read(dir / (shortName + L".zel")), Complemented("abcd"));
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((dir / (shortName + L".zel")).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(Utf8(found.cFileName), Utf8(shortName + L".zel"));
}

// A downloaded file keeps its origin through the copy, so that Windows warns
// before the copy is opened too. Where a volume keeps no named streams
// (Wine's), "setup.exe:Zone.Identifier" names a file of its own, and the copy
// is all that zel adds beside it.
TEST_F(ZelTest, TheCopyKeepsTheInputsZoneIdentifierAndNoOtherStream) {
  const Bytes zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const auto stream = [&](const wchar_t* file, const wchar_t* name) {
    return (dir / file).wstring() + L":" + name;
  };
  const auto names = [&] {
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  };
  Write(dir / "setup.exe", "MZ");
  Write(stream(L"setup.exe", L"Zone.Identifier"), zone);
  Write(stream(L"setup.exe", L"Secret"), "not for the copy");
  const auto before = names();

  Convert(L"zel.exe setup.exe");
  EXPECT_EQ(Read(dir / "setup.exe.zel"), Complemented("MZ"));
  EXPECT_EQ(names(), before + 1) << "the copy and nothing else";
  if (before != 1) GTEST_SKIP() << "this volume keeps no named streams";
  EXPECT_EQ(Read(stream(L"setup.exe.zel", L"Zone.Identifier")), zone);
  EXPECT_EQ(GetFileAttributesW(stream(L"setup.exe.zel", L"Secret").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// The access list of `path`, as SDDL; empty where it cannot be read.
std::wstring AccessList(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring list;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    list = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return list;
}

// The copy can be read by no one whom the input's access list keeps out.
TEST_F(ZelTest, TheCopyHasTheInputsAccessList) {
  Write(dir / "private.txt", "secret");
  Write(dir / "private.txt.zel", "old");
  // Only this system and its administrators, and no one else, not even
  // through the folder's inherited entries.
  const std::wstring restricted = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + CurrentUser() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      restricted.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  const DWORD set =
      SetNamedSecurityInfoW((dir / "private.txt").wstring().data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, list, nullptr);
  LocalFree(descriptor);
  const std::wstring input = AccessList(dir / "private.txt");
  if (set != ERROR_SUCCESS || input != restricted) {
    GTEST_SKIP() << "this volume keeps no access list: error " << set << ", " << Utf8(input);
  }
  Convert(L"zel.exe private.txt");
  EXPECT_EQ(Read(dir / "private.txt.zel"), Complemented("secret"));
  EXPECT_EQ(Utf8(AccessList(dir / "private.txt.zel")), Utf8(restricted));
}

TEST_F(ZelTest, WhereNoWindowCanBeSeenTheReportGoesToStandardErrorWithoutABox) {
  // Services and tasks with no user logged on run on such a window station:
  // a box there would wait for a click forever.
  const HWINSTA ours = GetProcessWindowStation();
  const HWINSTA unseen = CreateWindowStationW(L"zel-unseen", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(unseen, nullptr) << GetLastError();
  ASSERT_TRUE(SetProcessWindowStation(unseen));
  const HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(ours);
  ASSERT_NE(desktop, nullptr) << GetLastError();

  const Outcome o = Child(dir, L"zel.exe missing.txt", L"zel-unseen\\Default").Wait(60000);
  CloseDesktop(desktop);
  CloseWindowStation(unseen);
  EXPECT_FALSE(o.hung) << "zel waited on a box that nobody can see";
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("zel: cannot open 'missing.txt' for reading: Error 2: ", 0), 0u) << o.err;
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ZelTest, OneRunComplementsAndTwoRunsGiveTheInputBack) {
  const unsigned seed = TestSeed();
  SCOPED_TRACE(testing::Message() << "ZEL_SEED=" << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 3 * kBlockSize);
  // Fewer than on Linux: every start under Wine costs tens of milliseconds.
  for (int i = 0; i < 40; ++i) {
    const Bytes input = RandomBytes(length(random), static_cast<unsigned>(random()));
    Write(dir / "in", input);
    Convert(L"zel.exe in");
    Convert(L"zel.exe in.zel");
    ASSERT_TRUE(SameBytes(Read(dir / "in.zel"), Complemented(input))) << "input " << i;
    ASSERT_TRUE(SameBytes(Read(dir / "in.zel.zel"), input)) << "input " << i;
  }
}

TEST_F(ZelTest, ConvertsEightFilesAtOnce) {
  std::vector<Bytes> inputs;
  for (unsigned i = 0; i < 8; ++i) {
    inputs.push_back(RandomBytes(3000000 + i, i + 1));
    Write(dir / std::to_string(i), inputs.back());
  }
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 8; ++i) {
    children.push_back(std::make_unique<Child>(dir, L"zel.exe " + std::to_wstring(i)));
  }
  for (std::size_t i = 0; i < 8; ++i) {
    const Outcome o = children[i]->Wait();
    EXPECT_EQ(o.status, 0u) << o.err;
    EXPECT_TRUE(SameBytes(Read(dir / (std::to_string(i) + ".zel")), Complemented(inputs[i])));
  }
}

// A write that fails midway leaves no part of the copy, and what had the
// output's name as it was. Needs a small volume: the full_disk test mounts
// one and names it in ZEL_SMALL_FOLDER.
using FullDisk = ZelTest;

TEST_F(FullDisk, AFailedWriteLeavesNoPartOfTheCopy) {
  const char* small = std::getenv("ZEL_SMALL_FOLDER");
  if (small == nullptr) GTEST_SKIP() << "no small volume: the full_disk test gives one";
  const fs::path folder(small);
  const Bytes input = RandomBytes(700 * 1024);  // twice does not fit in 1 MiB
  Write(folder / "in", input);
  Write(folder / "in.zel", "old");
  const Outcome o = RunZel(folder, L"zel.exe in");
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("zel: cannot write 'in.zel': Error 112: ", 0), 0u) << o.err;
  EXPECT_EQ(Read(folder / "in.zel"), "old");
  EXPECT_TRUE(SameBytes(Read(folder / "in"), input));
  EXPECT_EQ(Temporaries(folder), 0);
  fs::remove(folder / "in");
  fs::remove(folder / "in.zel");
}

// The disk may take the copy's bytes only when they are flushed: a volume
// that accepts writes into memory and fails when they reach it (the
// full_disk test mounts one and names it in ZEL_LAZY_FOLDER). The failed
// flush is a failed write, and the copy never takes the output's name.
TEST_F(FullDisk, AFailedFlushIsAFailedWriteAndLeavesNoCopy) {
  const char* lazy = std::getenv("ZEL_LAZY_FOLDER");
  if (lazy == nullptr) GTEST_SKIP() << "no lazy volume: the full_disk test gives one";
  const fs::path folder(lazy);
  const Bytes input = RandomBytes(6 * 1024 * 1024);  // more than the disk under the volume holds
  Write(folder / "in.zel", "old");
  Write(folder / "in", input);
  const Outcome o = RunZel(folder, L"zel.exe in");
  EXPECT_EQ(o.status, 1u);
  EXPECT_EQ(o.err.rfind("zel: cannot write 'in.zel': Error ", 0), 0u) << o.err;
  EXPECT_TRUE(Read(folder / "in.zel") == "old") << "the copy took the output's name";
  EXPECT_EQ(Temporaries(folder), 0);
}

// Writes 4 GiB: run alone by the `large` test.
using Large = ZelTest;

TEST_F(Large, ConvertsBeyond4GiBInConstantMemory) {
  if (const std::string why = NoRoomForHugeFiles(dir); !why.empty()) GTEST_SKIP() << why;
  MakeHugeFile(dir / "huge");
  Write(dir / "tiny", "x");
  // Under Wine one start's working set can come out a mebibyte below the
  // next one's: the highest of three stands for a start on a tiny file.
  std::size_t smallPeak = 0;
  for (int run = 0; run < 3; ++run) {
    smallPeak = std::max(smallPeak, RunZel(dir, L"zel.exe tiny").peakBytes);
  }
  const Outcome large = RunZel(dir, L"zel.exe huge");
  EXPECT_EQ(large.status, 0u) << large.err;
  EXPECT_TRUE(HoldsHugeComplement(dir / "huge.zel"));
  // Peak memory does not grow with the input: a mebibyte of slack is nothing
  // beside 4 GiB.
  EXPECT_GT(smallPeak, 0u) << "the system reports no peak working set";
  EXPECT_LT(large.peakBytes, smallPeak + 1024 * 1024)
      << "peak bytes: " << smallPeak << " for one byte, " << large.peakBytes << " for 4 GiB";
}

}  // namespace
}  // namespace zel::test
