// What a file manager's menu entry hands the launcher, read into the files
// that zel is to convert and the entries it is not started on. No state and
// no system call: a fuzzer may call ReadSelection with any arguments.
#pragma once

#include <string>
#include <vector>

namespace zel::desktop {

struct Entry {
  enum class Kind {
    Path,      // a local path, byte for byte
    NotLocal,  // an address that names no local file, or none for certain
    LostBytes  // a path in which U+FFFD may stand for bytes that were not UTF-8
  };
  Kind kind;
  std::string text;  // the path, or the entry as it was passed
  bool operator==(const Entry&) const = default;
};

// The arguments after the program's name, in one of four forms, named by the
// first argument, before the `--` that every menu entry passes; after it, a
// file named --uris is a file:
//   (none)         paths, byte for byte;
//   --uris         file: URIs, whose percent-encoded bytes hold any name;
//   --uri-words    one or more file: URIs separated by blanks in each
//                  argument, each bare or quoted for a shell as '...';
//   --lossy-paths  paths in which U+FFFD may stand for bytes that were not
//                  UTF-8, as KDE's file manager passes them.
// One entry for each path or URI, in order.
std::vector<Entry> ReadSelection(const std::vector<std::string>& arguments);

// The local path that a file: URI names, or empty when it names none, or
// names one only when read loosely.
std::string LocalPath(const std::string& uri);

}  // namespace zel::desktop
