// Helpers of the hardening tests: a fresh folder as the current directory
// holding a transfer table and an example network (2-2-1, four patterns),
// a console back end whose keys come from a driver that looks at the screen
// each time the program waits for a key, and whole-file access.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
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
#include "network/TransferTable.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/ExampleNetworks.h"
#include "tests/support/FaultFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace hard {

using Bytes = std::string;  // file contents

// ---- files ----------------------------------------------------------------------

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline Bytes Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void Put(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using FilesTest::Entries;
using FilesTest::RemoveTree;

// A fresh folder that is the current directory while the object lives.
struct TempCwd {
  TempFolders::TempFolder folder{"kvhard"};
  std::string dir;
  std::string old;

  TempCwd() {
    char buf[4096];
    old = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    if (!folder.dir.empty() && chdir(folder.dir.c_str()) == 0) dir = folder.dir;
  }
  ~TempCwd() {
    if (chdir(old.c_str()) != 0) {
      // nothing sensible left to do
    }
  }
  TempCwd(const TempCwd&) = delete;
  TempCwd& operator=(const TempCwd&) = delete;

  // Empties the folder.
  void Clear() const {
    for (const std::string& n : Entries(dir)) RemoveTree(dir + "/" + n);
  }
};

// What one of the writers makes of the modules' present state, through the
// file facility into `path`. TRUE when it was written.
inline bool WriteWith(const std::string& path, void (*writer)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) return false;
  FileResult r = FileShortWrite;
  writer(f, r);
  return FileSys::Close(f) && r == FileDone;
}

// The example files in the current directory: "STANDARD.FKT", and the XOR
// problem as a 2-2-1 network <base>.CFG with four patterns <base>.WRK (with
// work false, only the configuration file). The modules are reset after.
inline bool WriteExample(const std::string& base = "KelvaSTD", bool work = true) {
  FaultFiles::Reset();  // onto the disk, whatever backend a test before left
  TransferFile::LogisticShape shape;
  shape.centre = 0.6;
  shape.steepness = 3.0;
  bool ok = TransferFile::WriteLogisticTable("STANDARD.FKT", shape);
  NetGlobals::Reset();
  NetEngine::Reset();
  PatternStore::Reset();
  RandomGen::Reset();
  ExampleNetworks::XorNetwork();
  ok = WriteWith(base + ".CFG", ConfigFile::WriteConfigFile) && ok;
  ExampleNetworks::XorPatterns();
  if (work) ok = WriteWith(base + ".WRK", PatternStore::WriteWorkFile) && ok;
  NetGlobals::Reset();
  NetEngine::Reset();
  PatternStore::Reset();
  RandomGen::Reset();
  FaultFiles::Reset();
  return ok;
}

// The largest files the program takes: a 20-10-20 network (50 cells, names
// of 39 and 40 characters) as <base>.CFG and 20 patterns with comments of
// 79 and 80 characters as <base>.WRK, with the table. Modules reset after.
inline bool WriteBigExample(const std::string& base = "KelvaSTD") {
  bool ok = WriteExample(base, false);
  ExampleNetworks::BigNetwork();
  ok = WriteWith(base + ".CFG", ConfigFile::WriteConfigFile) && ok;
  ExampleNetworks::BigPatterns();
  ok = WriteWith(base + ".WRK", PatternStore::WriteWorkFile) && ok;
  NetGlobals::Reset();
  NetEngine::Reset();
  PatternStore::Reset();
  RandomGen::Reset();
  FaultFiles::Reset();
  return ok;
}

// Reads the file at `path` with `reader`; its result, 99 when the file
// cannot be opened.
inline FileResult ReadWith(const std::string& path, void (*reader)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) return 99;
  FileResult r = 99;
  reader(f, r);
  FileSys::Close(f);
  return r;
}

// Reads a configuration file; result 0 when it is whole.
inline FileResult ReadConfig(const std::string& path) {
  return ReadWith(path, ConfigFile::ReadConfigFile);
}

// Reads a work file against the network loaded now; result 0 when whole.
inline FileResult ReadWork(const std::string& path) {
  return ReadWith(path, PatternStore::ReadWorkFile);
}

// ---- the driven console -------------------------------------------------------

// The driver is asked for keys whenever the program waits for one and none
// are queued; it returns the next keys, or "" to end the run (the program
// then ends as if its key script ran out: TestConsole::Ended{-1}).
using Driver = std::function<std::string()>;

namespace detail {
inline std::deque<uint8_t>& Queue() {
  static std::deque<uint8_t> q;
  return q;
}
inline Driver& CurrentDriver() {
  static Driver d;
  return d;
}
inline long& KeysRead() {
  static long n = 0;
  return n;
}
inline uint8_t DrivenReadByte() {
  auto& q = Queue();
  if (q.empty() && CurrentDriver()) {
    const std::string keys = CurrentDriver()();
    for (char c : keys) q.push_back(static_cast<uint8_t>(c));
  }
  if (q.empty()) throw TestConsole::Ended{-1, "driver ended the run"};
  const uint8_t b = q.front();
  q.pop_front();
  ++KeysRead();
  return b;
}
inline void NoBell() {}
inline void NoOutput() {}
[[noreturn]] inline void ThrowEnded(int code, const char* message) {
  throw TestConsole::Ended{code, message != nullptr ? message : ""};
}
}  // namespace detail

// Installs the driven back end (after Main::Reset, which puts back the null
// one).
inline void StartDriven(Driver driver) {
  detail::Queue().clear();
  detail::CurrentDriver() = std::move(driver);
  detail::KeysRead() = 0;
  Console::SetBackend(
      {detail::DrivenReadByte, detail::NoBell, detail::NoOutput, detail::ThrowEnded});
}

inline long KeysRead() { return detail::KeysRead(); }

// Runs the program with the arguments until it ends; the exit code, or -1
// when the keys ran out.
inline int RunProgram(const std::vector<std::string>& args, std::string* message = nullptr) {
  return ProgramRun::Run(args, message);
}

inline bool ScreenHas(const std::string& s) {
  return TestConsole::Dump().find(s) != std::string::npos;
}

// Key bytes.
inline const std::string Enter = "\r";
inline const std::string Esc = "\x1b";

}  // namespace hard
