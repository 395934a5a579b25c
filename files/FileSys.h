// FileSys: the file facility beneath every file of the system.
//
// A small record-based layer on the file system: open an existing file,
// create a file, read and write n bytes at the current position reporting how
// many moved, set the position to the beginning, cut the file there, rename,
// close.
//
// Saving is safe: a file opened with OpenForSave is really written to a
// temporary file in the same folder; Close after a complete write (no write
// failed since the file was last cut to length 0) flushes it to disk and
// renames it over the old file, keeping the old file's permissions. Close
// after a failed write removes the temporary file, so the old file is never
// damaged and no stray file is left behind.
//
// Renaming never replaces an existing file.
//
// The facility does its work through a backend: a table of procedure
// variables for the primitive operations on the file system (see Backend at
// the end). The POSIX backend is installed at start-up; tests install a
// wrapper around it that makes chosen calls fail, or a twin that keeps files
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file name: 80 characters, NUL-terminated when shorter.
constexpr int FileNameLength = 80;
using FileName = char[FileNameLength];

namespace FileSys {

// A file as a backend knows it; NoHandle when none is open.
using Handle = int;
constexpr Handle NoHandle = -1;

// What the facility keeps about a file. Only this module looks inside.
struct FileState {
  Handle handle = NoHandle;
  bool done = false;         // result of the last open/close: TRUE on success
  bool writable = false;     // opened for reading and writing
  bool saving = false;       // opened by OpenForSave: writes go to tempPath
  bool writeFailed = false;  // a write failed since the last cut to length 0
  std::string path;          // the name the file was opened under (the target)
  std::string tempPath;      // temporary file of a save while it has a name
                             // (an unnamed one gets its name at Close)
  std::string newName;       // set by SetNewName: Close renames path to it
  bool ready = false;        // a save made Ready: only the replacement is left
  bool fresh = false;        // opened by OpenForNew: placed only where nothing is
  std::string model;         // OpenForNew: whose permissions the file gets
  bool placed = false;       // the last Close put a save in place
};

// A file of the facility. Callers keep it and pass it to the operations
// below; its contents are the module's own.
struct File {
 private:
  friend struct FileAccess;
  FileState state;
};

// Opens the existing file `name`, for reading and writing when possible,
// otherwise for reading only. Done(f) tells whether it succeeded; nothing is
// created, and only a regular file is opened. Returns Done(f).
bool OpenExisting(File& f, const std::string& name);

// Opens `name` for saving a new file: as OpenForSave, but Close puts the
// file under `name` only while nothing at all is found there, never
// replacing anything (a symbolic link, even one that leads nowhere, counts
// and is not followed); when `name` is taken by then, Close fails and the
// temporary file is removed. The file gets the permission bits and owner of
// `model`, or, when model is empty, may be read and written by its owner
// alone. Done(f) tells whether the temporary file could be created; it is
// FALSE also when `name` is something a save could not replace (a folder).
// Returns Done(f).
bool OpenForNew(File& f, const std::string& name, const std::string& model);

// Opens `name` for saving: a new empty temporary file beside `name` receives
// all writes; Close puts it in place of `name` (see the header comment).
// Done(f) tells whether the temporary file could be created; it is FALSE
// also when `name` exists but is not a regular file or may not be written.
// A save through a symbolic link replaces the file the link points to.
// The first call makes the program ignore SIGXFSZ, so a file-size limit gives
// a short write. Returns Done(f).
bool OpenForSave(File& f, const std::string& name);

// TRUE while f is open (between a successful open and its Close).
bool IsOpen(const File& f);

// The result of the last open or close of f: TRUE on success.
bool Done(const File& f);

// TRUE when f is open for reading and writing.
bool IsWritable(const File& f);

// TRUE when a write to f came up short since it was last cut to length 0.
bool WriteFailed(const File& f);

// Reads up to n bytes at the current position into buf. Returns the number
// of bytes read (fewer than n at the end of the file or on an error).
size_t Read(File& f, void* buf, size_t n);

// Writes n bytes from buf at the current position. Returns the number of
// bytes stored; fewer than n marks the file as failed until the next
// Truncate at position 0.
size_t Write(File& f, const void* buf, size_t n);

// Sets the position to the beginning of the file. Returns TRUE on success.
bool Rewind(File& f);

// Cuts the file at the current position. At position 0 this also forgets
// earlier failed writes. Returns TRUE on success.
bool Truncate(File& f);

// Remembers `newName` as the name the file takes when it is closed.
void SetNewName(File& f, const std::string& newName);

// Closes the file. A save file is put in place when every write since the
// last cut to length 0 succeeded, else its temporary file is removed. A file
// given a new name with SetNewName is renamed, never over an existing file.
// Done(f) is FALSE when any of this failed. Returns Done(f). Closing a file
// that is not open only sets Done(f) to FALSE.
// A failed save leaves the old file as it was and no temporary file, with
// one exception: when the folder cannot be flushed after the new content has
// replaced the old file, Done(f) is FALSE (the replacement may not survive a
// crash) while the file already holds the complete new content.
bool Close(File& f);

// Does every step of putting a save in place but the last: checks that
// every write succeeded, gives the file its permissions, flushes it to disk,
// gives the temporary file its name and closes it. A later Close then only
// replaces the target (and flushes its folder), so several files can be
// finished and checked before any of them replaces its old file. FALSE (the
// save given up as by Discard, the target untouched) when any step failed.
// REQUIRES: f opened by OpenForSave and not yet closed.
bool Ready(File& f);

// TRUE when the last Close of f put a save in place: the target holds the
// new content, even when Close reported a failure afterwards (the folder
// could not be flushed).
bool Placed(const File& f);

// Closes a file without putting a save in place: the old file stays as it
// was and the temporary file is removed (as a Close after a failed write).
// Does nothing when f is not open.
void Discard(File& f);

// Renames `from` to `to`; fails (FALSE) when `to` already exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// TRUE when `name` exists and can be opened for reading.
bool Exists(const std::string& name);

// TRUE when anything is found under `name` (a file, a folder, even a
// symbolic link that leads nowhere) or when that cannot be told; FALSE only
// when the name is free.
bool NameTaken(const std::string& name);

// Removes the file `name` (never a folder). Returns TRUE on success.
bool Remove(const std::string& name);

// Gives the file `name` the permission bits of the file `model`, when
// `model` exists. Returns TRUE when the permissions were copied.
bool CopyPermissions(const std::string& model, const std::string& name);

// ---- what a file holds, the lock of a base, leftovers of killed saves -------

// What a file holds at one moment, so that a later look can tell whether
// anyone has changed, replaced, created or removed it since: whether it
// exists, its device and inode, its size, its modification time and a
// checksum of its whole content. Two stamps of one name are the same only
// when all of these agree: a file replaced by another (a safe save
// elsewhere, a copy from a backup), written in place, cut, removed or newly
// created gives a different stamp, even when the change came within one
// tick of the file system's clock. A file that is only renamed keeps it.
struct Stamp {
  bool exists = false;    // the name leads to something
  bool readable = false;  // a regular file whose content could be read
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // modification time in nanoseconds
  uint64_t checksum = 0;   // 64-bit FNV-1a of the content
};

// The stamp of the file `name` now (a symbolic link is followed). Reads the
// file once; never blocks on a FIFO or a device.
Stamp StampOf(const std::string& name);

// TRUE when both stamps describe the same file with the same content.
bool SameStamp(const Stamp& a, const Stamp& b);

enum class LockResult { Held, Busy, Failed };

// Takes the exclusive lock of the base whose configuration file is
// `cfgPath` (see BaseLock); *lock receives its handle. With wait, waits for
// another holder; without, Busy at once.
LockResult LockBase(const std::string& cfgPath, bool wait, Handle* lock);

// Releases a lock taken by LockBase (nothing for NoHandle).
void UnlockBase(Handle lock);

// Removes the temporary files that saves of `target` killed before their
// end left beside it (named as the backend names temporary files), except
// those of saves of this process still in progress. Call it only while no
// other program can be saving `target` (under the base's lock). Returns how
// many were removed.
int RemoveStaleTemps(const std::string& target);

// Removes the named temporary files of the saves in progress on the real
// file system. Safe to call from a signal handler that then ends the
// program: the saves are lost, their targets untouched. (Where a temporary
// file gets its name only to be put in place, the termination signals
// SIGHUP, SIGINT and SIGTERM wait until it is in place.)
void RemovePendingTemp();

// Back to the start-up state: the POSIX backend installed, no error kept.
void Reset();

// The system's error number (errno) of the last open, write or close of the
// facility that failed; 0 when it is not known (a backend that fails
// without one). Kept until the next failure.
int LastError();

// ---- backends ---------------------------------------------------------------
//
// The primitive operations the facility is made of. A backend keeps no rule
// of the facility (safe saving, the failed-write mark, renaming on Close):
// it only does what one operation says, on names and on the handles it
// gives out. Operations on NoHandle fail and move nothing; a failing
// operation sets errno. The POSIX backend works on the real file system; a
// wrapper may pass the calls on to another backend (CurrentBackend() before
// it was installed), and a twin may keep its files as byte buffers: a map
// from names to buffers and, per handle, a buffer and a position are all it
// needs (an unnamed temporary file is a buffer without a name; sync and
// syncFolder may simply succeed; stamp may take the buffer's checksum with a
// counter for the inode and the time; a single-process twin may grant
// lockBase at once and list no stale temporary files).
struct Backend {
  // Opens the existing regular file `name` for reading and writing when that
  // is permitted, else for reading only (*writable tells which). Never
  // blocks and never opens a folder, a device or a FIFO.
  Handle (*openExisting)(const std::string& name, bool* writable);
  // Prepares a save of `name`: FALSE when name is empty, or exists but is
  // not a regular file that may be written, or its folder cannot be used.
  // *target receives the file the save replaces (the file a symbolic link
  // points to, else name itself).
  bool (*checkSave)(const std::string& name, std::string* target);
  // Creates an empty temporary file for a save of `target`, open for reading
  // and writing by its owner alone, in target's folder. Where the backend can, and `named` is
  // FALSE, the file has no name yet (*tempName empty; see nameTemp); else it
  // gets a fresh name in *tempName.
  Handle (*createTemp)(const std::string& target, bool named, std::string* tempName);
  // Gives the unnamed temporary file h of a save of `target` a fresh name
  // beside target (into *tempName).
  bool (*nameTemp)(Handle h, const std::string& target, std::string* tempName);
  // Gives the file h the permission bits and the owner of `model`, or the
  // permissions of a newly created file when model does not exist. What
  // cannot be given (another user's ownership) is left.
  void (*adoptMode)(Handle h, const std::string& model);
  // Reads up to n bytes at the current position; fewer only at the end of
  // the file or on an error. Returns the number read.
  size_t (*read)(Handle h, void* buf, size_t n);
  // Writes n bytes at the current position. Returns the number stored.
  size_t (*write)(Handle h, const void* buf, size_t n);
  // Sets the position to 0.
  bool (*rewind)(Handle h);
  // Cuts the file at the current position; *atStart tells whether that
  // position is 0.
  bool (*cut)(Handle h, bool* atStart);
  // Puts the contents of h on the disk.
  bool (*sync)(Handle h);
  // Puts the folder holding `name` on the disk, so a rename in it lasts. A
  // file system whose folders cannot be flushed counts as flushed.
  bool (*syncFolder)(const std::string& name);
  // Closes h (an unnamed temporary file vanishes with it).
  bool (*close)(Handle h);
  // Gives up a save: closes h when it is not NoHandle and removes the
  // temporary file `tempName` when it is not empty.
  void (*discard)(Handle h, const std::string& tempName);
  // Renames `from` to `to`, replacing an existing `to`.
  bool (*replace)(const std::string& from, const std::string& to);
  // Renames `from` to `to`; fails when `to` exists.
  bool (*renameNoReplace)(const std::string& from, const std::string& to);
  // TRUE when `name` is a regular file that can be opened for reading.
  bool (*exists)(const std::string& name);
  // As NameTaken above.
  bool (*taken)(const std::string& name);
  // Removes the file `name` (never a folder).
  bool (*remove)(const std::string& name);
  // As CopyPermissions above.
  bool (*copyMode)(const std::string& model, const std::string& name);
  // As StampOf above.
  void (*stamp)(const std::string& name, Stamp* s);
  // Takes an exclusive lock that keeps the programs of the system apart on
  // one base: on the regular file `cfgPath` while it exists, else on its
  // folder, taken anew until it holds on what the name leads to now. NoHandle
  // when not held; *busy then tells whether another holder was the reason.
  Handle (*lockBase)(const std::string& cfgPath, bool wait, bool* busy);
  // Releases such a lock.
  void (*unlockBase)(Handle lock);
  // The temporary files of saves of `target` that lie beside it (the names
  // createTemp and nameTemp give), as names to remove.
  void (*staleTemps)(const std::string& target, std::vector<std::string>* names);
};

// The backend on the real file system (POSIX).
const Backend& PosixBackend();

// The backend the facility uses now.
const Backend& CurrentBackend();

// Makes the facility use `backend` from now on (REQUIRES: it stays valid
// while installed, every entry set; files opened through another backend
// are not used any more).
void SetBackend(const Backend& backend);

}  // namespace FileSys
