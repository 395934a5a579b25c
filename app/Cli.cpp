// Cli: the command-line companion kelvaron-cli.
//
// Every command works on the modules of the full-screen program: the
// readers and writers of the three files, the learning and working steps of
// Runs, the table generator. This module only parses arguments, checks
// inputs before anything is touched, and formats text. Files are written
// through FileSys::OpenForSave, so an old file survives any failed write.
#include "app/Cli.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/Runs.h"
#include "base/Hundredths.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "screen/platform/Console.h"

#ifndef KELVARON_VERSION
#define KELVARON_VERSION "1.0.0"
#endif

namespace Cli {

std::FILE* Out = stdout;
std::FILE* Err = stderr;

void Reset() {
  Out = stdout;
  Err = stderr;
}

namespace {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitFile = 2;

const char* const Program = "kelvaron-cli";

// The full-screen program opens a base name plus extension cut to 79
// characters; longer base names would silently name another file.
constexpr size_t MaxBaseLength = 75;

// The shape of the shipped example/STANDARD.FKT, the default of both table
// generators (kelvaron-maketable and the table command).
constexpr double ShippedCentre = TransferFile::LogisticShape{}.centre;
constexpr double ShippedSteepness = TransferFile::LogisticShape{}.steepness;

// ---- messages ---------------------------------------------------------------

void Message(const std::string& text) { std::fprintf(Err, "%s: %s\n", Program, text.c_str()); }

int Usage(const char* command, const std::string& text) {
  Message(text);
  if (command != nullptr)
    std::fprintf(Err, "Hilfe: %s %s --help\n", Program, command);
  else
    std::fprintf(Err, "Hilfe: %s --help\n", Program);
  return ExitUsage;
}

int FileError(const std::string& text) {
  Message(text);
  return ExitFile;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// ---- help texts -------------------------------------------------------------

const char* const MainHelp =
    "kelvaron-cli: Begleitprogramm zu kelvaron fuer Stapellaeufe, Skripte und\n"
    "zur Ansicht, auf denselben Dateien und Regeln wie das Vollbildprogramm.\n"
    "\n"
    "Aufruf: kelvaron-cli BEFEHL [ARGUMENTE]\n"
    "\n"
    "Befehle:\n"
    "  show BASE                        Netz und Muster als Text zeigen\n"
    "  learn BASE --passes N --rate R   Lernlauf, sichert BASE.CFG\n"
    "  work BASE                        Arbeitslauf, sichert BASE.WRK\n"
    "  export BASE --csv DATEI          Muster als CSV-Datei ausgeben\n"
    "  import BASE --csv DATEI          Muster aus einer CSV-Datei nach BASE.WRK\n"
    "  table --logistic -o DATEI        Transfertabelle (STANDARD.FKT) erzeugen\n"
    "  plot DATEI.csv                   Fehlerkurve eines Lernlaufs zeichnen\n"
    "\n"
    "BASE ist der Basisname ohne Endung: BASE.CFG ist die Konfigurationsdatei,\n"
    "BASE.WRK die Arbeitsdatei (hoechstens 75 Zeichen, ein Ordner davor ist\n"
    "erlaubt). Hilfe zu einem Befehl: kelvaron-cli BEFEHL --help\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei kann nicht\n"
    "gelesen oder geschrieben werden. Meldungen erscheinen auf der\n"
    "Standardfehlerausgabe; bei einem Fehler bleibt jede Datei unveraendert.\n"
    "Dateien werden sicher geschrieben: erst vollstaendig in eine temporaere\n"
    "Datei, dann an die Stelle der alten.\n";

const char* const ShowHelp =
    "Aufruf: kelvaron-cli show BASE\n"
    "\n"
    "Zeigt das Netz aus BASE.CFG (Zellenzahlen, Zellnamen, Verbindungen und\n"
    "Gewichte) und die Muster aus BASE.WRK als Text auf der Standardausgabe.\n"
    "Fehlt BASE.WRK, wird nur das Netz gezeigt. Es wird nichts geschrieben.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 BASE.CFG fehlt oder eine\n"
    "Datei ist nicht lesbar.\n";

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
    "  --errors DATEI.csv  den durchschnittlichen Fehler jedes Durchgangs in\n"
    "                 diese Datei schreiben statt auf die Standardausgabe\n"
    "  --dry-run      nur rechnen und zeigen, keine Datei schreiben (nicht\n"
    "                 zusammen mit --errors; die Standardausgabe umleiten)\n"
    "  --table DATEI  Transfertabelle; Vorgabe STANDARD.FKT mit dem Inhalt der\n"
    "                 Umgebungsvariablen KELVADIR davor (ohne Trennzeichen),\n"
    "                 sonst im aktuellen Ordner\n"
    "\n"
    "Ausgabe (Standardausgabe oder --errors): CSV mit der Kopfzeile\n"
    "\"pass,error\" und einer Zeile je Durchgang, der Fehler mit zwei Stellen\n"
    "wie im Fenster \"Lernen\". Ist die Standardfehlerausgabe ein Terminal,\n"
    "zeigt sie einen Fortschrittsbalken.\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab (er legt keine leere Arbeitsdatei an).\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar.\n";

const char* const WorkHelp =
    "Aufruf: kelvaron-cli work BASE [--from A --to B] [--table DATEI]\n"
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
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf (auch ein Bereich ohne Muster),\n"
    "2 eine Datei fehlt oder ist nicht les- oder schreibbar.\n";

const char* const ExportHelp =
    "Aufruf: kelvaron-cli export BASE --csv DATEI\n"
    "\n"
    "Schreibt die Muster von BASE.WRK als CSV (RFC 4180) in DATEI: die\n"
    "Kopfzeile nennt die Namen der Eingabezellen, dann der Ausgabezellen, dann\n"
    "\"comment\"; darunter eine Zeile je Muster. Felder mit Komma, Anfuehrungs-\n"
    "zeichen oder Zeilenumbruch stehen in Anfuehrungszeichen (\"\" fuer \").\n"
    "Die Zahlen sind so genau geschrieben, dass import sie bitgleich\n"
    "zurueckliest.\n"
    "\n"
    "BASE.CFG und BASE.WRK muessen vorhanden sein: fehlt BASE.WRK, bricht der\n"
    "Befehl mit Rueckgabewert 2 ab.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht les- oder schreibbar.\n";

const char* const ImportHelp =
    "Aufruf: kelvaron-cli import BASE --csv DATEI\n"
    "\n"
    "Liest Muster aus der CSV-Datei DATEI (Aufbau wie bei export) und schreibt\n"
    "sie als neue Arbeitsdatei BASE.WRK; BASE.CFG muss vorhanden sein, BASE.WRK\n"
    "nicht. Die Kopfzeile muss genau die Zellnamen des Netzes nennen (erst die\n"
    "Eingaben, dann die Ausgaben) und als letzte Spalte \"comment\". Abgelehnt\n"
    "werden: eine falsche Spaltenzahl, ein Wert, der keine Zahl ist, mehr als\n"
    "20 Musterzeilen (oder keine), ein Kommentar ueber 80 Zeichen. Dann wird\n"
    "nichts geschrieben.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt, ist nicht\n"
    "les- oder schreibbar oder die CSV-Datei ist fehlerhaft.\n";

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
    "  -o DATEI       die Zieldatei (auch --output DATEI)\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 DATEI nicht schreibbar.\n";

const char* const PlotHelp =
    "Aufruf: kelvaron-cli plot DATEI.csv\n"
    "\n"
    "Zeichnet die Fehlerkurve eines Lernlaufs (die CSV-Ausgabe von learn:\n"
    "Kopfzeile \"pass,error\", eine Zeile je Durchgang) mit Blockzeichen\n"
    "(Unicode) in hoechstens 80 Spalten, mit dem groessten und dem kleinsten\n"
    "Fehler an der Achse. Mehr Durchgaenge als Spalten werden zu Mittelwerten\n"
    "zusammengefasst.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 DATEI fehlt, ist nicht\n"
    "lesbar oder fehlerhaft.\n";

// ---- arguments --------------------------------------------------------------

struct OptionRule {
  const char* name;
  bool takesValue;
};

struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;
};

// Splits argv[first..] into positional arguments and options. "--name
// value" and "--name=value" both work; the value of an option is the next
// argument whatever it looks like (so negative numbers pass). "--" ends the
// options. FALSE with a message text for an unknown or repeated option or a
// missing value.
bool ParseArguments(int argc, char** argv, int first, const OptionRule* rules, size_t ruleCount,
                    Arguments& args, std::string& error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      args.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionRule* rule = nullptr;
    for (size_t k = 0; k < ruleCount; ++k)
      if (name == rules[k].name) rule = &rules[k];
    if (rule == nullptr) {
      error = "unbekannte Option " + Quoted(name);
      return false;
    }
    for (const auto& option : args.options)
      if (option.first == name) {
        error = "Option " + name + " ist doppelt angegeben";
        return false;
      }
    if (rule->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = "Option " + name + " braucht einen Wert";
        return false;
      }
      value = argv[++i];
    } else if (!rule->takesValue && hasValue) {
      error = "Option " + name + " nimmt keinen Wert";
      return false;
    }
    args.options.emplace_back(name, value);
  }
  return true;
}

const std::string* FindOption(const Arguments& args, const char* name) {
  for (const auto& option : args.options)
    if (option.first == name) return &option.second;
  return nullptr;
}

// A CARDINAL: decimal digits only, 0 .. 65535.
bool ParseCardinal(const std::string& text, uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 65535) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// A finite decimal number (C locale, leading '+' allowed).
bool ParseNumber(std::string text, double& value) {
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  if (text.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A checked base name, or a usage message.
bool CheckBase(const Arguments& args, const char* command, std::string& base, int& code) {
  if (args.positional.empty()) {
    code = Usage(command, "BASE fehlt (der Basisname ohne Endung)");
    return false;
  }
  if (args.positional.size() > 1) {
    code = Usage(command, "zu viele Argumente: " + Quoted(args.positional[1]));
    return false;
  }
  base = args.positional[0];
  if (base.empty()) {
    code = Usage(command, "BASE ist leer");
    return false;
  }
  if (base.size() > MaxBaseLength) {
    code = Usage(command, "BASE ist zu lang (hoechstens 75 Zeichen)");
    return false;
  }
  return true;
}

// "--from" and "--to" as CARDINALs; absent ones stay as given.
bool ParseRange(const Arguments& args, const char* command, uint16_t& from, uint16_t& to,
                bool& fromGiven, bool& toGiven, int& code) {
  fromGiven = toGiven = false;
  if (const std::string* v = FindOption(args, "--from")) {
    if (!ParseCardinal(*v, from)) {
      code = Usage(command, "--from braucht eine Musternummer 0 .. 65535, nicht " + Quoted(*v));
      return false;
    }
    fromGiven = true;
  }
  if (const std::string* v = FindOption(args, "--to")) {
    if (!ParseCardinal(*v, to)) {
      code = Usage(command, "--to braucht eine Musternummer 0 .. 65535, nicht " + Quoted(*v));
      return false;
    }
    toGiven = true;
  }
  return true;
}

// ---- text of names and numbers ----------------------------------------------

std::string NameText(const char* name, size_t capacity) {
  return std::string(name, strnlen(name, capacity));
}

// Names and comments are stored in code page 437, as the full-screen program
// takes them from the keyboard; on standard output and in CSV files they are
// UTF-8. The ASCII half (control characters included) passes unchanged, so
// export and import are each other's inverse.
std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    const char32_t u = b < 0x80 ? b : Console::Cp437ToUnicode(b);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// UTF-8 text as code page 437 bytes. FALSE for text that is not UTF-8 or
// holds a character the code page does not have; `bad` then names it.
bool Utf8ToCp437(const std::string& text, std::string& bytes, std::string& bad) {
  bytes.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    if (length == 0 || i + length > text.size()) {
      bad = "kein UTF-8";
      return false;
    }
    char32_t u = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        bad = "kein UTF-8";
        return false;
      }
      u = (u << 6) | (c & 0x3F);
    }
    const int code = u < 0x80 ? static_cast<int>(u) : Console::UnicodeToCp437(u);
    if (code < 0) {
      bad = "das Zeichen " + text.substr(i, length) + " gibt es in Kelvaron nicht";
      return false;
    }
    bytes += static_cast<char>(code);
    i += length;
  }
  return true;
}

std::string CellNameText(uint16_t position) {
  return Cp437ToUtf8(NameText(NetGlobals::CellNames[position], CellNameLength));
}

std::string CommentText(const PatternRecord& pattern) {
  return Cp437ToUtf8(NameText(pattern.comment, CommentLength));
}

// n hundredths as a decimal with two places, e.g. -0.25.
std::string HundredthsText(int n) {
  std::string sign = n < 0 ? "-" : "";
  int a = n < 0 ? -n : n;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d.%02d", sign.c_str(), a / 100, a % 100);
  return buf;
}

// The shortest text that reads back to exactly the same Real.
std::string RealText(Real x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// ---- files ------------------------------------------------------------------

bool HasExtension(const std::string& base) {
  if (base.size() < 4) return false;
  std::string ext = base.substr(base.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".CFG" || ext == ".WRK";
}

std::string MissingHint(const std::string& base) {
  return HasExtension(base) ? " (BASE ohne Endung angeben)" : "";
}

// Reads the whole file into text. FALSE when it cannot be opened or read.
bool ReadText(const std::string& path, std::string& text) {
  if (!FileSys::Exists(path)) return false;
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) return false;
  text.clear();
  char buf[65536];
  for (;;) {
    size_t n = FileSys::Read(f, buf, sizeof buf);
    text.append(buf, n);
    if (n < sizeof buf) break;
  }
  FileSys::Close(f);
  return true;
}

// Writes text into an open save file. FALSE when the write came up short.
bool WriteText(FileSys::File& f, const std::string& text) {
  return FileSys::Write(f, text.data(), text.size()) == text.size();
}

// Writes the whole text safely to path.
bool SaveText(const std::string& path, const std::string& text) {
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) return false;
  if (!WriteText(f, text)) {
    FileSys::Discard(f);
    return false;
  }
  return FileSys::Close(f);
}

// The path of the transfer-function table, as the full-screen program
// forms it (or the one given with --table).
std::string TablePath(const Arguments& args) {
  if (const std::string* t = FindOption(args, "--table")) return *t;
  return Runs::TablePath();
}

int LoadTable(const Arguments& args) {
  std::string path = TablePath(args);
  if (path.empty() || !FileSys::Exists(path) || !Runs::LoadTable(path))
    return FileError("Transfertabelle " + Quoted(path) + " nicht gefunden" +
                     (FindOption(args, "--table") ? "" : " (KELVADIR oder --table)"));
  return ExitOk;
}

int LoadConfig(const std::string& base) {
  std::string path = base + ".CFG";
  if (!FileSys::Exists(path))
    return FileError("Konfigurationsdatei " + Quoted(path) + " nicht gefunden" + MissingHint(base));
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path))
    return FileError("Konfigurationsdatei " + Quoted(path) + " kann nicht geoeffnet werden");
  FileResult result = FileDone;
  ConfigFile::ReadConfigFile(f, result);
  FileSys::Close(f);
  if (result != FileDone)
    return FileError("Konfigurationsdatei " + Quoted(path) +
                     " ist unvollstaendig oder beschaedigt");
  return ExitOk;
}

// Reads BASE.WRK. present tells whether it exists; a missing file is an
// error only when required.
int LoadWork(const std::string& base, bool required, bool& present) {
  std::string path = base + ".WRK";
  present = FileSys::Exists(path);
  if (!present) {
    if (!required) return ExitOk;
    return FileError("Arbeitsdatei " + Quoted(path) + " nicht gefunden" + MissingHint(base) +
                     "; es wird keine leere angelegt (das tun kelvaron oder import)");
  }
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path))
    return FileError("Arbeitsdatei " + Quoted(path) + " kann nicht geoeffnet werden");
  FileResult result = FileDone;
  PatternStore::ReadWorkFile(f, result);
  FileSys::Close(f);
  if (result != FileDone)
    return FileError("Arbeitsdatei " + Quoted(path) +
                     " ist unvollstaendig, beschaedigt oder passt nicht zum Netz");
  return ExitOk;
}

int RequirePatterns(const std::string& base) {
  if (PatternStore::PatternCount == 0)
    return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " enthaelt keine Muster");
  return ExitOk;
}

// Saves the network or the patterns into BASE.CFG / BASE.WRK, opened for
// saving in f (which the caller closes or discards).
bool WriteNetwork(FileSys::File& f, const std::string& path) {
  if (!FileSys::OpenForSave(f, path)) return false;
  FileResult result = FileDone;
  ConfigFile::WriteConfigFile(f, result);
  return result == FileDone;
}

bool SaveWork(const std::string& path) {
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) return false;
  FileResult result = FileDone;
  PatternStore::WriteWorkFile(f, result);
  if (result != FileDone) {
    FileSys::Discard(f);
    return false;
  }
  return FileSys::Close(f);
}

// ---- CSV (RFC 4180) ---------------------------------------------------------

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

struct CsvRecord {
  std::vector<std::string> fields;
  long line = 0;           // line on which the record starts
  bool emptyLine = false;  // an empty line (one unquoted empty field)
};

// Splits text into records: fields separated by commas, records by LF or
// CRLF; a field in double quotes may hold commas, line breaks and "" for a
// quote. FALSE with a message for a broken quote.
bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error) {
  size_t i = 0;
  const size_t n = text.size();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // byte-order mark
  long line = 1;
  while (i < n) {
    CsvRecord record;
    record.line = line;
    bool anyQuoted = false;
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        anyQuoted = true;
        ++i;
        for (;;) {
          if (i >= n) {
            error =
                "Zeile " + std::to_string(record.line) + ": Anfuehrungszeichen nicht geschlossen";
            return false;
          }
          char c = text[i++];
          if (c == '"') {
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line;
            field += c;
          }
        }
        if (i < n && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          error = "Zeile " + std::to_string(line) +
                  ": nach dem schliessenden Anfuehrungszeichen folgt kein Komma";
          return false;
        }
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"') {
            error = "Zeile " + std::to_string(line) +
                    ": Anfuehrungszeichen mitten in einem Feld (Feld ganz in "
                    "Anfuehrungszeichen setzen, \"\" fuer eines)";
            return false;
          }
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') {
        ++i;
        ++line;
      }
      break;
    }
    record.emptyLine = !anyQuoted && record.fields.size() == 1 && record.fields[0].empty();
    records.push_back(record);
  }
  // Empty lines at the end of the file are no records.
  while (!records.empty() && records.back().emptyLine) records.pop_back();
  return true;
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A pattern value: a finite number that a Real can hold.
bool ParseValue(const std::string& raw, Real& value) {
  std::string text = Trimmed(raw);
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  if (text.empty()) return false;
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// ---- commands -----------------------------------------------------------------

int Show(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, nullptr, 0, args, error)) return Usage("show", error);
  if (args.help) {
    std::fputs(ShowHelp, Out);
    return ExitOk;
  }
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
  s += "Konfigurationsdatei: " + base + ".CFG\n";
  s += "Zellen: " + std::to_string(cells) + " (" + std::to_string(inputs) + " Eingabe, " +
       std::to_string(cells - inputs - outputs) + " verdeckt, " + std::to_string(outputs) +
       " Ausgabe)\n";
  s += "\n  Zelle  Art       Name\n";
  for (uint16_t c = 1; c <= cells; ++c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "  %5u  ", static_cast<unsigned>(c));
    s += buf;
    if (c <= inputs)
      s += "Eingabe   " + CellNameText(c);
    else if (c > cells - outputs)
      s += "Ausgabe   " + CellNameText(static_cast<uint16_t>(inputs + c - (cells - outputs)));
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
                      static_cast<unsigned>(j), HundredthsText(NetEngine::Weights[i][j]).c_str());
        lines += buf;
        ++connections;
      }
  s += "\nVerbindungen: " + std::to_string(connections) + "\n";
  if (connections > 0) s += "    von   nach   Gewicht\n" + lines;

  s += "\nArbeitsdatei: " + base + ".WRK";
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
    for (uint16_t v = 1; v <= values; ++v) width[v] = CellNameText(v).size();
    for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
      cellsText[p].resize(values + 1u);
      for (uint16_t v = 1; v <= values; ++v) {
        cellsText[p][v] = RealText(PatternStore::Pattern(p).values[v]);
        if (cellsText[p][v].size() > width[v]) width[v] = cellsText[p][v].size();
      }
    }
    auto pad = [](const std::string& t, size_t w) {
      return std::string(w > t.size() ? w - t.size() : 0, ' ') + t;
    };
    std::string header = "  " + pad("Nr", 4);
    for (uint16_t v = 1; v <= values; ++v)
      header += (v == pi + 1 ? "  |" : "") + std::string("  ") + pad(CellNameText(v), width[v]);
    header += "  |  Kommentar\n";
    s += "\n" + header;
    for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
      std::string row = "  " + pad(std::to_string(p), 4);
      for (uint16_t v = 1; v <= values; ++v)
        row += (v == pi + 1 ? "  |" : "") + std::string("  ") + pad(cellsText[p][v], width[v]);
      row += "  |  " + CommentText(PatternStore::Pattern(p)) + "\n";
      s += row;
    }
  }
  std::fputs(s.c_str(), Out);
  return ExitOk;
}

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

// FALSE when what was written to Out did not arrive.
bool OutputFailed() { return std::fflush(Out) != 0 || std::ferror(Out) != 0; }

// The error curve of a learning run as it goes: one CSV line per pass, to
// Out at once or gathered for the --errors file, with the progress bar.
struct Curve {
  Progress progress;
  bool toFile = false;
  bool shareTerminal = false;
  uint16_t passes = 0;
  std::string text;  // the gathered file
  std::string last;  // the last error shown
};

void CurvePoint(void* context, uint16_t pass, Fixed average) {
  Curve& curve = *static_cast<Curve*>(context);
  curve.last = ErrorText(average);
  const std::string line = std::to_string(pass) + "," + curve.last + "\n";
  if (curve.toFile) {
    curve.text += line;
  } else {
    if (curve.shareTerminal) ClearProgress(curve.progress);
    std::fputs(line.c_str(), Out);
    if (curve.shareTerminal) std::fflush(Out);
  }
  DrawProgress(curve.progress, pass, curve.passes, curve.shareTerminal);
}

int Learn(int argc, char** argv) {
  static const OptionRule rules[] = {{"--passes", true}, {"--rate", true},   {"--from", true},
                                     {"--to", true},     {"--errors", true}, {"--dry-run", false},
                                     {"--table", true}};
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, rules, std::size(rules), args, error))
    return Usage("learn", error);
  if (args.help) {
    std::fputs(LearnHelp, Out);
    return ExitOk;
  }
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
  const bool dryRun = FindOption(args, "--dry-run") != nullptr;
  if (dryRun && errorsPath != nullptr)
    return Usage("learn",
                 "--dry-run schreibt keine Datei, auch keine --errors-Datei "
                 "(die Standardausgabe umleiten)");
  if (errorsPath != nullptr && errorsPath->empty())
    return Usage("learn", "--errors: Dateiname fehlt");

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
  curve.shareTerminal = curve.progress.on && !curve.toFile && isatty(fileno(Out)) != 0;
  curve.passes = passes;
  curve.text = "pass,error\n";
  if (!curve.toFile) std::fputs(curve.text.c_str(), Out);
  Runs::LearnHooks hooks;
  hooks.context = &curve;
  hooks.passEnds = CurvePoint;
  Runs::LearnPasses(learnFrom, learnTo, passes, factor, hooks);
  ClearProgress(curve.progress);
  if (OutputFailed())
    return FileError("die Standardausgabe kann nicht geschrieben werden; " + base +
                     ".CFG bleibt unveraendert");

  if (dryRun) {
    Message("--dry-run: " + base + ".CFG nicht geschrieben");
    return ExitOk;
  }
  // Both files are written completely before either is put in place.
  FileSys::File curveFile;
  if (errorsPath != nullptr) {
    if (!FileSys::OpenForSave(curveFile, *errorsPath) || !WriteText(curveFile, curve.text)) {
      FileSys::Discard(curveFile);
      return FileError("Fehlerdatei " + Quoted(*errorsPath) + " kann nicht geschrieben werden");
    }
  }
  const std::string cfgPath = base + ".CFG";
  FileSys::File cfg;
  if (!WriteNetwork(cfg, cfgPath)) {
    FileSys::Discard(cfg);
    FileSys::Discard(curveFile);
    return FileError("Fehler beim Speichern der Datei " + Quoted(cfgPath) +
                     "; sie bleibt unveraendert");
  }
  if (!FileSys::Close(cfg)) {
    FileSys::Discard(curveFile);
    return FileError("Fehler beim Speichern der Datei " + Quoted(cfgPath) +
                     "; sie bleibt unveraendert");
  }
  if (errorsPath != nullptr && !FileSys::Close(curveFile))
    return FileError(cfgPath + " ist gesichert, aber die Fehlerdatei " + Quoted(*errorsPath) +
                     " konnte nicht geschrieben werden");
  Message(cfgPath + " gesichert (" + std::to_string(passes) + " Durchgaenge" +
          (curve.last.empty() ? "" : ", Fehler zuletzt " + curve.last) + ")");
  return ExitOk;
}

int Work(int argc, char** argv) {
  static const OptionRule rules[] = {{"--from", true}, {"--to", true}, {"--table", true}};
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, rules, std::size(rules), args, error))
    return Usage("work", error);
  if (args.help) {
    std::fputs(WorkHelp, Out);
    return ExitOk;
  }
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "work", base, code)) return code;
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  if (!ParseRange(args, "work", from, to, fromGiven, toGiven, code)) return code;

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
  Runs::WorkPatterns(workFrom, workTo, nullptr, nullptr);
  const std::string path = base + ".WRK";
  if (!SaveWork(path))
    return FileError("Fehler beim Speichern der Datei " + Quoted(path) +
                     "; sie bleibt unveraendert");
  Message(path + " gesichert (Muster " + std::to_string(workFrom) + " bis " +
          std::to_string(workTo) + " bearbeitet)");
  return ExitOk;
}

int Export(int argc, char** argv) {
  static const OptionRule rules[] = {{"--csv", true}};
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, rules, std::size(rules), args, error))
    return Usage("export", error);
  if (args.help) {
    std::fputs(ExportHelp, Out);
    return ExitOk;
  }
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "export", base, code)) return code;
  const std::string* csvPath = FindOption(args, "--csv");
  if (csvPath == nullptr || csvPath->empty()) return Usage("export", "--csv DATEI fehlt");
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;

  const uint16_t values = static_cast<uint16_t>(NetGlobals::InputCount + NetGlobals::OutputCount);
  std::string csv;
  for (uint16_t v = 1; v <= values; ++v) csv += CsvField(CellNameText(v)) + ",";
  csv += "comment\n";
  for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
    const PatternRecord& pattern = PatternStore::Pattern(p);
    for (uint16_t v = 1; v <= values; ++v) csv += RealText(pattern.values[v]) + ",";
    csv += CsvField(CommentText(pattern)) + "\n";
  }
  if (!SaveText(*csvPath, csv))
    return FileError("CSV-Datei " + Quoted(*csvPath) + " kann nicht geschrieben werden");
  Message(std::to_string(PatternStore::PatternCount) + " Muster nach " + *csvPath + " geschrieben");
  return ExitOk;
}

int Import(int argc, char** argv) {
  static const OptionRule rules[] = {{"--csv", true}};
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, rules, std::size(rules), args, error))
    return Usage("import", error);
  if (args.help) {
    std::fputs(ImportHelp, Out);
    return ExitOk;
  }
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "import", base, code)) return code;
  const std::string* csvPath = FindOption(args, "--csv");
  if (csvPath == nullptr || csvPath->empty()) return Usage("import", "--csv DATEI fehlt");
  if ((code = LoadConfig(base)) != ExitOk) return code;

  std::string text;
  if (!ReadText(*csvPath, text))
    return FileError("CSV-Datei " + Quoted(*csvPath) + " nicht gefunden oder nicht lesbar");
  const std::string where = *csvPath + ": ";
  std::vector<CsvRecord> records;
  if (!ParseCsv(text, records, error)) return FileError(where + error);
  if (records.empty()) return FileError(where + "die Datei ist leer (Kopfzeile fehlt)");

  const uint16_t inputs = NetGlobals::InputCount;
  const uint16_t values = static_cast<uint16_t>(inputs + NetGlobals::OutputCount);
  const size_t columns = values + 1u;
  std::string expected;
  for (uint16_t v = 1; v <= values; ++v) expected += CsvField(CellNameText(v)) + ",";
  expected += "comment";

  const CsvRecord& header = records[0];
  if (header.fields.size() != columns)
    return FileError(where + "Zeile " + std::to_string(header.line) + ": die Kopfzeile hat " +
                     std::to_string(header.fields.size()) + " Spalten statt " +
                     std::to_string(columns) + " (" + expected + ")");
  for (uint16_t v = 1; v <= values; ++v)
    if (header.fields[v - 1] != CellNameText(v))
      return FileError(where + "Zeile " + std::to_string(header.line) + ", Spalte " +
                       std::to_string(v) + ": " + Quoted(header.fields[v - 1]) +
                       " statt des Zellnamens " + Quoted(CellNameText(v)) +
                       " (erwartete Kopfzeile: " + expected + ")");
  if (header.fields[values] != "comment")
    return FileError(where + "Zeile " + std::to_string(header.line) +
                     ": die letzte Spalte der Kopfzeile muss \"comment\" heissen, nicht " +
                     Quoted(header.fields[values]));
  const size_t rows = records.size() - 1;
  if (rows == 0) return FileError(where + "keine Musterzeile");
  if (rows > MaxPatterns)
    return FileError(where + std::to_string(rows) + " Musterzeilen, hoechstens " +
                     std::to_string(MaxPatterns) + " erlaubt");

  std::vector<PatternRecord> patterns;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    const std::string at = where + "Zeile " + std::to_string(record.line);
    if (record.fields.size() != columns)
      return FileError(at + ": " + std::to_string(record.fields.size()) + " Spalten statt " +
                       std::to_string(columns) + " (" + expected + ")");
    PatternRecord pattern = PatternStore::BlankPattern();
    for (uint16_t v = 1; v <= values; ++v)
      if (!ParseValue(record.fields[v - 1], pattern.values[v]))
        return FileError(at + ", Spalte " + std::to_string(v) + " (" + CellNameText(v) +
                         "): " + Quoted(record.fields[v - 1]) + " ist keine Zahl");
    if (record.fields[values].find('\0') != std::string::npos)
      return FileError(at + ": der Kommentar enthaelt ein NUL-Zeichen");
    std::string comment;
    std::string bad;
    if (!Utf8ToCp437(record.fields[values], comment, bad))
      return FileError(at + ": der Kommentar ist nicht darstellbar (" + bad + ")");
    if (comment.size() > static_cast<size_t>(CommentLength))
      return FileError(at + ": der Kommentar hat " + std::to_string(comment.size()) +
                       " Zeichen, hoechstens " + std::to_string(CommentLength) + " erlaubt");
    std::memcpy(pattern.comment, comment.data(), comment.size());
    patterns.push_back(pattern);
  }

  PatternStore::Reset();
  for (size_t k = 0; k < patterns.size(); ++k)
    PatternStore::InsertPattern(patterns[k], static_cast<uint16_t>(k + 1));
  const std::string path = base + ".WRK";
  if (!SaveWork(path))
    return FileError("Fehler beim Speichern der Datei " + Quoted(path) +
                     "; sie bleibt unveraendert");
  Message(std::to_string(patterns.size()) + " Muster nach " + path + " geschrieben");
  return ExitOk;
}

int Table(int argc, char** argv) {
  static const OptionRule rules[] = {{"--logistic", false},
                                     {"--centre", true},
                                     {"--steepness", true},
                                     {"-o", true},
                                     {"--output", true}};
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, rules, std::size(rules), args, error))
    return Usage("table", error);
  if (args.help) {
    std::fputs(TableHelp, Out);
    return ExitOk;
  }
  if (!args.positional.empty())
    return Usage("table", "unerwartetes Argument " + Quoted(args.positional[0]));
  if (FindOption(args, "--logistic") == nullptr)
    return Usage("table", "die Form fehlt: --logistic");
  TransferFile::LogisticShape shape;
  shape.centre = ShippedCentre;
  shape.steepness = ShippedSteepness;
  if (const std::string* v = FindOption(args, "--centre"))
    if (!ParseNumber(*v, shape.centre))
      return Usage("table", "--centre braucht eine Zahl, nicht " + Quoted(*v));
  if (const std::string* v = FindOption(args, "--steepness"))
    if (!ParseNumber(*v, shape.steepness) || !(shape.steepness > 0))
      return Usage("table", "--steepness braucht eine Zahl groesser als 0, nicht " + Quoted(*v));
  const std::string* o = FindOption(args, "-o");
  const std::string* output = FindOption(args, "--output");
  if (o != nullptr && output != nullptr) return Usage("table", "-o und --output zugleich");
  if (o == nullptr) o = output;
  if (o == nullptr || o->empty()) return Usage("table", "die Zieldatei fehlt: -o DATEI");
  if (!TransferFile::WriteLogisticTable(*o, shape))
    return FileError("Tabellendatei " + Quoted(*o) + " kann nicht geschrieben werden");
  Message("Transfertabelle " + *o + " geschrieben");
  return ExitOk;
}

// UTF-8 of the eight block characters, lowest first.
const char* const Blocks[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                               "\u2585", "\u2586", "\u2587", "\u2588"};

int Plot(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, 2, nullptr, 0, args, error)) return Usage("plot", error);
  if (args.help) {
    std::fputs(PlotHelp, Out);
    return ExitOk;
  }
  if (args.positional.empty()) return Usage("plot", "DATEI.csv fehlt");
  if (args.positional.size() > 1)
    return Usage("plot", "zu viele Argumente: " + Quoted(args.positional[1]));
  const std::string path = args.positional[0];
  std::string text;
  if (!ReadText(path, text))
    return FileError("Datei " + Quoted(path) + " nicht gefunden oder nicht lesbar");
  std::vector<CsvRecord> records;
  if (!ParseCsv(text, records, error)) return FileError(path + ": " + error);

  std::vector<double> errors;
  long firstPass = 0, lastPass = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.emptyLine) continue;
    if (r == 0 && record.fields.size() == 2 && Trimmed(record.fields[0]) == "pass" &&
        Trimmed(record.fields[1]) == "error")
      continue;
    double pass = 0, value = 0;
    if (record.fields.size() != 2 || !ParseNumber(Trimmed(record.fields[0]), pass) ||
        !ParseNumber(Trimmed(record.fields[1]), value))
      return FileError(path + ": Zeile " + std::to_string(record.line) +
                       ": erwartet \"Durchgang,Fehler\" (zwei Zahlen)");
    if (errors.empty()) firstPass = static_cast<long>(pass);
    lastPass = static_cast<long>(pass);
    errors.push_back(value);
  }
  if (errors.empty()) return FileError(path + ": keine Werte");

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
  const size_t columns = std::min(errors.size(), maxColumns);
  std::vector<double> column(columns, 0.0);
  for (size_t c = 0; c < columns; ++c) {
    size_t a = c * errors.size() / columns, b = (c + 1) * errors.size() / columns;
    double sum = 0;
    for (size_t k = a; k < b; ++k) sum += errors[k];
    column[c] = sum / static_cast<double>(b - a);
  }
  constexpr int Rows = 8;
  constexpr int Levels = Rows * 8;
  std::vector<int> level(columns, 1);
  for (size_t c = 0; c < columns; ++c)
    if (high > low)
      level[c] = 1 + static_cast<int>(std::lround((column[c] - low) / (high - low) * (Levels - 1)));

  std::string out = "Fehlerkurve: " + std::to_string(errors.size()) + " Durchgaenge";
  if (columns < errors.size())
    out += ", je Spalte der Mittelwert von etwa " +
           std::to_string((errors.size() + columns - 1) / columns);
  out += "\n";
  for (int row = Rows - 1; row >= 0; --row) {
    std::string label = row == Rows - 1 ? highLabel : row == 0 ? lowLabel : "";
    out += std::string(labelWidth - label.size(), ' ') + label;
    out += (row == Rows - 1 || row == 0) ? " \u2524" : " \u2502";
    for (size_t c = 0; c < columns; ++c) {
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
  const size_t end = labelWidth + 2 + columns;
  if (columns > 1 && end >= axis.size() + 1 + lastText.size())
    axis += std::string(end - axis.size() - lastText.size(), ' ') + lastText;
  out += axis + "\n";
  std::fputs(out.c_str(), Out);
  return ExitOk;
}

}  // namespace

bool ParseLearnFactor(const std::string& text, Fixed& factor) {
  // d, d., d.d or d.dd: the units digit, then up to two decimals.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || text.size() > 4 || !digit(text[0])) return false;
  int u = text[0] - '0', t = 0, h = 0;
  if (text.size() >= 2) {
    if (text[1] != '.') return false;
    if (text.size() >= 3) {
      if (!digit(text[2])) return false;
      t = text[2] - '0';
    }
    if (text.size() == 4) {
      if (!digit(text[3])) return false;
      h = text[3] - '0';
    }
  }
  // The value of the form's d.dd text, exactly as the form takes it.
  factor = FixedPoint::RealToFixed(Hundredths::FromDigits(u, t, h));
  return true;
}

std::string ErrorText(Fixed average) {
  int n = average;
  return HundredthsText(n < 0 ? -n : n);
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(MainHelp, Err);
    return ExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(MainHelp, Out);
    return OutputFailed() ? FileError("die Standardausgabe kann nicht geschrieben werden") : ExitOk;
  }
  if (command == "--version") {
    std::fprintf(Out, "kelvaron-cli %s\n", KELVARON_VERSION);
    return OutputFailed() ? FileError("die Standardausgabe kann nicht geschrieben werden") : ExitOk;
  }
  int code = -1;
  if (command == "show") code = Show(argc, argv);
  if (command == "learn") code = Learn(argc, argv);
  if (command == "work") code = Work(argc, argv);
  if (command == "export") code = Export(argc, argv);
  if (command == "import") code = Import(argc, argv);
  if (command == "table") code = Table(argc, argv);
  if (command == "plot") code = Plot(argc, argv);
  if (code == ExitOk && OutputFailed())
    return FileError("die Standardausgabe kann nicht geschrieben werden");
  if (code >= 0) return code;
  return Usage(nullptr, "unbekannter Befehl " + Quoted(command));
}

}  // namespace Cli
