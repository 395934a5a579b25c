// Shared helpers of the kelvaron-cli tests: a fresh temporary folder, files
// as bytes, the byte layouts of the three file kinds built independently of
// the readers and writers, and a runner that captures the command's output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Cli.h"
#include "app/Main.h"
#include "files/FileSys.h"
#include "files/TransferFile.h"
#include "tests/support/FaultFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempFolder.h"

namespace CliSupport {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 2 inputs "a", "b", 1 hidden, 1 output "y"; weights 1->3 0.50, 2->3 -0.25,
// 3->4 1.00 (38 bytes).
inline std::string SmallConfig() {
  return FileBytes::LayeredConfigFile(2, 1, 1, {"a", "b", "y"}, {50, -25, 100});
}

// A table whose value at net input k/100 is k/100 (the identity on
// 0.00 .. 3.00) and whose slope is 1.00 everywhere.
inline std::string IdentityTable() {
  return FileBytes::TableFile([](int k) { return (static_cast<float>(k) + 0.5f) / 100.0f; },
                              [](int) { return 1.005f; });
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string Drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Runs kelvaron-cli in-process with these arguments (after the program
// name) from the start-up state, with the file faults of plan, capturing
// standard output and standard error; with outPath, standard output goes to
// that file instead (and is not captured).
inline Result RunCli(const std::vector<std::string>& args, const FaultFiles::FaultPlan& plan = {},
                     const char* outPath = nullptr) {
  std::vector<std::string> all = {"kelvaron-cli"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* out = outPath != nullptr ? std::fopen(outPath, "w") : std::tmpfile();
  std::FILE* err = std::tmpfile();
  Cli::Out = out;
  Cli::Err = err;
  Main::Reset();
  FaultFiles::SetFaults(plan);
  Result r;
  r.code = Cli::Run(static_cast<int>(all.size()), argv.data());
  FaultFiles::SetFaults({});
  Cli::Reset();
  if (outPath != nullptr) {
    std::fclose(out);
  } else {
    r.out = Drain(out);
  }
  r.err = Drain(err);
  return r;
}

// RunCli with `input` as standard input (what "-" reads).
inline Result RunCliWithInput(const std::vector<std::string>& args, const std::string& input) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  Cli::In = in;
  Result r = RunCli(args);
  Cli::In = stdin;
  std::fclose(in);
  return r;
}

using Files = std::map<std::string, std::string>;

// Every file below dir with its bytes (to show that nothing changed).
inline Files Snapshot(const std::string& dir) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  return files;
}

// The names of the files that were added, removed or changed; empty when
// the two snapshots are equal.
inline std::string Changes(const Files& before, const Files& after) {
  std::string changes;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end())
      changes += "removed " + name + "\n";
    else if (it->second != bytes)
      changes += "changed " + name + "\n";
  }
  for (const auto& [name, bytes] : after)
    if (before.find(name) == before.end()) changes += "added " + name + "\n";
  return changes;
}

// A table under which small networks learn visibly (slopes well above 0.00
// at small net inputs).
inline std::string LearningTable() {
  TransferFile::LogisticShape shape;
  shape.centre = 0.5;
  shape.steepness = 3.0;
  return TransferFile::LogisticTableBytes(shape);
}

// A fresh temporary folder for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tempFolder.emplace("kelvaron-cli-test");
    ASSERT_FALSE(tempFolder->dir.empty());
    dir = tempFolder->dir;
    unsetenv("KELVADIR");
    FaultFiles::SetFaults({});
  }
  void TearDown() override {
    FaultFiles::SetFaults({});
    unsetenv("KELVADIR");
    Main::Reset();
    tempFolder.reset();
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return ReadFile(Path(name)); }

  std::optional<TempFolders::TempFolder> tempFolder;
  std::string dir;
};

}  // namespace CliSupport
