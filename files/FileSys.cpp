#include "files/FileSys.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// A name for the temporary file beside `target` that does not exist yet
// (the template's X's are replaced; the file itself is not created).
std::string TempTemplate(const std::string& target) {
  std::string base = BaseOf(target);
  if (base.size() > 200) base.resize(200);
  size_t slash = target.find_last_of('/');
  std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return prefix + "." + base + ".XXXXXX";
}

// Where the file system allows it the temporary file has no name until
// Close, so a program killed in the middle of a save leaves nothing behind.
Handle PosixCreateTemp(const std::string& target, bool named, std::string* tempName) {
  tempName->clear();
  if (!named && access("/proc/self/fd", X_OK) == 0) {
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  std::string temp = TempTemplate(target);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return NoHandle;
  *tempName = temp;
  return fd;
}

bool PosixNameTemp(Handle h, const std::string& target, std::string* tempName) {
  if (h < 0) {
    errno = EBADF;
    return false;
  }
  std::string fdPath = "/proc/self/fd/" + std::to_string(h);
  static unsigned long counter = 0;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempTemplate(target);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^ (++counter * 7919u);
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = digits[v % 62];
      v /= 62;
    }
    if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *tempName = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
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
  if (!tempName.empty()) unlink(tempName.c_str());
}

bool PosixReplace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// rename(2) that refuses an existing target.
bool PosixRenameNoReplace(const std::string& from, const std::string& to) {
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

void PosixStaleTemps(const std::string& name, std::vector<std::string>* names) {
  names->clear();
  // The temporary files lie beside the file a symbolic link points to.
  std::string target;
  struct stat link;
  if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !PosixCheckSave(name, &target))
    target = name;
  // TempTemplate's name is "." + the target's name + "." and six X's for
  // the random part.
  const std::string stem = BaseOf(TempTemplate(target));
  const std::string prefix = stem.substr(0, stem.size() - 6);
  const std::string folder = FolderOf(target);
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() != prefix.size() + 6 || n.compare(0, prefix.size(), prefix) != 0) continue;
    bool random = true;
    for (size_t i = prefix.size(); i < n.size(); ++i) {
      const char c = n[i];
      random =
          random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (!random) continue;
    const std::string path = folder == "." ? n : folder == "/" ? "/" + n : folder + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(path);
  }
  closedir(d);
}

const Backend Posix = {
    PosixOpenExisting, PosixCheckSave,  PosixCreateTemp, PosixNameTemp, PosixAdoptMode,
    PosixRead,         PosixWrite,      PosixRewind,     PosixCut,      PosixSync,
    PosixSyncFolder,   PosixClose,      PosixDiscard,    PosixReplace,  PosixRenameNoReplace,
    PosixExists,       PosixTaken,      PosixRemove,     PosixCopyMode, PosixStamp,
    PosixLockBase,     PosixUnlockBase, PosixStaleTemps,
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

// Holds back SIGHUP, SIGINT and SIGTERM while it lives: a termination then
// comes only after a temporary file that was given a name is either
// registered for removal or in place.
class TerminationHeld {
 public:
  TerminationHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  sigset_t old_;
};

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

// Every step of a save but the replacement (see Ready).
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
  {
    // A temporary file that gets its name only now is registered for
    // removal before a termination signal is taken.
    TerminationHeld held;
    if (f.tempPath.empty() && !B().nameTemp(f.handle, f.path, &f.tempPath)) {
      AbandonSave(f);
      return false;
    }
    SetPendingTemp(f.tempPath);
  }
  bool closed = B().close(f.handle);
  f.handle = NoHandle;
  if (!closed) {
    AbandonSave(f);
    return false;
  }
  f.ready = true;
  return true;
}

// The replacement of a save made ready.
bool PlaceSave(FileState& f) {
  {
    // The temporary file is in place or removed before a termination
    // signal is taken.
    TerminationHeld held;
    const bool placed =
        f.fresh ? B().renameNoReplace(f.tempPath, f.path) : B().replace(f.tempPath, f.path);
    if (!placed) {
      AbandonSave(f);
      return false;
    }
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

bool Rewind(File& file) { return B().rewind(FileAccess::Of(file).handle); }

bool Truncate(File& file) {
  FileState& f = FileAccess::Of(file);
  if (f.handle == NoHandle || !f.writable) return false;
  bool atStart = false;
  if (!B().cut(f.handle, &atStart)) return false;
  if (atStart) f.writeFailed = false;
  return true;
}

void SetNewName(File& file, const std::string& newName) { FileAccess::Of(file).newName = newName; }

bool Close(File& file) {
  FileState& f = FileAccess::Of(file);
  f.placed = false;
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
  if (!f.saving || f.ready || f.handle == NoHandle) return f.ready;
  f.done = PrepareSave(f);
  return f.done;
}

bool Placed(const File& f) { return FileAccess::Of(f).placed; }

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
  *lock = B().lockBase(cfgPath, wait, &busy);
  if (*lock != NoHandle) return LockResult::Held;
  return busy ? LockResult::Busy : LockResult::Failed;
}

void UnlockBase(Handle lock) {
  if (lock != NoHandle) B().unlockBase(lock);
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

int LastError() { return LastErrno; }

void Reset() {
  Installed = &Posix;
  LastErrno = 0;
}

const Backend& PosixBackend() { return Posix; }

const Backend& CurrentBackend() { return *Installed; }

void SetBackend(const Backend& backend) { Installed = &backend; }

}  // namespace FileSys
