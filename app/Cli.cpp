// Cli: the command-line companion kelvaron-cli.
//
// Every command works on the modules of the full-screen program: the
// readers and writers of the three files, the learning and working steps of
// Runs, the table generator. The commands only parse arguments, check inputs
// before anything is touched, and format text. Files are written through
// FileSys::OpenForSave, so an old file survives any failed write.
#include "app/Cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/CliCode.h"
#include "app/CliCommon.h"
#include "app/CliDraw.h"
#include "app/CliNet.h"
#include "app/CliNew.h"
#include "app/CliPatterns.h"
#include "app/CliSweep.h"
#include "app/CliTable.h"
#include "app/Runs.h"
#include "base/CodePage.h"

#ifndef KELVARON_VERSION
#define KELVARON_VERSION "1.0.0"
#endif

namespace Cli {

namespace {

// The commands, in the order of the program's help. A new command is one
// more line here and a Command of its own module.
const Command* const Commands[] = {&NewCommand,   &ShowCommand,   &LearnCommand,  &SweepCommand,
                                   &WorkCommand,  &ExportCommand, &ImportCommand, &DrawCommand,
                                   &TableCommand, &PlotCommand,   &CodeCommand};

// The synopses stand in a column this wide in the program's help.
constexpr size_t SynopsisWidth = 33;

const char* const MainHelpHead =
    "kelvaron-cli: Begleitprogramm zu kelvaron fuer Stapellaeufe, Skripte und\n"
    "zur Ansicht, auf denselben Dateien und Regeln wie das Vollbildprogramm.\n"
    "\n"
    "Aufruf: kelvaron-cli BEFEHL [ARGUMENTE]\n"
    "\n"
    "Befehle:\n";

const char* const MainHelpTail =
    "\n"
    "BASE ist der Basisname: BASE.CFG ist die Konfigurationsdatei, BASE.WRK\n"
    "die Arbeitsdatei (hoechstens 80 Zeichen der Codeseite 437, darunter die\n"
    "Umlaute; ein Ordner davor ist erlaubt; eine Endung .CFG oder .WRK wird\n"
    "weggelassen, wie bei kelvaron).\n"
    "Hilfe zu einem Befehl: kelvaron-cli BEFEHL --help\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei kann nicht\n"
    "gelesen oder geschrieben werden, 3 eine Datei ist ersetzt, aber nicht\n"
    "alles gelang (die Meldung sagt, was fehlt). Meldungen erscheinen auf der\n"
    "Standardfehlerausgabe; bei Rueckgabewert 1 oder 2 bleibt jede Datei\n"
    "unveraendert. Dateien werden sicher geschrieben: erst vollstaendig in\n"
    "eine temporaere Datei, dann an die Stelle der alten; ein abgebrochener\n"
    "Lauf laesst die alte Datei oder die ganze neue zurueck.\n"
    "\n"
    "Laeufe auf einer Basis: learn, work, import und new sperren die Basis\n"
    "vom Lesen bis zum Schreiben. Ein zweiter Lauf auf derselben Basis wartet,\n"
    "bis der erste fertig ist (und sagt das), und arbeitet dann auf dessen\n"
    "Ergebnis; so geht kein Ergebnis verloren. Die Sperre legt keine Datei an.\n"
    "Eine Ausgabedatei, die eine der gelesenen Dateien ist (auch ueber einen\n"
    "anderen Namen oder eine Verknuepfung), wird abgelehnt (Rueckgabewert 2).\n";

// The program's help: the head, a line per command, the tail.
std::string MainHelp() {
  std::string text = MainHelpHead;
  for (const Command* command : Commands) {
    std::string line = std::string("  ") + command->synopsis;
    line.resize(std::max(SynopsisWidth + 2, line.size() + 1), ' ');
    text += line + command->summary + "\n";
  }
  text += MainHelpTail;
  text +=
      "Wo ein Befehl eine Datei nennt, steht - fuer die Standardeingabe (eine\n"
      "Datei, die gelesen wird) oder die Standardausgabe (eine, die geschrieben\n"
      "wird); eine Datei dieses Namens heisst ./-.\n"
      "\n"
      "Die Transfertabelle STANDARD.FKT (learn, work, draw --pattern, code) steht\n"
      "im Ordner aus KELVADIR (mit oder ohne \"/\" am Ende), sonst im aktuellen\n"
      "Ordner; ist KELVADIR nicht gesetzt und fehlt sie dort, gilt die installierte\n"
      "Tabelle\n  " +
      CodePage::Escaped(Runs::InstalledTablePath()) + "\n";
  return text;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* command : Commands)
    if (name == command->name) return command;
  return nullptr;
}

}  // namespace

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(MainHelp().c_str(), Err);
    return ExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(MainHelp().c_str(), Out);
    return OutputFailed() ? FileError("die Standardausgabe kann nicht geschrieben werden") : ExitOk;
  }
  if (name == "--version") {
    std::fprintf(Out, "kelvaron-cli %s\n", KELVARON_VERSION);
    return OutputFailed() ? FileError("die Standardausgabe kann nicht geschrieben werden") : ExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return Usage(nullptr, "unbekannter Befehl " + Quoted(name));
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, command->options, command->optionCount, args, error))
    return Usage(command->name, error);
  int code = ExitOk;
  if (args.help)
    std::fputs(command->help, Out);
  else
    code = command->handler(args);
  if (code == ExitOk && OutputFailed())
    return FileError("die Standardausgabe kann nicht geschrieben werden");
  return code;
}

}  // namespace Cli
