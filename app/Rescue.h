// Rescue: when the program is told to end by a signal while it waits for a
// key, or leaves files whose save failed, the unsaved network and patterns
// are written to separate new rescue files beside the real ones (never over
// them or any other file; failing that in the home or temporary folder),
// and their names are reported on standard error.
#pragma once

#include <string>

namespace Rescue {

// Installs the rescue as Console's termination hook. baseName points at the
// program's base-name buffer (80 characters, NUL-terminated when shorter);
// cfgSaved and wrkSaved point at its saved flags. All three are read when a
// signal arrives, so they always describe the current files.
void Arm(const char* baseName, const bool* cfgSaved, const bool* wrkSaved);

// Writes the rescue now, for the files named unsaved (the other one comes
// along as its companion, as on a signal), for the base name given to Arm;
// the report follows on standard error as the program ends (at once when
// standard error is no terminal). A rescue that cannot be written beside
// the base goes to the home folder, else to the temporary folder; the
// report names where. Returns the rescue's base name (a path when it is not
// beside the base), "" when nothing was written (or Arm was not called).
// *lost, when given, tells whether unsaved work could be written nowhere.
std::string RescueNow(bool cfgUnsaved, bool wrkUnsaved, bool* lost = nullptr);

// Removes the hook (tests).
void Reset();

}  // namespace Rescue
