#include "app/CliNet.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
  bool on = false;
  long shown = -1;        // permille last drawn
  size_t lastLength = 0;  // characters on the line now, 0 when blank
};

void DrawProgress(Progress& progress, unsigned pass, unsigned total, bool force) {
  if (!progress.on || total == 0) return;
  long permille = static_cast<long>(pass) * 1000 / total;
  if (!force && permille == progress.shown && pass != total) return;
  progress.shown = permille;
  constexpr unsigned Width = 40;
  unsigned filled = static_cast<unsigned>(static_cast<unsigned long>(pass) * Width / total);
  std::string bar = "\rLernen [" + std::string(filled, '#') + std::string(Width - filled, '.') +
                    "] " + std::to_string(pass) + "/" + std::to_string(total);
  progress.lastLength = bar.size() - 1;
  std::fputs(bar.c_str(), Err);
  std::fflush(Err);
}

// Blanks the progress line again.
void ClearProgress(Progress& progress) {
  if (!progress.on || progress.lastLength == 0) return;
  std::fprintf(Err, "\r%s\r", std::string(progress.lastLength, ' ').c_str());
  std::fflush(Err);
  progress.lastLength = 0;
}

// The error curve of a learning run as it goes: one CSV line per pass, to
// Out at once or gathered for the --errors file, with the progress bar.
struct Curve {
  Progress progress;
  bool toFile = false;
  bool summary = false;  // no lines on Out: a summary after the run
  bool shareTerminal = false;
  uint16_t passes = 0;
  std::string text;   // the gathered file
  std::string first;  // the error shown after the first pass
  std::string last;   // the last error shown
  uint16_t ran = 0;   // passes run so far
  // --until: the largest shown error (in hundredths) that ends the run;
  // negative without --until.
  long target = -1;
  bool stop = false;  // the target is reached
};

void CurvePoint(void* context, uint16_t pass, Fixed average) {
  Curve& curve = *static_cast<Curve*>(context);
  curve.last = ErrorText(average);
  if (pass == 1) curve.first = curve.last;
  curve.ran = pass;
  const long shown = average < 0 ? -static_cast<long>(average) : average;
  if (curve.target >= 0 && shown <= curve.target) curve.stop = true;
  const std::string line = std::to_string(pass) + "," + curve.last + "\n";
  if (curve.toFile) {
    curve.text += line;
  } else if (!curve.summary) {
    if (curve.shareTerminal) ClearProgress(curve.progress);
    std::fputs(line.c_str(), Out);
    if (curve.shareTerminal) std::fflush(Out);
  }
  DrawProgress(curve.progress, pass, curve.passes, curve.shareTerminal);
}

// The name of cell `position` of the pattern values as the screen shows
// it: control codes as their code page 437 glyphs, never sent raw.
std::string ShownName(uint16_t position) {
  return Csv::CellNameText(position, CodePage::Controls::Graphic);
}

// The characters of a UTF-8 text (the columns it takes).
size_t Characters(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

const char* const ShowHelp =
    "Aufruf: kelvaron-cli show BASE\n"
    "\n"
    "Zeigt das Netz aus BASE.CFG (Zellenzahlen, Zellnamen, Verbindungen und\n"
    "Gewichte) und die Muster aus BASE.WRK als Text auf der Standardausgabe.\n"
    "Fehlt BASE.WRK, wird nur das Netz gezeigt. Es wird nichts geschrieben.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 BASE.CFG fehlt oder eine\n"
    "Datei ist nicht lesbar.\n";

int Show(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "show", base, code)) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  const uint16_t cells = NetGlobals::CellCount;
  const uint16_t inputs = NetGlobals::InputCount;
  const uint16_t outputs = NetGlobals::OutputCount;
  bool present = false;
  if ((code = LoadWork(base, false, present)) != ExitOk) return code;

  std::string s;
  s += "Konfigurationsdatei: " + CodePage::Escaped(base + ".CFG") + "\n";
  s += "Zellen: " + std::to_string(cells) + " (" + std::to_string(inputs) + " Eingabe, " +
       std::to_string(cells - inputs - outputs) + " verdeckt, " + std::to_string(outputs) +
       " Ausgabe)\n";
  s += "\n  Zelle  Art       Name\n";
  for (uint16_t c = 1; c <= cells; ++c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "  %5u  ", static_cast<unsigned>(c));
    s += buf;
    if (c <= inputs)
      s += "Eingabe   " + ShownName(c);
    else if (c > cells - outputs)
      s += "Ausgabe   " + ShownName(static_cast<uint16_t>(inputs + c - (cells - outputs)));
    else
      s += "verdeckt";
    s += "\n";
  }
  std::string lines;
  unsigned connections = 0;
  for (uint16_t i = 1; i <= cells; ++i)
    for (uint16_t j = 1; j <= cells; ++j)
      if (NetEngine::Connected[i][j]) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %5u  %5u  %8s\n", static_cast<unsigned>(i),
                      static_cast<unsigned>(j), Hundredths::Text(NetEngine::Weights[i][j]).c_str());
        lines += buf;
        ++connections;
      }
  s += "\nVerbindungen: " + std::to_string(connections) + "\n";
  if (connections > 0) s += "    von   nach   Gewicht\n" + lines;

  s += "\nArbeitsdatei: " + CodePage::Escaped(base + ".WRK");
  if (!present) {
    s += " (nicht vorhanden)\n";
    std::fputs(s.c_str(), Out);
    return ExitOk;
  }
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
    std::vector<std::vector<std::string>> cellsText(PatternStore::PatternCount + 1u);
    std::vector<size_t> width(values + 1u, 0);
    for (uint16_t v = 1; v <= values; ++v) width[v] = Characters(ShownName(v));
    for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
      cellsText[p].resize(values + 1u);
      for (uint16_t v = 1; v <= values; ++v) {
        cellsText[p][v] = Csv::TwoPlaceText(PatternStore::Pattern(p).values[v]);
        width[v] = std::max(width[v], Characters(cellsText[p][v]));
      }
    }
    auto pad = [](const std::string& t, size_t w) {
      const size_t n = Characters(t);
      return std::string(w > n ? w - n : 0, ' ') + t;
    };
    std::string header = "  " + pad("Nr", 4);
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
    "                          [--errors DATEI.csv] [--dry-run] [--table DATEI]\n"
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
    "  --errors DATEI.csv  den durchschnittlichen Fehler jedes Durchgangs in\n"
    "                 diese Datei schreiben statt auf die Standardausgabe\n"
    "                 (- ist die Standardausgabe, auch an einem Terminal)\n"
    "  --dry-run      nur rechnen und zeigen, keine Datei schreiben (nicht\n"
    "                 zusammen mit --errors DATEI; die Standardausgabe umleiten)\n"
    "  --table DATEI  Transfertabelle; Vorgabe STANDARD.FKT mit dem Inhalt der\n"
    "                 Umgebungsvariablen KELVADIR davor (ohne Trennzeichen),\n"
    "                 sonst im aktuellen Ordner; ist KELVADIR nicht gesetzt\n"
    "                 und fehlt sie dort, die installierte Tabelle (der Pfad\n"
    "                 steht in kelvaron-cli --help)\n"
    "\n"
    "Ausgabe (Standardausgabe oder --errors): CSV mit der Kopfzeile\n"
    "\"pass,error\" und einer Zeile je Durchgang, der Fehler mit zwei Stellen\n"
    "wie im Fenster \"Lernen\". Ist die Standardausgabe ein Terminal und\n"
    "--errors nicht angegeben, erscheint statt der Zeilen eine kurze\n"
    "Zusammenfassung (Durchgaenge, erster und letzter Fehler). Ist die\n"
    "Standardfehlerausgabe ein Terminal, zeigt sie einen Fortschrittsbalken.\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab (er legt keine leere Arbeitsdatei an).\n"
    "Laeuft schon ein Lauf auf BASE, wartet learn, bis er fertig ist, und\n"
    "lernt dann auf dessen Ergebnis weiter. Die Fehlerdatei wird vollstaendig\n"
    "geschrieben und geprueft, bevor BASE.CFG ersetzt wird; sie darf keine der\n"
    "gelesenen Dateien sein.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar (dann ist keine Datei veraendert), 3 BASE.CFG\n"
    "ist ersetzt, aber nicht alles gelang (die Meldung sagt, was).\n";

const OptionRule LearnOptions[] = {{"--passes", true}, {"--rate", true},   {"--from", true},
                                   {"--to", true},     {"--errors", true}, {"--dry-run", false},
                                   {"--table", true},  {"--until", true}};

int Learn(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "learn", base, code)) return code;
  const std::string* passesText = FindOption(args, "--passes");
  const std::string* rateText = FindOption(args, "--rate");
  if (passesText == nullptr) return Usage("learn", "--passes N fehlt");
  if (rateText == nullptr) return Usage("learn", "--rate R fehlt");
  uint16_t passes = 0;
  if (!ParseCardinal(*passesText, passes))
    return Usage("learn", "--passes braucht eine Zahl 0 .. 65535, nicht " + Quoted(*passesText));
  Fixed factor = 0;
  if (!ParseLearnFactor(*rateText, factor))
    return Usage("learn",
                 "--rate braucht einen Lernfaktor 0.00 .. 9.99 (d, d.d oder d.dd), nicht " +
                     Quoted(*rateText));
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  if (!ParseRange(args, "learn", from, to, fromGiven, toGiven, code)) return code;
  const std::string* errorsPath = FindOption(args, "--errors");
  // "--errors -" is the curve on standard output, also on a terminal.
  const bool errorsToOut = errorsPath != nullptr && IsStandardStream(*errorsPath);
  if (errorsToOut) errorsPath = nullptr;
  long target = -1;
  if (const std::string* untilText = FindOption(args, "--until")) {
    double until = 0;
    if (!ParseNumber(*untilText, until) || until < 0)
      return Usage("learn",
                   "--until braucht einen Fehler 0 oder groesser, nicht " + Quoted(*untilText));
    // Compared with the shown error in hundredths: 0.255 ends at 0.25.
    target = until >= 1e6 ? 100000000L : static_cast<long>(std::floor(until * 100 + 1e-6));
  }
  const bool dryRun = FindOption(args, "--dry-run") != nullptr;
  if (dryRun && errorsPath != nullptr)
    return Usage("learn",
                 "--dry-run schreibt keine Datei, auch keine --errors-Datei "
                 "(die Standardausgabe umleiten)");
  if (errorsPath != nullptr && errorsPath->empty())
    return Usage("learn", "--errors: Dateiname fehlt");
  const std::string cfgPath = base + ".CFG";
  if (errorsPath != nullptr &&
      (code = CheckOutput(*errorsPath, "--errors", {cfgPath, base + ".WRK", TablePath(args)})) !=
          ExitOk)
    return code;

  // From reading the base to replacing BASE.CFG no other run changes it.
  BaseLock::Holder lock;
  if (!dryRun && (code = LockBase(base, lock)) != ExitOk) return code;
  if ((code = LoadTable(args)) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;

  // The range bounded as the full-screen run bounds it.
  uint16_t learnFrom = from;
  uint16_t learnTo = toGiven ? to : PatternStore::PatternCount;
  const uint16_t askedFrom = learnFrom, askedTo = learnTo;
  if (!Runs::BoundLearnRange(learnFrom, learnTo))
    return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " enthaelt keine Muster");
  if ((fromGiven || toGiven) &&
      (learnFrom != std::min(askedFrom, askedTo) || learnTo != std::max(askedFrom, askedTo)))
    Message("Hinweis: Lernbereich auf die Muster " + std::to_string(learnFrom) + " bis " +
            std::to_string(learnTo) + " begrenzt");

  Curve curve;
  curve.progress.on = isatty(fileno(Err)) != 0;
  curve.toFile = errorsPath != nullptr;
  // When the curve goes to the same terminal, each line is written with the
  // bar taken away first.
  curve.summary = !curve.toFile && !errorsToOut && isatty(fileno(Out)) != 0;
  curve.shareTerminal =
      curve.progress.on && !curve.toFile && !curve.summary && isatty(fileno(Out)) != 0;
  curve.passes = passes;
  curve.target = target;
  curve.text = "pass,error\n";
  if (!curve.toFile && !curve.summary) std::fputs(curve.text.c_str(), Out);
  Runs::LearnHooks hooks;
  hooks.context = &curve;
  hooks.passEnds = CurvePoint;
  hooks.stop = &curve.stop;
  Runs::LearnPasses(learnFrom, learnTo, passes, factor, hooks);
  ClearProgress(curve.progress);
  std::string untilText;
  if (target >= 0)
    untilText = curve.stop
                    ? "Ziel " + Hundredths::Text(static_cast<int>(std::min(target, 32767L))) +
                          " erreicht in Durchgang " + std::to_string(curve.ran)
                    : "Ziel " + Hundredths::Text(static_cast<int>(std::min(target, 32767L))) +
                          " nicht erreicht in " + std::to_string(curve.ran) + " Durchgaengen";
  if (curve.summary) {
    std::string text = "Lernlauf " + base + ": " + std::to_string(curve.ran) +
                       " Durchgaenge ueber die Muster " + std::to_string(learnFrom) + " bis " +
                       std::to_string(learnTo) + ", Lernfaktor " + Hundredths::Text(factor) + "\n";
    if (curve.ran > 0)
      text += "Fehler: " + curve.first + " nach dem ersten, " + curve.last +
              " nach dem letzten Durchgang\n";
    if (!untilText.empty()) text += untilText + "\n";
    text += "(die Fehlerkurve als CSV: --errors DATEI.csv oder die Ausgabe umleiten)\n";
    std::fputs(text.c_str(), Out);
  } else if (!untilText.empty()) {
    Message(untilText);
  }
  if (OutputFailed())
    return FileError("die Standardausgabe kann nicht geschrieben werden; " + base +
                     ".CFG bleibt unveraendert");

  if (dryRun) {
    Message("--dry-run: " + base + ".CFG nicht geschrieben");
    return ExitOk;
  }
  // Both files are written, flushed and closed before either is put in
  // place, so a failure up to there (exit code 2) changes neither.
  FileSys::File curveFile;
  if (errorsPath != nullptr) {
    if (!FileSys::OpenForSave(curveFile, *errorsPath) || !WriteText(curveFile, curve.text) ||
        !FileSys::Ready(curveFile)) {
      FileSys::Discard(curveFile);
      return FileError("Fehlerdatei " + Quoted(*errorsPath) + " kann nicht geschrieben werden; " +
                       cfgPath + " bleibt unveraendert");
    }
  }
  FileSys::File cfg;
  if (!WriteNetwork(cfg, cfgPath) || !FileSys::Ready(cfg)) {
    FileSys::Discard(cfg);
    FileSys::Discard(curveFile);
    return FileError("Fehler beim Speichern der Datei " + Quoted(cfgPath) +
                     "; sie bleibt unveraendert");
  }
  if ((code = PutInPlace(cfg, cfgPath)) == ExitFile) {
    FileSys::Discard(curveFile);
    return code;
  }
  if (errorsPath != nullptr) {
    const int curveCode = PutInPlace(curveFile, *errorsPath);
    if (curveCode == ExitFile) {
      Message(cfgPath + " ist ersetzt, aber die Fehlerdatei " + Quoted(*errorsPath) +
              " konnte nicht an ihre Stelle gelegt werden");
      return ExitPartial;
    }
    if (curveCode != ExitOk) code = curveCode;
  }
  if (code != ExitOk) return code;
  Message(cfgPath + " gesichert (" + std::to_string(curve.ran) + " Durchgaenge" +
          (curve.last.empty() ? "" : ", Fehler zuletzt " + curve.last) + ")");
  return ExitOk;
}

const char* const WorkHelp =
    "Aufruf: kelvaron-cli work BASE [--from A --to B] [--table DATEI] [--csv DATEI]\n"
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
    "                 - ist die Standardausgabe\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab. Laeuft schon ein Lauf auf BASE, wartet\n"
    "work (ohne --csv), bis er fertig ist.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf (auch ein Bereich ohne Muster),\n"
    "2 eine Datei fehlt oder ist nicht les- oder schreibbar, 3 BASE.WRK ist\n"
    "ersetzt, aber sein Ordner nicht gesichert.\n";

const OptionRule WorkOptions[] = {
    {"--from", true}, {"--to", true}, {"--table", true}, {"--csv", true}};

int Work(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "work", base, code)) return code;
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  if (!ParseRange(args, "work", from, to, fromGiven, toGiven, code)) return code;

  const std::string* csvPath = FindOption(args, "--csv");
  if (csvPath != nullptr &&
      (code = CheckOutput(*csvPath, "--csv", {base + ".CFG", base + ".WRK", TablePath(args)})) !=
          ExitOk)
    return code;
  // From reading the base to replacing BASE.WRK no other run changes it.
  BaseLock::Holder lock;
  if (csvPath == nullptr && (code = LockBase(base, lock)) != ExitOk) return code;
  if ((code = LoadTable(args)) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;

  uint16_t workFrom = from;
  uint16_t workTo = toGiven ? to : PatternStore::PatternCount;
  Runs::BoundWorkRange(workFrom, workTo);
  if (workFrom > workTo)
    return Usage("work", "der Bereich enthaelt kein Muster (die Arbeitsdatei hat " +
                             std::to_string(PatternStore::PatternCount) + " Muster)");
  if (csvPath != nullptr) {
    // The run on copies of the patterns: BASE.WRK is not touched.
    const uint16_t inputs = NetGlobals::InputCount, outputs = NetGlobals::OutputCount;
    std::string csv = "pattern";
    for (uint16_t v = 1; v <= inputs; ++v) csv += "," + Csv::Field(Csv::CellNameText(v));
    for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
      csv += "," + Csv::Field("target:" + Csv::CellNameText(v));
    for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
      csv += "," + Csv::Field("output:" + Csv::CellNameText(v));
    csv += ",comment\n";
    for (uint16_t p = workFrom; p <= workTo; ++p) {
      const PatternRecord before = PatternStore::Pattern(p);
      Runs::WorkPattern(p);
      const PatternRecord& after = PatternStore::Pattern(p);
      csv += std::to_string(p);
      for (uint16_t v = 1; v <= inputs + outputs; ++v)
        csv += "," + Csv::TwoPlaceText(before.values[v]);
      for (uint16_t v = inputs + 1; v <= inputs + outputs; ++v)
        csv += "," + Csv::TwoPlaceText(after.values[v]);
      csv += "," + Csv::Field(Csv::CommentText(before)) + "\n";
    }
    if (!SaveText(*csvPath, csv))
      return FileError("CSV-Datei " + FileLabel(*csvPath, false) +
                       " kann nicht geschrieben werden");
    if (!IsStandardStream(*csvPath))
      Message("Arbeitslauf (Muster " + std::to_string(workFrom) + " bis " + std::to_string(workTo) +
              ") nach " + *csvPath + " geschrieben; " + base + ".WRK bleibt unveraendert");
    return ExitOk;
  }
  Runs::WorkPatterns(workFrom, workTo, nullptr, nullptr);
  const std::string path = base + ".WRK";
  if ((code = SaveWork(path)) != ExitOk) return code;
  Message(path + " gesichert (Muster " + std::to_string(workFrom) + " bis " +
          std::to_string(workTo) + " bearbeitet)");
  return ExitOk;
}

}  // namespace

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
