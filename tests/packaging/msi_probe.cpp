// Looks at an installed zel from inside Windows (here, a Wine prefix):
//   msi_probe verb [machine]
//                        runs the context-menu command exactly as it is
//                        registered for the user (or, with machine, for every
//                        user, in this program's registry view), %1 replaced
//                        by a file whose path has blanks and non-ASCII
//                        letters, and checks the copy.
//   msi_probe classic [machine]
//                        creates the class that the verb names as its
//                        ExplorerCommandHandler, as Explorer would: from the
//                        user's own classes (which Wine leaves to the program
//                        to load), or with machine through COM. Checks that it
//                        shows for a file and hides for a folder, then invokes
//                        it on a file as above and checks the copy.
//   msi_probe label [machine]
//                        prints the verb's label as Explorer shows it: its
//                        MUIVerb, resolved in the user's language.
//   msi_probe link PATH  prints the program a shortcut starts.
//   msi_probe indirect TEXT
//                        prints an indirect string (@FILE,-ID) resolved in the
//                        user's language, as Explorer resolves the Send To
//                        shortcut's description from its row in the MSI.
//   msi_probe ... -File SCRIPT ARGS...
//                        in PowerShell's place: adds to powershell-runs.txt
//                        beside itself a line "present|missing SCRIPT ARGS",
//                        whether SCRIPT was there when it was run, then fails
//                        as PowerShell does wherever Windows cannot register
//                        the package.
// Prints what it ran or found on success; exits 1 with the reason otherwise.
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Print(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
}

int Fail(const std::wstring& why) {
  Print(L"msi_probe: " + why + L" (error " + std::to_wstring(GetLastError()) + L")");
  return 1;
}

bool WriteAll(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return CloseHandle(file) && ok;
}

bool ReadAll(const std::wstring& path, std::vector<unsigned char>& bytes) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.assign(64 * 1024, 0);
  DWORD got = 0;
  bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  bytes.resize(got);
  CloseHandle(file);
  return ok;
}

// The file that the verb is tried on: its path has blanks and non-ASCII
// letters; its bytes are every byte value, three times.
bool TestFile(std::wstring& folder, std::wstring& file, std::vector<unsigned char>& original) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  folder = std::wstring(temp) + L"zel verb \u00e9t\u00e9 \u65e5\u672c";
  file = folder + L"\\caf\u00e9 cr\u00e8me \u03a9.bin";
  CreateDirectoryW(folder.c_str(), nullptr);
  original.resize(3 * 256);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i);
  return WriteAll(file, original);
}

bool IsComplement(const std::vector<unsigned char>& original,
                  const std::vector<unsigned char>& copy) {
  if (copy.size() != original.size()) return false;
  for (size_t i = 0; i < copy.size(); ++i)
    if (copy[i] != 255 - original[i]) return false;
  return true;
}

int Verb(bool machine) {
  wchar_t command[4096];
  DWORD size = sizeof command;
  if (RegGetValueW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                   L"Software\\Classes\\*\\shell\\zel\\command", nullptr, RRF_RT_REG_SZ, nullptr,
                   command, &size) != ERROR_SUCCESS)
    return Fail(std::wstring(L"no command registered under ") + (machine ? L"HKLM" : L"HKCU") +
                L"\\Software\\Classes\\*\\shell\\zel");

  std::wstring folder, file;
  std::vector<unsigned char> original;
  if (!TestFile(folder, file, original)) return Fail(L"cannot write " + file);

  std::wstring line = command;
  size_t at = line.find(L"%1");
  if (at == std::wstring::npos) return Fail(L"no %1 in the command " + line);
  line.replace(at, 2, file);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return Fail(L"cannot start " + line);
  DWORD waited = WaitForSingleObject(process.hProcess, 60 * 1000);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return Fail(L"still running after 60 s: " + line);
  if (exit_code != 0) return Fail(L"exit code " + std::to_wstring(exit_code) + L" from " + line);

  std::vector<unsigned char> copy;
  if (!ReadAll(file + L".zel", copy)) return Fail(L"no copy beside " + file);
  if (!IsComplement(original, copy)) return Fail(L"the copy is not the complement");
  Print(line);
  return 0;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[4096];
  DWORD size = sizeof text;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return L"";
  return text;
}

// The command's state for a selection of the one item at PATH; false where
// it cannot be asked. KEEP, where given, receives the selection.
bool StateOf(IExplorerCommand* command, const std::wstring& path, EXPCMDSTATE& state,
             IShellItemArray** keep = nullptr) {
  IShellItem* item = nullptr;
  if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                         reinterpret_cast<void**>(&item))))
    return false;
  IShellItemArray* items = nullptr;
  const HRESULT made = SHCreateShellItemArrayFromShellItem(item, IID_IShellItemArray,
                                                           reinterpret_cast<void**>(&items));
  item->Release();
  if (FAILED(made)) return false;
  const bool asked = SUCCEEDED(command->GetState(items, FALSE, &state));
  if (keep != nullptr && asked) {
    *keep = items;
  } else {
    items->Release();
  }
  return asked;
}

int Classic(bool machine) {
  const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring where = machine ? L"HKLM" : L"HKCU";
  const std::wstring verb = L"Software\\Classes\\*\\shell\\zel";
  const std::wstring handler = ReadString(root, verb, L"ExplorerCommandHandler");
  if (handler.empty()) return Fail(L"no ExplorerCommandHandler for the verb under " + where);
  HKEY command_key = nullptr;
  if (RegOpenKeyExW(root, (verb + L"\\command").c_str(), 0, KEY_READ, &command_key) ==
      ERROR_SUCCESS) {
    RegCloseKey(command_key);
    return Fail(L"the verb under " + where + L" has a command line beside its handler");
  }
  CLSID id{};
  if (FAILED(CLSIDFromString(handler.c_str(), &id))) return Fail(L"not a class: " + handler);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return Fail(L"CoInitialize failed");

  IExplorerCommand* command = nullptr;
  if (machine) {
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IExplorerCommand,
                                reinterpret_cast<void**>(&command))))
      return Fail(L"COM cannot create " + handler);
  } else {
    const std::wstring server = L"Software\\Classes\\CLSID\\" + handler + L"\\InprocServer32";
    const std::wstring dll = ReadString(root, server, nullptr);
    if (dll.empty()) return Fail(L"no InprocServer32 for " + handler + L" under " + where);
    if (ReadString(root, server, L"ThreadingModel") != L"Apartment")
      return Fail(L"the class " + handler + L" is not for Explorer's apartment");
    const HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) return Fail(L"cannot load " + dll);
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (get == nullptr || FAILED(get(id, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
      return Fail(dll + L" serves no " + handler);
    const HRESULT created =
        factory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(&command));
    factory->Release();
    if (FAILED(created)) return Fail(dll + L" cannot create " + handler);
  }

  std::wstring folder, file;
  std::vector<unsigned char> original;
  if (!TestFile(folder, file, original)) return Fail(L"cannot write " + file);
  EXPCMDSTATE state = ECS_DISABLED;
  if (!StateOf(command, folder, state)) return Fail(L"GetState failed on " + folder);
  if (state != ECS_HIDDEN) return Fail(L"the entry shows for the folder " + folder);
  IShellItemArray* items = nullptr;
  if (!StateOf(command, file, state, &items)) return Fail(L"GetState failed on " + file);
  if (state != ECS_ENABLED) {
    items->Release();
    return Fail(L"the entry does not show for " + file);
  }
  const HRESULT invoked = command->Invoke(items, nullptr);
  items->Release();
  command->Release();
  if (FAILED(invoked)) return Fail(L"Invoke failed on " + file);
  // Invoke returns at once; the copy appears when the conversion is done.
  std::vector<unsigned char> copy;
  for (int tries = 0;
       tries < 600 && !(ReadAll(file + L".zel", copy) && IsComplement(original, copy)); ++tries)
    Sleep(100);
  if (!IsComplement(original, copy)) return Fail(L"no copy beside " + file);
  Print(handler + L" shows for a file, hides for a folder, and converted " + file);
  return 0;
}

int Link(const wchar_t* path) {
  if (FAILED(CoInitialize(nullptr))) return Fail(L"CoInitialize failed");
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  wchar_t target[MAX_PATH] = L"";
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkW, reinterpret_cast<void**>(&link))) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(path, STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH));
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  if (!ok) return Fail(std::wstring(L"cannot read the shortcut ") + path);
  Print(target);
  return 0;
}

}  // namespace

int Indirect(const wchar_t* indirect) {
  wchar_t text[1024];
  if (FAILED(SHLoadIndirectString(indirect, text, 1024, nullptr)))
    return Fail(std::wstring(L"cannot resolve ") + indirect);
  Print(text);
  return 0;
}

int Label(bool machine) {
  wchar_t indirect[1024];
  DWORD size = sizeof indirect;
  if (RegGetValueW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                   L"Software\\Classes\\*\\shell\\zel", L"MUIVerb", RRF_RT_REG_SZ, nullptr,
                   indirect, &size) != ERROR_SUCCESS)
    return Fail(L"no MUIVerb registered for the verb");
  return Indirect(indirect);
}

int StandInForPowerShell(int argc, wchar_t** argv, int script) {
  std::wstring line =
      GetFileAttributesW(argv[script]) == INVALID_FILE_ATTRIBUTES ? L"missing" : L"present";
  for (int i = script; i < argc; ++i) line += std::wstring(L" ") + argv[i];
  line += L"\n";
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record(self, length);
  record = record.substr(0, record.find_last_of(L'\\') + 1) + L"powershell-runs.txt";
  int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  if (FILE* file = _wfopen(record.c_str(), L"ab")) {
    std::fputs(utf8.c_str(), file);
    std::fclose(file);
  }
  return Fail(L"no package manager here");
}

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == std::wstring(L"-File")) return StandInForPowerShell(argc, argv, i + 1);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"verb" && argc == 2) return Verb(false);
  if (mode == L"verb" && argc == 3 && argv[2] == std::wstring(L"machine")) return Verb(true);
  if (mode == L"classic" && argc == 2) return Classic(false);
  if (mode == L"classic" && argc == 3 && argv[2] == std::wstring(L"machine")) return Classic(true);
  if (mode == L"label" && argc == 2) return Label(false);
  if (mode == L"label" && argc == 3 && argv[2] == std::wstring(L"machine")) return Label(true);
  if (mode == L"link" && argc == 3) return Link(argv[2]);
  if (mode == L"indirect" && argc == 3) return Indirect(argv[2]);
  Print(
      L"usage: msi_probe verb [machine] | msi_probe classic [machine] | msi_probe label [machine] "
      L"| "
      L"msi_probe link PATH | "
      L"msi_probe indirect TEXT");
  return 2;
}
