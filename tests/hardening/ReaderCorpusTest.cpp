// The fuzz targets' properties in the ordinary suite: every file of the seed
// corpora and of the crash regressions (tests/fuzz/corpus/<target>,
// tests/fuzz/regressions/<target>), every cut of each, and a fixed set of
// random mutations, through the same checks the fuzz targets run: the three
// file readers, `kelvaron-cli import` on CSV bytes and the full-screen
// program on key sequences.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/ImportChecks.h"
#include "tests/fuzz/ProgramChecks.h"
#include "tests/fuzz/ReaderChecks.h"
#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

using Check = std::string (*)(const uint8_t*, size_t);

struct Reader {
  const char* folder;
  Check check;
};

const Reader Readers[] = {{"transfer_table", ReaderChecks::CheckTransferTable},
                          {"config_file", ReaderChecks::CheckConfigFile},
                          {"work_file", ReaderChecks::CheckWorkFile},
                          {"csv_import", ImportChecks::CheckImport},
                          {"program_keys", ProgramChecks::CheckKeys}};

std::vector<std::pair<std::string, Bytes>> FilesOf(const std::string& folder) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const std::string& name : Entries(folder))
    files.emplace_back(name, Get(folder + "/" + name));
  return files;
}

std::string CheckBytes(Check check, const Bytes& b) {
  return check(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

TEST(ReaderCorpusTest, SeedsAndCrashRegressionsKeepEveryProperty) {
  int files = 0;
  for (const Reader& r : Readers) {
    for (const char* kind : {"corpus", "regressions"}) {
      const std::string folder =
          std::string(KELVARON_SOURCE_DIR) + "/tests/fuzz/" + kind + "/" + r.folder;
      for (const auto& [name, bytes] : FilesOf(folder)) {
        EXPECT_EQ(CheckBytes(r.check, bytes), "") << kind << "/" << r.folder << "/" << name;
        ++files;
      }
    }
  }
  EXPECT_GE(files, 45) << "the seed corpora are missing";
  ReaderChecks::ResetModules();
}

TEST(ReaderCorpusTest, EveryCutAndRandomMutationsOfTheSeedsKeepEveryProperty) {
  std::mt19937 rng(20240611u);
  long inputs = 0;
  for (const Reader& r : Readers) {
    const std::string folder = std::string(KELVARON_SOURCE_DIR) + "/tests/fuzz/corpus/" + r.folder;
    for (const auto& [name, bytes] : FilesOf(folder)) {
      // Cuts: every length for the first and last 64 bytes, every 31st in
      // between.
      for (size_t len = 0; len < bytes.size(); ++len) {
        if (len > 64 && len + 64 < bytes.size() && len % 31 != 0) continue;
        const Bytes cut = bytes.substr(0, len);
        ++inputs;
        const std::string broken = CheckBytes(r.check, cut);
        ASSERT_EQ(broken, "") << r.folder << "/" << name << " cut to " << len;
      }
      // Mutations: a few bytes overwritten, inserted or removed.
      for (int m = 0; m < 60; ++m) {
        Bytes b = bytes;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !b.empty(); ++e) {
          const size_t at = rng() % b.size();
          switch (rng() % 4) {
            case 0:
              b[at] = static_cast<char>(rng());
              break;
            case 1:
              b[at] = static_cast<char>(b[at] ^ (1 << (rng() % 8)));
              break;
            case 2:
              b.insert(b.begin() + static_cast<long>(at), static_cast<char>(rng()));
              break;
            default:
              b.erase(b.begin() + static_cast<long>(at));
              break;
          }
        }
        ++inputs;
        const std::string broken = CheckBytes(r.check, b);
        ASSERT_EQ(broken, "") << r.folder << "/" << name << ", mutation " << m;
      }
    }
  }
  std::printf("[ fuzz targets ] %ld cut or mutated inputs checked\n", inputs);
  ReaderChecks::ResetModules();
}

}  // namespace
}  // namespace hard
