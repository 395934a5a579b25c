/*
 * Runs the commands show, learn and work on one base. All three load into the globals of
 * NetGlobals, NetEngine and PatternStore and then compute on them or print them, so the order
 * configuration, work file, run, save has to be kept. For learn, a Curve collects what the hooks
 * of Runs::LearnPasses report after each pass, decides when to stop and remembers the best
 * weights; ReportLearning and SaveLearning use it afterwards. learn and work hold the lock of the
 * base from before loading until they return, except in the modes that leave the base's files
 * alone.
 */
#include "app/CliNet.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/CliCommon.h"
#include "app/Runs.h"
#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "files/Csv.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace Cli {

namespace {

// Progress of a learning run on Err, one line redrawn in place.
struct Progress {
  // Set by RunLearning when Err is a terminal; while it is false, drawing and clearing do nothing.
  bool on = false;
  // -1 equals no real permille, so the first draw is not skipped.
  long shown = -1;        // permille last drawn
  size_t lastLength = 0;  // characters on the line now, 0 when blank
};

// Redraws only when the permille has changed, so a long run does not flood the terminal. With
// 65535 passes, pass 1 draws 0 permille, passes 2 to 65 draw nothing and pass 66 gives 1 and draws
// again. The last pass is drawn in any case. `force` is for a caller that has just wiped the bar
// and needs it back even at the same permille.
void DrawProgress(Progress& progress, unsigned pass, unsigned total, bool force) {
  if (!progress.on || total == 0) return;
  long permille = static_cast<long>(pass) * 1000 / total;
  if (!force && permille == progress.shown && pass != total) return;
  progress.shown = permille;
  constexpr unsigned Width = 40;
  // pass must not exceed total, or Width - filled would wrap around. Pass 25 of 100 gives 10 marks
  // and 30 dots.
  unsigned filled = static_cast<unsigned>(static_cast<unsigned long>(pass) * Width / total);
  std::string bar = "\rLernen [" + std::string(filled, '#') + std::string(Width - filled, '.') +
                    "] " + std::to_string(pass) + "/" + std::to_string(total);
  // The carriage return takes no column. The line never gets shorter during a run, since only the
  // digits of pass grow, so a redraw leaves no remains of the previous one.
  progress.lastLength = bar.size() - 1;
  std::fputs(bar.c_str(), Err);
  std::fflush(Err);
}

// Blanks the progress line again.
void ClearProgress(Progress& progress) {
  if (!progress.on || progress.lastLength == 0) return;
  // The blanks cover the old bar, and the second carriage return puts the cursor back at the start
  // for whatever is written next.
  std::fprintf(Err, "\r%s\r", std::string(progress.lastLength, ' ').c_str());
  std::fflush(Err);
  // Marks the line as blank, so a second call writes nothing.
  progress.lastLength = 0;
}

// The measures of one pass: the shown error, the outputs of the learning
// steps against their targets and, with --test, the held-out patterns
// worked after the pass.
struct PassRow {
  // Kept with its sign; the CSV line and the summary show the magnitude.
  Fixed error = 0;
  int64_t mse = 0;      // hundredths
  int32_t maxdev = 0;   // hundredths
  Fixed testError = 0;  // with --test only
  int64_t testMse = 0;
  int32_t testMaxdev = 0;
};

// What learn was asked for.
struct LearnRequest {
  std::string base;
  uint16_t passes = 0;
  Fixed factor = 0;
  // The 0 in `to` is only a placeholder: without --to, LoadForLearning takes the number of
  // patterns, which is not known before the work file is loaded.
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  // Points to the string that FindOption returned and does not own it, so the Arguments must
  // outlive the request. After ParseLearn it is null for "--errors -" too, so non-null means a
  // real file.
  const std::string* errorsPath = nullptr;  // null: no --errors file
  bool errorsToOut = false;                 // "--errors -"
  long until = -1;                          // --until in hundredths, negative without
  long within = -1;                         // --within in hundredths, negative without
  bool test = false;                        // --test A:B given
  uint16_t testFrom = 0, testTo = 0;
  bool keepBest = false;
  bool dryRun = false;
};

// The longest CSV line of a pass (seven measures) fits LineRoom characters.
constexpr size_t LineRoom = 160;
// Room for three lines of LineRoom characters, 480 in all; CurvePoint empties the buffer before a
// further line might not fit.
constexpr size_t PendingSize = 512;

// The error curve of a learning run as it goes: one CSV line per pass, to
// Out at once or gathered for the --errors file, with the progress bar.
struct Curve {
  // Borrowed from Learn and valid only during that call.
  const LearnRequest* request = nullptr;
  uint16_t learnFrom = 1, learnTo = 0;  // the bounded learning range
  Progress progress;
  bool toFile = false;
  bool summary = false;  // no lines on Out: a summary after the run
  bool shareTerminal = false;
  // Starts with the header line; the passes are appended only when toFile is set.
  std::string text;  // the gathered file
  // Lines written in pieces of at most PendingSize characters: into text,
  // or to Out when no terminal shows them as they come (the pieces end at
  // line ends and are no longer than a buffer of the stream, so the
  // stream writes the same blocks as for line after line).
  bool inPieces = false;
  char pending[PendingSize];
  size_t pendingLength = 0;
  // Meaningful only when `ran` is above 0.
  PassRow first, last;                // the measures of the first and of the last pass run
  PassRow bestRow;                    // those of pass `best`
  // Set by CurveDeviations and read by CurvePoint for the same pass.
  Runs::Deviations seen;              // the outputs of the pass that ends now
  Runs::MeanSquareDivision division;  // for the count of values of seen
  uint16_t ran = 0;                   // passes run so far
  bool untilReached = false;
  uint16_t withinPass = 0;  // the pass after which --within held, 0 when none
  // LearnPasses is given the address of this flag, so the Curve must stay where it is during the
  // run.
  bool stop = false;        // --until or --within is reached
  uint16_t best = 0;        // the pass of the lowest test_mse, 0 before the first
  // Filled only with --keep-best, and meaningful only when `best` is above 0.
  Fixed bestWeights[MaxCells + 1][MaxCells + 1];
};

// Hook that hands over the deviations of a pass. It has to run before CurvePoint of that pass,
// which would otherwise measure the outputs of the pass before.
void CurveDeviations(void* context, uint16_t, const Runs::Deviations& d) {
  static_cast<Curve*>(context)->seen = d;
}

// The CSV line of a pass written at p (room for LineRoom characters); returns
// the end (a line per pass: formed without allocating).
char* PutCurveLine(char* p, const Curve& curve, uint16_t pass, const PassRow& row) {
  // The longest line has 20 characters for the pass, six times a comma with 22 characters, and the
  // line end: 20 + 6 * 23 + 1 = 159, which fits LineRoom. A further column needs a larger
  // LineRoom.
  p = PutCardinal(p, pass);
  *p++ = ',';
  // The value is widened before it is negated, so the lowest value of Fixed has a magnitude too.
  // An error of -37 is written as 0.37.
  const auto magnitude = [](Fixed e) { return e < 0 ? -static_cast<int64_t>(e) : int64_t{e}; };
  p = PutHundredths(p, magnitude(row.error));
  *p++ = ',';
  p = PutHundredths(p, row.mse);
  *p++ = ',';
  p = PutHundredths(p, row.maxdev);
  // The header line in RunLearning is chosen by the same flag; both have to change together.
  if (curve.request->test) {
    *p++ = ',';
    p = PutHundredths(p, magnitude(row.testError));
    *p++ = ',';
    p = PutHundredths(p, row.testMse);
    *p++ = ',';
    p = PutHundredths(p, row.testMaxdev);
  }
  *p++ = '\n';
  return p;
}

// The lines gathered so far into the file's text or to Out.
void WritePending(Curve& curve) {
  // A failed write to Out is not reported here. Learn asks OutputFailed after the run, before it
  // saves anything.
  if (curve.pendingLength == 0) return;
  if (curve.toFile)
    curve.text.append(curve.pending, curve.pendingLength);
  else
    std::fwrite(curve.pending, 1, curve.pendingLength, Out);
  curve.pendingLength = 0;
}

// Hook at the end of each pass, run while NetEngine::Weights holds the weights after that pass. It
// measures the pass, updates the best one, decides about stopping and writes the CSV line last, so
// the pass that reaches a goal still gets its line.
void CurvePoint(void* context, uint16_t pass, Fixed average) {
  Curve& curve = *static_cast<Curve*>(context);
  const LearnRequest& request = *curve.request;
  PassRow row;
  row.error = average;
  // The preparation depends only on the count of values, so it is repeated only when that count
  // changes.
  if (curve.seen.values != curve.division.values)
    curve.division = Runs::PrepareMeanSquare(curve.seen.values);
  row.mse = Runs::MeanSquareHundredths(curve.seen, curve.division);
  row.maxdev = curve.seen.largest;
  // The held-out patterns are worked with the weights after the pass, whereas row.mse and
  // row.maxdev come from the forward runs of the learning steps, while the weights were still
  // changing.
  if (request.test) {
    const Runs::RangeCheck check = Runs::CheckRange(request.testFrom, request.testTo);
    row.testError = check.error;
    row.testMse = Runs::MeanSquareHundredths(check.deviations);
    row.testMaxdev = check.deviations.largest;
    // The strict comparison keeps the earliest of equal passes: with test_mse 0.40, 0.31, 0.31
    // pass 2 stays the best. The comparison is in hundredths, so smaller differences count as
    // equal.
    if (curve.best == 0 || row.testMse < curve.bestRow.testMse) {
      curve.best = pass;
      curve.bestRow = row;
      // The copy has to be made now, because the next pass changes the weights.
      if (request.keepBest)
        std::memcpy(curve.bestWeights, NetEngine::Weights, sizeof curve.bestWeights);
    }
  }
  // `ran` still holds the count from before this pass here, so the test must come before it is
  // updated below.
  if (curve.ran == 0) curve.first = row;
  curve.last = row;
  curve.ran = pass;
  // The bound is compared with the magnitude that is printed: an average of -37 meets --until
  // 0.40, which is stored as 40.
  const long shown = average < 0 ? -static_cast<long>(average) : average;
  // This only sets the flag that LearnPasses watches; the rest of this function still runs.
  if (request.until >= 0 && shown <= request.until) curve.untilReached = curve.stop = true;
  // row.maxdev cannot answer this, since its outputs come from before the last weight changes. The
  // learning patterns are therefore worked once more, a cost paid only with --within.
  if (request.within >= 0 &&
      Runs::CheckRange(curve.learnFrom, curve.learnTo).deviations.largest <= request.within) {
    curve.withinPass = pass;
    curve.stop = true;
  }
  if (curve.inPieces) {
    // Emptying the buffer while fewer than LineRoom characters are free keeps PutCurveLine, which
    // checks no bounds, inside `pending`.
    if (curve.pendingLength + LineRoom > PendingSize) WritePending(curve);
    char* const start = curve.pending + curve.pendingLength;
    curve.pendingLength += static_cast<size_t>(PutCurveLine(start, curve, pass, row) - start);
  } else if (!curve.summary) {
    char line[LineRoom];
    const size_t length = static_cast<size_t>(PutCurveLine(line, curve, pass, row) - line);
    if (curve.shareTerminal) ClearProgress(curve.progress);
    std::fwrite(line, 1, length, Out);
    // Out and Err are separate streams, so the line must be flushed before the bar is drawn again,
    // or the two could reach the terminal in the wrong order.
    if (curve.shareTerminal) std::fflush(Out);
  }
  // The bar is forced when the line above has wiped it; otherwise an unchanged permille would
  // leave it missing.
  DrawProgress(curve.progress, pass, request.passes, curve.shareTerminal);
}

// The name of cell `position` of the pattern values as the screen shows
// it: control codes as their code page 437 glyphs, never sent raw.
std::string ShownName(uint16_t position) {
  return Csv::CellNameText(position, CodePage::Controls::Graphic);
}

// The characters of a UTF-8 text (the columns it takes).
size_t Characters(const std::string& utf8) {
  // Counts the bytes that do not continue a character, that is, those not of the form 10xxxxxx. An
  // umlaut takes two bytes in UTF-8 and counts once.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

const char* const ShowHelp =
    "Aufruf: kelvaron-cli show BASE\n"
    "\n"
    "Zeigt das Netz aus BASE.CFG (Zellenzahlen, Zellnamen, Verbindungen und\n"
    "Gewichte) und die Muster aus BASE.WRK als Text auf der Standardausgabe.\n"
    "Ein Gewicht nahe der Grenze der Rechnung (Betrag 325.00 oder mehr) ist\n"
    "mit ! markiert. Fehlt BASE.WRK, wird nur das Netz gezeigt. Es wird\n"
    "nichts geschrieben.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 BASE.CFG fehlt oder eine\n"
    "Datei ist nicht lesbar.\n";

// Builds the whole text in memory and prints it at the end, so a file that cannot be loaded gives
// only the error message and no half output.
int Show(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "show", base, code)) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  // Copied before LoadWork, which can leave other counts in NetGlobals; the difference is reported
  // further down.
  const uint16_t cells = NetGlobals::CellCount;
  const uint16_t inputs = NetGlobals::InputCount;
  const uint16_t outputs = NetGlobals::OutputCount;
  bool present = false;
  // The work file is optional here: a missing one is no error and only clears `present`.
  if ((code = LoadWork(base, false, present)) != ExitOk) return code;

  std::string s;
  s += "Konfigurationsdatei: " + CodePage::Escaped(base + ".CFG") + "\n";
  s += "Zellen: " + std::to_string(cells) + " (" + std::to_string(inputs) + " Eingabe, " +
       std::to_string(cells - inputs - outputs) + " verborgen, " + std::to_string(outputs) +
       " Ausgabe)\n";
  s += "\n  Zelle  Art       Name\n";
  for (uint16_t c = 1; c <= cells; ++c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "  %5u  ", static_cast<unsigned>(c));
    s += buf;
    // Cells are numbered inputs, hidden, outputs, but names are stored for inputs and outputs
    // alone, without a gap. With 6 cells, 2 inputs and 1 output, cell 6 has the name at position 2
    // + 6 - 5 = 3.
    if (c <= inputs)
      s += "Eingabe   " + ShownName(c);
    else if (c > cells - outputs)
      s += "Ausgabe   " + ShownName(static_cast<uint16_t>(inputs + c - (cells - outputs)));
    else
      s += "verborgen";
    s += "\n";
  }
  // Gathered apart because the number of connections is printed ahead of the list and is known
  // only after the loop.
  std::string lines;
  unsigned connections = 0, nearLimit = 0;
  for (uint16_t i = 1; i <= cells; ++i)
    for (uint16_t j = 1; j <= cells; ++j)
      if (NetEngine::Connected[i][j]) {
        char buf[64];
        const Fixed w = NetEngine::Weights[i][j];
        std::snprintf(buf, sizeof buf, "  %5u  %5u  %8s%s\n", static_cast<unsigned>(i),
                      static_cast<unsigned>(j), Hundredths::Text(w).c_str(),
                      NearLimit(w) ? "  !" : "");
        lines += buf;
        ++connections;
        if (NearLimit(w)) ++nearLimit;
      }
  s += "\nVerbindungen: " + std::to_string(connections) + "\n";
  if (connections > 0) s += "    von   nach   Gewicht\n" + lines;
  if (nearLimit > 0)
    s +=
        "  ! nahe der Grenze der Rechnung (Betrag 325.00 oder mehr): " + std::to_string(nearLimit) +
        (nearLimit == 1 ? " Gewicht" : " Gewichte") + "\n";

  s += "\nArbeitsdatei: " + CodePage::Escaped(base + ".WRK");
  if (!present) {
    s += " (nicht vorhanden)\n";
    std::fputs(s.c_str(), Out);
    return ExitOk;
  }
  // From here on the counts are those of the work file, and the pattern table follows them even
  // when the network has others.
  const uint16_t pi = NetGlobals::InputCount;
  const uint16_t po = NetGlobals::OutputCount;
  s += "\nMuster: " + std::to_string(PatternStore::PatternCount) + "\n";
  if (pi != inputs || po != outputs)
    s += "Hinweis: die Arbeitsdatei hat " + std::to_string(pi) + " Eingaben und " +
         std::to_string(po) + " Ausgaben, die Konfigurationsdatei " + std::to_string(inputs) +
         " und " + std::to_string(outputs) + "\n";
  if (PatternStore::PatternCount > 0) {
    // Columns: number, the values (inputs, "|", outputs), comment.
    const uint16_t values = static_cast<uint16_t>(pi + po);
    // One extra row and column, so that p and v can count from 1 as the patterns and their values
    // do; index 0 stays unused.
    std::vector<std::vector<std::string>> cellsText(PatternStore::PatternCount + 1u);
    std::vector<size_t> width(values + 1u, 0);
    // Each column starts as wide as its heading and is widened by its values below. Widths count
    // characters, not bytes, so names outside ASCII line up too.
    for (uint16_t v = 1; v <= values; ++v) width[v] = Characters(ShownName(v));
    for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
      cellsText[p].resize(values + 1u);
      for (uint16_t v = 1; v <= values; ++v) {
        cellsText[p][v] = Csv::TwoPlaceText(PatternStore::Pattern(p).values[v]);
        width[v] = std::max(width[v], Characters(cellsText[p][v]));
      }
    }
    // Pads on the left, so numbers end in the same column. The comparison comes first because w -
    // n is unsigned and would wrap around for a text wider than its column.
    auto pad = [](const std::string& t, size_t w) {
      const size_t n = Characters(t);
      return std::string(w > n ? w - n : 0, ' ') + t;
    };
    std::string header = "  " + pad("Nr", 4);
    // The bar goes before the first output, value pi + 1. The rows below use the same condition
    // and the same widths, so the bars stand under each other.
    for (uint16_t v = 1; v <= values; ++v)
      header += (v == pi + 1 ? "  |" : "") + std::string("  ") + pad(ShownName(v), width[v]);
    header += "  |  Kommentar\n";
    s += "\n" + header;
    for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
      std::string row = "  " + pad(std::to_string(p), 4);
      for (uint16_t v = 1; v <= values; ++v)
        row += (v == pi + 1 ? "  |" : "") + std::string("  ") + pad(cellsText[p][v], width[v]);
      row +=
          "  |  " + Csv::CommentText(PatternStore::Pattern(p), CodePage::Controls::Graphic) + "\n";
      s += row;
    }
  }
  std::fputs(s.c_str(), Out);
  return ExitOk;
}

const char* const LearnHelp =
    "Aufruf: kelvaron-cli learn BASE --passes N --rate R [--from A --to B]\n"
    "                          [--until E] [--within D] [--test A:B [--keep-best]]\n"
    "                          [--errors DATEI.csv] [--dry-run] [--table DATEI]\n"
    "                          [--wait SEKUNDEN]\n"
    "\n"
    "Der Lernlauf des Vollbildprogramms (\"Lernen\"), bitgenau: N Durchgaenge\n"
    "ueber die Muster A bis B von BASE.WRK mit dem Lernfaktor R. Danach wird\n"
    "BASE.CFG sicher geschrieben.\n"
    "\n"
    "  --passes N     Lernwiederholungen, 0 .. 65535\n"
    "  --rate R       Lernfaktor wie im Parameterformular: 0.00 .. 9.99\n"
    "                 (Form d, d.d oder d.dd)\n"
    "  --from A       erstes Muster (Vorgabe 1)\n"
    "  --to B         letztes Muster (Vorgabe: das letzte der Arbeitsdatei);\n"
    "                 A > B wird getauscht, der Bereich auf die vorhandenen\n"
    "                 Muster begrenzt (wie im Vollbildprogramm)\n"
    "  --until E      nach dem ersten Durchgang aufhoeren, dessen gezeigter\n"
    "                 Fehler hoechstens E ist (hoechstens N Durchgaenge); der\n"
    "                 erreichte Durchgang wird gemeldet\n"
    "  --within D     nach dem ersten Durchgang aufhoeren, nach dem jede Ausgabe\n"
    "                 der Lernmuster hoechstens D von ihrem Sollwert entfernt\n"
    "                 ist (ein Arbeitslauf der Muster A bis B mit den Gewichten\n"
    "                 nach dem Durchgang, der nichts aendert); die Meldung nennt\n"
    "                 den Durchgang oder sagt, dass es nicht erreicht wurde\n"
    "  --test A:B     nach jedem Durchgang die Muster A bis B (Pruefmuster) mit\n"
    "                 den Gewichten nach dem Durchgang arbeiten, ohne etwas zu\n"
    "                 aendern, und ihre Masse in drei Spalten dazuschreiben;\n"
    "                 sie sollten nicht unter den Lernmustern sein\n"
    "  --keep-best    (nur mit --test) BASE.CFG bekommt die Gewichte nach dem\n"
    "                 Durchgang mit dem kleinsten test_mse (bei Gleichstand der\n"
    "                 frueheste); die Meldung nennt ihn\n"
    "  --errors DATEI.csv  die Masse jedes Durchgangs in diese Datei schreiben\n"
    "                 statt auf die Standardausgabe (- ist die Standardausgabe,\n"
    "                 auch an einem Terminal)\n"
    "  --dry-run      nur rechnen und zeigen, keine Datei schreiben (nicht\n"
    "                 zusammen mit --errors DATEI; die Standardausgabe umleiten)\n"
    "  --table DATEI  Transfertabelle; Vorgabe STANDARD.FKT im Ordner, den die\n"
    "                 Umgebungsvariable KELVADIR nennt (mit oder ohne \"/\"),\n"
    "                 sonst im aktuellen Ordner; ist KELVADIR nicht gesetzt\n"
    "                 und fehlt sie dort, die installierte Tabelle (der Pfad\n"
    "                 steht in kelvaron-cli --help)\n"
    "  --wait SEKUNDEN  hoechstens so lange auf einen anderen Lauf auf BASE\n"
    "                 warten, dann ohne Aenderung mit Rueckgabewert 2 enden\n"
    "                 (Vorgabe: ohne Ende warten)\n"
    "\n"
    "Ausgabe (Standardausgabe oder --errors): CSV mit der Kopfzeile\n"
    "\"pass,error,mse,maxdev\" (mit --test dazu \"test_error,test_mse,\n"
    "test_maxdev\") und einer Zeile je Durchgang, alle Werte mit zwei Stellen:\n"
    "error ist der Fehler wie im Fenster \"Lernen\" (aus den Deltas, die die\n"
    "Steigung der Tabelle enthalten: eine gesaettigte Ausgabe zaehlt dort 0);\n"
    "mse ist 100 x der Mittelwert von (Sollwert - Ausgabe)^2 ueber die Muster\n"
    "und Ausgabezellen des Durchgangs (die Ausgaben des Vorwaertslaufs jedes\n"
    "Lernschritts), maxdev die groesste Abweichung |Sollwert - Ausgabe|.\n"
    "test_error, test_mse und test_maxdev sind dieselben Masse der Pruefmuster.\n"
    "Ist die Standardausgabe ein Terminal und --errors nicht angegeben,\n"
    "erscheint statt der Zeilen eine kurze Zusammenfassung (Durchgaenge, die\n"
    "Masse nach dem ersten und dem letzten Durchgang, mit --test der\n"
    "Durchgang mit dem kleinsten test_mse). Ist die Standardfehlerausgabe ein\n"
    "Terminal, zeigt sie einen Fortschrittsbalken. Liegt danach ein Gewicht\n"
    "hoechstens 1.00 unter der Grenze der Rechnung (Betrag 325.00 oder mehr;\n"
    "Werte kommen im Bereich -326.00 .. 326.00 ins Netz, ueber 327.67 laeuft\n"
    "eine Summe ueber), warnt learn auf der Standardfehlerausgabe und nennt\n"
    "das groesste (der Rueckgabewert bleibt).\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab (er legt keine leere Arbeitsdatei an).\n"
    "Laeuft schon ein Lauf auf BASE, wartet learn, bis er fertig ist (und\n"
    "nennt dessen Prozessnummer), und lernt dann auf dessen Ergebnis weiter. Die Fehlerdatei wird "
    "vollstaendig\n"
    "geschrieben und geprueft, bevor BASE.CFG ersetzt wird; sie darf keine der\n"
    "gelesenen Dateien sein.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar (dann ist keine Datei veraendert), 3 BASE.CFG\n"
    "ist ersetzt, aber nicht alles gelang (die Meldung sagt, was).\n";

// The entries with false are switches without a value: --dry-run and --keep-best.
const OptionRule LearnOptions[] = {{"--passes", true}, {"--rate", true},       {"--from", true},
                                   {"--to", true},     {"--errors", true},     {"--dry-run", false},
                                   {"--table", true},  {"--until", true},      {"--within", true},
                                   {"--test", true},   {"--keep-best", false}, {"--wait", true}};

// The options of learn into request; ExitOk, or the code after a usage or
// file message.
int ParseLearn(const Arguments& args, LearnRequest& request) {
  int code = ExitOk;
  if (!CheckBase(args, "learn", request.base, code)) return code;
  const std::string* passesText = FindOption(args, "--passes");
  const std::string* rateText = FindOption(args, "--rate");
  if (passesText == nullptr) return Usage("learn", "--passes N fehlt");
  if (rateText == nullptr) return Usage("learn", "--rate R fehlt");
  // 0 passes are allowed: the run then changes no weight, and `ran` stays 0, which the report and
  // the messages check for.
  if (!ParseCardinal(*passesText, request.passes))
    return Usage("learn", "--passes braucht eine Zahl 0 .. 65535, nicht " + Quoted(*passesText));
  if (!ParseLearnFactor(*rateText, request.factor))
    return Usage("learn",
                 "--rate braucht einen Lernfaktor 0.00 .. 9.99 (d, d.d oder d.dd), nicht " +
                     Quoted(*rateText));
  if (!ParseRange(args, "learn", request.from, request.to, request.fromGiven, request.toGiven,
                  code))
    return code;
  // From here on the two ways of asking for the curve are kept apart: errorsToOut for "-",
  // errorsPath for a file. The flag must be taken before the pointer is cleared.
  request.errorsPath = FindOption(args, "--errors");
  // "--errors -" is the curve on standard output, also on a terminal.
  request.errorsToOut = request.errorsPath != nullptr && IsStandardStream(*request.errorsPath);
  if (request.errorsToOut) request.errorsPath = nullptr;
  // -1 stays when the option is absent. 0 is a valid bound, so later tests ask for >= 0 and not
  // for > 0.
  if (const std::string* text = FindOption(args, "--until"))
    if (!ParseHundredthsBound(*text, request.until))
      return Usage("learn", "--until braucht einen Fehler 0 oder groesser, nicht " + Quoted(*text));
  if (const std::string* text = FindOption(args, "--within"))
    if (!ParseHundredthsBound(*text, request.within))
      return Usage("learn",
                   "--within braucht eine Abweichung 0 oder groesser, nicht " + Quoted(*text));
  if (const std::string* text = FindOption(args, "--test")) {
    // ParseSpan lets 0 pass, but patterns count from 1. Whether the end of the span exists is
    // checked in LoadForLearning, once the number of patterns is known.
    if (!ParseSpan(*text, request.testFrom, request.testTo) || request.testFrom < 1)
      return Usage("learn",
                   "--test braucht A:B mit Musternummern 1 <= A <= B, nicht " + Quoted(*text));
    request.test = true;
  }
  request.keepBest = FindOption(args, "--keep-best") != nullptr;
  if (request.keepBest && !request.test)
    return Usage("learn", "--keep-best braucht --test A:B (die Pruefmuster)");
  request.dryRun = FindOption(args, "--dry-run") != nullptr;
  // "--errors -" passes together with --dry-run, because errorsPath has already been cleared for
  // it.
  if (request.dryRun && request.errorsPath != nullptr)
    return Usage("learn",
                 "--dry-run schreibt keine Datei, auch keine --errors-Datei "
                 "(die Standardausgabe umleiten)");
  if (request.errorsPath != nullptr && request.errorsPath->empty())
    return Usage("learn", "--errors: Dateiname fehlt");
  // Checked before anything is locked or loaded, so the curve cannot replace a file that the same
  // run reads.
  if (request.errorsPath != nullptr &&
      (code = CheckOutput(*request.errorsPath, "--errors",
                          {request.base + ".CFG", request.base + ".WRK", TablePath(args)})) !=
          ExitOk)
    return code;
  return ExitOk;
}

// Loads the table, the network and the patterns and bounds the learning
// range as the full-screen run bounds it; ExitOk, or the code after a
// message.
int LoadForLearning(const Arguments& args, const LearnRequest& request, Curve& curve) {
  int code = ExitOk;
  const std::string& base = request.base;
  if ((code = LoadTable(args, "learn")) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;
  curve.learnFrom = request.from;
  curve.learnTo = request.toGiven ? request.to : PatternStore::PatternCount;
  // The range as asked for, kept because BoundLearnRange changes its arguments in place.
  const uint16_t askedFrom = curve.learnFrom, askedTo = curve.learnTo;
  if (!Runs::BoundLearnRange(curve.learnFrom, curve.learnTo))
    return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " enthaelt keine Muster");
  // Only a range that was cut is worth a hint; a swapped one is not. With 20 patterns, 8 to 3
  // becomes 3 to 8 without a message, while 8 to 30 becomes 8 to 20 with one.
  if ((request.fromGiven || request.toGiven) && (curve.learnFrom != std::min(askedFrom, askedTo) ||
                                                 curve.learnTo != std::max(askedFrom, askedTo)))
    Message("Hinweis: Lernbereich auf die Muster " + std::to_string(curve.learnFrom) + " bis " +
            std::to_string(curve.learnTo) + " begrenzt");
  // Unlike the learning range, the test range is not cut to the patterns that exist: an end beyond
  // them is refused.
  if (request.test && request.testTo > PatternStore::PatternCount)
    return Usage("learn", "--test " + std::to_string(request.testFrom) + ":" +
                              std::to_string(request.testTo) + ": die Arbeitsdatei hat nur " +
                              std::to_string(PatternStore::PatternCount) + " Muster");
  // Two ranges overlap when each starts no later than the other ends. Learning 1 to 5 overlaps
  // with --test 5:8 but not with 6:8. This is only a hint; the run goes on.
  if (request.test && request.testFrom <= curve.learnTo && curve.learnFrom <= request.testTo)
    Message(
        "Hinweis: Pruef- und Lernmuster ueberschneiden sich; die Pruefmasse sagen dann "
        "weniger darueber, wie das Netz neue Muster beantwortet");
  return ExitOk;
}

// The passes, the curve written or gathered as they end.
void RunLearning(const LearnRequest& request, Curve& curve) {
  // Must be set before LearnPasses starts, because both PutCurveLine and CurvePoint read the
  // request through the curve.
  curve.request = &request;
  curve.progress.on = isatty(fileno(Err)) != 0;
  curve.toFile = request.errorsPath != nullptr;
  // When the curve goes to the same terminal, each line is written with the
  // bar taken away first.
  curve.summary = !curve.toFile && !request.errorsToOut && isatty(fileno(Out)) != 0;
  // On a terminal the lines appear only with "--errors -", as otherwise the summary takes their
  // place. That leaves this one case in which lines and bar may meet on the same screen.
  curve.shareTerminal =
      curve.progress.on && !curve.toFile && !curve.summary && isatty(fileno(Out)) != 0;
  curve.text = request.test ? "pass,error,mse,maxdev,test_error,test_mse,test_maxdev\n"
                            : "pass,error,mse,maxdev\n";
  // For a file the header stays in curve.text as its first line. Either way it is there even when
  // no pass runs.
  if (!curve.toFile && !curve.summary) std::fputs(curve.text.c_str(), Out);
  // Out on a terminal shows each line as it is written.
  curve.inPieces =
      curve.toFile || (!curve.summary && !curve.shareTerminal && isatty(fileno(Out)) == 0);
  Runs::LearnHooks hooks;
  hooks.context = &curve;
  hooks.passDeviations = CurveDeviations;
  hooks.passEnds = CurvePoint;
  hooks.stop = &curve.stop;
  // Returns after all passes or once curve.stop is set; the hooks have then filled the curve.
  Runs::LearnPasses(curve.learnFrom, curve.learnTo, request.passes, request.factor, hooks);
  // The last lines are still in the buffer. They have to be out before SaveLearning writes
  // curve.text and before OutputFailed checks Out.
  WritePending(curve);
  ClearProgress(curve.progress);
  // Puts the best weights back into the live matrix, the one that is checked for large weights and
  // saved afterwards. Without any pass bestWeights holds nothing from this run, so the loaded
  // weights stay.
  if (request.keepBest && curve.best > 0)
    std::memcpy(NetEngine::Weights, curve.bestWeights, sizeof curve.bestWeights);
}

// The three measures of a row as the summary names them.
std::string RowText(const PassRow& row) {
  // The error goes through ErrorText, which drops the sign; the other two measures are already in
  // hundredths.
  return "Fehler " + ErrorText(row.error) + ", mse " + Hundredths::Text(static_cast<int>(row.mse)) +
         ", maxdev " + Hundredths::Text(row.maxdev);
}

// The summary on a terminal, or the messages of --until and --within.
void ReportLearning(const LearnRequest& request, const Curve& curve) {
  std::vector<std::string> goals;
  if (request.until >= 0) {
    // The goal is shown as 327.67 at most; the run itself compared with the full bound.
    const std::string goal =
        "Ziel " + Hundredths::Text(static_cast<int>(std::min(request.until, 32767L)));
    // `ran` names the right pass because reaching the goal sets `stop`, which makes that pass the
    // last one.
    goals.push_back(curve.untilReached
                        ? goal + " erreicht in Durchgang " + std::to_string(curve.ran)
                        : goal + " nicht erreicht in " +
                              Counted(curve.ran, "Durchgang", "Durchgaengen"));
  }
  if (request.within >= 0) {
    const std::string goal = "Jede Ausgabe hoechstens " +
                             Hundredths::Text(static_cast<int>(std::min(request.within, 32767L))) +
                             " vom Sollwert: ";
    // A goal missed by one option can still come with one reached by the other, so each is
    // reported for itself.
    goals.push_back(curve.withinPass > 0
                        ? goal + "erreicht nach Durchgang " + std::to_string(curve.withinPass)
                        : goal + "nicht erreicht in " +
                              Counted(curve.ran, "Durchgang", "Durchgaengen"));
  }
  if (!curve.summary) {
    // Messages go to Err, so the CSV lines on Out stay free of other text.
    for (const std::string& goal : goals) Message(goal);
    return;
  }
  std::string text = "Lernlauf " + request.base + ": " +
                     Counted(curve.ran, "Durchgang", "Durchgaenge") + " ueber die Muster " +
                     std::to_string(curve.learnFrom) + " bis " + std::to_string(curve.learnTo) +
                     ", Lernfaktor " + Hundredths::Text(request.factor) + "\n";
  // Without a pass, `first`, `last` and `bestRow` hold only their start values and are left out.
  if (curve.ran > 0) {
    const PassRow& first = curve.first;
    const PassRow& last = curve.last;
    text += "Fehler: " + ErrorText(first.error) + " nach dem ersten, " + ErrorText(last.error) +
            " nach dem letzten Durchgang\n";
    text += "Nach dem ersten: " + RowText(first) + "\n";
    text += "Nach dem letzten: " + RowText(last) + "\n";
    // Needs no test of `best`: with --test the first pass always sets it, and at least one pass
    // has run here.
    if (request.test) {
      const PassRow& best = curve.bestRow;
      text += "Pruefmuster " + std::to_string(request.testFrom) + " bis " +
              std::to_string(request.testTo) + ": kleinstes test_mse " +
              Hundredths::Text(static_cast<int>(best.testMse)) + " nach Durchgang " +
              std::to_string(curve.best) + " (test_error " + ErrorText(best.testError) +
              ", test_maxdev " + Hundredths::Text(best.testMaxdev) + ")\n";
    }
  }
  for (const std::string& goal : goals) text += goal + "\n";
  text += "(die Masse je Durchgang als CSV: --errors DATEI.csv oder die Ausgabe umleiten)\n";
  std::fputs(text.c_str(), Out);
}

// Writes the --errors file and BASE.CFG: both are written and flushed
// before either is put in place, so a failure up to there (exit code 2)
// changes neither.
int SaveLearning(const LearnRequest& request, const Curve& curve) {
  const std::string cfgPath = request.base + ".CFG";
  FileSys::File curveFile;
  const std::string* errorsPath = request.errorsPath;
  if (errorsPath != nullptr) {
    // Ready belongs to the preparation: a write error should show up now, while both files can
    // still be dropped.
    if (!OpenOutput(curveFile, *errorsPath) || !WriteText(curveFile, curve.text) ||
        !FileSys::Ready(curveFile)) {
      FileSys::Discard(curveFile);
      return FileError("Fehlerdatei " + Quoted(*errorsPath) + " kann nicht geschrieben werden" +
                       Because() + "; " + cfgPath + " bleibt unveraendert");
    }
  }
  FileSys::File cfg;
  if (!WriteNetwork(cfg, cfgPath) || !FileSys::Ready(cfg)) {
    // Both saves are dropped, so neither file changes. Without --errors, curveFile was never
    // opened and is passed to Discard as it is.
    FileSys::Discard(cfg);
    FileSys::Discard(curveFile);
    return FileError("Fehler beim Speichern der Datei " + Quoted(cfgPath) + Because() +
                     "; sie bleibt unveraendert");
  }
  // The error file goes first: once BASE.CFG is replaced the run is
  // complete, and a termination signal from the first replacement on waits
  // for the exit code that names what is in place.
  int code = ExitOk;
  if (errorsPath != nullptr) {
    // ExitPartial does not end the saving: the curve is in place then, so BASE.CFG follows and the
    // code is kept for the end.
    code = PutInPlace(curveFile, *errorsPath);
    if (code == ExitFile) {
      // BASE.CFG is fully written but not yet in place, so dropping the save leaves the old file
      // as it was.
      FileSys::Discard(cfg);
      Message(cfgPath + " bleibt unveraendert");
      return ExitFile;
    }
  }
  const int cfgCode = PutInPlace(cfg, cfgPath);
  if (cfgCode == ExitFile) {
    // Without an --errors file, or with one that was written in place, no file has been replaced,
    // so this counts as a plain file error. Otherwise the new curve stands beside the old network,
    // which is ExitPartial.
    if (errorsPath == nullptr || FileSys::WrittenInPlace(curveFile)) return ExitFile;
    Message("die Fehlerdatei " + Quoted(*errorsPath) + " ist ersetzt, " + cfgPath + " aber nicht");
    return ExitPartial;
  }
  // A success here must not hide an earlier ExitPartial of the curve file: codes 3 and then 0
  // return 3.
  if (cfgCode != ExitOk) code = cfgCode;
  return code;
}

// The steps run in the order parse, lock, load, learn, report, check the output, save. A failure
// before the save leaves BASE.CFG as it was.
int Learn(const Arguments& args) {
  LearnRequest request;
  int code = ParseLearn(args, request);
  if (code != ExitOk) return code;
  WaitLimit wait;
  if (!ParseWait(args, "learn", wait, code)) return code;
  // From reading the base to replacing BASE.CFG no other run changes it.
  BaseLock::Holder lock;
  // A dry run replaces no file and so neither takes the lock nor waits. Otherwise the lock lives
  // until Learn returns, which includes the saving.
  if (!request.dryRun && (code = LockBase(request.base, lock, wait)) != ExitOk) return code;
  static Curve curve;
  // The object outlives the call, so what an earlier run left in `stop`, `best`, `ran` or `text`
  // must be cleared before it is used again.
  curve = Curve{};
  if ((code = LoadForLearning(args, request, curve)) != ExitOk) return code;
  RunLearning(request, curve);
  ReportLearning(request, curve);
  const std::string cfgPath = request.base + ".CFG";
  // This has to come before SaveLearning: when the curve or the summary did not arrive, the
  // network is not replaced either.
  if (OutputFailed())
    return FileError("die Standardausgabe kann nicht geschrieben werden; " + cfgPath +
                     " bleibt unveraendert");
  // Looks at the weights that would be saved; with --keep-best they are already those of the best
  // pass.
  WarnNearLimit("der Lernlauf");
  std::string kept;
  if (request.keepBest)
    kept = curve.best > 0 ? ", die Gewichte nach Durchgang " + std::to_string(curve.best) +
                                " (kleinstes test_mse)"
                          : ", kein Durchgang: die Gewichte unveraendert";
  // Reports and warnings have been given by now; only the saving is left out.
  if (request.dryRun) {
    Message("--dry-run: " + cfgPath + " nicht geschrieben" + kept);
    return ExitOk;
  }
  // After ExitPartial the plain success message is left out too, since PutInPlace or SaveLearning
  // has said what happened.
  if ((code = SaveLearning(request, curve)) != ExitOk) return code;
  // The error named here is that of the last pass run. With --keep-best the saved weights can come
  // from an earlier one, which `kept` names.
  Message(cfgPath + " gesichert (" + Counted(curve.ran, "Durchgang", "Durchgaenge") +
          (curve.ran == 0 ? "" : ", Fehler zuletzt " + ErrorText(curve.last.error)) + kept + ")");
  return ExitOk;
}

const char* const WorkHelp =
    "Aufruf: kelvaron-cli work BASE [--from A --to B] [--table DATEI] [--csv DATEI]\n"
    "                         [--wait SEKUNDEN]\n"
    "\n"
    "Der Arbeitslauf des Vollbildprogramms (\"Arbeiten\"): fuer die Muster A bis\n"
    "B rechnet das Netz die Ausgaben und schreibt sie in die Muster; danach\n"
    "wird BASE.WRK sicher geschrieben.\n"
    "\n"
    "  --from A       erstes Muster (Vorgabe 1)\n"
    "  --to B         letztes Muster (Vorgabe: das letzte); A > B wird\n"
    "                 getauscht, der Bereich auf die vorhandenen Muster begrenzt\n"
    "  --table DATEI  Transfertabelle (Vorgabe wie bei learn: KELVADIR und\n"
    "                 STANDARD.FKT)\n"
    "  --csv DATEI    BASE.WRK nicht veraendern, sondern eine CSV-Datei\n"
    "                 schreiben: je Muster des Bereichs seine Nummer, die\n"
    "                 Eingaben, die Sollwerte (Spalten target:NAME), die\n"
    "                 Ausgaben des Netzes (output:NAME) und den Kommentar,\n"
    "                 jeden Wert mit zwei Nachkommastellen;\n"
    "                 - ist die Standardausgabe. Die Standardfehlerausgabe\n"
    "                 nennt mse und maxdev der Ausgaben (wie bei learn)\n"
    "  --wait SEKUNDEN  hoechstens so lange auf einen anderen Lauf auf BASE\n"
    "                 warten, dann ohne Aenderung mit Rueckgabewert 2 enden\n"
    "                 (Vorgabe: ohne Ende warten)\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab. Laeuft schon ein Lauf auf BASE, wartet\n"
    "work (ohne --csv), bis er fertig ist, und nennt dessen Prozessnummer.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf (auch ein Bereich ohne Muster),\n"
    "2 eine Datei fehlt oder ist nicht les- oder schreibbar, 3 BASE.WRK ist\n"
    "ersetzt, aber sein Ordner nicht gesichert.\n";

const OptionRule WorkOptions[] = {
    {"--from", true}, {"--to", true}, {"--table", true}, {"--csv", true}, {"--wait", true}};

// Two modes share the loading and the range. Without --csv the outputs replace the targets in the
// patterns and BASE.WRK is saved; with --csv the same run only produces a table.
int Work(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "work", base, code)) return code;
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  if (!ParseRange(args, "work", from, to, fromGiven, toGiven, code)) return code;
  WaitLimit wait;
  if (!ParseWait(args, "work", wait, code)) return code;

  const std::string* csvPath = FindOption(args, "--csv");
  // In the CSV mode all three files are inputs, so none of them may be the output.
  if (csvPath != nullptr &&
      (code = CheckOutput(*csvPath, "--csv", {base + ".CFG", base + ".WRK", TablePath(args)})) !=
          ExitOk)
    return code;
  // From reading the base to replacing BASE.WRK no other run changes it.
  BaseLock::Holder lock;
  // The CSV mode leaves BASE.WRK alone and so takes no lock; --wait is still checked for a valid
  // number but has no effect then.
  if (csvPath == nullptr && (code = LockBase(base, lock, wait)) != ExitOk) return code;
  if ((code = LoadTable(args, "work")) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;

  uint16_t workFrom = from;
  uint16_t workTo = toGiven ? to : PatternStore::PatternCount;
  Runs::BoundWorkRange(workFrom, workTo);
  // BoundWorkRange can leave an empty range, with the start behind the end, for instance when it
  // begins after the last pattern. That is treated as a wrong call and nothing is computed.
  if (workFrom > workTo)
    return Usage("work", "der Bereich enthaelt kein Muster (die Arbeitsdatei hat " +
                             std::to_string(PatternStore::PatternCount) + " Muster)");
  if (csvPath != nullptr) {
    // The run on copies of the patterns: BASE.WRK is not touched.
    const uint16_t inputs = NetGlobals::InputCount, outputs = NetGlobals::OutputCount;
    // draw --targets finds its values by the first heading "pattern" and the prefix "target:", so
    // these names and ReadTargets have to change together.
    std::string csv = "pattern";
    for (uint16_t v = 1; v <= inputs; ++v) csv += "," + Csv::Field(Csv::CellNameText(v));
    for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
      csv += "," + Csv::Field("target:" + Csv::CellNameText(v));
    for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
      csv += "," + Csv::Field("output:" + Csv::CellNameText(v));
    csv += ",comment\n";
    // The measures of the outputs against the targets, as learn's.
    const Runs::Deviations measures = Runs::CheckRange(workFrom, workTo).deviations;
    // The measures above must be taken before this loop, because WorkPattern overwrites the
    // targets they are compared with.
    for (uint16_t p = workFrom; p <= workTo; ++p) {
      // A copy, not a reference: WorkPattern writes the outputs into the stored pattern, where the
      // targets were. `after` refers to that pattern and sees the new values.
      const PatternRecord before = PatternStore::Pattern(p);
      Runs::WorkPattern(p);
      const PatternRecord& after = PatternStore::Pattern(p);
      csv += std::to_string(p);
      // Inputs and targets come from the copy, the outputs below from the changed pattern, in the
      // order of the headings.
      for (uint16_t v = 1; v <= inputs + outputs; ++v)
        csv += "," + Csv::TwoPlaceText(before.values[v]);
      for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
        csv += "," + Csv::TwoPlaceText(after.values[v]);
      csv += "," + Csv::Field(Csv::CommentText(before)) + "\n";
    }
    // The changed patterns exist only in memory; this path returns without SaveWork.
    if (!SaveText(*csvPath, csv))
      return FileError(FileLabel("CSV-Datei", *csvPath, false) + " kann nicht geschrieben werden" +
                       Because());
    // With "-" there is no file to name, but the measures below are still reported on Err, apart
    // from the table.
    if (!IsStandardStream(*csvPath))
      Message("Arbeitslauf (Muster " + std::to_string(workFrom) + " bis " + std::to_string(workTo) +
              ") nach " + *csvPath + " geschrieben; " + base + ".WRK bleibt unveraendert");
    Message("Muster " + std::to_string(workFrom) + " bis " + std::to_string(workTo) + ": mse " +
            Hundredths::Text(Runs::MeanSquareHundredths(measures)) + ", maxdev " +
            Hundredths::Text(measures.largest));
    return ExitOk;
  }
  Runs::WorkPatterns(workFrom, workTo, nullptr, nullptr);
  const std::string path = base + ".WRK";
  // Any code but ExitOk has had its message, so the success line is left out, also when the file
  // was replaced but its folder could not be flushed.
  if ((code = SaveWork(path)) != ExitOk) return code;
  Message(path + " gesichert (Muster " + std::to_string(workFrom) + " bis " +
          std::to_string(workTo) + " bearbeitet)");
  return ExitOk;
}

}  // namespace

// Without option rules, show accepts nothing beyond the base name and the help options.
const Command ShowCommand = {"show",   "show BASE", "Netz und Muster als Text zeigen", nullptr, 0,
                             ShowHelp, Show};
const Command LearnCommand = {
    "learn",      "learn BASE --passes N --rate R", "Lernlauf, sichert BASE.CFG",
    LearnOptions, std::size(LearnOptions),          LearnHelp,
    Learn};
const Command WorkCommand = {
    "work",   "work BASE", "Arbeitslauf, sichert BASE.WRK", WorkOptions, std::size(WorkOptions),
    WorkHelp, Work};

}  // namespace Cli
