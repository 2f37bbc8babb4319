// The launcher's reading of a selection against any arguments (libFuzzer).
// Each input is the arguments after the program's name, each ended by a NUL
// as the kernel lists them (the last may end with the input), and the whole
// input is also read as one URI. The entries are held to what the menu
// entries rely on: one for each argument after the form and `--`, or for
// each word of --uri-words; the form named only by the first argument; a
// refused entry that shows what was passed; and a local path only from a
// file: URI on this computer, absolute, that GLib's own URI for a path gives
// back. A broken promise aborts with what broke.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "selection.hpp"

namespace {

using zel::desktop::Entry;
using zel::desktop::LocalPath;
using Kind = Entry::Kind;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

[[noreturn]] void Broken(const char* promise, const std::string& text) {
  std::fprintf(stderr, "desktop_selection: %s, for %zu bytes:", promise, text.size());
  for (const char c : text) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

std::vector<std::string> Arguments(const std::string& input) {
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// The words of a --uri-words argument as a shell reads them: blank-separated,
// and a word in '...' without its quotes, each '\'' in it one quote.
std::vector<std::string> ShellWords(const std::string& argument) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i <= argument.size(); ++i) {
    const bool blank =
        i == argument.size() || argument[i] == ' ' || argument[i] == '\t' || argument[i] == '\n';
    if (!blank) {
      word += argument[i];
      inWord = true;
      continue;
    }
    if (!inWord) continue;
    if (word.size() > 1 && word.front() == '\'' && word.back() == '\'') {
      std::string body = word.substr(1, word.size() - 2), unquoted;
      for (std::size_t at = 0; at < body.size();) {
        const bool escaped = body.compare(at, 4, "'\\''") == 0;
        unquoted += body[at];
        at += escaped ? 4 : 1;
      }
      word = unquoted;
    }
    words.push_back(word);
    word.clear();
    inWord = false;
  }
  return words;
}

std::string FileUri(const std::string& path, const char* host) {
  const std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), host, nullptr),
                                                     &g_free);
  if (!uri) Broken("GLib gives a URI for every absolute path", path);
  return uri.get();
}

// A local path comes only from a file: URI with no host but this computer,
// and none from a URI with a byte that GLib always escapes; it is absolute
// and holds no NUL, and GLib's URI for it names it again.
void CheckLocalPath(const std::string& uri) {
  const std::string path = LocalPath(uri);
  if (path.empty()) return;
  if (!uri.starts_with("file:///") && !uri.starts_with("file://localhost/"))
    Broken("only a file: URI on this computer names a local path", uri);
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ' ' || c == '?' || c == '#')
      Broken("a URI with a byte GLib always escapes names no local path", uri);
  }
  if (path.front() != '/') Broken("a local path is absolute", path);
  if (path.find('\0') != std::string::npos) Broken("a local path holds no NUL", path);
  if (LocalPath(FileUri(path, nullptr)) != path)
    Broken("GLib's URI for a local path names it again", path);
}

// GLib's URI for an absolute path, with or without this computer's name,
// is read as that very path.
void CheckRoundTrip(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return;
  for (const char* host : {static_cast<const char*>(nullptr), "localhost"}) {
    if (LocalPath(FileUri(path, host)) != path)
      Broken("GLib's URI for an absolute path names that path", path);
  }
}

// An entry read from a URI: the path it names, or the URI itself, refused.
void CheckUriEntry(const Entry& entry, const std::string& uri) {
  const std::string path = LocalPath(uri);
  const Entry expected = path.empty() ? Entry{Kind::NotLocal, uri} : Entry{Kind::Path, path};
  if (entry.kind == Kind::NotLocal && entry.text != uri)
    Broken("a refused URI's entry is the URI as passed", entry.text);
  if (!(entry == expected)) Broken("a URI's entry is its local path, or it is refused", uri);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = Arguments(input);
  const std::vector<Entry> entries = zel::desktop::ReadSelection(arguments);

  // The form, from the first argument alone; the names start after it and
  // after one `--`.
  const std::string mode = arguments.empty() ? "" : arguments[0];
  const bool uris = mode == "--uris", words = mode == "--uri-words",
             lossy = mode == "--lossy-paths";
  std::size_t first = uris || words || lossy ? 1 : 0;
  if (first < arguments.size() && arguments[first] == "--") ++first;

  std::size_t next = 0;  // the entry for the next name
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::vector<std::string> names =
        words ? ShellWords(argument) : std::vector<std::string>{argument};
    for (const std::string& name : names) {
      if (next == entries.size()) Broken("each name has its entry", name);
      const Entry& entry = entries[next++];
      if (uris || words) {
        CheckUriEntry(entry, name);
      } else if (lossy) {
        const bool lost = name.find(kReplacementCharacter) != std::string::npos;
        if (!(entry == Entry{lost ? Kind::LostBytes : Kind::Path, name}))
          Broken("a lossy path is refused exactly when it holds U+FFFD", name);
      } else if (!(entry == Entry{Kind::Path, name})) {
        Broken("a path passes byte for byte", name);
      }
    }
  }
  if (next != entries.size()) Broken("no entry but for a name", entries[next].text);

  CheckLocalPath(input);
  for (const std::string& argument : arguments) {
    CheckLocalPath(argument);
    CheckRoundTrip(argument);
  }
  CheckRoundTrip(input);
  return 0;
}
