// Rescue: unsaved work written to rescue files when a termination signal
// ends the program while it waits for a key.
//
// A rescue never touches the real files and never replaces any existing
// file: each file is first written completely to a private scratch name
// beside the base name (through the safe save of FileSys) and then moved to
// its rescue name with a rename that refuses an existing target. When the
// plain rescue name is taken, the next number is tried: "KelvaSTD-Rettung",
// "KelvaSTD-Rettung2", ... The network and the patterns of one rescue share
// one base name, so `kelvaron KelvaSTD-Rettung` opens them together; for
// that reason a saved companion file is copied as well when only the other
// one is unsaved.
#include "app/Rescue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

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
int FirstFreeNumber(const std::string& base, const std::vector<Piece>& pieces) {
  for (int n = 1; n <= MaxNumber; ++n) {
    bool free = true;
    for (const Piece& p : pieces) free = free && !FileSys::NameTaken(RescueName(base, n, p.ext));
    if (free) return n;
  }
  return MaxNumber + 1;
}

// Writes one file to a scratch name of this process and moves it to the
// first free rescue name from `number` on. Returns the name it went to, or
// "" when it could not be written. A file written completely but not
// movable stays under its scratch name (it holds the work).
std::string WritePiece(const std::string& base, Piece& piece, int& number) {
  const std::string scratch =
      base + Suffix + piece.ext + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
  if (FileSys::NameTaken(scratch)) return "";
  FileSys::File f;
  if (!FileSys::OpenForSave(f, scratch)) return "";
  FileResult result = FileShortWrite;
  piece.writer(f, result);
  const bool closed = FileSys::Close(f);
  if (result != FileDone) {
    FileSys::Remove(scratch);  // only ever our own scratch file
    return "";
  }
  // A close that failed only in the final folder flush leaves the complete
  // file in place; any other failure leaves nothing.
  if (!closed && !FileSys::NameTaken(scratch)) return "";
  // The rescue is as private as the file it stands for.
  FileSys::CopyPermissions(base + piece.ext, scratch);
  for (; number <= MaxNumber; ++number) {
    const std::string target = RescueName(base, number, piece.ext);
    if (FileSys::RenameNoReplace(scratch, target)) return target;
    if (!FileSys::NameTaken(target)) break;  // failed for another reason than a taken name
  }
  return scratch;
}

void PrintReport() {
  if (!ReportPending) return;
  ReportPending = false;
  std::fputs(Report.c_str(), stderr);
  std::fflush(stderr);
}

void PrintReportAtExit() { PrintReport(); }

// Writes the rescue of the files named unsaved and queues the report.
// Returns the rescue's base name, or "" when its network got none.
std::string WriteRescue(bool cfgUnsaved, bool wrkUnsaved) {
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

  int number = FirstFreeNumber(base, pieces);
  std::string report;
  std::string companions;
  std::string stem;       // the rescue's base name, when its network got one
  std::string shownStem;  // the same in code page 437
  for (Piece& p : pieces) {
    p.placed = WritePiece(base, p, number);
    if (p.placed.empty()) {
      if (p.unsaved) {
        report +=
            "Ungesicherte Arbeit konnte nicht gerettet werden: " + RescueName(base, number, p.ext) +
            "\n";
      }
      continue;
    }
    if (p.unsaved) {
      report += "Ungesicherte Arbeit gerettet in " + p.placed + "\n";
    } else {
      companions += "Dazu die gesicherte Datei kopiert nach " + p.placed + "\n";
    }
    if (std::strcmp(p.ext, ".CFG") == 0 && p.placed == RescueName(base, number, p.ext)) {
      stem = RescueName(base, number, "");
      shownStem = RescueName(shown, number, "");
    }
  }
  bool anyRescued = false;
  for (const Piece& p : pieces) anyRescued = anyRescued || (p.unsaved && !p.placed.empty());
  if (!anyRescued) {
    // A companion alone opens nothing and holds no unsaved work.
    for (const Piece& p : pieces) {
      if (!p.placed.empty()) FileSys::Remove(p.placed);  // only ever our own new file
    }
    companions.clear();
    stem.clear();
    shownStem.clear();
  }
  report += companions;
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
  WriteRescue(!*CfgSaved, !*WrkSaved);
}

}  // namespace

void Arm(const char* baseName, const bool* cfgSaved, const bool* wrkSaved) {
  ArmedName = baseName;
  CfgSaved = cfgSaved;
  WrkSaved = wrkSaved;
  Console::TerminationHook = OnTermination;
}

std::string RescueNow(bool cfgUnsaved, bool wrkUnsaved) {
  return WriteRescue(cfgUnsaved, wrkUnsaved);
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
