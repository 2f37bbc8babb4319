// zel-desktop.exe: the Windows program that Explorer's entry and Send To
// start on a whole selection, the twin of the Linux launcher. It converts one
// file at a time, in the order selected, through zel's own core in this
// process: every failure is a value, and a stopped copy is a new file that
// goes. The rules of the run are desktop-rules/selection_run.hpp's: nothing
// shown within two seconds; then Windows' own progress dialog, with Cancel;
// and one summary of every failure at the end. The exit status is 1 where any
// file failed, else 0.
//
// Started as
//   zel-desktop.exe --selection HANDLE  by zel-menu.dll: the selection is in
//                                       the inherited section HANDLE names
//                                       (desktop-windows/handover.hpp);
//   zel-desktop.exe PATH...             by Send To, each path an argument.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#define _WIN32_WINNT 0x0601  // Windows 7
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "handover.hpp"
#include "plural_rule.hpp"
#include "report.hpp"
#include "report_win32.hpp"
#include "run_driver.hpp"
#include "selection_run.hpp"

namespace zel {

namespace {

// The string tables' resource at `id`, in the user's UI language; empty where none.
std::wstring Resource(unsigned id) {
  const wchar_t* text = nullptr;  // the resource itself, read-only
  const int length =
      LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

// The form that `n` takes of a message with a plural, from the string tables
// (cmake/string-table.cmake): its rule at the message's first ID, then its
// forms. English, by English's rule, where the tables have no such message.
Path PluralOf(const char* one, const char* many, std::uint64_t n) {
  static constexpr const char* kSingulars[] = {
#include "plurals.inc"
  };
  constexpr unsigned kPluralBase = 1024, kIdsEach = 8, kMostForms = 6;
  for (unsigned i = 0; i < std::size(kSingulars); ++i) {
    if (std::strcmp(kSingulars[i], one) != 0) continue;
    const unsigned first = kPluralBase + i * kIdsEach;
    const std::wstring rule = Resource(first);
    const std::string ascii(rule.begin(), rule.end());  // the rule is C, in ASCII
    if (const std::optional<std::uint64_t> form = rules::PluralForm(ascii, n)) {
      const unsigned at = static_cast<unsigned>(std::min<std::uint64_t>(*form, kMostForms - 1));
      if (std::wstring text = Resource(first + 1 + at); !text.empty()) return text;
    }
    break;
  }
  const char* english = n == 1 ? one : many;
  return Path(english, english + std::strlen(english));
}

}  // namespace

Path rules::Counted(const char* one, const char* many, std::uint64_t n,
                    std::initializer_list<Path> values) {
  const Path text = PluralOf(one, many, n);
  return Filled(text, values).value_or(text);
}

namespace desktop {
namespace {

using handover::Item;
using handover::Kind;

// The selection in the section that zel-menu.dll handed over, which this
// program owns from now on: read once, then closed.
std::vector<Item> FromSection(HANDLE section) {
  std::vector<Item> items;
  if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0)) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(view, &region, sizeof region) == sizeof region) {
      if (auto read = handover::Read(static_cast<const unsigned char*>(view), region.RegionSize)) {
        items = std::move(*read);
      }
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
  return items;
}

std::vector<Item> ReadSelection() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<Item> items;
  if (arguments == nullptr) return items;
  if (count == 3 && std::wcscmp(arguments[1], L"--selection") == 0) {
    wchar_t* end = nullptr;
    const unsigned long long handle = std::wcstoull(arguments[2], &end, 10);
    if (end != arguments[2] && *end == L'\0')
      items = FromSection(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
  } else {
    for (int i = 1; i < count; ++i) items.push_back({Kind::File, arguments[i]});
  }
  LocalFree(arguments);
  return items;
}

class TickClock final : public rules::Clock {
 public:
  std::uint64_t NowMs() const override { return GetTickCount64(); }
};

template <class Interface>
void Release(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Windows' own dialogs: the progress dialog of a copy, and one task dialog
// for the failures. Where no window can be seen (a service, a task without a
// user), neither shows, and standard error alone tells.
class WindowsDisplay final : public rules::Display {
 public:
  WindowsDisplay(const std::vector<Item>& items, bool visible) : items_(items), visible_(visible) {}
  ~WindowsDisplay() override { Stop(); }
  WindowsDisplay(const WindowsDisplay&) = delete;
  WindowsDisplay& operator=(const WindowsDisplay&) = delete;

  // Whether the user pressed the progress dialog's Cancel.
  bool Cancelled() const {
    if (operations_) {
      PDOPSTATUS status = PDOPS_RUNNING;
      return SUCCEEDED(operations_->GetOperationStatus(&status)) && status == PDOPS_CANCELLED;
    }
    return progress_ && progress_->HasUserCancelled();
  }

  void Failure(const Path&) override {}  // told once, in the summary

  void Show(const rules::Progress& p) override {
    if (!visible_ || !Started()) return;
    // Without sizes (empty files), the files count instead.
    const std::uint64_t done = p.bytes > 0 ? p.bytesDone : p.filesDone;
    const std::uint64_t total = p.bytes > 0 ? p.bytes : p.files;
    if (operations_) {
      operations_->UpdateProgress(done, total, p.bytesDone, p.bytes, p.filesDone, p.files);
      if (p.filesDone != shownFile_) ShowLocations(static_cast<std::size_t>(p.filesDone));
    } else {
      progress_->SetLine(1, p.body.c_str(), FALSE, nullptr);
      progress_->SetProgress64(done, total);
    }
    shownFile_ = p.filesDone;
  }

  void Done(const Path&, bool, const rules::Progress&) override { Stop(); }
  void Close(const rules::Progress&) override { Stop(); }

  // One task dialog: the count, the first reports in full, and every report
  // in the details that it opens on request.
  void Summary(const Path& title, const std::vector<Path>& reports) override {
    Stop();
    if (!visible_) return;
    constexpr std::size_t kInFull = 3;
    std::wstring first, every;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const std::wstring gap = i == 0 ? L"" : L"\n\n";
      if (i < kInFull) first += gap + reports[i];
      every += gap + reports[i];
    }
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    if (ReadsRightToLeft()) dialog.dwFlags |= TDF_RTL_LAYOUT;
    dialog.dwCommonButtons = TDCBF_CLOSE_BUTTON;
    dialog.pszWindowTitle = L"zel";
    dialog.pszMainIcon = TD_ERROR_ICON;
    dialog.pszMainInstruction = title.c_str();
    dialog.pszContent = first.c_str();
    if (reports.size() > kInFull) dialog.pszExpandedInformation = every.c_str();
    int pressed = 0;
    if (FAILED(TaskDialogIndirect(&dialog, &pressed, nullptr, nullptr))) {
      // Without comctl32's version 6 there is no task dialog: one box still.
      MessageBoxW(nullptr, (title + L"\n\n" + first).c_str(), L"zel", MB_OK | MB_ICONERROR);
    }
  }

 private:
  // The dialog of a copy where Windows has it (Vista on; not Wine 8), else the
  // older progress dialog, which every Windows has.
  bool Started() {
    if (operations_ || progress_) return true;
    if (tried_) return false;
    tried_ = true;
    // Where no window can be made (a desktop without a display), the dialog's
    // start would wait for a window that never comes: the work goes on unseen.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    if (SUCCEEDED(CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IOperationsProgressDialog,
                                   reinterpret_cast<void**>(&operations_)))) {
      if (SUCCEEDED(operations_->StartProgressDialog(nullptr, OPPROGDLG_DEFAULT))) {
        operations_->SetOperation(SPACTION_COPYING);
        operations_->SetMode(PDM_RUN);
        return true;
      }
      Release(operations_);
    }
    if (FAILED(CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IProgressDialog, reinterpret_cast<void**>(&progress_)))) {
      progress_ = nullptr;
      return false;
    }
    progress_->SetTitle(L"zel");
    if (FAILED(progress_->StartProgressDialog(nullptr, nullptr, PROGDLG_NORMAL | PROGDLG_AUTOTIME,
                                              nullptr))) {
      Release(progress_);
      return false;
    }
    return true;
  }

  // The copy dialog names the file in hand and its folder as Explorer does.
  void ShowLocations(std::size_t index) {
    IShellItem* file = nullptr;
    IShellItem* folder = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(items_[index].name.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&file)))) {
      file->GetParent(&folder);
      operations_->UpdateLocations(file, folder, file);
    }
    Release(file);
    Release(folder);
  }

  void Stop() {
    if (operations_) operations_->StopProgressDialog();
    if (progress_) progress_->StopProgressDialog();
    Release(operations_);
    Release(progress_);
  }

  const std::vector<Item>& items_;
  const bool visible_;
  bool tried_ = false;
  IOperationsProgressDialog* operations_ = nullptr;
  IProgressDialog* progress_ = nullptr;
  std::uint64_t shownFile_ = UINT64_MAX;
};

std::uint64_t SizeOf(const Item& item) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (item.kind != Kind::File ||
      !GetFileAttributesExW(item.name.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return 0;
  }
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

int Run(const std::vector<Item>& items) {
  const bool visible = SystemOutlets().visible;
  WindowsDisplay display(items, visible);
  TickClock clock;
  std::vector<Path> names;
  names.reserve(items.size());
  for (const Item& item : items) names.push_back(item.name);
  rules::SelectionRun run(std::move(names), rules::Failures::OneSummary, display, clock,
                          [&](std::size_t i) { return SizeOf(items[i]); });
  while (const std::optional<std::size_t> next = run.Next()) {
    const Item& item = items[*next];
    if (item.kind == Kind::NoPath) {
      // TRANSLATORS: notification, and a terminal line after "zel: ", when a
      // file manager passes something other than a file on this computer: a
      // clause, no full stop, under 80 characters. %s: its address, quoted.
      const Path report =
          Paragraph(L"zel: " + Message(ZEL_TEXT("will not convert %s: it is not a local file"),
                                       {Quoted(item.name)}));
      WriteToStandardError(report + L"\n");
      run.Failed(report);
      continue;
    }
    std::uint64_t copied = 0;
    const Status failure =
        item.kind == Kind::Folder
            ? Status(zel::Failure{Operation::FolderInput, item.name, 0})
            : RunConversion(item.name, Quotes::ArePartOfNames, [&](std::uint64_t so_far) {
                copied = so_far;
                run.Tick([&] { return copied; });
                if (display.Cancelled()) run.Cancel();
                return !run.cancelled();
              });
    if (!failure) {
      run.Converted();
    } else if (!run.cancelled()) {
      const ReportTexts texts = TextsOf(*failure);
      WriteToStandardError(texts.line);
      run.Failed(texts.box);
    }
  }
  return run.Finish();
}

}  // namespace
}  // namespace desktop
}  // namespace zel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const int status = zel::desktop::Run(zel::desktop::ReadSelection());
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
