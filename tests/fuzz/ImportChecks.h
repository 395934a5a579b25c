// The properties `kelvaron-cli import` must keep for any CSV bytes, shared by
// the fuzz target and by the replay of its corpus in the hardening tests.
//
// The command runs in-process on the in-memory twin of the file backend
// (tests/support/MemFiles.h) against one of four networks, chosen by the
// input's first byte (mod 4): the example's 2-2-1 network, a 3-2-2 network
// whose names need quoting or UTF-8 in a CSV header (an umlaut, a comma, a
// quote, an empty name), a 1-0-1 network without hidden cells and a 20-10-20
// network with names of 40 characters. The rest of the input is the CSV
// file. A check returns "" when every property holds, else a description of
// the first one broken:
// - the command ends with 0 or 2 (the call itself is right), and 2 only
//   for a text the CSV module refuses too;
// - the configuration file and the CSV file are left as they were, and
//   nothing but the new work file appears (no temporary file, no lock or
//   file left open);
// - after 0 the work file reads back whole for the network, with one pattern
//   per CSV row, each value the row's number and each comment the row's
//   comment field, whole; and the patterns exported as CSV import again to
//   the same patterns;
// - after 2 there is no work file and a message names the fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Cli.h"
#include "app/Main.h"
#include "base/CodePage.h"
#include "files/ConfigFile.h"
#include "files/Csv.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "tests/support/MemFiles.h"

namespace ImportChecks {

constexpr int Networks = 4;

// The bytes of the configuration file of network k, made once.
inline const std::string& NetworkFile(int k) {
  static std::string files[Networks];
  if (!files[k].empty()) return files[k];
  struct Shape {
    uint16_t in, hidden, out;
    std::vector<std::string> names;  // code page 437
  };
  const Shape shapes[Networks] = {
      {2, 2, 1, {"x1", "x2", "xor"}},
      {3,
       2,
       2,
       {"Gr\x94\xE1"
        "e",
        "a,b", "", "\"q\"", "L\x84nge"}},
      {1, 0, 1, {"ein", "aus"}},
      {20, 10, 20, {}},
  };
  const Shape& s = shapes[k];
  Main::Reset();
  NetGlobals::CellCount = static_cast<uint16_t>(s.in + s.hidden + s.out);
  NetGlobals::InputCount = s.in;
  NetGlobals::OutputCount = s.out;
  for (int p = 1; p <= s.in + s.out; ++p) {
    std::string name = static_cast<size_t>(p) <= s.names.size()
                           ? s.names[static_cast<size_t>(p - 1)]
                           : std::string(CellNameLength, static_cast<char>('A' + p % 26));
    std::strncpy(NetGlobals::CellNames[p], name.c_str(), CellNameLength);
  }
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  MemFiles::Clear();
  MemFiles::Install();
  FileSys::File f;
  FileResult r = FileShortWrite;
  if (FileSys::OpenForSave(f, "net.CFG")) {
    ConfigFile::WriteConfigFile(f, r);
    FileSys::Close(f);
  }
  files[k] = MemFiles::Get("net.CFG");
  Main::Reset();
  return files[k];
}

// Where the command's messages go: a memory stream, emptied per input.
inline std::FILE* Messages(std::string* text = nullptr) {
  static char buf[1 << 16];
  static std::FILE* f = fmemopen(buf, sizeof buf, "w");
  if (text != nullptr) {
    std::fflush(f);
    const long n = std::ftell(f);
    text->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    std::rewind(f);
  }
  return f;
}

// The start-up state of everything the command uses (the screen and the
// editors are not among it).
inline void ResetModules() {
  NetGlobals::Reset();
  NetEngine::Reset();
  PatternStore::Reset();
  TransferTable::Reset();
  RandomGen::Reset();
  Cli::Reset();
  FileSys::Reset();
  MemFiles::Install();
}

inline bool SameRecords(const std::vector<PatternRecord>& a, uint16_t values) {
  if (a.size() != PatternStore::PatternCount) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const PatternRecord& p = PatternStore::Pattern(static_cast<uint16_t>(k + 1));
    for (uint16_t v = 1; v <= values; ++v)
      if (std::memcmp(&p.values[v], &a[k].values[v], sizeof(Real)) != 0) return false;
    if (strnlen(p.comment, CommentLength) != strnlen(a[k].comment, CommentLength) ||
        std::memcmp(p.comment, a[k].comment, strnlen(p.comment, CommentLength)) != 0)
      return false;
  }
  return true;
}

inline std::string CheckImport(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const int network = data[0] % Networks;
  const std::string& cfg = NetworkFile(network);
  if (cfg.empty()) return "the network file could not be made";
  const std::string csv(reinterpret_cast<const char*>(data + 1), size - 1);

  ResetModules();
  MemFiles::Clear();
  MemFiles::Put("B.CFG", cfg);
  MemFiles::Put("in.csv", csv);
  std::FILE* messages = Messages();
  Cli::Out = messages;
  Cli::Err = messages;
  char a0[] = "kelvaron-cli", a1[] = "import", a2[] = "B", a3[] = "--csv", a4[] = "in.csv";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  const int code = Cli::Run(5, argv);
  Cli::Reset();
  std::string said;
  Messages(&said);

  if (code != 0 && code != 2) return "exit code " + std::to_string(code) + ": " + said;
  if (MemFiles::OpenHandles() != 0) return "a file was left open";
  if (MemFiles::LocksHeld() != 0) return "a lock was left held";
  if (!MemFiles::Holds("B.CFG", cfg)) return "the configuration file changed";
  if (!MemFiles::Holds("in.csv", csv)) return "the CSV file changed";
  const std::vector<std::string> names = MemFiles::Names();
  static const std::vector<std::string> afterImport = {"B.CFG", "B.WRK", "in.csv"},
                                        afterRefusal = {"B.CFG", "in.csv"};
  if (names != (code == 0 ? afterImport : afterRefusal)) {
    std::string list;
    for (const std::string& n : names) list += " " + n;
    return "files after exit code " + std::to_string(code) + ":" + list;
  }

  // The network, to read the work file and to ask the CSV module.
  FileSys::File f;
  FileResult r = 99;
  ResetModules();
  if (!FileSys::OpenExisting(f, "B.CFG")) return "the configuration file cannot be opened";
  ConfigFile::ReadConfigFile(f, r);
  FileSys::Close(f);
  if (r != FileDone) return "the configuration file does not read back";
  const uint16_t values = static_cast<uint16_t>(NetGlobals::InputCount + NetGlobals::OutputCount);
  std::vector<PatternRecord> parsed;
  std::string error;
  if (code == 2) {
    if (said.empty()) return "refused without a message";
    if (Csv::ReadPatterns(csv, parsed, error)) return "refused a CSV file the CSV module takes";
    return "";
  }

  // The work file as written: one pattern per row, each value the row's
  // number and each comment the row's comment field, whole (no character
  // lost or added).
  if (!FileSys::OpenExisting(f, "B.WRK")) return "the work file cannot be opened";
  PatternStore::ReadWorkFile(f, r);
  FileSys::Close(f);
  if (r != FileDone) return "the work file does not read back";
  if (NetGlobals::InputCount + NetGlobals::OutputCount != values)
    return "the work file's counts differ from the network's";
  // The layout as the header shows it: the separator, and whether the
  // rows have a comment column.
  const char separator = Csv::SeparatorOf(csv);
  static Csv::Table table;
  if (!Csv::ParseTable(csv, table, error, separator)) return "an unparsable CSV file was taken";
  const std::vector<Csv::Table::Row>& records = table.rows;
  if (records.size() != PatternStore::PatternCount + 1u) return "not one pattern per row";
  const size_t columns = records[0].count;
  if (columns != values && columns != values + 1u) return "a header of the wrong length was taken";
  std::string comment, character;
  for (uint16_t k = 1; k <= PatternStore::PatternCount; ++k) {
    const PatternRecord& p = PatternStore::Pattern(k);
    const Csv::Table::Row& row = records[k];
    if (row.count != columns) return "a row of the wrong length was taken";
    for (uint16_t v = 1; v <= values; ++v) {
      Real x = 0.0f;
      if (!Csv::ParseValue(table.Field(row, v - 1), x, separator == ';') ||
          std::memcmp(&x, &p.values[v], sizeof x) != 0)
        return "value " + std::to_string(v) + " of row " + std::to_string(k + 1) +
               " is not the field";
    }
    if (columns == values) {
      if (strnlen(p.comment, CommentLength) != 0) return "a comment came from no column";
      continue;
    }
    if (CodePage::Utf8ToCp437(table.Field(row, values), comment, character) !=
        CodePage::Utf8Result::Done)
      return "a comment that does not decode was taken";
    if (strnlen(p.comment, CommentLength) != comment.size() ||
        std::memcmp(p.comment, comment.data(), comment.size()) != 0)
      return "the comment of row " + std::to_string(k + 1) + " is not the field";
  }

  // Exported and imported again: the same patterns.
  const std::string again = Csv::PatternsText();
  if (!Csv::ReadPatterns(again, parsed, error)) return "the exported CSV is refused: " + error;
  if (!SameRecords(parsed, values)) return "the exported CSV imports to other patterns";
  return "";
}

}  // namespace ImportChecks
