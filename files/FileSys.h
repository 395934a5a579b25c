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
// damaged and no stray file is left behind. The replacement is a new file:
// other hard links of the old one keep the old content (OtherLinks tells).
//
// Temporary files. Where the file system allows it, the temporary file has
// no name at all until Close: it gets one (".NAME.kvtmp-<inode>-<random>")
// only to be renamed over the target at once, with the termination signals
// held, so a program killed at any moment leaves nothing behind, save in the
// instant between those two steps. Where the file system refuses unnamed
// files, the file is named from the start: created as
// ".NAME.kvnew-<random>" and, before anything is written to it, renamed to
// the name that states its inode. Every named temporary file is locked
// (flock) from before it has its name until it is in place or removed.
// What a killed program left is removed later (RemoveStaleTemps, and before
// each save of the same file) only when it is provably such a leftover: a
// name of exactly that form beside that target; a regular file with no
// other name, owned by the user (or by the target's owner); a ".kvtmp-" name
// that states the file's own inode number, which no copy, restored backup
// or file moved there by chance shares, or a ".kvnew-" file that is still
// empty; and a lock nobody holds, so that no save in progress, in this
// program or another, owns it. Anything else stays, however it is named.
//
// Outputs that are not regular files are written in place (OpenForOutput):
// a device, a FIFO, or a descriptor of the program named as "/dev/stdout",
// "/dev/fd/N" or "/proc/self/fd/N", which is written through at its
// position (a file the shell opened for appending gets appended to).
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
  unsigned otherLinks = 0;   // other names of the file that save replaced
  bool inPlace = false;      // opened by OpenForOutput on something written in place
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

// Opens the output `name`: a regular file, or a name that is free, as by
// OpenForSave; anything else is written in place and never replaced: a
// character device, a FIFO (waiting for its reader, as the shell would), and
// a descriptor of this program named "/dev/stdout", "/dev/stderr",
// "/dev/fd/N" or "/proc/self/fd/N" (or through a symbolic link to such a
// name), which is written through at its position, also when it leads to a
// regular file. Such an output cannot be rewound or cut, and a failed write
// leaves what came before it. Done(f) tells whether it could be opened (a
// descriptor open for reading only, a folder or a socket cannot). Returns
// Done(f).
bool OpenForOutput(File& f, const std::string& name);

// TRUE when f was opened by OpenForOutput to be written in place.
bool WrittenInPlace(const File& f);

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
// every write succeeded, gives the file its permissions and flushes it to
// disk (a named temporary file is closed too). A later Close then only
// names an unnamed temporary file and replaces the target with it (and
// flushes its folder), so several files can be finished and checked before
// any of them replaces its old file, and a program killed before that Close
// leaves no file behind where the file system has unnamed files. FALSE (the
// save given up as by Discard, the target untouched) when any step failed.
// For an output written in place, only TRUE when no write failed.
// REQUIRES: f opened by OpenForSave (or OpenForOutput) and not yet closed.
bool Ready(File& f);

// TRUE when the last Close of f put a save in place: the target holds the
// new content, even when Close reported a failure afterwards (the folder
// could not be flushed).
bool Placed(const File& f);

// How many other names (hard links) the file had that the last Close of f
// replaced: they keep the old content. 0 when it had none or nothing was
// put in place.
unsigned OtherLinks(const File& f);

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
// another holder; without, Busy at once. Any other file that is replaced by
// saves can be locked the same way under its name (the holder replaces it as
// its last change).
LockResult LockBase(const std::string& cfgPath, bool wait, Handle* lock);

// Releases a lock taken by LockBase (nothing for NoHandle).
void UnlockBase(Handle lock);

// Who holds the lock LockBase would take for `cfgPath` now, on the real
// file system: the process id, 0 when nobody holds it or that cannot be
// told (no /proc, a holder in another process namespace); *stopped tells
// whether that process is stopped (SIGSTOP, Ctrl-Z).
int LockHolder(const std::string& cfgPath, bool* stopped);

// Removes the temporary files that saves of `target` killed before their
// end left beside it, those and only those the backend can prove to be such
// leftovers (see the header comment); never one of a save in progress, of
// this program or of another. OpenForSave does this for its target itself.
// Returns how many were removed.
int RemoveStaleTemps(const std::string& target);

// Removes the named temporary files of the saves in progress on the real
// file system. Safe to call from a signal handler that then ends the
// program: the saves are lost, their targets untouched. (Where a temporary
// file gets its name only to be put in place, the termination signals
// SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE wait until it is in place.)
void RemovePendingTemp();

// From now on SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE are held (they
// wait, and one that came is dropped when the program ends; a write to a
// pipe without a reader fails instead) until ReleaseTermination:
// for a program from the first replacement of its files on, so that it ends
// with the exit code that names the state its files are in, never with one
// that says it was stopped. Nothing when already held.
void HoldTermination();

// Ends HoldTermination: a signal that came meanwhile is taken now.
void ReleaseTermination();

// Back to the start-up state: the POSIX backend installed, no error kept,
// termination signals not held.
void Reset();

// The system's error number (errno) of the last open, write, close or lock
// of the facility that failed; 0 when it is not known (a backend that fails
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
  // gets a fresh name in *tempName, in the form staleTemps recognises, and
  // counts as a save in progress until replace or discard.
  Handle (*createTemp)(const std::string& target, bool named, std::string* tempName);
  // Gives the unnamed temporary file h of a save of `target` a fresh name
  // beside target (into *tempName), as createTemp names one.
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
  // Renames `from` to `to`, replacing an existing `to` (the save of the
  // temporary file `from` is then no longer in progress).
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
  // The temporary files beside `target` (the names createTemp and nameTemp
  // give) that provably are leftovers of saves no longer in progress, as
  // names to remove.
  void (*staleTemps)(const std::string& target, std::vector<std::string>* names);
  // The number of names (hard links) of the file `name`; 0 when none.
  unsigned (*links)(const std::string& name);
  // When `name` names a descriptor of this program or leads to something
  // other than a regular file (see OpenForOutput), *inPlace is TRUE and the
  // result a new handle that writes to it where it stands (NoHandle when it
  // cannot be written); else *inPlace is FALSE and the result NoHandle.
  Handle (*openInPlace)(const std::string& name, bool* inPlace);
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
