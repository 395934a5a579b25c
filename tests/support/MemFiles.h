// MemFiles: a twin of the real file backend that keeps every file as a byte
// buffer in memory, for fuzz targets and tests that need no disk.
//
// Behind FileSys it behaves like the POSIX backend on one folder: names are
// taken as they are given (there are no folders: "a/b" is simply a name);
// an open file keeps its bytes when its name is removed or replaced; a save's
// temporary file has no name until the facility names it (or from the start
// when asked to), so an abandoned save leaves nothing behind. Nothing fails
// except where the real backend would: a missing file, an existing target of
// a rename that must not replace, a write to a file open for reading only, a
// save over a file marked read-only, a second lock of a base (the lock
// keeps programs apart; the twin serves one program). The fault wrapper (FaultFiles) can be
// put around it like around the real backend.
//
// Install replaces the backend in use; FileSys::Reset (also reached through
// Main::Reset) puts the real one back, and the files stay for the next
// Install. Clear removes them.
#pragma once

#include <string>
#include <vector>

#include "files/FileSys.h"

namespace MemFiles {

// Makes FileSys use the twin from now on (the files it holds stay).
void Install();

// The twin as a backend (for wrappers).
const FileSys::Backend& Backend();

// Removes every file and closes every handle (start-up state).
void Clear();

// Creates or replaces the file `name` with `bytes` (writable).
void Put(const std::string& name, const std::string& bytes);

// The bytes of the file `name`; "" when there is none (see Has).
std::string Get(const std::string& name);

// TRUE when a file of that name exists.
bool Has(const std::string& name);

// TRUE when the file exists and holds exactly `bytes` (compared in place).
bool Holds(const std::string& name, const std::string& bytes);

// Marks the file `name` read-only (opened for reading only, never replaced
// by a save) or writable again. Does nothing when there is no such file.
void SetReadOnly(const std::string& name, bool readOnly);

// The names of all files, sorted.
std::vector<std::string> Names();

// Number of handles open now (a test can see that every file was closed)
// and of base locks held.
int OpenHandles();
int LocksHeld();

}  // namespace MemFiles
