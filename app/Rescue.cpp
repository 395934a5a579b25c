// Rescue: unsaved work written to rescue files when a termination signal
// ends the program while it waits for a key.
//
// A rescue never touches the real files and never replaces any existing
// file: each file is written completely to a temporary file of its own,
// created exclusively under a name nobody can guess, and only then put
// under its rescue name by a rename that refuses any entry already there
// (FileSys::OpenForNew). When the plain rescue name is taken, the next
// number is tried: "KelvaSTD-Rettung", "KelvaSTD-Rettung2", ... The network
// and the patterns of one rescue share one base name, so `kelvaron
// KelvaSTD-Rettung` opens them together; for that reason a saved companion
// file is copied as well when only the other one is unsaved. A rescue that
// cannot be written beside the base (a full disk, a folder without write
// permission) is tried in the home folder, then in the temporary folder,
// there readable by its owner alone.
#include "app/Rescue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/CodePage.h"
#include "files/BaseName.h"
#include "files/BlockIO.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/NetGlobals.h"
#include "screen/platform/Console.h"

namespace Rescue {
namespace {

constexpr int MaxNumber = 999;
const char* const Suffix = "-Rettung";

const char* ArmedName = nullptr;
const bool* CfgSaved = nullptr;
const bool* WrkSaved = nullptr;

// The report, shown on standard error once the terminal is restored.
std::string Report;
bool ReportPending = false;
bool AtExitRegistered = false;

using Writer = void (*)(FileSys::File&, FileResult&);

struct Piece {
  const char* ext;
  Writer writer;
  bool unsaved;        // the reason for the rescue, not only its companion
  std::string placed;  // where it went; empty when it could not be written
};

std::string RescueName(const std::string& base, int number, const char* ext) {
  std::string name = base + Suffix;
  if (number > 1) name += std::to_string(number);
  return name + ext;
}

// The first number whose rescue names are free for every extension.
int FirstFreeNumber(const std::string& stem, const std::vector<Piece>& pieces) {
  for (int n = 1; n <= MaxNumber; ++n) {
    bool free = true;
    for (const Piece& p : pieces) free = free && !FileSys::NameTaken(RescueName(stem, n, p.ext));
    if (free) return n;
  }
  return MaxNumber + 1;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a rescue may go, in this order: beside the base, in the home
// folder, in the temporary folder; each as the path its rescue names begin
// with. A folder that is one already listed is left out.
std::vector<std::string> RescueStems(const std::string& base) {
  const size_t slash = base.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? base : base.substr(slash + 1);
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') folders.push_back(home);
  const char* tmp = std::getenv("TMPDIR");
  folders.push_back(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");

  std::vector<std::string> stems = {base};
  std::vector<FileSys::Stamp> seen = {FileSys::StampOf(FolderOf(base))};
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const FileSys::Stamp here = FileSys::StampOf(folder);
    bool known = false;
    for (const FileSys::Stamp& s : seen)
      known =
          known || (here.exists && s.exists && here.device == s.device && here.inode == s.inode);
    if (known) continue;
    seen.push_back(here);
    stems.push_back((folder == "/" ? "" : folder) + "/" + leaf);
  }
  return stems;
}

// Writes one file as a new file under the first free rescue name from
// `number` on; `model` gives its permissions (empty: its owner's alone).
// Returns the name it went to, or "" when it could not be written there.
std::string WritePiece(const std::string& stem, const Piece& piece, int& number,
                       const std::string& model) {
  for (; number <= MaxNumber; ++number) {
    const std::string target = RescueName(stem, number, piece.ext);
    FileSys::File f;
    if (!FileSys::OpenForNew(f, target, model)) {
      if (FileSys::NameTaken(target)) continue;  // a folder of that name, say
      return "";
    }
    FileResult result = FileShortWrite;
    piece.writer(f, result);
    if (result != FileDone) {
      FileSys::Discard(f);
      return "";
    }
    // A close that failed only in the final folder flush leaves the
    // complete file in place.
    if (FileSys::Close(f) || FileSys::Placed(f)) return target;
    if (!FileSys::NameTaken(target)) return "";  // failed for another reason than a taken name
  }
  return "";
}

// The name as the program shows it (code page 437), the bytes themselves
// when they hold a character the code page lacks.
std::string ShownName(const std::string& utf8) {
  std::string cp437, character;
  return CodePage::Utf8ToCp437(utf8, cp437, character, CodePage::Controls::Graphic) ==
                 CodePage::Utf8Result::Done
             ? cp437
             : utf8;
}

void PrintReport() {
  if (!ReportPending) return;
  ReportPending = false;
  std::fputs(Report.c_str(), stderr);
  std::fflush(stderr);
}

void PrintReportAtExit() { PrintReport(); }

// Writes the rescue of the files named unsaved and queues the report.
// Returns the rescue's base name, or "" when its network got none; *lost
// tells whether unsaved work could be written nowhere.
std::string WriteRescue(bool cfgUnsaved, bool wrkUnsaved, bool* lost) {
  if (lost != nullptr) *lost = false;
  if (ArmedName == nullptr || (!cfgUnsaved && !wrkUnsaved)) return "";
  const std::string shown(ArmedName, strnlen(ArmedName, FileNameLength));
  const std::string base = BaseName::PathOf(shown, "");

  std::vector<Piece> pieces;
  // The patterns need their network to be opened; the network alone is
  // complete, but its patterns come along so the rescue opens as a whole.
  pieces.push_back({".CFG", ConfigFile::WriteConfigFile, cfgUnsaved, ""});
  if (NetGlobals::InputCount + NetGlobals::OutputCount <= MaxCells) {
    pieces.push_back({".WRK", PatternStore::WriteWorkFile, wrkUnsaved, ""});
  }

  // The first place where every unsaved file can be written takes the
  // whole rescue; what a place got of it goes again when it cannot.
  const std::vector<std::string> stems = RescueStems(base);
  std::string chosen;
  int number = 1;
  std::vector<std::vector<std::string>> tried(pieces.size());
  for (const std::string& stem : stems) {
    const bool beside = stem == base;
    number = FirstFreeNumber(stem, pieces);
    bool whole = true;
    for (size_t k = 0; k < pieces.size(); ++k) {
      Piece& p = pieces[k];
      p.placed = WritePiece(stem, p, number, beside ? base + p.ext : "");
      if (p.placed.empty()) tried[k].push_back(RescueName(stem, number, p.ext));
      whole = whole && (!p.unsaved || !p.placed.empty());
    }
    if (whole) {
      chosen = stem;
      break;
    }
    for (Piece& p : pieces) {
      if (!p.placed.empty()) FileSys::Remove(p.placed);  // only ever our own new file
      p.placed.clear();
    }
  }

  std::string report;
  std::string companions;
  std::string stem;       // the rescue's base name, when its network got one
  std::string shownStem;  // the same in code page 437
  if (!chosen.empty() && chosen != base) {
    report += "Neben " + base + " liess sich nichts retten; die Rettung steht anderswo:\n";
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (p.placed.empty()) {
      if (p.unsaved) {
        std::string where = tried[k].empty() ? RescueName(base, number, p.ext) : tried[k][0];
        for (size_t t = 1; t < tried[k].size(); ++t)
          where += (t == 1 ? " (auch nicht als " : ", ") + tried[k][t];
        if (tried[k].size() > 1) where += ")";
        report += "Ungesicherte Arbeit konnte nicht gerettet werden: " + where + "\n";
      }
      continue;
    }
    if (p.unsaved) {
      report += "Ungesicherte Arbeit gerettet in " + p.placed + "\n";
    } else {
      companions += "Dazu die gesicherte Datei kopiert nach " + p.placed + "\n";
    }
    if (std::strcmp(p.ext, ".CFG") == 0 && p.placed == RescueName(chosen, number, p.ext)) {
      stem = RescueName(chosen, number, "");
      shownStem = chosen == base ? RescueName(shown, number, "") : ShownName(stem);
    }
  }
  if (chosen.empty()) {
    // Nothing placed anywhere holds unsaved work.
    if (lost != nullptr) *lost = true;
  } else {
    report += companions;
  }
  if (!stem.empty()) {
    const bool quote = stem.find(' ') != std::string::npos;
    report += "Oeffnen mit: kelvaron " + (quote ? "\"" + stem + "\"" : stem) + "\n";
  }

  Report += report;
  ReportPending = true;
  if (isatty(STDERR_FILENO)) {
    // The terminal is still in full-screen mode: the report follows once it
    // is restored, as the program ends.
    if (!AtExitRegistered) {
      AtExitRegistered = true;
      std::atexit(PrintReportAtExit);
    }
  } else {
    PrintReport();
  }
  return shownStem;
}

void OnTermination(int) {
  if (CfgSaved == nullptr || WrkSaved == nullptr) return;
  WriteRescue(!*CfgSaved, !*WrkSaved, nullptr);
}

}  // namespace

void Arm(const char* baseName, const bool* cfgSaved, const bool* wrkSaved) {
  ArmedName = baseName;
  CfgSaved = cfgSaved;
  WrkSaved = wrkSaved;
  Console::TerminationHook = OnTermination;
}

std::string RescueNow(bool cfgUnsaved, bool wrkUnsaved, bool* lost) {
  return WriteRescue(cfgUnsaved, wrkUnsaved, lost);
}

void Reset() {
  if (Console::TerminationHook == OnTermination) Console::TerminationHook = nullptr;
  ArmedName = nullptr;
  CfgSaved = nullptr;
  WrkSaved = nullptr;
  Report.clear();
  ReportPending = false;
}

}  // namespace Rescue
