// FileProblem: what both programs say about a file that cannot be read or
// written: the reason, in German where the programs have a word for it,
// otherwise the system's own text.
#pragma once

#include <string>

namespace FileProblem {

// The reason for the system's error number `error` ("Datentraeger voll",
// "keine Berechtigung", ...); "" for 0.
std::string Reason(int error);

// The reason of the last failure of the file facility (FileSys::LastError),
// "" when it is not known.
std::string LastReason();

// What OfReading says when nothing has the name.
constexpr const char* NotFound = "nicht gefunden";

// Why `path` cannot be opened for reading: "" when it can; NotFound when
// nothing has that name; otherwise "ist ein Ordner", "ist keine
// gewoehnliche Datei (...)" or "kann nicht gelesen werden (REASON)". Nothing
// is created or changed.
std::string OfReading(const std::string& path);

// Why `path` is no folder that new files can be put into: "" when it is a
// folder (whether it may be written is not looked at); NotFound when nothing
// has that name or a part of the path before it is no folder; otherwise
// "ist kein Ordner" or "kann nicht gelesen werden (REASON)". Nothing is
// created or changed.
std::string OfFolder(const std::string& path);

}  // namespace FileProblem
