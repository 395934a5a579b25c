/*
 * Generates transfer tables of the logistic function and draws the error curves of learning runs,
 * as block characters or as SVG. The table command and the stand-alone generator share ParseShape
 * and WriteTable; they differ in how the destination is named and in whether an existing file is
 * refused. Plotting goes one way: bounded read, shape check, CSV parse, then equally long columns
 * of numbers beside a list of passes, which either drawing takes. Both drawings rely on that
 * parsing for at least one curve and one pass. Usage errors are settled before any file is
 * written.
 */
#include "app/CliTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/CliCommon.h"
#include "files/Csv.h"
#include "files/ErrorCurveSvg.h"
#include "files/FileSys.h"
#include "files/TransferFile.h"

namespace Cli {

namespace {

const char* const TableHelp =
    "Aufruf: kelvaron-cli table --logistic [--centre X] [--steepness K] -o DATEI\n"
    "\n"
    "Schreibt eine Transfertabelle (Format von STANDARD.FKT, 2416 Bytes): die\n"
    "logistische Funktion f(x) = 1 / (1 + exp(-K (x - X))) an den Netzeingaben\n"
    "0.00, 0.01, ..., 3.00 und ihre Ableitung K f(x) (1 - f(x)). Mit den\n"
    "Vorgaben entsteht die mitgelieferte Tabelle example/STANDARD.FKT.\n"
    "\n"
    "  --logistic     die Form der Funktion (die einzige)\n"
    "  --centre X     Netzeingabe, bei der f den Wert 0.5 hat (Vorgabe 0.6)\n"
    "  --steepness K  Steilheit, groesser als 0 (Vorgabe 3)\n"
    "  -o DATEI       die Zieldatei (auch --output DATEI; - ist die\n"
    "                 Standardausgabe)\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 DATEI nicht schreibbar.\n";

// The flag tells whether the option takes a value. The two spellings of the destination are
// separate entries, so Table has to look up both and reconcile them.
const OptionRule TableOptions[] = {{"--logistic", false},
                                   {"--centre", true},
                                   {"--steepness", true},
                                   {"-o", true},
                                   {"--output", true}};

// The shape of the logistic function from --centre and --steepness, the
// shipped table's where they are absent. FALSE with `code` set after a usage
// message (hinting at the help of `command`, the program's when null).
bool ParseShape(const Arguments& args, const char* command, TransferFile::LogisticShape& shape,
                int& code) {
  // Starting from a fresh default shape lets an absent option keep its default, whatever the
  // caller passed in.
  shape = TransferFile::LogisticShape{};
  if (const std::string* v = FindOption(args, "--centre"))
    if (!ParseNumber(*v, shape.centre)) {
      code = Usage(command, "--centre braucht eine Zahl, nicht " + Quoted(*v));
      return false;
    }
  // A logistic function that does not rise has no use as a transfer
  // function: with K = 0 its slope is 0 everywhere and nothing is learnt.
  if (const std::string* v = FindOption(args, "--steepness"))
    if (!ParseNumber(*v, shape.steepness) || !(shape.steepness > 0)) {
      // The negated comparison refuses 0 and negative numbers, and would also refuse a NaN, for
      // which a plain "<= 0" is false.
      code = Usage(command, "--steepness braucht eine Zahl groesser als 0, nicht " + Quoted(*v));
      return false;
    }
  return true;
}

// Writes the table of the shape safely to path.
int WriteTable(const std::string& path, const TransferFile::LogisticShape& shape) {
  if (!SaveText(path, TransferFile::LogisticTableBytes(shape)))
    return FileError(FileLabel("Tabellendatei", path, false) + " kann nicht geschrieben werden" +
                     Because());
  // With standard output as the destination there is no file to name, so success stays silent.
  if (IsStandardStream(path)) return ExitOk;
  Message("Transfertabelle " + path + " geschrieben");
  return ExitOk;
}

// All arguments are checked before WriteTable is called, so a wrong call leaves the destination
// untouched.
int Table(const Arguments& args) {
  if (!args.positional.empty())
    return Usage("table", "unerwartetes Argument " + Quoted(args.positional[0]));
  if (FindOption(args, "--logistic") == nullptr)
    return Usage("table", "die Form fehlt: --logistic");
  TransferFile::LogisticShape shape;
  int code = ExitOk;
  if (!ParseShape(args, "table", shape, code)) return code;
  const std::string* o = FindOption(args, "-o");
  const std::string* output = FindOption(args, "--output");
  // Both spellings together are refused even when they name the same file; after this line at most
  // one is set and o can stand for either.
  if (o != nullptr && output != nullptr) return Usage("table", "-o und --output zugleich");
  if (o == nullptr) o = output;
  if (o == nullptr || o->empty()) return Usage("table", "die Zieldatei fehlt: -o DATEI");
  return WriteTable(*o, shape);
}

// There is no -o here: the destination is the positional argument, and --force is what allows an
// existing file to be replaced.
const OptionRule MakeTableOptions[] = {
    {"--centre", true}, {"--steepness", true}, {"--force", false}};

// UTF-8 of the eight block characters, lowest first.
const char* const Blocks[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                               "\u2585", "\u2586", "\u2587", "\u2588"};

const char* const PlotHelp =
    "Aufruf: kelvaron-cli plot DATEI.csv [--svg BILD.svg]\n"
    "\n"
    "Zeichnet die Fehlerkurve eines Lernlaufs (die CSV-Ausgabe von learn:\n"
    "Kopfzeile \"pass,error,mse,maxdev\" oder \"pass,error\", eine Zeile je\n"
    "Durchgang) mit Blockzeichen (Unicode) in hoechstens 80 Spalten, mit dem\n"
    "groessten und dem kleinsten Fehler an der Achse; jede Spalte nach pass\n"
    "ist eine Kurve, mehrere stehen untereinander, jede mit ihrem Namen. Mehr\n"
    "Durchgaenge als Spalten werden zu Mittelwerten zusammengefasst.\n"
    "DATEI.csv - ist die Standardeingabe:\n"
    "  kelvaron-cli learn xor --passes 500 --rate 0.3 --dry-run | kelvaron-cli plot -\n"
    "\n"
    "  --svg BILD.svg  statt der Blockzeichen ein SVG-Bild (ohne Skript, fuer\n"
    "                  jeden Browser) mit Achsen, Beschriftung und den\n"
    "                  Durchgangsnummern; mehrere Kurven in eigenen Farben mit\n"
    "                  einer Legende, und mit einer Spalte test_mse (learn\n"
    "                  --test) ist der Durchgang markiert, den --keep-best\n"
    "                  nimmt; - ist die Standardausgabe\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 DATEI fehlt, ist nicht\n"
    "lesbar oder fehlerhaft.\n";

std::string TextChart(const std::string& named, const std::vector<long>& passes,
                      const std::vector<double>& errors);

// The colour of a curve by the name of its column.
std::string CurveColourOf(const std::string& name, size_t index) {
  static const char* const Named[][2] = {{"error", ErrorCurveSvg::CurveColour},
                                         {"mse", "#2ca02c"},
                                         {"maxdev", "#9467bd"},
                                         {"test_error", "#ff7f0e"},
                                         {"test_mse", ErrorCurveSvg::MarkColour},
                                         {"test_maxdev", "#8c564b"}};
  // A known name gets its fixed colour wherever its column stands; the index counts only for other
  // names.
  for (const auto& entry : Named)
    if (name == entry[0]) return entry[1];
  static const char* const Others[] = {"#17becf", "#bcbd22", "#7f7f7f", "#e377c2"};
  // The index is the column's position, so the colours repeat every four columns: unknown names at
  // positions 1 and 5 both get "#bcbd22".
  return Others[index % std::size(Others)];
}

// The picture of the curves: the first column as the curve of today's
// two-column files, the others beside it with a legend; a column test_mse
// marks its lowest value's pass, the one learn --keep-best takes.
ErrorCurveSvg::Curve PlotCurve(const std::vector<long>& passes,
                               const std::vector<std::string>& names,
                               const std::vector<std::vector<double>>& columns) {
  // Needs at least one column, a name for each, and columns as long as passes; Plot builds them
  // that way.
  ErrorCurveSvg::Curve curve;
  curve.passes = passes;
  curve.errors = columns[0];
  curve.name = names[0];
  curve.title = "Fehlerkurve: " + Counted(passes.size(), "Durchgang", "Durchgaenge");
  for (size_t c = 1; c < columns.size(); ++c) {
    curve.more.push_back({names[c], columns[c], CurveColourOf(names[c], c)});
    if (names[c] != "test_mse") continue;
    size_t best = 0;
    // The strict comparison keeps the earliest of equal minima: the values 0.4, 0.2, 0.2 at passes
    // 1, 2, 3 mark pass 2.
    for (size_t k = 1; k < columns[c].size(); ++k)
      if (columns[c][k] < columns[c][best]) best = k;
    curve.markPass = passes[best];
    curve.markLabel = "--keep-best: Durchgang " + std::to_string(passes[best]);
  }
  return curve;
}

// The largest error file: a header and a line for each of at most 65535
// passes, each line of at most MaxErrorColumns columns (the pass and its
// measures) of at most MaxErrorFieldBytes bytes.
constexpr size_t MaxErrorLines = 65536;
constexpr size_t MaxErrorColumns = 16;
// This length enters only into the file's total below; Plot does not measure single fields, so a
// longer one passes if the rest is short enough.
constexpr size_t MaxErrorFieldBytes = 24;
// Each field counts with one separator and each line with one byte more: 16 * 25 + 1 = 401 bytes a
// line, 26279939 bytes in all.
constexpr size_t MaxErrorFileBytes =
    3 + MaxErrorLines * (MaxErrorColumns * (MaxErrorFieldBytes + 1) + 1);

// ExitOk when the text has at most MaxErrorLines lines and none of them more
// than MaxErrorColumns columns (by its commas, as no number holds one), else
// ExitFile after a message: so the records of the text stay few.
int CheckErrorFileShape(const std::string& text, const std::string& where) {
  // Works on the raw text without regard to quotes, so a comma inside a quoted field counts as
  // well.
  size_t line = 1, commas = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The count rises only on a comma. Fifteen commas make the 16 columns allowed; the sixteenth
    // would begin a seventeenth column and is refused.
    if (text[i] == ',' && ++commas >= MaxErrorColumns)
      return FileError(where + ": Zeile " + std::to_string(line) + " hat mehr als " +
                       std::to_string(MaxErrorColumns) + " Spalten");
    // A line break counts only when text follows it, so 65536 lines pass with or without a final
    // line break.
    if (text[i] == '\n' && i + 1 < text.size()) {
      if (++line > MaxErrorLines)
        return FileError(where + ": mehr als " + std::to_string(MaxErrorLines) +
                         " Zeilen; so lang ist keine Fehlerkurve (hoechstens 65535 Durchgaenge)");
      commas = 0;
    }
  }
  return ExitOk;
}

int Plot(const Arguments& args) {
  std::string error;
  if (args.positional.empty()) return Usage("plot", "DATEI.csv fehlt");
  if (args.positional.size() > 1)
    return Usage("plot", "zu viele Argumente: " + Quoted(args.positional[1]));
  const std::string path = args.positional[0];
  const std::string* svgPath = FindOption(args, "--svg");
  if (svgPath != nullptr && svgPath->empty()) return Usage("plot", "--svg: Dateiname fehlt");
  int code = ExitOk;
  // This comes before the input is read, so a refused picture file is reported without waiting for
  // standard input. The assignment in the condition keeps the check's own exit code for the
  // return.
  if (svgPath != nullptr && (code = CheckOutput(*svgPath, "--svg", {path})) != ExitOk) return code;
  std::string text;
  switch (ReadText(path, text, MaxErrorFileBytes)) {
    case TextRead::Done:
      break;
    case TextRead::TooLarge:
      return TooLargeError("Datei", path, MaxErrorFileBytes, "keine Fehlerkurve");
    case TextRead::Failed:
      return FileError(FileLabel("Datei", path, true) + " " + ReadProblem(path));
  }
  const std::string where = IsStandardStream(path) ? std::string("Standardeingabe") : path;
  // Must stay ahead of Csv::Parse: the byte limit alone would still let a file of nothing but
  // commas grow into millions of fields.
  if ((code = CheckErrorFileShape(text, where)) != ExitOk) return code;
  std::vector<Csv::Record> records;
  if (!Csv::Parse(text, records, error)) return FileError(where + ": " + error);

  // The columns after the pass number: each one curve, named by the
  // header line when there is one.
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
  std::vector<long> passes;
  // 0 also means that no line with content has been seen yet. The first such line sets the width,
  // and every later one must match it.
  size_t width = 0;  // fields per line
  for (size_t r = 0; r < records.size(); ++r) {
    const Csv::Record& record = records[r];
    if (record.emptyLine) continue;
    if (width == 0) {
      width = record.fields.size();
      if (width < 2)
        return FileError(where + ": Zeile " + std::to_string(record.line) +
                         ": erwartet \"Durchgang,Fehler\" (zwei Zahlen oder mehr)");
      columns.assign(width - 1, {});
      // Only "pass" in the first field makes a header. Any other first line is taken as data and
      // falls through to the number check, so a header with another first word is reported as an
      // error.
      if (Csv::Trimmed(record.fields[0]) == "pass") {
        for (size_t c = 1; c < width; ++c) names.push_back(Csv::Trimmed(record.fields[c]));
        continue;
      }
      names.push_back("error");
      // Columns are numbered as in the file, with the pass as column 1: the third field (c = 2)
      // becomes "Spalte 3".
      for (size_t c = 2; c < width; ++c) names.push_back("Spalte " + std::to_string(c + 1));
    }
    std::vector<double> values(width, 0.0);
    // Starting from the field count keeps the loop from reading past a short line; the loop then
    // ends at the first field that is no number.
    bool numbers = record.fields.size() == width;
    for (size_t c = 0; numbers && c < width; ++c)
      numbers = ParseNumber(Csv::Trimmed(record.fields[c]), values[c]);
    if (!numbers)
      return FileError(where + ": Zeile " + std::to_string(record.line) +
                       (width == 2 ? ": erwartet \"Durchgang,Fehler\" (zwei Zahlen)"
                                   : ": erwartet " + std::to_string(width) + " Zahlen wie in der " +
                                         "ersten Zeile"));
    // Checked before the cast to long below, because converting a double that is out of the
    // target's range is undefined; the limit fits a 64-bit long.
    if (std::fabs(values[0]) > 1e15)
      return FileError(where + ": Zeile " + std::to_string(record.line) +
                       ": die Durchgangsnummer ist zu gross");
    // The limit belongs to the SVG drawing but holds for the block chart too, so a file is
    // accepted or refused alike for both.
    for (size_t c = 1; c < width; ++c)
      if (std::fabs(values[c]) > ErrorCurveSvg::MaxError)
        return FileError(where + ": Zeile " + std::to_string(record.line) +
                         ": der Fehler ist zu gross");
    // The cast cuts off a fraction: 2.7 becomes pass 2.
    passes.push_back(static_cast<long>(values[0]));
    // Pass and values are appended only after the whole line has been checked, which keeps every
    // column as long as passes.
    for (size_t c = 1; c < width; ++c) columns[c - 1].push_back(values[c]);
  }
  // A file that is empty or holds only a header ends here; both drawings access the first element
  // without asking.
  if (passes.empty()) return FileError(where + ": keine Werte");
  if (svgPath != nullptr) {
    if (!SaveText(*svgPath, ErrorCurveSvg::Draw(PlotCurve(passes, names, columns))))
      return FileError(FileLabel("Bilddatei", *svgPath, false) + " kann nicht geschrieben werden" +
                       Because());
    if (!IsStandardStream(*svgPath)) Message("Fehlerkurve nach " + *svgPath + " geschrieben");
    return ExitOk;
  }
  std::string out;
  // A single curve carries no name, and neither does a leading "error" among several:
  // "pass,error,mse" gives "Fehlerkurve: ..." and then "Fehlerkurve (mse): ...".
  for (size_t c = 0; c < columns.size(); ++c)
    out +=
        (c > 0 ? "\n" : "") +
        TextChart(columns.size() > 1 && (c > 0 || names[c] != "error") ? " (" + names[c] + ")" : "",
                  passes, columns[c]);
  std::fputs(out.c_str(), Out);
  return ExitOk;
}

// The block chart of one curve; `named` follows "Fehlerkurve" in its
// first line.
std::string TextChart(const std::string& named, const std::vector<long>& passes,
                      const std::vector<double>& errors) {
  const long firstPass = passes.front(), lastPass = passes.back();
  // The extremes come from the single errors, not from the column means, so a short peak can set
  // the upper label while its averaged column stays below the top row.
  double low = errors[0], high = errors[0];
  for (double e : errors) {
    low = std::min(low, e);
    high = std::max(high, e);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", high);
  std::string highLabel = buf;
  std::snprintf(buf, sizeof buf, "%.2f", low);
  std::string lowLabel = buf;
  const size_t labelWidth = std::max(highLabel.size(), lowLabel.size());
  // The chart fills what the label and the axis leave of 80 columns.
  const size_t maxColumns = labelWidth + 2 < 80 ? 80 - labelWidth - 2 : 1;
  // Labels such as "0.50" are 4 wide and leave 80 - 4 - 2 = 74 columns. Shorter curves get one
  // column per pass and are not stretched.
  const size_t columns = std::min(errors.size(), maxColumns);
  std::vector<double> column(columns, 0.0);
  for (size_t c = 0; c < columns; ++c) {
    // Integer bounds share out the errors without gap or overlap. As there are never more columns
    // than errors, b > a holds and the division below is never by zero. With 100 errors in 74
    // columns, column 1 takes only error 1, column 2 takes errors 2 and 3.
    size_t a = c * errors.size() / columns, b = (c + 1) * errors.size() / columns;
    double sum = 0;
    for (size_t k = a; k < b; ++k) sum += errors[k];
    column[c] = sum / static_cast<double>(b - a);
  }
  constexpr int Rows = 8;
  constexpr int Levels = Rows * 8;
  // The rows span at least a hundredth: the errors count in hundredths, a
  // smaller difference is none to show.
  const double span = std::max(high - low, 0.01);
  std::vector<int> level(columns, 1);
  // Maps low to level 1 and high to level 64, so even the smallest value shows a block. With low
  // 0.10 and high 0.50, a mean of 0.20 gives 1 + round(0.25 * 63) = 17. A flat curve stays at
  // level 1 throughout.
  for (size_t c = 0; c < columns; ++c)
    level[c] = 1 + static_cast<int>(std::lround((column[c] - low) / span * (Levels - 1)));

  std::string out =
      "Fehlerkurve" + named + ": " + Counted(errors.size(), "Durchgang", "Durchgaenge");
  // The number is rounded up, as columns may differ by one: 100 errors in 74 columns are announced
  // as 2 although many columns hold one.
  if (columns < errors.size())
    out += ", je Spalte der Mittelwert von etwa " +
           std::to_string((errors.size() + columns - 1) / columns);
  out += "\n";
  for (int row = Rows - 1; row >= 0; --row) {
    std::string label = row == Rows - 1 ? highLabel : row == 0 ? lowLabel : "";
    out += std::string(labelWidth - label.size(), ' ') + label;
    out += (row == Rows - 1 || row == 0) ? " \u2524" : " \u2502";
    for (size_t c = 0; c < columns; ++c) {
      // Eighths of this row that the column fills, from the top row down. Level 17 gives 17 in row
      // 0 and 9 in row 1, both full, then 1 in row 2, the lowest block, and nothing above.
      int inRow = level[c] - row * 8;
      if (inRow >= 8)
        out += Blocks[7];
      else if (inRow >= 1)
        out += Blocks[inRow - 1];
      else
        out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  out += std::string(labelWidth, ' ') + " \u2514";
  for (size_t c = 0; c < columns; ++c) out += "\u2500";
  out += "\n";
  std::string first = std::to_string(firstPass), lastText = std::to_string(lastPass);
  std::string axis = std::string(labelWidth + 2, ' ') + first;
  // Counted in screen columns. The axis line is compared with it by size(), which works because
  // that line is plain ASCII, unlike the rows above with their multi-byte characters.
  const size_t end = labelWidth + 2 + columns;
  // The last pass ends under the last column and is left out unless a blank fits before it. With
  // 4-wide labels and passes 1 to 3, end is 9 and "1 3" just fits; with two columns end is 8 and
  // only the 1 appears.
  if (columns > 1 && end >= axis.size() + 1 + lastText.size())
    axis += std::string(end - axis.size() - lastText.size(), ' ') + lastText;
  out += axis + "\n";
  return out;
}

}  // namespace

int RunMakeTable(int argc, char** argv) {
  ProgramName = "kelvaron-maketable";
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 1, MakeTableOptions, std::size(MakeTableOptions), args, error))
    return Usage(nullptr, error);
  if (args.help) {
    // The defaults shown in the help are read from a default shape, so they follow the values
    // ParseShape starts from.
    const TransferFile::LogisticShape shipped;
    std::fprintf(Out,
                 "Aufruf: kelvaron-maketable [--centre C] [--steepness K] [--force] [DATEI]\n"
                 "Schreibt die Tabelle der logistischen Funktion 1/(1+exp(-K(x-C)))\n"
                 "und ihrer Ableitung fuer x = 0.00 .. 3.00 in DATEI (Vorgabe\n"
                 "STANDARD.FKT). Vorgaben: C = %.2f, K = %.2f (K groesser als 0).\n"
                 "Eine vorhandene DATEI bleibt unveraendert (Rueckgabewert 2), ausser\n"
                 "mit --force.\n",
                 shipped.centre, shipped.steepness);
    return OutputFailed() ? FileError("die Standardausgabe kann nicht geschrieben werden") : ExitOk;
  }
  if (args.positional.size() > 1)
    return Usage(nullptr, "zu viele Argumente: " + Quoted(args.positional[1]));
  // Only a missing argument selects the default name; an empty one, as from an unset shell
  // variable in quotes, is refused on the next line.
  const std::string path = args.positional.empty() ? "STANDARD.FKT" : args.positional[0];
  if (path.empty()) return Usage(nullptr, "DATEI ist leer");
  TransferFile::LogisticShape shape;
  int code = ExitOk;
  // Checked before the destination, so a wrong option gives exit code 1 even when the file exists
  // already.
  if (!ParseShape(args, nullptr, shape, code)) return code;
  if (FindOption(args, "--force") == nullptr && !IsStandardStream(path) && FileSys::NameTaken(path))
    return FileError(path + " besteht schon und bleibt unveraendert; --force ueberschreibt es");
  // Reached only with a name found free, with --force or with standard output, since WriteTable
  // itself does not ask about an existing file.
  return WriteTable(path, shape);
}

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header is what makes this command, and PlotCommand below, visible to others.
const Command TableCommand = {
    "table",      "table --logistic -o DATEI", "Transfertabelle (STANDARD.FKT) erzeugen",
    TableOptions, std::size(TableOptions),     TableHelp,
    Table};
const OptionRule PlotOptions[] = {{"--svg", true}};

const Command PlotCommand = {
    "plot",      "plot DATEI.csv [--svg BILD]", "Fehlerkurve eines Lernlaufs zeichnen",
    PlotOptions, std::size(PlotOptions),        PlotHelp,
    Plot};

}  // namespace Cli
