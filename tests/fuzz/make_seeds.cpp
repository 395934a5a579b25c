// make_seeds: writes the seed corpora of the fuzz targets with the program's
// own writers (run once; the files are kept in tests/fuzz/corpus/).
//
//   kelvaron_fuzz_seeds DIR     writes DIR/transfer_table, DIR/config_file,
//                               DIR/work_file, DIR/csv_import, DIR/program_keys
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "files/Csv.h"
#include "tests/fuzz/ImportChecks.h"
#include "tests/fuzz/ReaderChecks.h"
#include "tests/support/FileBytes.h"

namespace {

using ReaderChecks::Bytes;

// Builds the starting inputs in two ways. Configuration and work-file seeds come from setting up
// the global network and pattern state, running the real writer into a memory file and copying its
// bytes out; tables, CSV texts and key sequences are mostly put together directly. The modules'
// state is shared by the seeds, so a new network starts from ReaderChecks::ResetModules, and names
// and patterns are set after that reset. Each result ends in Save, which writes below Dir, so main
// fills Dir before it calls a seed function.
std::string Dir;

// The result of mkdir is not looked at, so a folder left by an earlier seed or run is simply used
// again. An existing file of the same name is replaced.
void Save(const std::string& sub, const std::string& name, const Bytes& b) {
  const std::string folder = Dir + "/" + sub;
  mkdir(folder.c_str(), 0755);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The bytes a writer makes of the modules' present state.
Bytes Written(void (*writer)(FileSys::File&, FileResult&)) {
  // OpenExisting needs a file that is already there, so the scratch file is first filled with zero
  // bytes. The result starts as FileShortWrite: a writer that never sets it counts as failed. A
  // failure is only reported, and whatever was written is still returned.
  ReaderChecks::MemFile& m = ReaderChecks::Scratch(1);
  ReaderChecks::Fill(m, nullptr, 0);
  FileSys::File f;
  FileSys::OpenExisting(f, m.path);
  FileResult r = FileShortWrite;
  writer(f, r);
  FileSys::Close(f);
  if (r != FileDone) std::fprintf(stderr, "writer failed\n");
  return ReaderChecks::Contents(m);
}

// Copies by iterator, not as a C string, so the zero bytes that begin some CSV and key seeds
// survive.
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A table file with the given counts and value lists.
Bytes Table(uint16_t c1, uint16_t c2, int values, int slopes, float (*v)(int)) {
  // The counts go into the header unchecked against the number of values that follow, which lets a
  // seed contradict itself or end early. The slopes run backwards through v at a quarter of its
  // size: with Ramp they start at v(300) / 4 = 0.25 and fall towards 0.
  Bytes b = FileBytes::TableHeader<Bytes>(c1, c2, 1.0f);
  for (int k = 0; k < values; ++k) FileBytes::PutReal(b, v(k));
  for (int k = 0; k < slopes; ++k) FileBytes::PutReal(b, v(300 - k) / 4.0f);
  return b;
}

float Ramp(int k) { return static_cast<float>(k) / 300.0f; }
// Cycles through values that are hard for a reader: large ones of both signs, NaN, infinity, a
// small negative and 1e-40, which a float can hold only as a subnormal. The slopes begin at k =
// 300, and 300 % 7 = 6, so the first one is 0.5 / 4 = 0.125.
float Odd(int k) {
  switch (k % 7) {
    case 0:
      return 400.0f;
    case 1:
      return -400.0f;
    case 2:
      return std::numeric_limits<float>::quiet_NaN();
    case 3:
      return std::numeric_limits<float>::infinity();
    case 4:
      return -0.005f;
    case 5:
      return 1e-40f;
    default:
      return 0.5f;
  }
}

void TransferSeeds() {
  const std::string t = "transfer_table";
  Save(t, "logistic_default.fkt", FromString(TransferFile::LogisticTableBytes({})));
  TransferFile::LogisticShape steep;
  steep.centre = 0.6;
  steep.steepness = 3.0;
  Save(t, "logistic_shipped.fkt", FromString(TransferFile::LogisticTableBytes(steep)));
  // In the consistent tables a count c goes with c + 2 values, as in 0 with 2 and 99 with 101. For
  // 65535 the sum 65537 leaves 1 in 16 bits, and the file holds just 1 value per list.
  Save(t, "counts_0.fkt", Table(0, 0, 2, 2, Ramp));
  Save(t, "counts_99.fkt", Table(99, 99, 101, 101, Ramp));
  Save(t, "counts_65535.fkt", Table(65535, 65535, 1, 1, Ramp));
  Save(t, "counts_500_odd_values.fkt", Table(500, 500, 301, 301, Odd));
  // The last two files stop early: one right after the header, the other 17 entries into the
  // slopes, after a full list of 301 values.
  Save(t, "header_only.fkt", Table(299, 299, 0, 0, Ramp));
  Save(t, "cut_in_slopes.fkt", Table(299, 299, 301, 17, Ramp));
}

// Names fill the slots from 1 on, inputs first and then outputs; hidden cells get none. In a 2-2-1
// network the output is cell 5 but its name is in slot 3. Clearing the slot first removes the rest
// of a longer old name, and a name of full length gets no ending zero.
void SetNames(std::initializer_list<const char*> names) {
  int k = 1;
  for (const char* n : names) {
    std::memset(NetGlobals::CellNames[k], 0, sizeof(CellName));
    std::memcpy(NetGlobals::CellNames[k], n, std::min<size_t>(std::strlen(n), CellNameLength));
    ++k;
  }
}

// InitConnections and RandomizeWeights take no arguments, so the layout reaches them only through
// the counts, which must be set first. The reset comes before everything, hence callers set names
// and extra connections after this call.
void Standard(uint16_t in, uint16_t hid, uint16_t out) {
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = static_cast<uint16_t>(in + hid + out);
  NetGlobals::InputCount = in;
  NetGlobals::OutputCount = out;
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
}

void ConfigSeeds() {
  const std::string c = "config_file";
  // The 38-byte example: 2 inputs a, b; 1 hidden; output y.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 4;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  // The first index is the sending cell and the second the receiving one: inputs 1 and 2 feed
  // hidden cell 3, which feeds output 4.
  NetEngine::Connected[1][3] = NetEngine::Connected[2][3] = NetEngine::Connected[3][4] = true;
  NetEngine::Weights[1][3] = 50;
  NetEngine::Weights[2][3] = -25;
  NetEngine::Weights[3][4] = 100;
  SetNames({"a", "b", "y"});
  Save(c, "example_38_bytes.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(2, 2, 1);
  SetNames({"x1", "x2", "xor"});
  Save(c, "xor_2_2_1.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(4, 2, 4);
  SetNames({"e1", "e2", "e3", "e4", "a1", "a2", "a3", "a4"});
  Save(c, "encoder_4_2_4.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(2, 0, 1);
  SetNames({"", "ohne Verbindung", "aus"});
  Save(c, "no_connections.cfg", Written(ConfigFile::WriteConfigFile));

  // 50 cells, names of 39 and 40 characters and empty ones, a few extra
  // connections from outputs back down.
  Standard(20, 10, 20);
  // 20 inputs and 20 outputs make 40 names; the 10 hidden cells have none. Slot 1 gets 39
  // characters, slot 2 stays empty, slot 3 gets 40, and so on in threes.
  for (int k = 1; k <= 40; ++k) {
    std::memset(NetGlobals::CellNames[k], 0, sizeof(CellName));
    const int len = (k % 3 == 0) ? 40 : (k % 3 == 1) ? 39 : 0;
    for (int i = 0; i < len; ++i)
      NetGlobals::CellNames[k][i] = static_cast<char>('A' + (k + i) % 26);
  }
  // Cell 50 back to 1, cell 49 to itself, and input 1 straight to output 50. The two weights set
  // below are the ends of the signed 16-bit range.
  NetEngine::Connected[50][1] = NetEngine::Connected[49][49] = NetEngine::Connected[1][50] = true;
  NetEngine::Weights[50][1] = -32768;
  NetEngine::Weights[1][50] = 32767;
  Save(c, "full_50_cells.cfg", Written(ConfigFile::WriteConfigFile));
}

// A work-file seed: the 3 bytes that choose the network, then the file.
Bytes WithNetwork(uint8_t cells, uint8_t in, uint8_t out, const Bytes& file) {
  // The first byte can carry more than the cell count: 5 + 2 * 51 = 107 leaves 5 modulo 51, with a
  // quotient of 2. The seed for a store that is not empty uses this.
  Bytes b = {cells, in, out};
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// Values count from 1, inputs before outputs. Inserting at PatternCount + 1 appends, so the calls
// after a reset give the patterns in file order.
void AddPattern(std::initializer_list<float> values, const std::string& comment) {
  PatternRecord r = PatternStore::BlankPattern();
  int v = 1;
  for (float x : values) r.values[v++] = x;
  std::memcpy(r.comment, comment.data(), std::min<size_t>(comment.size(), CommentLength));
  PatternStore::InsertPattern(r, static_cast<uint16_t>(PatternStore::PatternCount + 1));
}

void WorkSeeds() {
  const std::string w = "work_file";
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 5;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  AddPattern({0.0f, 0.0f, 0.0f}, "0 xor 0");
  AddPattern({0.0f, 1.0f, 1.0f}, "0 xor 1");
  AddPattern({1.0f, 0.0f, 1.0f}, "1 xor 0");
  AddPattern({1.0f, 1.0f, 0.0f}, "1 xor 1");
  Save(w, "xor.wrk", WithNetwork(5, 2, 1, Written(PatternStore::WriteWorkFile)));
  // The same file read while the store already holds patterns.
  Save(w, "xor_store_not_empty.wrk",
       WithNetwork(5 + 2 * 51, 2, 1, Written(PatternStore::WriteWorkFile)));

  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 10;
  NetGlobals::InputCount = 4;
  NetGlobals::OutputCount = 4;
  for (int k = 0; k < 4; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    // Inputs take values 1 to 4 and outputs 5 to 8, so each pattern asks for its own input back: k
    // = 2 sets values 3 and 7.
    r.values[1 + k] = 1.0f;
    r.values[5 + k] = 1.0f;
    std::snprintf(r.comment, CommentLength, "Muster %d", k + 1);
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
  Save(w, "encoder_4_2_4.wrk", WithNetwork(10, 4, 4, Written(PatternStore::WriteWorkFile)));

  // 20 patterns of 25 + 25 values, comments of 79 and 80 characters.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 50;
  NetGlobals::InputCount = 25;
  NetGlobals::OutputCount = 25;
  for (int k = 0; k < 20; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    // The remainder 0 to 16 becomes -2.0 to 2.0 in steps of 0.25, which a float holds exactly; k =
    // 0, v = 1 gives -1.75.
    for (int v = 1; v <= 50; ++v) r.values[v] = static_cast<float>((k * 50 + v) % 17) / 4.0f - 2.0f;
    const int len = k % 2 == 0 ? 79 : 80;
    for (int i = 0; i < len; ++i) r.comment[i] = static_cast<char>('a' + (k + i) % 26);
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
  Save(w, "twenty_full_patterns.wrk",
       WithNetwork(50, 25, 25, Written(PatternStore::WriteWorkFile)));

  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 4;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  Save(w, "no_patterns.wrk", WithNetwork(4, 2, 1, Written(PatternStore::WriteWorkFile)));

  // The 26-byte example, read against a network of 3 cells.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 3;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  AddPattern({0.5f, 1.0f, 0.0f}, "abc");
  Save(w, "example_26_bytes.wrk", WithNetwork(3, 2, 1, Written(PatternStore::WriteWorkFile)));
}

// CSV files for `kelvaron-cli import`, each after the byte that chooses the
// network (see ImportChecks.h): the export of the example's patterns, then
// the same in the forms a user's spreadsheet writes, and the faults.
void CsvSeeds() {
  const std::string c = "csv_import";
  auto save = [&](const std::string& name, int network, const std::string& text) {
    Save(c, name, FromString(std::string(1, static_cast<char>(network)) + text));
  };
  // The real export of the example: the network of choice 0 with the XOR
  // patterns, as `kelvaron-cli export` writes it.
  ReaderChecks::ResetModules();
  FileSys::File f;
  FileResult r = 99;
  // The network must be loaded before the export, since the header line carries its cell names.
  // The file is put into the memory backend and opened there, so nothing on disk is read.
  MemFiles::Put("net.CFG", ImportChecks::NetworkFile(0));
  MemFiles::Install();
  FileSys::OpenExisting(f, "net.CFG");
  ConfigFile::ReadConfigFile(f, r);
  FileSys::Close(f);
  const float xs[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  for (int k = 0; k < 4; ++k) {
    PatternRecord p = PatternStore::BlankPattern();
    for (int v = 0; v < 3; ++v) p.values[v + 1] = xs[k][v];
    std::snprintf(p.comment, CommentLength, "%d XOR %d = %d", static_cast<int>(xs[k][0]),
                  static_cast<int>(xs[k][1]), static_cast<int>(xs[k][2]));
    PatternStore::InsertPattern(p, static_cast<uint16_t>(k + 1));
  }
  const std::string xor_ = Csv::PatternsText();
  ReaderChecks::ResetModules();
  save("xor_export.csv", 0, xor_);
  std::string crlf;
  // Each line feed gets a carriage return before it; the next seed also starts with the UTF-8 byte
  // order mark.
  for (char ch : xor_) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  save("xor_crlf_bom.csv", 0, "\xEF\xBB\xBF" + crlf);
  save("xor_empty_lines_at_end.csv", 0, xor_ + "\n\n\n");
  const std::string head = "x1,x2,xor,comment\n";
  // Covers signs, blanks, exponents, a missing digit on either side of the point, and values next
  // to the limit of 326. 1e-45 is below the normal float range.
  save("xor_numbers_every_form.csv", 0,
       head + "+1, 0.5 ,1e-3,a\n-0,.5,5.,b\n1E2,-1.25e+1,0.0000001,c\n325.99,-326,1e-45,d\n");
  // The C function strtod would take all three of these as numbers.
  save("xor_not_numbers.csv", 0, head + "0x10,nan,inf,bad\n");
  // 326.01 is just past the limit; 3.5e38 is more than a float can hold at all, its maximum being
  // about 3.4e38.
  save("xor_out_of_range.csv", 0, head + "326.01,0,0,too big\n3.5e38,0,0,far too big\n");
  save("xor_quotes_in_comment.csv", 0,
       head + "0,0,0,\"a, \"\"quoted\"\" comment\"\n1,1,1,\"two\nlines\"\n");
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, so \x9F and "e" would merge into one escape.
  save("xor_utf8_comment.csv", 0,
       head +
           "0,0,0,Gr\xC3\xB6\xC3\x9F"
           "e \xC3\x84\xC3\x96\xC3\x9C \xC2\xBD \xC2\xB0\n" +
           "1,1,1,\xE2\x82\xAC is not in code page 437\n");
  save("xor_comment_80_and_81.csv", 0,
       head + "0,0,0," + std::string(80, 'a') + "\n1,1,1," + std::string(81, 'b') + "\n");
  std::string twenty = head, twentyOne;
  for (int k = 0; k < 21; ++k) {
    // The copy is taken before row 20 is added, so twentyOne ends with 20 rows (0 to 19) and
    // twenty with 21. The two saves below are therefore right although the names look swapped.
    if (k == 20) twentyOne = twenty;
    twenty += std::to_string(k % 2) + "," + std::to_string(k / 2 % 2) + "," +
              std::to_string(k % 3) + ",row " + std::to_string(k) + "\n";
  }
  save("xor_twenty_rows.csv", 0, twentyOne);
  save("xor_twentyone_rows.csv", 0, twenty);
  save("xor_wrong_header.csv", 0, "x1,x3,xor,comment\n0,0,0,a\n");
  save("xor_columns_missing.csv", 0, head + "0,0,0\n");
  save("xor_broken_quote.csv", 0, head + "0,0,0,\"open\n");
  save("xor_very_long_line.csv", 0, head + "0,0,0," + std::string(10000, 'x') + "\n");
  save("xor_header_only.csv", 0, head);
  save("xor_semicolons_decimal_commas.csv", 0,
       "x1;x2;xor;comment\r\n0,5;1;-0,25;\"a; b\"\r\n1.5;,5;0;c\r\n");
  save("xor_no_comment_column.csv", 0, "x1,x2,xor\n0,0,0\n1,0,1\n");
  save("xor_blanks_around_names.csv", 0, " x1 ,\tx2, xor , comment \n 1 , 0 ,1, kept\n");
  save("quoted_names_header.csv", 1,
       "Gr\xC3\xB6\xC3\x9F"
       "e,\"a,b\",,\"\"\"q\"\"\",L\xC3\xA4nge,comment\n1,2,3,4,5,umlaut names\n");
  save("no_hidden_cells.csv", 2, "ein,aus,comment\n1,0,eins\n0,1,null\n");
  std::string big;
  // Letters repeat after 26 columns, so names 1 and 27 are both 40 times "B": the header also
  // contains duplicates.
  for (int p = 1; p <= 40; ++p) big += std::string(40, static_cast<char>('A' + p % 26)) + ",";
  big += "comment\n";
  for (int p = 0; p < 40; ++p) big += std::to_string(p % 2) + ",";
  save("forty_character_names.csv", 3, big + "big\n");
}

// Key sequences of real sessions, each after the byte that chooses the
// start (see ProgramChecks.h).
void KeySeeds() {
  const std::string Enter = "\r", Esc = "\x1b", Back = "\b";
  // An extended key is a zero byte followed by its scan code. The zero is built with a count
  // because the literal "\0" would convert to an empty string.
  auto ext = [](int scan) { return std::string(1, '\0') + static_cast<char>(scan); };
  const std::string Up = ext(0x48), Down = ext(0x50), Left = ext(0x4B), Right = ext(0x4D),
                    PgUp = ext(0x49), PgDn = ext(0x51), Ins = ext(0x52), Del = ext(0x53);
  // Five backspaces clear a field of up to five digits, the length of 65535, before the new number
  // is typed.
  auto number = [&](const std::string& digits) {
    return Back + Back + Back + Back + Back + digits + Enter;
  };
  // Down comes before each value, so the first one goes to the line below the starting one. An
  // empty factor leaves out the "L" step and that field keeps its value.
  auto params = [&](const std::string& factor, std::initializer_list<int> values) {
    std::string k = "P";
    if (!factor.empty()) k += "L" + factor + Enter;
    for (int v : values) k += Down + Enter + number(std::to_string(v));
    return k + Esc;
  };
  const std::string leave = "BJNN";
  const std::string create = Enter + "E" + number("2") + "V" + number("2") + "O" + Enter + "x1" +
                             Enter + "x2" + Enter + "y" + Enter + "  ";
  // The start is stored as a raw byte, not as a digit: start 2 is the byte 0x02.
  auto save = [&](const std::string& name, int start, const std::string& keys) {
    Save("program_keys", name, FromString(std::string(1, static_cast<char>(start)) + keys));
  };
  save("leave_at_once.keys", 2, "BJ");
  save("learn_save_leave.keys", 2, params("0.30", {3, 1, 4, 1, 4}) + "L SJ " + leave);
  save("work_save_leave.keys", 3, params("", {0, 1, 4, 1, 4}) + "A SJ " + leave);
  save("learn_unsaved_leave_asks.keys", 4, "L BJJ J ");
  save("editor_walk.keys", 2,
       "E" + Down + Enter + "1" + Enter + Esc + PgDn + PgUp + Right + Left + Up + Esc + Esc + Esc +
           leave);
  save("editor_insert_delete.keys", 2, "E" + Ins + Del + "J" + Esc + Esc + Esc + "SJ " + leave);
  save("new_base_configure.keys", 0, create + "L SJ " + leave);
  save("no_work_file.keys", 1, "E" + Esc + Esc + Esc + "SJ " + leave);
  save("rename_files.keys", 2, "DKelvaNeu" + Enter + leave);
  save("new_file_name.keys", 3, "NAndere" + Enter + create + leave);
  save("big_network_learn.keys", 5,
       params("0.50", {2, 1, 20, 1, 20}) + "L A E" + PgDn + PgDn + PgDn + Esc + Esc + Esc + "SJ " +
           leave);
  save("parameter_form_limits.keys", 4, params("9.99", {65535, 0, 25, 30, 0}) + "L A " + leave);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaron_fuzz_seeds DIR\n");
    return 2;
  }
  Dir = argv[1];
  // mkdir creates a single level, so the parent of DIR must exist, and DIR itself must be there
  // before Save makes folders in it.
  mkdir(Dir.c_str(), 0755);
  TransferSeeds();
  ConfigSeeds();
  WorkSeeds();
  CsvSeeds();
  KeySeeds();
  return 0;
}
