/*
 * Moves patterns between BASE.WRK and CSV text by way of the global PatternStore. Export loads the
 * network and the work file, turns the store into text and saves that. Import goes the other way:
 * it reads the text, locks the base, loads the network, parses the rows into a local list and only
 * then refills the store and saves it. Both load BASE.CFG first, because the CSV header is made
 * from the network's cell names or compared with them.
 */
#include "app/CliPatterns.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/CliCommon.h"
#include "files/Csv.h"
#include "files/PatternStore.h"
#include "network/NetGlobals.h"

namespace Cli {

namespace {

const char* const ExportHelp =
    "Aufruf: kelvaron-cli export BASE --csv DATEI\n"
    "\n"
    "Schreibt die Muster von BASE.WRK als CSV (RFC 4180) in DATEI: die\n"
    "Kopfzeile nennt die Namen der Eingabezellen, dann der Ausgabezellen, dann\n"
    "\"comment\"; darunter eine Zeile je Muster. Felder mit Komma, Anfuehrungs-\n"
    "zeichen oder Zeilenumbruch stehen in Anfuehrungszeichen (\"\" fuer \").\n"
    "Die Zahlen sind so genau geschrieben, dass import sie bitgleich\n"
    "zurueckliest. DATEI - ist die Standardausgabe.\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar.\n";

const OptionRule ExportOptions[] = {{"--csv", true}};

// Only reads the base, and unlike Import it does not call LockBase and has no --wait option.
int Export(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "export", base, code)) return code;
  const std::string* csvPath = FindOption(args, "--csv");
  if (csvPath == nullptr || csvPath->empty()) return Usage("export", "--csv DATEI fehlt");
  // Names the two files the export reads, so that the CSV is not written over its own source. This
  // happens before anything is loaded.
  if ((code = CheckOutput(*csvPath, "--csv", {base + ".CFG", base + ".WRK"})) != ExitOk)
    return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  // LoadWork fills this in, but it is not looked at here: the `true` makes the work file
  // mandatory, so a missing one already ends the command through `code`.
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;

  // The whole text is ready before SaveText is called, so a failed load does not touch the target
  // file.
  const std::string csv = Csv::PatternsText();
  if (!SaveText(*csvPath, csv))
    return FileError(FileLabel("CSV-Datei", *csvPath, false) + " kann nicht geschrieben werden" +
                     Because());
  Message(std::to_string(PatternStore::PatternCount) + " Muster " +
          (IsStandardStream(*csvPath) ? "auf die Standardausgabe" : "nach " + Quoted(*csvPath)) +
          " geschrieben");
  return ExitOk;
}

// The limits named here (20 rows, 80 characters, -326.00 to 326.00) are plain text. Import does
// not test them itself but relies on Csv::ReadPatterns and passes its message on.
const char* const ImportHelp =
    "Aufruf: kelvaron-cli import BASE --csv DATEI [--wait SEKUNDEN]\n"
    "\n"
    "Liest Muster aus der CSV-Datei DATEI (Aufbau wie bei export) und schreibt\n"
    "sie als neue Arbeitsdatei BASE.WRK; BASE.CFG muss vorhanden sein, BASE.WRK\n"
    "nicht. Die Kopfzeile muss genau die Zellnamen des Netzes nennen (erst die\n"
    "Eingaben, dann die Ausgaben) und als letzte Spalte \"comment\"; fehlt\n"
    "diese Spalte, bleiben die Kommentare leer. Leerzeichen um Namen und Werte\n"
    "sind erlaubt. Hat die Kopfzeile mehr Semikolons als Kommas, trennen\n"
    "Semikolons die Felder, und die Werte haben ein Dezimalkomma (0,5) oder\n"
    "einen Punkt. Eine Zahl mit hoechstens zwei Nachkommastellen (0.53) kommt\n"
    "als genau diese Hundertstel im Netz an, eine zu kleine Zahl (1e-46) als 0.\n"
    "Abgelehnt werden: eine falsche Spaltenzahl, ein\n"
    "Wert, der keine Zahl ist (auch NaN und unendlich), ein Wert ausserhalb von\n"
    "-326.00 .. 326.00, mehr als 20 Musterzeilen (oder keine), ein Kommentar\n"
    "ueber 80 Zeichen. Dann wird nichts geschrieben; die Meldung nennt die Zeile.\n"
    "DATEI - ist die Standardeingabe; sie wird ganz gelesen, bevor import BASE\n"
    "sperrt. Laeuft schon ein Lauf auf BASE, wartet import, bis er fertig ist,\n"
    "und nennt dessen Prozessnummer.\n"
    "\n"
    "  --wait SEKUNDEN  hoechstens so lange auf einen anderen Lauf warten, dann\n"
    "                   mit Rueckgabewert 2 abbrechen (ohne: ohne Ende warten)\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt, ist nicht\n"
    "les- oder schreibbar oder die CSV-Datei ist fehlerhaft, 3 BASE.WRK ist\n"
    "ersetzt, aber sein Ordner nicht gesichert.\n";

const OptionRule ImportOptions[] = {{"--csv", true}, {"--wait", true}};

int Import(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "import", base, code)) return code;
  const std::string* csvPath = FindOption(args, "--csv");
  if (csvPath == nullptr || csvPath->empty()) return Usage("import", "--csv DATEI fehlt");
  WaitLimit wait;
  if (!ParseWait(args, "import", wait, code)) return code;

  // All of the input is read before the base is locked: a run does not
  // hold the lock while it waits for typing or for a slow pipe.
  std::string text;
  switch (ReadText(*csvPath, text, Csv::MaxPatternsTextBytes)) {
    case TextRead::Done:
      break;
    case TextRead::TooLarge:
      // An input above the limit is refused as a whole; its beginning is not parsed, which could
      // otherwise pass for a shorter but complete set of patterns.
      return TooLargeError("CSV-Datei", *csvPath, Csv::MaxPatternsTextBytes,
                           "keine CSV-Datei mit Mustern");
    case TextRead::Failed:
      return FileError(FileLabel("CSV-Datei", *csvPath, true) + " " + ReadProblem(*csvPath));
  }
  // From reading the network to replacing BASE.WRK no other run changes the
  // base.
  BaseLock::Holder lock;
  if ((code = LockBase(base, lock, wait)) != ExitOk) return code;
  // Loaded under the lock, since the CSV header is checked against these cell names: a run of new
  // could otherwise replace BASE.CFG between the check and the save.
  if ((code = LoadConfig(base)) != ExitOk) return code;

  std::vector<PatternRecord> patterns;
  std::string error;
  // Rows go into a local list first. An error in any row returns here, before the store is reset
  // or BASE.WRK is written, so there is no partial import.
  if (!Csv::ReadPatterns(text, patterns, error))
    return FileError((IsStandardStream(*csvPath) ? "Standardeingabe" : *csvPath) + ": " + error);

  // Empties the store so that the file will hold the CSV rows alone. Patterns of an existing
  // BASE.WRK are not loaded or merged but replaced.
  PatternStore::Reset();
  // Positions in the store start at 1, so the row at index 0 becomes pattern 1 and the order of
  // the CSV is kept.
  for (size_t k = 0; k < patterns.size(); ++k)
    PatternStore::InsertPattern(patterns[k], static_cast<uint16_t>(k + 1));
  const std::string path = base + ".WRK";
  // Any code but ExitOk is passed on without the success message. That includes 3, where BASE.WRK
  // is already replaced but its folder could not be secured.
  if ((code = SaveWork(path)) != ExitOk) return code;
  Message(std::to_string(patterns.size()) + " Muster nach " + path + " geschrieben");
  return ExitOk;
}

}  // namespace

const Command ExportCommand = {
    "export",      "export BASE --csv DATEI", "Muster als CSV-Datei ausgeben",
    ExportOptions, std::size(ExportOptions),  ExportHelp,
    Export};
const Command ImportCommand = {
    "import",      "import BASE --csv DATEI", "Muster aus einer CSV-Datei nach BASE.WRK",
    ImportOptions, std::size(ImportOptions),  ImportHelp,
    Import};

}  // namespace Cli
