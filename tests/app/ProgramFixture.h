// The fixture of the whole-program scenarios: a fresh temporary folder as
// the current directory with a transfer table in it, every module reset, the
// scripted console, and small helpers to type keys, run the program until it
// ends (or the keys run out) and read screen rows and files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"
#include "tests/support/FaultFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace progtest {

using Bytes = std::string;  // file contents

// The table shape shipped in example/: the generator's defaults.
inline TransferFile::LogisticShape ShippedShape() { return TransferFile::LogisticShape{}; }

// Key bytes.
inline const std::string Enter = "\r";
inline const std::string Esc = "\x1b";
inline const std::string Back = "\b";
inline std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string Up = Ext(TestConsole::ScanUp);
inline const std::string Down = Ext(TestConsole::ScanDown);
inline const std::string Left = Ext(TestConsole::ScanLeft);
inline const std::string Right = Ext(TestConsole::ScanRight);
inline const std::string PgUp = Ext(TestConsole::ScanPageUp);
inline std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
// Clears a number field (at most 5 characters) and types a new value.
inline std::string Number(const std::string& digits) { return Repeat(Back, 5) + digits + Enter; }

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("kelvaron-prog");
    ASSERT_FALSE(folder_->dir.empty());
    dir_ = folder_->dir;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    unsetenv("KELVADIR");
    Main::Reset();
    TestConsole::Start();
    ASSERT_TRUE(TransferFile::WriteLogisticTable("STANDARD.FKT", ShippedShape()));
  }

  void TearDown() override {
    Main::Reset();
    std::filesystem::current_path(oldCwd_);
    folder_.reset();
  }

  // Resets every module and the console between two runs in one test; files
  // stay.
  void Restart() {
    Main::Reset();
    TestConsole::Start();
  }

  void Type(const std::string& keys) { TestConsole::Type(keys); }

  // Runs the program with the arguments until it ends; returns the exit
  // code, or -1 when it waited for a key after the script ran out.
  int Run(const std::vector<std::string>& args = {}) {
    const int code = ProgramRun::Run(args, &message_);
    if (code == -2) ADD_FAILURE() << "RunProgram returned";
    return code;
  }

  std::string Row(int r) { return TestConsole::Row(r); }
  std::string Text(int c1, int c2, int r) { return TestConsole::Text(c1, c2, r); }
  bool ScreenHas(const std::string& s) { return TestConsole::Dump().find(s) != std::string::npos; }
  // The screen as one text, row after row without separators (for output
  // that wraps from one row to the next).
  std::string Flowing() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r);
    return all;
  }
  bool FlowingHas(const std::string& s) { return Flowing().find(s) != std::string::npos; }
  std::string Dump() { return TestConsole::Dump(); }

  // Writes a 2-2-1 network (names "a", "b", "y") with the given weights.
  void WriteNet221(const std::string& base, const std::vector<int16_t>& w) {
    WriteBytes(base + ".CFG", FileBytes::LayeredConfigFile(2, 2, 1, {"a", "b", "y"}, w));
  }

  std::optional<TempFolders::TempFolder> folder_;
  std::string dir_;
  std::filesystem::path oldCwd_;
  std::string message_;
};

// The weights the program gives the first network it creates for 2-2-1.
inline const std::vector<int16_t> FirstWeights221 = {53, 46, 42, 13, 68, 61};

// The keys that create a 2-2-1 network with the names x1, x2, y in the
// configuration dialog (after "Ja" to the creation question), up to the
// first key after the save.
inline std::string Create221Keys() {
  return Enter                                        // "CFG-Datei existiert nicht. Erzeugen ?" Ja
         + "E" + Number("2")                          // input cells
         + "V" + Number("2")                          // hidden cells
         + "O" + Enter                                // Okay, " Werte Okay ?" Ja
         + "x1" + Enter + "x2" + Enter + "y" + Enter  // names
         + " "                                        // "Fertig ! Bitte beliebige Taste druecken"
         + " ";  // " Fertig ! Bitte Taste druecken !" of the save
}

}  // namespace progtest
