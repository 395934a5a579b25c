/*
 * Turns the network of a base into an SVG picture, on request with the values of one working run.
 * Draw first checks what it can judge without files, then loads through the globals of NetGlobals,
 * NetEngine and PatternStore and copies what the picture needs into a NetworkSvg::Network, whose
 * drawn text goes to SaveText. The configuration must be loaded and copied before the work file,
 * because loading the work file can set the same cell counts again. ReadTargets depends on the
 * column names that work --csv writes.
 */
#include "app/CliDraw.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/Runs.h"
#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "files/Csv.h"
#include "files/NetworkSvg.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace Cli {

namespace {

const char* const DrawHelp =
    "Aufruf: kelvaron-cli draw BASE -o DATEI.svg [--pattern N [--targets DATEI.csv]]\n"
    "                         [--table DATEI]\n"
    "\n"
    "Zeichnet das Netz aus BASE.CFG als SVG-Bild (ohne Skript, fuer jeden\n"
    "Browser): die Zellen in ihren drei Schichten mit ihren Namen, jede\n"
    "Verbindung blau fuer ein positives, rot fuer ein negatives Gewicht, desto\n"
    "breiter, je groesser sein Betrag.\n"
    "\n"
    "  -o DATEI       die Zieldatei (auch --output DATEI; - ist die\n"
    "                 Standardausgabe)\n"
    "  --pattern N    dazu die Werte eines Arbeitslaufs auf Muster N von\n"
    "                 BASE.WRK: in jeder Zelle ihre Aktivierung, an jeder\n"
    "                 Ausgabezelle der Wert, den das Muster speichert (nach\n"
    "                 einem Arbeitslauf die Ausgabe)\n"
    "  --targets DATEI.csv  (mit --pattern) eine CSV-Datei von work --csv:\n"
    "                 an jeder Ausgabezelle der Sollwert (Spalte target:NAME\n"
    "                 der Zeile des Musters N) neben der Ausgabe des Netzes,\n"
    "                 die Ausgabe rot, wo sie mehr als 0.25 vom Sollwert liegt\n"
    "  --table DATEI  Transfertabelle fuer --pattern (Vorgabe wie bei learn)\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar.\n";

// -o and --output are separate entries, so the check for repeated options does not catch the pair;
// Draw refuses it itself.
const OptionRule DrawOptions[] = {
    {"-o", true}, {"--output", true}, {"--pattern", true}, {"--table", true}, {"--targets", true}};

// Positions count from 1, the inputs first and then the outputs. strnlen bounds the length, so a
// name that fills all CellNameLength characters needs no terminator.
std::string NameOf(uint16_t position) {
  return CodePage::Cp437ToUtf8(
      std::string(NetGlobals::CellNames[position],
                  strnlen(NetGlobals::CellNames[position], CellNameLength)),
      CodePage::Controls::Graphic);
}

// The targets of pattern `pattern` from a work --csv file: the columns
// target:NAME of the output cells, in the row whose pattern column is the
// number. ExitOk, or ExitFile after a message.
int ReadTargets(const std::string& path, uint16_t pattern, std::vector<Fixed>& targets) {
  std::string text, error;
  // A work --csv file holds at most 20 patterns of at most 50 values.
  constexpr size_t Limit = 1 << 20;
  switch (ReadText(path, text, Limit)) {
    case TextRead::Done:
      break;
    case TextRead::TooLarge:
      return TooLargeError("CSV-Datei", path, Limit, "keine Datei von work --csv");
    case TextRead::Failed:
      return FileError(FileLabel("Datei", path, true) + " " + ReadProblem(path));
  }
  std::vector<Csv::Record> records;
  if (!Csv::Parse(text, records, error)) return FileError(path + ": " + error);
  // The order of the tests matters: records[0] may be used only once records is known not to be
  // empty, and fields[0] likewise.
  if (records.empty() || records[0].fields.empty() ||
      Csv::Trimmed(records[0].fields[0]) != "pattern")
    return FileError(path + ": keine Datei von work --csv (die erste Spalte heisst nicht pattern)");
  const std::vector<std::string>& header = records[0].fields;
  std::vector<size_t> columns;
  // The columns are collected in the order of the output cells, whatever their order in the file,
  // so targets[k - 1] belongs to output k. With 2 inputs, output 1 is looked up by the name at
  // position 3.
  for (uint16_t k = 1; k <= NetGlobals::OutputCount; ++k) {
    const std::string name = "target:" + Csv::CellNameText(NetGlobals::InputCount + k);
    size_t c = 0;
    while (c < header.size() && Csv::Trimmed(header[c]) != name) ++c;
    if (c == header.size()) return FileError(path + ": die Spalte " + Quoted(name) + " fehlt");
    columns.push_back(c);
  }
  for (size_t r = 1; r < records.size(); ++r) {
    const Csv::Record& record = records[r];
    uint16_t number = 0;
    // Rows without a usable number are passed over, not refused. The first row with the wanted
    // number decides; later ones are not looked at.
    if (record.emptyLine || record.fields.empty() ||
        !ParseCardinal(Csv::Trimmed(record.fields[0]), number) || number != pattern)
      continue;
    targets.clear();
    for (size_t c : columns) {
      int32_t value = 0;
      // A row can be shorter than the header, so the index is checked before the field is used.
      // The value is kept in hundredths: 0.25 becomes 25.
      if (c >= record.fields.size() || !Hundredths::Parse(Csv::Trimmed(record.fields[c]), value))
        return FileError(path + ": Zeile " + std::to_string(record.line) +
                         ": ein Sollwert ist keine Zahl mit hoechstens zwei Stellen");
      targets.push_back(static_cast<Fixed>(value));
    }
    return ExitOk;
  }
  return FileError(path + ": keine Zeile fuer Muster " + std::to_string(pattern));
}

// Nothing is written before SaveText at the end, so each earlier return leaves the output as it
// was.
int Draw(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "draw", base, code)) return code;
  const std::string* o = FindOption(args, "-o");
  const std::string* output = FindOption(args, "--output");
  if (o != nullptr && output != nullptr) return Usage("draw", "-o und --output zugleich");
  if (o == nullptr) o = output;
  if (o == nullptr || o->empty()) return Usage("draw", "die Zieldatei fehlt: -o DATEI.svg");
  const std::string* patternText = FindOption(args, "--pattern");
  uint16_t pattern = 0;
  // ParseCardinal accepts 0, so 0 is refused here; below, pattern == 0 means that no working run
  // was asked for. The upper end has to wait until the work file is loaded.
  if (patternText != nullptr && (!ParseCardinal(*patternText, pattern) || pattern == 0))
    return Usage("draw",
                 "--pattern braucht eine Musternummer 1 .. 20, nicht " + Quoted(*patternText));
  if (patternText == nullptr && FindOption(args, "--table") != nullptr)
    return Usage("draw", "--table gilt nur mit --pattern");
  const std::string* targetsPath = FindOption(args, "--targets");
  if (patternText == nullptr && targetsPath != nullptr)
    return Usage("draw", "--targets gilt nur mit --pattern");

  // The work file and the table are listed even without --pattern, so the picture can never
  // replace them, whether or not this call reads them.
  std::vector<std::string> read = {base + ".CFG", base + ".WRK", TablePath(args)};
  if (targetsPath != nullptr) read.push_back(*targetsPath);
  if ((code = CheckOutput(*o, "-o", read)) != ExitOk) return code;
  if (pattern != 0 && (code = LoadTable(args, "draw")) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  // The counts are copied now because the check after LoadWork compares them with what the work
  // file left in NetGlobals.
  NetworkSvg::Network net;
  net.inputs = NetGlobals::InputCount;
  net.outputs = NetGlobals::OutputCount;
  net.hidden = NetGlobals::HiddenCount();
  const uint16_t cells = NetGlobals::CellCount;
  for (uint16_t k = 1; k <= net.inputs + net.outputs; ++k) net.names.push_back(NameOf(k));
  // Row order, with i the cell a connection leaves and j the cell it enters, both counted from 1.
  for (uint16_t i = 1; i <= cells; ++i)
    for (uint16_t j = 1; j <= cells; ++j)
      if (NetEngine::Connected[i][j]) net.connections.push_back({i, j, NetEngine::Weights[i][j]});
  net.title = "Netz " + base + ": " + std::to_string(net.inputs) + "-" +
              std::to_string(net.hidden) + "-" + std::to_string(net.outputs) + ", " +
              Counted(net.connections.size(), "Verbindung", "Verbindungen");

  if (pattern != 0) {
    bool present = false;
    if ((code = LoadWork(base, true, present)) != ExitOk) return code;
    // The pattern values are split by these counts, so a work file with other counts cannot be run
    // through this network.
    if (NetGlobals::InputCount != net.inputs || NetGlobals::OutputCount != net.outputs)
      return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " passt nicht zum Netz");
    if (pattern > PatternStore::PatternCount)
      return Usage("draw", "--pattern " + std::to_string(pattern) + ": die Arbeitsdatei hat " +
                               std::to_string(PatternStore::PatternCount) + " Muster");
    CellVector inputs, targets, activation, netInput;
    NetEngine::FillVector(inputs, 0);
    NetEngine::FillVector(targets, 0);
    const PatternRecord& record = PatternStore::Pattern(pattern);
    Runs::SplitPattern(record, inputs, targets);
    NetEngine::Propagate(inputs, activation, netInput);
    // Both copies start at index 0 of their vectors, although cell numbers count from 1.
    net.activations.assign(activation, activation + cells);
    net.targets.assign(targets, targets + net.outputs);
    // These targets go to net.expected, beside net.targets from the stored pattern: after a
    // working run the pattern holds the outputs in place of the targets.
    if (targetsPath != nullptr &&
        (code = ReadTargets(*targetsPath, pattern, net.expected)) != ExitOk)
      return code;
    const std::string comment = Csv::CommentText(record, CodePage::Controls::Graphic);
    net.runLabel = "Arbeitslauf auf Muster " + std::to_string(pattern) +
                   (comment.empty() ? "" : " (" + comment + ")");
  }
  if (!SaveText(*o, NetworkSvg::Draw(net)))
    return FileError(FileLabel("Bilddatei", *o, false) + " kann nicht geschrieben werden" +
                     Because());
  // With "-" the picture itself is on standard output and no file name is worth reporting.
  if (*o != "-") Message("Bild des Netzes nach " + *o + " geschrieben");
  return ExitOk;
}

}  // namespace

// CliDraw.h declares this object extern; without that include a const at namespace scope would
// have internal linkage and the command table could not link to it.
const Command DrawCommand = {"draw",      "draw BASE -o DATEI.svg", "das Netz als SVG-Bild",
                             DrawOptions, std::size(DrawOptions),   DrawHelp,
                             Draw};

}  // namespace Cli
