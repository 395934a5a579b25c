// Rescue: when the program is told to end by a signal while it waits for a
// key, the unsaved network and patterns are written to separate rescue files
// beside the real ones (never over them), and their names are reported on
// standard error.
#pragma once

namespace Rescue {

// Installs the rescue as Console's termination hook. baseName points at the
// program's base-name buffer (80 characters, NUL-terminated when shorter);
// cfgSaved and wrkSaved point at its saved flags. All three are read when a
// signal arrives, so they always describe the current files.
void Arm(const char* baseName, const bool* cfgSaved, const bool* wrkSaved);

// Removes the hook (tests).
void Reset();

}  // namespace Rescue
