#include "selection.hpp"

#include <glib.h>

#include <memory>
#include <string_view>

namespace zel::desktop {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The URIs of a --uri-words argument: split at blanks, each taken out of a
// shell's '...' where it is quoted, with each '\'' in it a single quote.
std::vector<std::string> Words(const std::string& argument) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = argument.find_first_not_of(" \t\n", start)) != std::string::npos) {
    const std::size_t end = std::min(argument.find_first_of(" \t\n", start), argument.size());
    std::string word = argument.substr(start, end - start);
    start = end;
    if (word.size() > 1 && word.front() == '\'' && word.back() == '\'') {
      const std::string_view quoted = std::string_view(word).substr(1, word.size() - 2);
      std::string unquoted;
      for (std::size_t i = 0; i < quoted.size(); ++i) {
        unquoted += quoted[i];
        if (quoted.substr(i, 4) == "'\\''") i += 3;
      }
      word = std::move(unquoted);
    }
    words.push_back(std::move(word));
  }
  return words;
}

Entry FromUri(const std::string& uri) {
  std::string path = LocalPath(uri);
  if (path.empty()) return {Entry::Kind::NotLocal, uri};
  return {Entry::Kind::Path, std::move(path)};
}

}  // namespace

std::string LocalPath(const std::string& uri) {
  // GLib escapes each of these in the URIs it writes, so no file manager
  // passes one; a URI that holds one names a file only when read loosely,
  // and a loose reading may take it for the file beside the one meant.
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ' ' || c == '?' || c == '#') return {};
  }
  // A host other than this computer's names no local file, whatever GLib
  // would make of it.
  if (!uri.starts_with("file:///") && !uri.starts_with("file://localhost/")) return {};
  const std::unique_ptr<char, decltype(&g_free)> path(
      g_filename_from_uri(uri.c_str(), nullptr, nullptr), &g_free);
  // GLib refuses an escape cut off or not in hex, an escaped NUL and an
  // escaped '/'. A path is never empty.
  return path ? std::string(path.get()) : std::string();
}

std::vector<Entry> ReadSelection(const std::vector<std::string>& arguments) {
  enum class Form { Paths, Uris, UriWords, LossyPaths } form = Form::Paths;
  std::size_t first = 0;
  if (!arguments.empty()) {
    const std::string& mode = arguments[0];
    if (mode == "--uris") form = Form::Uris;
    if (mode == "--uri-words") form = Form::UriWords;
    if (mode == "--lossy-paths") form = Form::LossyPaths;
    if (form != Form::Paths) first = 1;
  }
  if (first < arguments.size() && arguments[first] == "--") ++first;

  std::vector<Entry> entries;
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    switch (form) {
      case Form::Paths:
        entries.push_back({Entry::Kind::Path, argument});
        break;
      case Form::LossyPaths:
        entries.push_back({argument.find(kReplacementCharacter) == std::string::npos
                               ? Entry::Kind::Path
                               : Entry::Kind::LostBytes,
                           argument});
        break;
      case Form::Uris:
        entries.push_back(FromUri(argument));
        break;
      case Form::UriWords:
        for (const std::string& word : Words(argument)) entries.push_back(FromUri(word));
        break;
    }
  }
  return entries;
}

}  // namespace zel::desktop
