// The POSIX platform layer and the process entry point.
//
// WARNING: only what POSIX systems need belongs here; all policy lives in the
// run driver and the complement stream.
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>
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
// a read may go on for gigabytes, block for ever or change the system. A link
// can reach any of them from anywhere.
constexpr std::uint32_t kKernelViews[] = {
    0x00009fa0,  // proc
    0x62656572,  // sysfs
    0x74726163,  // tracefs
    0x64626720,  // debugfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x73636673,  // securityfs
    0x62656570,  // configfs
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0xcafe4a11,  // bpf
};

// The magic number of the file system that holds `fd`, or 0 where none is said.
std::uint32_t FileSystemOf(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 ? static_cast<std::uint32_t>(fs.f_type) : 0;
}

bool IsKernelView(int fd) {
  return std::ranges::find(kKernelViews, FileSystemOf(fd)) != std::end(kKernelViews);
}

// Why the file open as `fd` (O_PATH will do) is not one zel reads, if it is not.
Status NotAnInput(int fd, const Path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemFailure(Operation::OpenInput, path);
  if (S_ISDIR(st.st_mode)) return Failure{Operation::FolderInput, path, 0};
  if (!S_ISREG(st.st_mode) || IsKernelView(fd)) return Failure{Operation::NotRegular, path, 0};
  return std::nullopt;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The permission bits of the copy: the input's under the umask, as cp gives
// a new file, without setuid, setgid or sticky. Where the copy's owner or
// group is not the input's, the people of each class of the copy may have
// been of any class on the input that they can fall into now, so the class
// gets only what all of those had: nobody may read the copy who may not read
// the input.
mode_t CopyMode(const struct stat& in, const struct stat& copy) {
  const mode_t owner = in.st_mode >> 6 & 7, group = in.st_mode >> 3 & 7, other = in.st_mode & 7;
  mode_t copyGroup = group, copyOther = other;
  if (copy.st_uid != in.st_uid) {  // the input's owner is one of the others now
    copyGroup &= owner;
    copyOther &= owner;
  }
  if (copy.st_gid != in.st_gid) {  // anyone may be of the copy's group, and the input's is not
    copyGroup &= other;
    copyOther &= group;
  }
  return (owner << 6 | copyGroup << 3 | copyOther) & ~CurrentUmask();
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The input's access ACL in the kernel's form, or empty where it has no
// entries beyond the owner's, the group's and the others', which its mode
// already holds. Where its file system keeps no ACLs, it has none.
bool ReadExtendedAcl(int fd, std::string& acl) {
  constexpr std::size_t kHeader = 4, kEntry = 8;
  acl.resize(256);
  ssize_t size;
  while ((size = ::fgetxattr(fd, kAccessAcl, acl.data(), acl.size())) < 0 && errno == ERANGE) {
    acl.resize(acl.size() * 4);
  }
  acl.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  if (acl.size() <= kHeader + 3 * kEntry) acl.clear();
  return size >= 0 || errno == ENODATA || errno == ENOTSUP;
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

// The signals that end a run as a user or a session ends it; a run ended by
// one of them removes its copy's hidden name first, and so leaves nothing.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The copy's hidden name while it has one, for the signal handler: written
// only while those signals are held back.
volatile sig_atomic_t gHiddenFolder = -1;
char gHiddenName[32];

// Holds back the ending signals for as long as it lives, so that a name is
// never made or dropped without the handler knowing.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

void EndWithoutTrace(int signal) {
  if (gHiddenFolder >= 0) ::unlinkat(gHiddenFolder, gHiddenName, 0);
  std::signal(signal, SIG_DFL);
  // Held back until this returns; then it ends zel with the signal's status.
  std::raise(signal);
}

// Catches the ending signals, once, when there is first a name to remove:
// a run that never makes one changes nothing at start-up. Not those that
// were ignored when zel started: a job started in the background keeps
// ignoring them.
void CatchEndingSignals() {
  static bool caught = false;
  if (std::exchange(caught, true)) return;
  struct sigaction catching {};
  catching.sa_handler = EndWithoutTrace;
  sigemptyset(&catching.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&catching.sa_mask, signal);
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(signal, &catching, nullptr);
    }
  }
}

// Gives `linkName` in `folder` to the open file `fd`, or, with no `fd`,
// creates a new file under that name that only its owner can open; picks a
// new name for as long as the one picked is taken.
bool TakeHiddenName(int folder, int& fd, Path& linkName) {
  const std::string self = fd < 0 ? "" : "/proc/self/fd/" + std::to_string(fd);
  CatchEndingSignals();
  const EndingSignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!RandomName(linkName)) return false;
    const bool made =
        fd < 0 ? (fd = ::openat(folder, linkName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0
               : ::linkat(AT_FDCWD, self.c_str(), folder, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (made) {
      linkName.copy(gHiddenName, sizeof gHiddenName - 1);
      gHiddenName[std::min(linkName.size(), sizeof gHiddenName - 1)] = '\0';
      gHiddenFolder = folder;
      return true;
    }
    if (errno != EEXIST) break;
  }
  linkName.clear();
  return false;
}

// Drops the hidden name from what the handler removes, once it is gone or no
// longer zel's. Called with the ending signals held back.
void ForgetHiddenName(Path& linkName) {
  gHiddenFolder = -1;
  linkName.clear();
}

// Whether a file made with O_TMPFILE can be given a name later: that goes
// through /proc, which a bare chroot may lack.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

// Whether the folder is on FAT or exFAT (the kernel's own drivers).
bool IsOnFat(int dirFd) {
  constexpr std::uint32_t kMsdos = 0x4d44, kExfat = 0x2011bab0;
  const std::uint32_t type = FileSystemOf(dirFd);
  return type == kMsdos || type == kExfat;
}

// Puts the folder's entries on the disk too, so that after a crash the
// name shows the copy and not the older one, and the hidden name is gone. A
// folder zel may not read (a drop box) cannot be opened to be flushed, and a
// failed flush is no failed run: by then the copy is whole under its name and
// on the disk, and the older copy is gone, so a report would ask the user to
// act where nothing is left to do; the system writes the folder back in its
// own time.
void FlushFolder(int dirFd) {
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const File folder(fd, ".");
  ::fsync(fd);
}

}  // namespace

Status OpenInput(const Path& path, File& folder, File& input) {
  const auto [folderPath, name] = Split(path);
  // The input and its copy are both reached from this one open folder, so no
  // folder in the path can be swapped for another between the two. O_PATH: a
  // folder that its user may enter and write but not list will do.
  const int dirFd = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return SystemFailure(Operation::OpenInput, path);
  folder = File(dirFd, folderPath);

  // Look before opening: an O_PATH descriptor opens nothing, so a FIFO's
  // writer is not let go and a device is not woken by a file that is refused.
  const int lookFd = ::openat(dirFd, name.c_str(), O_PATH | O_CLOEXEC);
  if (lookFd < 0) return SystemFailure(Operation::OpenInput, path);
  const File look(lookFd, path);
  if (Status refusal = NotAnInput(lookFd, path)) return refusal;

  // O_NONBLOCK: a FIFO swapped in since the look is refused below, never
  // waited on. A file under a lease then says EWOULDBLOCK while the kernel
  // tells the lease's holder to let go, which it must within the system's
  // lease-break time; zel waits for that in short sleeps, as cat's blocking
  // open waits.
  int fd;
  while ((fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 &&
         (errno == EWOULDBLOCK || errno == EINTR)) {
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (fd < 0) return SystemFailure(Operation::OpenInput, path);
  input = File(fd, path);
  if (Status refusal = NotAnInput(fd, path)) return refusal;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return SystemFailure(Operation::OpenInput, path);
  }
  return std::nullopt;
}

void NewFile::Discard() noexcept {
  if (temporary.empty()) return;
  const EndingSignalsHeld held;
  ::unlinkat(static_cast<int>(folder), temporary.c_str(), 0);
  ForgetHiddenName(temporary);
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
  // another user's file, the copy is that user's, as the input is. A file
  // system that has no owners (FAT, many FUSE ones) refuses; such a volume
  // makes every file as readable as the next, and the mode below holds what
  // it can.
  if (::geteuid() == 0 && ::fchown(fd, in.st_uid, in.st_gid) != 0 && errno != ENOSYS &&
      errno != EOPNOTSUPP && errno != EPERM) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) return SystemFailure(Operation::OpenOutput, path);
  if (made.st_gid != in.st_gid && ::fchown(fd, static_cast<uid_t>(-1), in.st_gid) == 0) {
    made.st_gid = in.st_gid;
  }
  // What a default ACL of the folder gave the new file goes.
  std::string acl;
  if (!ReadExtendedAcl(Fd(input), acl) ||
      (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)) {
    return SystemFailure(Operation::OpenOutput, path);
  }
  mode_t mode = CopyMode(in, made);
  if (!acl.empty()) {
    // The ACL's owner and group entries would name other people under
    // another owner or group, and a file system without ACLs would lose the
    // entries that keep someone out: then the copy is its owner's alone.
    const bool sameOwners = made.st_uid == in.st_uid && made.st_gid == in.st_gid;
    if (!sameOwners || ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
      if (sameOwners && errno != ENOTSUP) return SystemFailure(Operation::OpenOutput, path);
      mode &= S_IRWXU;
    }
  }
  if (::fchmod(fd, mode) != 0) {
    // A volume that keeps no modes (FAT through FUSE) refuses, and shows the
    // copy as it shows every file: that is no failure while it lets nobody
    // in whom the mode wanted would keep out.
    const bool noModes = errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM;
    const int refusal = errno;
    if (!noModes || ::fstat(fd, &made) != 0 || (made.st_mode & 07777 & ~mode) != 0) {
      return Failure{Operation::OpenOutput, path, static_cast<std::uint32_t>(refusal)};
    }
  }
  return std::nullopt;
}

Status PutInPlace(NewFile& output) {
  const int dirFd = static_cast<int>(output.folder);
  const Path& path = output.file.path();
  const Path name = Split(path).second;
  int fd = Fd(output.file);
  // On the disk before it takes the name: after a crash, the output's name
  // must not hold an empty file where the older copy was.
  if (::fsync(fd) != 0) return SystemFailure(Operation::Write, path);
  // An unnamed file gets a hidden name only now, just before the rename: a
  // link can only make a new name, and the copy must replace whatever has
  // the output's name.
  if (output.temporary.empty() && !TakeHiddenName(dirFd, fd, output.temporary)) {
    return SystemFailure(Operation::Save, path);
  }
  struct stat written {};
  if (::fstat(fd, &written) != 0) return SystemFailure(Operation::Save, path);
  // The copy is flushed once more under its name, below, through a second
  // descriptor: the first one's close is checked while a failure still
  // leaves the older copy in place.
  const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (again < 0) return SystemFailure(Operation::Save, path);
  const File copy(again, path);
  // Linux releases the descriptor even when close fails, so never retry it.
  if (::close(static_cast<int>(output.file.Take())) != 0) {
    return SystemFailure(Operation::Close, path);
  }
  const EndingSignalsHeld held;
  // Whoever may write the folder may have put another file under the hidden
  // name: that one is neither renamed nor removed.
  struct stat named {};
  if (::fstatat(dirFd, output.temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return SystemFailure(Operation::Save, path);
  }
  if (named.st_dev != written.st_dev || named.st_ino != written.st_ino) {
    ForgetHiddenName(output.temporary);
    return Failure{Operation::SwappedCopy, path, 0};
  }
  // FAT frees a replaced file's clusters when its last user lets go of it,
  // and writes the freed chain back in no order with the entry that names
  // the copy instead: held until the copy's entry is on the disk, the older
  // copy's clusters are never freed while its entry may still name them.
  // Only there: NFS would move a file held open aside instead of replacing
  // it in one step.
  const File older(IsOnFat(dirFd) ? ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                  : File::kClosed,
                   path);
  if (::renameat(dirFd, output.temporary.c_str(), dirFd, name.c_str()) != 0) {
    return SystemFailure(Operation::Save, path);
  }
  ForgetHiddenName(output.temporary);
  // Under its name, the copy is flushed again: btrfs logs the new name with
  // the file's data only then, FAT writes the size and first cluster into
  // the new entry only with the file. Before this, a crash could leave the
  // name on an empty file.
  if (::fsync(again) != 0) return SystemFailure(Operation::Save, path);
  FlushFolder(dirFd);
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
