// FileSys: the file facility beneath every file of the system.
//
// A small record-based layer on POSIX: open an existing file, create a file,
// read and write n bytes at the current position reporting how many moved,
// set the position to the beginning, cut the file there, rename, close.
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
// For tests the facility can be told to make reads or writes come up short
// after a number of bytes, or to make the N-th call of a kind fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace FileSys {

struct File {
  int fd = -1;               // -1 when not open
  bool done = false;         // result of the last open/close: TRUE on success
  bool writable = false;     // opened for reading and writing
  bool saving = false;       // opened by OpenForSave: writes go to tempPath
  bool writeFailed = false;  // a write failed since the last cut to length 0
  std::string path;          // the name the file was opened under (the target)
  std::string tempPath;      // temporary file of a save while it has a name
                             // (an unnamed one gets its name at Close)
  std::string newName;       // set by SetNewName: Close renames path to it
};

// Opens the existing file `name`, for reading and writing when possible,
// otherwise for reading only. f.done tells whether it succeeded; nothing is
// created, and only a regular file is opened. Returns f.done.
bool OpenExisting(File& f, const std::string& name);

// Opens `name` for saving: a new empty temporary file beside `name` receives
// all writes; Close puts it in place of `name` (see the header comment).
// f.done tells whether the temporary file could be created; it is FALSE
// also when `name` exists but is not a regular file or may not be written.
// A save through a symbolic link replaces the file the link points to.
// The first call makes the program ignore SIGXFSZ, so a file-size limit gives
// a short write. Returns f.done.
bool OpenForSave(File& f, const std::string& name);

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
// f.done is FALSE when any of this failed. Returns f.done. Closing a file
// that is not open only sets f.done to FALSE.
// A failed save leaves the old file as it was and no temporary file, with
// one exception: when the folder cannot be flushed after the new content has
// replaced the old file, f.done is FALSE (the replacement may not survive a
// crash) while the file already holds the complete new content.
bool Close(File& f);

// Renames `from` to `to`; fails (FALSE) when `to` already exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// TRUE when `name` exists and can be opened for reading.
bool Exists(const std::string& name);

// ---- fault injection for tests --------------------------------------------

enum class FaultOp { None, Read, Write, Fsync, Close, Open, Rename };
// Short: a failing Read or Write moves half of the bytes asked for (for the
// other operations it is the same as Eio); Eio, Enospc: the call moves
// nothing and fails with that error.
enum class FaultKind { Short, Eio, Enospc };

struct FaultPlan {
  // Byte budgets: once this many bytes have been read (written) in total,
  // every further read (write) comes up short. Negative: no limit.
  long long readBudget = -1;
  long long writeBudget = -1;
  // Make the failAt-th call (counting from 1) of operation failOp fail with
  // failKind; with persistent, that call and every later one fail.
  FaultOp failOp = FaultOp::None;
  long failAt = 0;
  FaultKind failKind = FaultKind::Eio;
  bool persistent = false;
  // Pause in milliseconds after every write (lets tests interrupt a save).
  int writeDelayMs = 0;
  // Give every save a named temporary file from the start, even where an
  // unnamed one is possible (tests both ways of saving).
  bool namedTemp = false;
};

// Installs a fault plan and resets the counters; SetFaults({}) removes it.
void SetFaults(const FaultPlan& plan);

// Number of calls of op since the last SetFaults.
long CallCount(FaultOp op);

// Removes any fault plan and resets the counters (start-up state).
void Reset();

}  // namespace FileSys
