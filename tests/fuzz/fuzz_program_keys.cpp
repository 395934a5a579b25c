// Fuzz target: arbitrary key sequences into the whole full-screen program on
// the scripted console and the in-memory twin of the file backend. The first
// input byte chooses the start, the rest are the keys (see ProgramChecks.h).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/ProgramChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ProgramChecks::CheckKeys(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "program: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
