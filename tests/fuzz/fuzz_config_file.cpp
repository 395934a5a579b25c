// Fuzz target: the reader of the configuration file (ConfigFile::ReadConfigFile).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ReaderChecks::CheckConfigFile(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "configuration file: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
