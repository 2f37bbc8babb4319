// The POSIX platform layer and the process entry point.
//
// WARNING: only what POSIX systems need belongs here; all policy lives in the
// run driver and the complement stream.
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "platform.hpp"
#include "report.hpp"
#include "run_driver.hpp"

namespace zel {
namespace {

// The translations' domain: the catalogs are named zel.mo.
constexpr char kDomain[] = "zel";

int Fd(const File& file) { return static_cast<int>(file.handle()); }

Failure SystemFailure(Operation operation, const Path& path) {
  return {operation, path, static_cast<std::uint32_t>(errno)};
}

// A single read or write moves at most this much, as Linux does anyway.
constexpr std::size_t kMaxTransfer = SSIZE_MAX & ~std::size_t{0xfff};

}  // namespace

void File::Release() noexcept {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

namespace {

// The folder part of a path and the name within it: "a/b" gives "a" and "b",
// "b" gives "." and "b", "/b" gives "/" and "b". A path that ends in '/'
// names the folder itself, as ".".
std::pair<Path, Path> Split(const Path& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == Path::npos) return {".", path};
  Path name = slash + 1 == path.size() ? Path(".") : path.substr(slash + 1);
  return {slash == 0 ? Path("/") : path.substr(0, slash), name};
}

// File systems whose files are the kernel's own views: their sizes say 0 while
// a read may go on for gigabytes, or never end.
bool IsKernelView(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The permission bits of the copy: the input's under the umask, as cp gives
// a new file, without setuid, setgid or sticky. A group read stays only where
// the copy's group is the input's, or everyone may read the input anyway.
mode_t CopyMode(const struct stat& in, gid_t copyGroup) {
  mode_t mode = in.st_mode & 0777 & ~CurrentUmask();
  if (copyGroup != in.st_gid && (in.st_mode & S_IROTH) == 0) mode &= ~mode_t{S_IRWXG};
  return mode;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Gives the copy the input's access ACL, and drops the one that a default ACL
// of the folder gave the new file. Where the file system keeps no ACLs there
// is nothing to copy.
bool CopyAccessAcl(int from, int to) {
  if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
  std::string acl(256, '\0');
  ssize_t size;
  while ((size = ::fgetxattr(from, kAccessAcl, acl.data(), acl.size())) < 0 && errno == ERANGE) {
    acl.resize(acl.size() * 4);
  }
  if (size < 0) return errno == ENODATA || errno == ENOTSUP;
  return ::fsetxattr(to, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) == 0 ||
         errno == ENOTSUP;
}

// A hidden name for the copy while it is not whole, unlikely to be taken.
bool RandomName(Path& name) {
  unsigned char random[6];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  name = ".zel-";
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 0xF];
  }
  return true;
}

// Gives `linkName` in `folder` to the open file `fd`, or, with no `fd`,
// creates a new file under that name that only its owner can open; picks a
// new name for as long as the one picked is taken.
bool TakeHiddenName(int folder, int& fd, Path& linkName) {
  const std::string self = fd < 0 ? "" : "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!RandomName(linkName)) return false;
    const bool made =
        fd < 0 ? (fd = ::openat(folder, linkName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0
               : ::linkat(AT_FDCWD, self.c_str(), folder, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (made) return true;
    if (errno != EEXIST) break;
  }
  linkName.clear();
  return false;
}

// Whether a file made with O_TMPFILE can be given a name later: that goes
// through /proc, which a bare chroot may lack.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

}  // namespace

Status OpenInput(const Path& path, File& folder, File& input) {
  const auto [folderPath, name] = Split(path);
  // The input and its copy are both reached from this one open folder, so no
  // folder in the path can be swapped for another between the two. O_PATH: a
  // folder that its user may enter and write but not list will do.
  const int dirFd = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return SystemFailure(Operation::OpenInput, path);
  folder = File(dirFd, folderPath);

  // O_NONBLOCK: a FIFO without a writer must be refused, not waited on.
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const Failure failure = SystemFailure(Operation::OpenInput, path);
    // A socket cannot be opened at all.
    struct stat st {};
    if (errno == ENXIO && ::fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISSOCK(st.st_mode)) {
      return Failure{Operation::NotRegular, path, 0};
    }
    return failure;
  }
  input = File(fd, path);

  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemFailure(Operation::OpenInput, path);
  if (S_ISDIR(st.st_mode)) return Failure{Operation::FolderInput, path, 0};
  if (!S_ISREG(st.st_mode) || IsKernelView(fd)) return Failure{Operation::NotRegular, path, 0};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return SystemFailure(Operation::OpenInput, path);
  }
  return std::nullopt;
}

void NewFile::Discard() noexcept {
  if (!temporary.empty()) ::unlinkat(static_cast<int>(folder), temporary.c_str(), 0);
  temporary.clear();
}

Status CreateOutput(const File& folder, const Path& path, const File& input, NewFile& output) {
  const int dirFd = Fd(folder);
  const Path name = Split(path).second;
  struct stat in {};
  if (::fstat(Fd(input), &in) != 0) return SystemFailure(Operation::OpenOutput, path);

  // What has the output's name now is never opened: the copy replaces the
  // name. Some of it zel refuses to replace at all.
  struct stat there {};
  if (::fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link there, planted or unpacked from an archive, is a name the user
    // never typed; zel leaves it, and whatever it names, alone.
    if (S_ISLNK(there.st_mode)) return Failure{Operation::LinkedOutput, path, 0};
    if (S_ISDIR(there.st_mode)) return Failure{Operation::FolderOutput, path, 0};
    if (there.st_dev == in.st_dev && there.st_ino == in.st_ino) {
      return Failure{Operation::SameFile, path, 0};
    }
    // In a sticky folder, only its owner and the file's may replace the file:
    // say so now rather than after the whole copy is written.
    struct stat dir {};
    const uid_t me = ::geteuid();
    if (::fstat(dirFd, &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 && me != dir.st_uid &&
        me != there.st_uid) {
      return Failure{Operation::Save, path, EPERM};
    }
  } else if (errno != ENOENT) {
    return SystemFailure(Operation::OpenOutput, path);
  }

  // Unnamed until whole where the file system allows it: nobody can open it
  // meanwhile, and a run that dies leaves nothing. Elsewhere, a new hidden
  // name that only its owner can open.
  output.folder = dirFd;
  int fd =
      CanNameUnnamedFiles() ? ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
  if (fd < 0 && !TakeHiddenName(dirFd, fd, output.temporary)) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  output.file = File(fd, path);

  // Owner, group, mode and ACL, before the first byte: when root converts
  // another user's file, the copy is that user's, as the input is.
  if (::geteuid() == 0 && ::fchown(fd, in.st_uid, in.st_gid) != 0) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) return SystemFailure(Operation::OpenOutput, path);
  if (made.st_gid != in.st_gid && ::fchown(fd, static_cast<uid_t>(-1), in.st_gid) == 0) {
    made.st_gid = in.st_gid;
  }
  const mode_t mode = CopyMode(in, made.st_gid);
  if (!CopyAccessAcl(Fd(input), fd) || ::fchmod(fd, mode) != 0) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  return std::nullopt;
}

Status PutInPlace(NewFile& output) {
  const int dirFd = static_cast<int>(output.folder);
  const Path& path = output.file.path();
  const Path name = Split(path).second;
  int fd = Fd(output.file);
  // An unnamed file gets a hidden name first: a link can only make a new
  // name, and the copy must replace whatever has the output's name.
  if (output.temporary.empty() && !TakeHiddenName(dirFd, fd, output.temporary)) {
    return SystemFailure(Operation::Save, path);
  }
  // Linux releases the descriptor even when close fails, so never retry it.
  if (::close(static_cast<int>(output.file.Take())) != 0) {
    return SystemFailure(Operation::Close, path);
  }
  if (::renameat(dirFd, output.temporary.c_str(), dirFd, name.c_str()) != 0) {
    return SystemFailure(Operation::Save, path);
  }
  output.temporary.clear();
  return std::nullopt;
}

Status ReadBlock(File& file, std::span<unsigned char> buffer, std::size_t& count) {
  const std::size_t size = std::min(buffer.size(), kMaxTransfer);
  ssize_t n;
  do n = ::read(Fd(file), buffer.data(), size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return SystemFailure(Operation::Read, file.path());
  count = static_cast<std::size_t>(n);
  return std::nullopt;
}

Status WriteBlock(File& file, std::span<const unsigned char> block, std::size_t& count) {
  const std::size_t size = std::min(block.size(), kMaxTransfer);
  ssize_t n;
  do n = ::write(Fd(file), block.data(), size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return SystemFailure(Operation::Write, file.path());
  // A write that moves nothing would never finish; no device should do it.
  if (n == 0) return Failure{Operation::Write, file.path(), EIO};
  count = static_cast<std::size_t>(n);
  return std::nullopt;
}

Path Translated(const char* english) { return dgettext(kDomain, english); }

namespace {

// The user's language, for the report alone: the locale and the catalog are
// read only once a run has failed. A locale whose characters are not UTF-8
// gets English, so that the line stays valid UTF-8. The catalogs live beside
// the program, in ../share/locale, wherever it was installed.
void UseTheUsersLanguage() {
  if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_ALL, "C");
    return;
  }
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return;
  std::string folder(program, static_cast<std::size_t>(length));
  folder.erase(folder.find_last_of('/') + 1);
  bindtextdomain(kDomain, (folder + "../share/locale").c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

void ReportFailure(const Failure& failure) {
  UseTheUsersLanguage();
  std::string reason;
  if (failure.code != 0) {
    const char* words = std::strerror(static_cast<int>(failure.code));
    // TRANSLATORS: ends the terminal line (and Linux notification) after ": ".
    // %s: the system's words for the error, maybe still English; %u: its
    // number. Write %1$s and %2$u to put them in another order. Short.
    reason = Reason(ZEL_TEXT("%s (error %u)"), words, failure.code);
  }
  const std::string line = ReportLine(failure, reason);
  // One write, so that the line is not torn between concurrent runs.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// Everything after the program's name, as one text: the words joined by
// single blanks. The shell has already taken its quoting out of them.
Path ArgumentTail(int argc, char** argv) {
  Path tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  // A write past `ulimit -f`, or into a pipe nobody reads, then fails with
  // its error and is reported like any other, instead of killing zel silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (const zel::Status failure =
          zel::RunConversion(zel::ArgumentTail(argc, argv), zel::Quotes::ArePartOfNames)) {
    zel::ReportFailure(*failure);
    return 1;
  }
  return 0;
}
