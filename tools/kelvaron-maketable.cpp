// kelvaron-maketable: writes a transfer-function table file ("STANDARD.FKT")
// that samples a logistic function and its derivative on the net inputs
// 0.00 .. 3.00.
//
//   kelvaron-maketable [--centre C] [--steepness K] [FILE]
//
// FILE defaults to STANDARD.FKT; the defaults of C and K are those of the
// table shipped in example/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/TransferFile.h"

namespace {

// The shape of the shipped table.
constexpr double ShippedCentre = TransferFile::LogisticShape{}.centre;
constexpr double ShippedSteepness = TransferFile::LogisticShape{}.steepness;

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Aufruf: kelvaron-maketable [--centre C] [--steepness K] [DATEI]\n"
               "Schreibt die Tabelle der logistischen Funktion 1/(1+exp(-K(x-C)))\n"
               "und ihrer Ableitung fuer x = 0.00 .. 3.00 in DATEI (Vorgabe\n"
               "STANDARD.FKT). Vorgaben: C = %.2f, K = %.2f.\n",
               ShippedCentre, ShippedSteepness);
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  TransferFile::LogisticShape shape;
  shape.centre = ShippedCentre;
  shape.steepness = ShippedSteepness;
  std::string path = "STANDARD.FKT";
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--centre" || arg == "--steepness") {
      double value = 0;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], value)) {
        std::fprintf(stderr, "kelvaron-maketable: %s braucht eine Zahl\n", arg.c_str());
        return 1;
      }
      ++i;
      (arg == "--centre" ? shape.centre : shape.steepness) = value;
      continue;
    }
    if (arg.rfind("--", 0) == 0 || havePath) {
      Usage(stderr);
      return 1;
    }
    path = arg;
    havePath = true;
  }
  if (!TransferFile::WriteLogisticTable(path, shape)) {
    std::fprintf(stderr, "kelvaron-maketable: %s kann nicht geschrieben werden\n", path.c_str());
    return 2;
  }
  return 0;
}
