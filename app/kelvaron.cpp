// kelvaron: the full-screen program. Options first, then the terminal, then
// the program itself.
#include <cstdio>
#include <cstring>

#include "app/Main.h"
#include "screen/platform/TermConsole.h"

#ifndef KELVARON_VERSION
#define KELVARON_VERSION "1.0.0"
#endif

namespace {

void PrintUsage() {
  std::printf(
      "Aufruf: kelvaron [BASISNAME]\n"
      "        kelvaron --help | --version\n"
      "\n"
      "Kelvaron, Entwicklungsumgebung fuer kleine geschichtete neuronale Netze.\n"
      "BASISNAME (ohne Endung, Vorgabe KelvaSTD) benennt die Konfigurationsdatei\n"
      "BASISNAME.CFG und die Arbeitsdatei BASISNAME.WRK im aktuellen Verzeichnis.\n"
      "Die Transferfunktion STANDARD.FKT wird im Verzeichnis aus KELVADIR gesucht\n"
      "(mit abschliessendem \"/\"), sonst im aktuellen Verzeichnis.\n"
      "\n"
      "  --help     diese Hilfe zeigen\n"
      "  --version  die Version zeigen\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Options are taken in order; an argument beginning with "--" is never a
  // base name.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) != 0) continue;
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintUsage();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Kelvaron %s\n", KELVARON_VERSION);
      return 0;
    }
    std::fprintf(stderr, "kelvaron: unbekannte Option \"%s\" (siehe kelvaron --help)\n", argv[i]);
    return 1;
  }
  if (!TermConsole::Start()) return 1;
  Main::RunProgram(argc, argv);
}
