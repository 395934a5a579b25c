// Fuzz target: the reader of "STANDARD.FKT" (TransferTable::LoadTransferTable).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/ReaderChecks.h"

// Hands the raw input to ReaderChecks::CheckTransferTable and aborts on a non-empty message,
// because libFuzzer records a crash as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = ReaderChecks::CheckTransferTable(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "transfer table: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
