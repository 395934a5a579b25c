// Fuzz target: the reader of the work file (PatternStore::ReadWorkFile). The
// first 3 input bytes choose the network loaded before (see ReaderChecks.h).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ReaderChecks::CheckWorkFile(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "work file: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
