/*
 * Translates system error numbers into short German phrases and probes paths to explain why they
 * are unusable. Both path checks return an empty string when nothing is wrong, and wrap the text
 * from Reason in parentheses when stat fails for a cause other than absence.
 */
#include "files/FileProblem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/FileSys.h"

namespace FileProblem {

std::string Reason(int error) {
  switch (error) {
    case 0:
      return "";
    case ENOSPC:
      return "Datentraeger voll";
    case EDQUOT:
      return "Plattenkontingent erschoepft";
    case EFBIG:
      return "Datei zu gross (Groessengrenze)";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EROFS:
      return "Dateisystem nur lesbar";
    case EISDIR:
      // FileSys also sets EISDIR for a FIFO, device or socket, so the text covers more than
      // folders.
      return "ist ein Ordner oder keine gewoehnliche Datei";
    case ENOENT:
      return "Datei oder Ordner nicht gefunden";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Ordner";
    case ENAMETOOLONG:
      return "Name zu lang";
    case EIO:
      return "Ein-/Ausgabefehler";
    default:
      return std::strerror(error);
  }
}

std::string LastReason() { return Reason(FileSys::LastError()); }

std::string OfReading(const std::string& path) {
  // This really opens the file; the checks below only classify a failure.
  if (FileSys::Exists(path)) return "";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // With "a.txt/b", where a.txt is a regular file, stat gives ENOTDIR, which counts as absent.
    if (errno == ENOENT || errno == ENOTDIR) return NotFound;
    return "kann nicht gelesen werden (" + Reason(errno) + ")";
  }
  if (S_ISDIR(st.st_mode)) return "ist ein Ordner";
  if (!S_ISREG(st.st_mode))
    return "ist keine gewoehnliche Datei (sondern eine FIFO, ein Geraet oder ein Socket)";
  if (access(path.c_str(), R_OK) != 0) return "kann nicht gelesen werden (keine Berechtigung)";
  const std::string reason = LastReason();
  return "kann nicht gelesen werden" + (reason.empty() ? "" : " (" + reason + ")");
}

std::string OfFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // stat follows symbolic links, so a dangling link also ends here.
    if (errno == ENOENT || errno == ENOTDIR) return NotFound;
    return "kann nicht gelesen werden (" + Reason(errno) + ")";
  }
  return S_ISDIR(st.st_mode) ? "" : "ist kein Ordner";
}

}  // namespace FileProblem
