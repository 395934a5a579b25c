// kelvaron: the full-screen program. Options first, then the terminal, then
// the program itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/Runs.h"
#include "base/CodePage.h"
#include "base/StandardFiles.h"
#include "screen/platform/TermConsole.h"

#ifndef KELVARON_VERSION
// Taken only when the build defines no version of its own; any value must be a C string, since
// main prints it through %s.
#define KELVARON_VERSION "1.0.0"
#endif

namespace {

// The text is a format string, so its one %s and three %d must keep the order of the arguments at
// the end. The result of printf is not looked at here; OutputDone, called right after, finds a
// failed write.
void PrintUsage() {
  std::printf(
      "Aufruf: kelvaron [BASISNAME]\n"
      "        kelvaron [OPTION] [--] [BASISNAME]\n"
      "\n"
      "Kelvaron, Entwicklungsumgebung fuer kleine geschichtete neuronale Netze.\n"
      "BASISNAME (Vorgabe KelvaSTD) benennt die Konfigurationsdatei BASISNAME.CFG\n"
      "und die Arbeitsdatei BASISNAME.WRK; er darf einen Pfad enthalten\n"
      "(kelvaron netze/xor oeffnet netze/xor.CFG). Eine Endung .CFG oder .WRK\n"
      "wird weggelassen (kelvaron xor.CFG oeffnet xor). Umlaute sind erlaubt;\n"
      "ein Zeichen ausserhalb der Codeseite 437 wird abgelehnt.\n"
      "Die Transferfunktion STANDARD.FKT wird im Verzeichnis aus KELVADIR gesucht\n"
      "(z.B. KELVADIR=/usr/share/kelvaron), sonst im\n"
      "aktuellen Verzeichnis. Ist KELVADIR nicht gesetzt und fehlt sie dort, gilt\n"
      "die installierte Tabelle\n"
      "  %s\n"
      "\n"
      "  -h, --help     diese Hilfe zeigen\n"
      "  -V, --version  die Version zeigen\n"
      "  --             beendet die Optionen (fuer einen Namen, der mit - beginnt)\n"
      "\n"
      "Exit-Status:\n"
      "  0   normales Ende\n"
      "  1   interner Fehler (unmoegliche Menuewahl)\n"
      "  2   STANDARD.FKT nicht gefunden\n"
      "  3   Konfigurationsdatei nicht lesbar\n"
      "  4   Arbeitsdatei nicht lesbar\n"
      "  %d  falscher Aufruf (unbekannte Option, nicht darstellbarer Name, Ordner)\n"
      "  %d  kein benutzbares Terminal (umgeleitet, TERM nicht gesetzt oder zu einfach)\n"
      "  %d  Schreibfehler: Hilfe oder Version nicht ausgegeben, oder ungesicherte\n"
      "      Arbeit liess sich beim Verlassen weder sichern noch retten\n",
      CodePage::Escaped(Runs::InstalledTablePath()).c_str(), Main::ExitUsage, Main::ExitNoTerminal,
      Main::ExitWriteFailed);
}

// The exit code after the help or the version went to standard output: 0
// when all of it arrived, else a message and ExitWriteFailed.
int OutputDone(const char* what) {
  // The text may still sit in the buffer of stdio, so a full disk may show only when fflush writes
  // it out; ferror adds a write that failed earlier, while printf was still running.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "kelvaron: %s konnte nicht ausgegeben werden\n", what);
  return Main::ExitWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
  StandardFiles::FillClosed();
  // Options are taken in order, anywhere before "--"; every other argument
  // (and everything after "--") goes to the program, which takes the base
  // name from it.
  std::vector<char*> args = {argv[0]};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    // A lone "-" and an empty argument are not options and are passed on like names.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      args.push_back(arg);
      continue;
    }
    // The first "--" is dropped; a second one comes after optionsEnded is set and is passed on
    // like a name.
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      // The first option that decides ends the loop: "-h --foo" shows the help, "--foo -h" ends
      // with ExitUsage.
      PrintUsage();
      return OutputDone("Die Hilfe");
    } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      std::printf("Kelvaron %s\n", KELVARON_VERSION);
      return OutputDone("Die Version");
    } else {
      std::fprintf(stderr, "kelvaron: unbekannte Option \"%s\" (siehe kelvaron --help)\n",
                   CodePage::Escaped(arg).c_str());
      return Main::ExitUsage;
    }
  }
  // The list ends with a null pointer, as argv does, and that entry is not counted, hence size() -
  // 1 below: "kelvaron -- xor" leaves the program name, xor and null, a count of 2.
  args.push_back(nullptr);
  FileName baseName;
  std::string refusal;
  // The name is checked before the terminal is started, so a refusal is plain text on standard
  // error with no screen to restore.
  if (!Main::BaseNameFromArguments(static_cast<int>(args.size()) - 1, args.data(), baseName,
                                   &refusal)) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return Main::ExitUsage;
  }
  if (!TermConsole::TerminalUsable()) return Main::ExitNoTerminal;
  if (!TermConsole::Start()) return Main::ExitNoTerminal;
  Main::RunProgram(static_cast<int>(args.size()) - 1, args.data());
}
