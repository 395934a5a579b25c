// The properties the whole full-screen program must keep for any key
// sequence, shared by the fuzz target and by the replay of its corpus in the
// hardening tests.
//
// The program runs on the scripted console with the in-memory twin of the
// file backend (tests/support/MemFiles.h). The input's first byte chooses the
// start (mod 6, as the monkey test does): the example network with its
// patterns given the new base name "Neu" (the configuration dialog), the
// example without a work file, the example three times, or the largest
// network with 20 patterns. The rest are the key bytes as the keyboard
// delivers them (an extended key is 00h and its scan code), at most MaxKeys
// of them. A run that ends normally with keys left is started again on the
// same files with the rest, up to MaxRuns times. Learning runs are held to
// MaxPasses passes (the program is not slower per pass when it runs more).
// A check returns "" when every property holds, else a description of the
// first one broken:
// - every run ends normally (exit code 0) or waits for a key when the keys
//   are used up; no fatal error, no crash, no sanitizer report (the toolkit
//   asserts that every cell written lies on the screen);
// - a run that ended normally left no file open and no lock held;
// - after every run each file is the table or a configuration or work file
//   that the readers take whole (a work file against its own network).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Main.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"
#include "tests/support/ExampleNetworks.h"
#include "tests/support/MemFiles.h"

namespace ProgramChecks {

constexpr size_t MaxKeys = 4000;
constexpr int MaxRuns = 3;
constexpr uint16_t MaxPasses = 3;
constexpr int Starts = 6;

// ---- the files the runs start on -----------------------------------------------

struct StartFiles {
  std::string table, cfg, wrk, bigCfg, bigWrk;
};

// What writer makes of the modules' state now.
inline std::string Written(void (*writer)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  FileResult r = FileShortWrite;
  if (!FileSys::OpenForSave(f, "written")) return "";
  writer(f, r);
  if (!FileSys::Close(f) || r != FileDone) return "";
  return MemFiles::Get("written");
}

// The example (XOR as a 2-2-1 network, four patterns) and the largest files
// the program takes (a 20-10-20 network, names of 39 and 40 characters, 20
// patterns with comments of 79 and 80 characters), made once.
inline const StartFiles& Files() {
  static StartFiles files;
  if (!files.table.empty()) return files;
  Main::Reset();
  MemFiles::Clear();
  MemFiles::Install();
  files.table = TransferFile::LogisticTableBytes(TransferFile::LogisticShape{});
  ExampleNetworks::XorNetwork();
  files.cfg = Written(ConfigFile::WriteConfigFile);
  ExampleNetworks::XorPatterns();
  files.wrk = Written(PatternStore::WriteWorkFile);
  PatternStore::Reset();
  ExampleNetworks::BigNetwork();
  files.bigCfg = Written(ConfigFile::WriteConfigFile);
  ExampleNetworks::BigPatterns();
  files.bigWrk = Written(PatternStore::WriteWorkFile);
  Main::Reset();
  MemFiles::Clear();
  return files;
}

// ---- the scripted keyboard ---------------------------------------------------------

struct Keys {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

inline Keys& Feed() {
  static Keys keys;
  return keys;
}

inline uint8_t NextKey() {
  Keys& k = Feed();
  // The pass count is held small before the program reads the key that may
  // start a learning run.
  if (Main::LearnRepetitions > MaxPasses) Main::LearnRepetitions = MaxPasses;
  if (k.pos >= k.size) throw TestConsole::Ended{-1, "keys used up"};
  return k.data[k.pos++];
}

inline void Quiet() {}

[[noreturn]] inline void Ended(int code, const char* message) {
  throw TestConsole::Ended{code, message != nullptr ? message : ""};
}

// ---- the checks -------------------------------------------------------------------

inline bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

inline FileResult ReadWith(const std::string& name, void (*reader)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  if (!FileSys::OpenExisting(f, name)) return 99;
  FileResult r = 99;
  reader(f, r);
  FileSys::Close(f);
  return r;
}

// TRUE when the bytes are a start configuration file with no work file or
// with its own start work file.
inline bool IsStartPair(const std::string& cfg, bool hasWork, const std::string& wrk) {
  const StartFiles& files = Files();
  if (cfg == files.cfg) return !hasWork || wrk == files.wrk;
  if (cfg == files.bigCfg) return !hasWork || wrk == files.bigWrk;
  return false;
}

// Every file is the table or a file the program writes, and reads whole.
inline std::string CheckFiles(bool startPairsKnown = true) {
  MemFiles::Install();
  for (const std::string& name : MemFiles::Names()) {
    if (name == "STANDARD.FKT") {
      if (MemFiles::Get(name) != Files().table) return "the table changed";
      continue;
    }
    if (!EndsWith(name, ".CFG") && !EndsWith(name, ".WRK")) return "stray file \"" + name + "\"";
    if (EndsWith(name, ".WRK")) continue;
    const std::string work = name.substr(0, name.size() - 4) + ".WRK";
    // A pair with the bytes of a start pair is known to read whole (the
    // readers depend on the bytes alone): the runs leave most files as they
    // found them.
    if (startPairsKnown &&
        IsStartPair(MemFiles::Get(name), MemFiles::Has(work), MemFiles::Get(work)))
      continue;
    NetGlobals::Reset();
    NetEngine::Reset();
    if (ReadWith(name, ConfigFile::ReadConfigFile) != FileDone)
      return "unreadable configuration file \"" + name + "\"";
    if (MemFiles::Has(work)) {
      PatternStore::Reset();
      if (ReadWith(work, PatternStore::ReadWorkFile) != FileDone)
        return "work file \"" + work + "\" does not fit its network";
    }
  }
  for (const std::string& name : MemFiles::Names()) {
    if (!EndsWith(name, ".WRK") || MemFiles::Has(name.substr(0, name.size() - 4) + ".CFG"))
      continue;
    NetGlobals::Reset();
    NetGlobals::CellCount = MaxCells;
    PatternStore::Reset();
    if (ReadWith(name, PatternStore::ReadWorkFile) != FileDone)
      return "unreadable work file \"" + name + "\"";
  }
  PatternStore::Reset();
  return "";
}

inline std::string CheckKeys(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  static bool started = false;
  if (!started) {
    unsetenv("KELVADIR");  // the table is found in the current folder
    started = true;
    // The start pairs are read once, so that the checks after the runs may
    // take them as read.
    const StartFiles& files = Files();
    MemFiles::Clear();
    MemFiles::Put("A.CFG", files.cfg);
    MemFiles::Put("A.WRK", files.wrk);
    MemFiles::Put("B.CFG", files.bigCfg);
    MemFiles::Put("B.WRK", files.bigWrk);
    const std::string problem = CheckFiles(false);
    if (!problem.empty()) return "start files: " + problem;
  }
  const StartFiles& files = Files();
  const int start = data[0] % Starts;
  MemFiles::Clear();
  MemFiles::Put("STANDARD.FKT", files.table);
  MemFiles::Put("KelvaSTD.CFG", start == 5 ? files.bigCfg : files.cfg);
  if (start != 1) MemFiles::Put("KelvaSTD.WRK", start == 5 ? files.bigWrk : files.wrk);

  Keys& keys = Feed();
  keys.data = data + 1;
  keys.size = std::min(size - 1, MaxKeys);
  keys.pos = 0;
  for (int run = 0; run < MaxRuns; ++run) {
    Main::Reset();
    MemFiles::Install();
    Console::SetBackend({NextKey, Quiet, Quiet, Ended});
    char program[] = "kelvaron", neu[] = "Neu";
    char* argv[] = {program, neu, nullptr};
    const int argc = start == 0 && run == 0 ? 2 : 1;
    int code = -2;
    std::string message;
    const size_t before = keys.pos;
    try {
      Main::RunProgram(argc, argv);
    } catch (const TestConsole::Ended& e) {
      code = e.code;
      message = e.message;
    }
    const std::string at =
        " (run " + std::to_string(run + 1) + ", key " + std::to_string(keys.pos) + ")";
    if (code != 0 && code != -1)
      return "exit code " + std::to_string(code) + " " + message + at + "\n" + TestConsole::Dump();
    if (code == 0) {
      if (MemFiles::OpenHandles() != 0) return "a file was left open" + at;
      if (MemFiles::LocksHeld() != 0) return "a lock was left held" + at;
    }
    const std::string problem = CheckFiles();
    if (!problem.empty()) return problem + at;
    if (code == -1 || keys.pos == before) break;
  }
  Main::Reset();
  return "";
}

}  // namespace ProgramChecks
