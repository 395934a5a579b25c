#include "files/FileSys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace FileSys {

struct FileAccess {
  static FileState& Of(File& f) { return f.state; }
  static const FileState& Of(const File& f) { return f.state; }
};

namespace {

// ---- the POSIX backend ------------------------------------------------------

std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Opens a file that must be a regular file (never blocks on a FIFO, never
// accepts a folder or a device). Returns the descriptor or -1.
int OpenRegular(const std::string& name, int accessMode) {
  int fd = ::open(name.c_str(), accessMode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Handle PosixOpenExisting(const std::string& name, bool* writable) {
  int fd = OpenRegular(name, O_RDWR);
  *writable = fd >= 0;
  if (fd < 0) fd = OpenRegular(name, O_RDONLY);
  return fd;
}

bool PosixCheckSave(const std::string& name, std::string* target) {
  *target = name;
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  // A save through a symbolic link replaces the file the link points to.
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(name.c_str(), nullptr);
    if (real != nullptr) {
      *target = real;
      free(real);
    }
  }
  if (stat(target->c_str(), &st) == 0) {
    // Only a regular file that may be written can be replaced.
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (access(target->c_str(), W_OK) != 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return true;
}

// The names of temporary files. A save's file gets a name only to be put in
// place (or from the start where the file system has no unnamed files); the
// name carries a mark that a user's copy of a file does not:
//   ".NAME.kvtmp-<inode>-<random>"  the file whose inode number (lower-case
//                                    hexadecimal) the name states
//   ".NAME.kvnew-<random>"           for the moment between creating a named
//                                    file and learning its inode: still empty
// <random> is eight characters of a-z and 0-9. NAME is the target's name,
// cut to 200 bytes.
constexpr size_t RandomLength = 8;
const char* const TempMark = ".kvtmp-";
const char* const NewMark = ".kvnew-";

std::string TempStem(const std::string& target, const char* mark) {
  std::string base = BaseOf(target);
  if (base.size() > 200) base.resize(200);
  size_t slash = target.find_last_of('/');
  std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return prefix + "." + base + mark;
}

std::string RandomPart() {
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[RandomLength] = {};
  ssize_t got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
  static unsigned long counter = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                         (static_cast<unsigned long long>(getpid()) << 20) ^ (++counter * 7919u);
  std::string r(RandomLength, 'a');
  for (size_t i = 0; i < RandomLength; ++i) {
    const unsigned b = got == static_cast<ssize_t>(sizeof bytes) ? bytes[i] : 0u;
    r[i] = digits[(b ^ v) % 36];
    v /= 36;
  }
  return r;
}

std::string HexOf(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string MarkedName(const std::string& target, uint64_t inode, const std::string& random) {
  return TempStem(target, TempMark) + HexOf(inode) + "-" + random;
}

// The locks of the named temporary files of saves in progress: each is an
// flock(2) on a descriptor of its own (not the one the facility writes and
// closes), taken before the file has its marked name and released only when
// the file is in place or removed. The clean-up of leftovers never touches a
// locked file, and a killed program's locks end with it.
struct TempLock {
  std::string name;
  int fd;
};
std::vector<TempLock> TempLocks;

// Opens a second description of the file `path` leads to and locks it; -1
// where the file system cannot (the save goes on; such a file is never
// taken for a leftover, as the clean-up cannot lock it either).
int LockTemp(const std::string& path) {
  int lock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (lock < 0) return -1;
  int r;
  do {
    r = flock(lock, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(lock);
    return -1;
  }
  return lock;
}

void HoldTempLock(const std::string& name, int lock) {
  if (lock >= 0) TempLocks.push_back({name, lock});
}

void ReleaseTemp(const std::string& name) {
  for (size_t i = 0; i < TempLocks.size(); ++i) {
    if (TempLocks[i].name != name) continue;
    ::close(TempLocks[i].fd);
    TempLocks.erase(TempLocks.begin() + static_cast<long>(i));
    return;
  }
}

bool RenameNoReplaceAt(const std::string& from, const std::string& to);

// Where the file system allows it the temporary file has no name until
// Close, so a program killed in the middle of a save leaves nothing behind.
// Otherwise it is created under a fresh ".kvnew-" name, locked, and renamed
// to the name that states its inode.
Handle PosixCreateTemp(const std::string& target, bool named, std::string* tempName) {
  tempName->clear();
  if (!named && access("/proc/self/fd", X_OK) == 0) {
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string random = RandomPart();
    const std::string fresh = TempStem(target, NewMark) + random;
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return NoHandle;
    }
    const int lock = LockTemp(fresh);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      if (lock >= 0) ::close(lock);
      ::close(fd);
      unlink(fresh.c_str());
      errno = e;
      return NoHandle;
    }
    const std::string name = MarkedName(target, static_cast<uint64_t>(st.st_ino), random);
    if (RenameNoReplaceAt(fresh, name)) {
      HoldTempLock(name, lock);
      *tempName = name;
      return fd;
    }
    // Taken meanwhile by the clean-up of another run (it was empty and not
    // yet locked), or the marked name exists: another try.
    const int e = errno;
    if (lock >= 0) ::close(lock);
    ::close(fd);
    if (e != ENOENT) unlink(fresh.c_str());
    if (e != ENOENT && e != EEXIST) {
      errno = e;
      return NoHandle;
    }
  }
  errno = EEXIST;
  return NoHandle;
}

bool PosixNameTemp(Handle h, const std::string& target, std::string* tempName) {
  struct stat st;
  if (h < 0 || fstat(h, &st) != 0) {
    errno = EBADF;
    return false;
  }
  const std::string fdPath = "/proc/self/fd/" + std::to_string(h);
  const int lock = LockTemp(fdPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = MarkedName(target, static_cast<uint64_t>(st.st_ino), RandomPart());
    if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      HoldTempLock(name, lock);
      *tempName = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int e = errno;
  if (lock >= 0) ::close(lock);
  errno = e;
  return false;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void PosixAdoptMode(Handle h, const std::string& model) {
  if (h < 0) return;
  struct stat old;
  if (stat(model.c_str(), &old) == 0) {
    fchmod(h, old.st_mode & 07777);
    if (fchown(h, old.st_uid, old.st_gid) != 0) {
      // Another owner cannot be kept by an ordinary user; the file is ours.
    }
  } else {
    fchmod(h, NewFileMode());
  }
}

size_t PosixRead(Handle h, void* buf, size_t n) {
  if (h < 0) return 0;
  auto* p = static_cast<unsigned char*>(buf);
  size_t moved = 0;
  while (moved < n) {
    ssize_t r = ::read(h, p + moved, n - moved);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    moved += static_cast<size_t>(r);
  }
  return moved;
}

size_t PosixWrite(Handle h, const void* buf, size_t n) {
  if (h < 0) return 0;
  const auto* p = static_cast<const unsigned char*>(buf);
  size_t moved = 0;
  while (moved < n) {
    ssize_t w = ::write(h, p + moved, n - moved);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    moved += static_cast<size_t>(w);
  }
  return moved;
}

bool PosixRewind(Handle h) { return h >= 0 && lseek(h, 0, SEEK_SET) == 0; }

bool PosixCut(Handle h, bool* atStart) {
  if (h < 0) return false;
  off_t pos = lseek(h, 0, SEEK_CUR);
  if (pos < 0) return false;
  int r;
  do {
    r = ftruncate(h, pos);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  *atStart = pos == 0;
  return true;
}

bool PosixSync(Handle h) { return h >= 0 && fsync(h) == 0; }

bool PosixSyncFolder(const std::string& name) {
  int dfd = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  bool ok = fsync(dfd) == 0;
  // Folders on some file systems cannot be flushed; the rename stands.
  if (!ok && errno == EINVAL) ok = true;
  ::close(dfd);
  return ok;
}

bool PosixClose(Handle h) { return h >= 0 && ::close(h) == 0; }

void PosixDiscard(Handle h, const std::string& tempName) {
  if (h >= 0) ::close(h);
  if (tempName.empty()) return;
  unlink(tempName.c_str());
  ReleaseTemp(tempName);
}

bool PosixReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  ReleaseTemp(from);
  return true;
}

// rename(2) that refuses an existing target.
bool RenameNoReplaceAt(const std::string& from, const std::string& to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  int r = static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
#endif
  if (r == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link fails on an
  // existing target, and the old name is removed only after it succeeded.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    int e = errno;
    unlink(to.c_str());
    errno = e;
    return false;
  }
  return true;
}

bool PosixRenameNoReplace(const std::string& from, const std::string& to) {
  if (!RenameNoReplaceAt(from, to)) return false;
  ReleaseTemp(from);  // a temporary file put in place
  return true;
}

bool PosixExists(const std::string& name) {
  int fd = OpenRegular(name, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool PosixTaken(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

bool PosixRemove(const std::string& name) { return unlink(name.c_str()) == 0; }

bool PosixCopyMode(const std::string& model, const std::string& name) {
  struct stat st;
  return stat(model.c_str(), &st) == 0 && chmod(name.c_str(), st.st_mode & 07777) == 0;
}

int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void PosixStamp(const std::string& name, Stamp* s) {
  *s = Stamp{};
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) {
    // A name that cannot be looked at for another reason than its absence
    // still stands for something.
    s->exists = !name.empty() && errno != ENOENT && errno != ENOTDIR;
    return;
  }
  s->exists = true;
  s->device = static_cast<uint64_t>(st.st_dev);
  s->inode = static_cast<uint64_t>(st.st_ino);
  s->size = static_cast<uint64_t>(st.st_size);
  s->modifiedNs = ModifiedNs(st);
  if (!S_ISREG(st.st_mode)) return;
  int fd = OpenRegular(name, O_RDONLY);
  if (fd < 0) return;
  // Identity and content from the same open file.
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  s->device = static_cast<uint64_t>(st.st_dev);
  s->inode = static_cast<uint64_t>(st.st_ino);
  s->modifiedNs = ModifiedNs(st);
  uint64_t hash = 1469598103934665603ull;
  uint64_t total = 0;
  unsigned char buf[16384];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      hash ^= buf[i];
      hash *= 1099511628211ull;
    }
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  s->size = total;
  s->readable = ok;
  s->checksum = ok ? hash : 0;
}

// How often a lock is taken anew because the file changed while waiting,
// before giving up (only a storm of replacements gets near it).
constexpr int MaxLockAttempts = 100000;

// The configuration file as a lockable regular file: its descriptor, or -1.
int OpenLockable(const std::string& cfgPath) {
  int fd = ::open(cfgPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A save replaces the configuration file by a new inode: a lock taken on
// the old one, or on the folder while there was no file, is checked again
// against what the name leads to once it is held.
Handle PosixLockBase(const std::string& cfgPath, bool wait, bool* busy) {
  *busy = false;
  for (int attempt = 0; attempt < MaxLockAttempts; ++attempt) {
    bool onFolder = false;
    int fd = OpenLockable(cfgPath);
    if (fd < 0) {
      onFolder = true;
      fd = ::open(FolderOf(cfgPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return NoHandle;
    }
    int r;
    do {
      r = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      *busy = errno == EWOULDBLOCK;
      ::close(fd);
      return NoHandle;
    }
    bool current;
    if (onFolder) {
      const int again = OpenLockable(cfgPath);
      current = again < 0;
      if (again >= 0) ::close(again);
    } else {
      struct stat held, now;
      current = fstat(fd, &held) == 0 && stat(cfgPath.c_str(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino;
    }
    if (current) return fd;
    ::close(fd);
  }
  return NoHandle;
}

void PosixUnlockBase(Handle lock) {
  if (lock >= 0) ::close(lock);
}

// TRUE for eight characters of a-z and 0-9 from `at` to the end of n.
bool IsRandomTail(const std::string& n, size_t at) {
  if (n.size() != at + RandomLength) return false;
  for (size_t i = at; i < n.size(); ++i) {
    const char c = n[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A leftover is removed only when all of this proves it is one: its name
// has the form of a temporary file of this target; it is a regular file
// with no other name, owned by the user running the clean-up (or by the
// target's owner, whose ownership a save gives its file); a ".kvtmp-" name
// states the file's own inode (a copy, a restored backup or another file
// renamed there has another one), a ".kvnew-" file is empty; and nobody
// holds its lock, so no save in progress, in this program or another one,
// owns it.
bool ProvenLeftover(const std::string& path, const std::string& n, size_t stemLength, bool marked,
                    uid_t targetOwner) {
  uint64_t inode = 0;
  if (marked) {
    const size_t dash = n.find('-', stemLength);
    if (dash == std::string::npos || dash == stemLength || dash - stemLength > 16 ||
        !IsRandomTail(n, dash + 1))
      return false;
    for (size_t i = stemLength; i < dash; ++i) {
      const char c = n[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      inode = inode * 16 + static_cast<uint64_t>(digit);
    }
    if (n[stemLength] == '0') return false;  // the inode is written without leading zeros
  } else if (!IsRandomTail(n, stemLength)) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st, now;
  bool proven = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                (st.st_uid == geteuid() || st.st_uid == targetOwner) &&
                (marked ? static_cast<uint64_t>(st.st_ino) == inode : st.st_size == 0);
  proven = proven && flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Still the file the name leads to.
  proven = proven && lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
           now.st_ino == st.st_ino;
  ::close(fd);
  return proven;
}

void PosixStaleTemps(const std::string& name, std::vector<std::string>* names) {
  names->clear();
  // The temporary files lie beside the file a symbolic link points to.
  std::string target;
  struct stat link;
  if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !PosixCheckSave(name, &target))
    target = name;
  struct stat owner;
  const uid_t targetOwner = stat(target.c_str(), &owner) == 0 ? owner.st_uid : geteuid();
  const std::string marked = BaseOf(TempStem(target, TempMark));
  const std::string fresh = BaseOf(TempStem(target, NewMark));
  const std::string folder = FolderOf(target);
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    const bool isMarked = n.compare(0, marked.size(), marked) == 0;
    const bool isFresh = n.compare(0, fresh.size(), fresh) == 0;
    if (!isMarked && !isFresh) continue;
    const std::string path = folder == "." ? n : folder == "/" ? "/" + n : folder + "/" + n;
    if (ProvenLeftover(path, n, isMarked ? marked.size() : fresh.size(), isMarked, targetOwner))
      names->push_back(path);
  }
  closedir(d);
}

unsigned PosixLinks(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_nlink);
}

// The descriptor that `name` names when it is one of this process's own
// ("/dev/stdout", "/dev/fd/N", "/proc/self/fd/N" and symbolic links to
// them), -2 when it names one that is not open, else -1. Only the names are
// followed, never the descriptor's link itself.
int DescriptorNamed(const std::string& name) {
  std::string p = name;
  const std::string own = "/proc/" + std::to_string(static_cast<long>(getpid())) + "/fd/";
  for (int hop = 0; hop < 16; ++hop) {
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), own}) {
      if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
      int n = 0;
      for (size_t i = prefix.size(); i < p.size(); ++i) {
        if (p[i] < '0' || p[i] > '9' || n > 100000000) return -1;
        n = n * 10 + (p[i] - '0');
      }
      return fcntl(n, F_GETFD) == -1 ? -2 : n;
    }
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    char buf[4096];
    const ssize_t len = readlink(p.c_str(), buf, sizeof buf - 1);
    if (len <= 0) return -1;
    std::string next(buf, static_cast<size_t>(len));
    if (next[0] != '/') next = FolderOf(p) + "/" + next;
    p = next;
  }
  return -1;
}

Handle PosixOpenInPlace(const std::string& name, bool* inPlace) {
  *inPlace = false;
  if (name.empty()) return NoHandle;
  const int own = DescriptorNamed(name);
  if (own != -1) {
    *inPlace = true;
    const int flags = own < 0 ? -1 : fcntl(own, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return NoHandle;
    }
    // A copy of the descriptor: its position (and O_APPEND) is shared with
    // whoever else writes through it.
    return fcntl(own, F_DUPFD_CLOEXEC, 3);
  }
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return NoHandle;
  *inPlace = true;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return NoHandle;
  }
  return ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

const Backend Posix = {
    PosixOpenExisting, PosixCheckSave,  PosixCreateTemp, PosixNameTemp, PosixAdoptMode,
    PosixRead,         PosixWrite,      PosixRewind,     PosixCut,      PosixSync,
    PosixSyncFolder,   PosixClose,      PosixDiscard,    PosixReplace,  PosixRenameNoReplace,
    PosixExists,       PosixTaken,      PosixRemove,     PosixCopyMode, PosixStamp,
    PosixLockBase,     PosixUnlockBase, PosixStaleTemps, PosixLinks,    PosixOpenInPlace,
};

// ---- the facility -----------------------------------------------------------

const Backend* Installed = &Posix;
bool SizeSignalIgnored = false;
// The system's error number of the last failed open, write or close; 0
// when not known.
int LastErrno = 0;

const Backend& B() { return *Installed; }

// The names of the temporary files of the saves in progress while they have
// names, kept where a signal handler can reach them without allocating.
constexpr int PendingSlots = 4;
char PendingTemp[PendingSlots][4096] = {};
volatile sig_atomic_t PendingTempSet[PendingSlots] = {};

void SetPendingTemp(const std::string& name) {
  if (name.empty() || name.size() >= sizeof PendingTemp[0]) return;
  for (int i = 0; i < PendingSlots; ++i) {
    if (PendingTempSet[i]) continue;
    std::memcpy(PendingTemp[i], name.c_str(), name.size() + 1);
    PendingTempSet[i] = 1;
    return;
  }
}

void ClearPendingTemp(const std::string& name) {
  for (int i = 0; i < PendingSlots; ++i) {
    if (PendingTempSet[i] && name == PendingTemp[i]) PendingTempSet[i] = 0;
  }
}

bool IsPendingTemp(const std::string& name) {
  for (int i = 0; i < PendingSlots; ++i) {
    if (PendingTempSet[i] && name == PendingTemp[i]) return true;
  }
  return false;
}

// The signals that end a program and that a save holds back. SIGPIPE is
// one of them: a reader of standard output or error that went away ends a
// run as a signal would, but never once its files are being replaced (a
// write to it then fails instead).
sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&set, s);
  return set;
}

// Holds back SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE while it lives: a
// termination then comes only after a temporary file that was given a name
// is either registered for removal or in place.
class TerminationHeld {
 public:
  TerminationHeld() {
    const sigset_t set = TerminationSet();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  sigset_t old_;
};

// The signal mask before HoldTermination, while it holds.
bool TerminationKept = false;
sigset_t MaskBeforeKept;

// Ends a save that cannot be completed: the temporary file goes, the
// target is not touched.
void AbandonSave(FileState& f) {
  // A failed write has told its reason already.
  if (!f.writeFailed) LastErrno = errno;
  B().discard(f.handle, f.tempPath);
  ClearPendingTemp(f.tempPath);
  f.handle = NoHandle;
  f.tempPath.clear();
  f.saving = false;
  f.ready = false;
  f.done = false;
}

// Every step of a save but the replacement (see Ready). A named temporary
// file is closed here; an unnamed one stays open until it is put in place.
bool PrepareSave(FileState& f) {
  if (f.writeFailed) {
    AbandonSave(f);
    return false;
  }
  // Permissions and owner of the file being replaced; a new file gets the
  // usual mode of a created file. A fresh file without a model keeps the
  // owner-only mode of its creation.
  if (!f.fresh) {
    B().adoptMode(f.handle, f.path);
  } else if (!f.model.empty()) {
    B().adoptMode(f.handle, f.model);
  }
  if (!B().sync(f.handle)) {
    AbandonSave(f);
    return false;
  }
  if (!f.tempPath.empty()) {
    bool closed = B().close(f.handle);
    f.handle = NoHandle;
    if (!closed) {
      AbandonSave(f);
      return false;
    }
  }
  f.ready = true;
  return true;
}

// The replacement of a save made ready.
bool PlaceSave(FileState& f) {
  {
    // The temporary file gets its name (an unnamed one), is closed and put
    // in place, or is removed, before a termination signal is taken.
    TerminationHeld held;
    if (f.handle != NoHandle) {
      if (!B().nameTemp(f.handle, f.path, &f.tempPath)) {
        AbandonSave(f);
        return false;
      }
      SetPendingTemp(f.tempPath);
      bool closed = B().close(f.handle);
      f.handle = NoHandle;
      if (!closed) {
        AbandonSave(f);
        return false;
      }
    }
    const unsigned links = f.fresh ? 0 : B().links(f.path);
    const bool placed =
        f.fresh ? B().renameNoReplace(f.tempPath, f.path) : B().replace(f.tempPath, f.path);
    if (!placed) {
      AbandonSave(f);
      return false;
    }
    f.otherLinks = links > 1 ? links - 1 : 0;
    ClearPendingTemp(f.tempPath);
  }
  f.tempPath.clear();
  f.saving = false;
  f.ready = false;
  f.placed = true;
  // The new content is in place now; a folder that cannot be flushed means
  // the replacement may not survive a crash, which counts as a failed save.
  f.done = B().syncFolder(f.path);
  return f.done;
}

bool CloseSave(FileState& f) {
  if (!f.ready && !PrepareSave(f)) return false;
  return PlaceSave(f);
}

// A file-size limit must give a short write, not end the program.
void IgnoreSizeSignal() {
  if (SizeSignalIgnored) return;
  signal(SIGXFSZ, SIG_IGN);
  SizeSignalIgnored = true;
}

// Creates the temporary file of a save of f.path and opens f on it. The
// temporary file lives in the target's folder, so the final rename stays
// inside one file system.
bool BeginSave(FileState& f) {
  Handle h;
  {
    // A temporary file named from the start is registered for removal on a
    // termination signal before such a signal is taken.
    TerminationHeld held;
    h = B().createTemp(f.path, false, &f.tempPath);
    if (h != NoHandle) SetPendingTemp(f.tempPath);
  }
  if (h == NoHandle) {
    LastErrno = errno;
    return false;
  }
  f.handle = h;
  f.saving = true;
  f.writable = true;
  f.done = true;
  return true;
}

}  // namespace

bool OpenExisting(File& file, const std::string& name) {
  file = File{};
  FileState& f = FileAccess::Of(file);
  f.path = name;
  errno = 0;
  Handle h = B().openExisting(name, &f.writable);
  if (h == NoHandle) {
    LastErrno = errno;
    f.writable = false;
    return false;
  }
  f.handle = h;
  f.done = true;
  return true;
}

bool OpenForSave(File& file, const std::string& name) {
  IgnoreSizeSignal();
  file = File{};
  FileState& f = FileAccess::Of(file);
  f.path = name;
  std::string target;
  LastErrno = 0;
  errno = 0;
  if (!B().checkSave(name, &target)) {
    LastErrno = errno;
    return false;
  }
  f.path = target;
  // What killed saves of the same file left behind, and provably so.
  RemoveStaleTemps(target);
  return BeginSave(f);
}

bool OpenForNew(File& file, const std::string& name, const std::string& model) {
  IgnoreSizeSignal();
  file = File{};
  FileState& f = FileAccess::Of(file);
  f.path = name;
  f.model = model;
  f.fresh = true;
  // Whatever is found under the name stays as it is; the check only tells
  // whether a save there can be made at all.
  std::string target;
  LastErrno = 0;
  errno = 0;
  if (!B().checkSave(name, &target)) {
    LastErrno = errno;
    return false;
  }
  return BeginSave(f);
}

bool IsOpen(const File& f) {
  return FileAccess::Of(f).handle != NoHandle || FileAccess::Of(f).ready;
}

bool Done(const File& f) { return FileAccess::Of(f).done; }

bool IsWritable(const File& f) { return FileAccess::Of(f).writable; }

bool WriteFailed(const File& f) { return FileAccess::Of(f).writeFailed; }

size_t Read(File& file, void* buf, size_t n) {
  return B().read(FileAccess::Of(file).handle, buf, n);
}

size_t Write(File& file, const void* buf, size_t n) {
  FileState& f = FileAccess::Of(file);
  // A file open for reading only moves nothing (the call still reaches the
  // backend, which sees it as a write to no file).
  errno = 0;
  size_t moved = B().write(f.writable ? f.handle : NoHandle, buf, n);
  if (moved < n) {
    f.writeFailed = true;
    LastErrno = errno;
  }
  return moved;
}

bool Rewind(File& file) {
  const FileState& f = FileAccess::Of(file);
  return !f.inPlace && B().rewind(f.handle);
}

bool Truncate(File& file) {
  FileState& f = FileAccess::Of(file);
  if (f.handle == NoHandle || !f.writable || f.inPlace) return false;
  bool atStart = false;
  if (!B().cut(f.handle, &atStart)) return false;
  if (atStart) f.writeFailed = false;
  return true;
}

void SetNewName(File& file, const std::string& newName) { FileAccess::Of(file).newName = newName; }

bool Close(File& file) {
  FileState& f = FileAccess::Of(file);
  f.placed = false;
  f.otherLinks = 0;
  if (f.handle == NoHandle && !f.ready) {
    f.done = false;
    return false;
  }
  bool ok;
  if (f.saving) {
    ok = CloseSave(f);
  } else {
    ok = B().close(f.handle);
    f.handle = NoHandle;
  }
  if (ok && !f.newName.empty()) {
    ok = RenameNoReplace(f.path, f.newName);
    if (ok) B().syncFolder(f.newName);
  }
  f.newName.clear();
  f.done = ok;
  return ok;
}

bool Ready(File& file) {
  FileState& f = FileAccess::Of(file);
  if (f.inPlace) return f.handle != NoHandle && !f.writeFailed;
  if (!f.saving || f.ready || f.handle == NoHandle) return f.ready;
  f.done = PrepareSave(f);
  return f.done;
}

bool Placed(const File& f) { return FileAccess::Of(f).placed; }

unsigned OtherLinks(const File& f) {
  return FileAccess::Of(f).placed ? FileAccess::Of(f).otherLinks : 0;
}

bool OpenForOutput(File& file, const std::string& name) {
  file = File{};
  FileState& f = FileAccess::Of(file);
  f.path = name;
  bool inPlace = false;
  errno = 0;
  Handle h = B().openInPlace(name, &inPlace);
  if (!inPlace) return OpenForSave(file, name);
  if (h == NoHandle) {
    LastErrno = errno;
    return false;
  }
  f.handle = h;
  f.writable = true;
  f.inPlace = true;
  f.done = true;
  return true;
}

bool WrittenInPlace(const File& f) { return FileAccess::Of(f).inPlace; }

void Discard(File& file) {
  FileState& f = FileAccess::Of(file);
  if (f.ready) {
    AbandonSave(f);
    return;
  }
  if (f.handle == NoHandle) return;
  f.writeFailed = true;
  Close(file);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return B().renameNoReplace(from, to);
}

bool Exists(const std::string& name) { return B().exists(name); }

bool NameTaken(const std::string& name) { return B().taken(name); }

bool Remove(const std::string& name) { return B().remove(name); }

bool CopyPermissions(const std::string& model, const std::string& name) {
  return B().copyMode(model, name);
}

Stamp StampOf(const std::string& name) {
  Stamp s;
  B().stamp(name, &s);
  return s;
}

bool SameStamp(const Stamp& a, const Stamp& b) {
  return a.exists == b.exists && a.readable == b.readable && a.device == b.device &&
         a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.checksum == b.checksum;
}

LockResult LockBase(const std::string& cfgPath, bool wait, Handle* lock) {
  bool busy = false;
  errno = 0;
  *lock = B().lockBase(cfgPath, wait, &busy);
  if (*lock != NoHandle) return LockResult::Held;
  if (busy) return LockResult::Busy;
  LastErrno = errno;
  return LockResult::Failed;
}

void UnlockBase(Handle lock) {
  if (lock != NoHandle) B().unlockBase(lock);
}

int LockHolder(const std::string& cfgPath, bool* stopped) {
  *stopped = false;
  // The lock lies on the configuration file while it is a regular file,
  // else on its folder.
  struct stat st;
  if (stat(cfgPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (stat(FolderOf(cfgPath).c_str(), &st) != 0) return 0;
  }
  // The kernel lists every lock with its holder: "1: FLOCK  ADVISORY  WRITE
  // 4711 fe:00:1234 0 EOF"; a line with "->" is a waiter, not a holder.
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  int holder = 0;
  char line[512];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = {}, mode[16] = {};
    int pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %15s %d %x:%x:%llu", kind, mode, &pid, &major, &minor,
                    &inode) != 6)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(mode, "WRITE") == 0 && pid > 0 &&
        major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino)
      holder = pid;
  }
  std::fclose(locks);
  if (holder == 0) return 0;
  // "4711 (kelvaron-cli) T ...": the state follows the name in parentheses.
  std::FILE* state = std::fopen(("/proc/" + std::to_string(holder) + "/stat").c_str(), "re");
  if (state != nullptr) {
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, state);
    std::fclose(state);
    const char* paren = std::strrchr(buf, ')');
    if (n > 0 && paren != nullptr && paren[1] == ' ') *stopped = paren[2] == 'T' || paren[2] == 't';
  }
  return holder;
}

int RemoveStaleTemps(const std::string& target) {
  std::vector<std::string> names;
  B().staleTemps(target, &names);
  int removed = 0;
  for (const std::string& n : names) {
    if (IsPendingTemp(n)) continue;  // a save of this process in progress
    if (B().remove(n)) ++removed;
  }
  return removed;
}

void RemovePendingTemp() {
  for (int i = 0; i < PendingSlots; ++i) {
    if (!PendingTempSet[i]) continue;
    unlink(PendingTemp[i]);
    PendingTempSet[i] = 0;
  }
}

void HoldTermination() {
  if (TerminationKept) return;
  const sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, &MaskBeforeKept);
  TerminationKept = true;
}

void ReleaseTermination() {
  if (!TerminationKept) return;
  TerminationKept = false;
  sigprocmask(SIG_SETMASK, &MaskBeforeKept, nullptr);
}

int LastError() { return LastErrno; }

void Reset() {
  Installed = &Posix;
  LastErrno = 0;
  ReleaseTermination();
}

const Backend& PosixBackend() { return Posix; }

const Backend& CurrentBackend() { return *Installed; }

void SetBackend(const Backend& backend) { Installed = &backend; }

}  // namespace FileSys
