// Fuzz target: `kelvaron-cli import BASE --csv FILE` on arbitrary CSV bytes,
// run in-process on the in-memory twin of the file backend. The first input
// byte chooses the network of BASE.CFG (see ImportChecks.h); the rest is the
// CSV file.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/ImportChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ImportChecks::CheckImport(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "import: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
