/*
 * Builds a network in the program's global state from the command line and saves it as BASE.CFG.
 * New parses and checks the options first, so a wrong call ends before the base is locked or the
 * global network is touched. The option helpers share one contract: they return false once a usage
 * message is out and `code` holds the exit code, and New passes that code on. After the lock is
 * taken, the order is existence check, new network, cell names, write, put in place. A BASE.WRK
 * that is already there is only looked at for a closing note.
 */
#include "app/CliNew.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "files/Csv.h"
#include "files/FileSys.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/NetSetup.h"

namespace Cli {

namespace {

// The limits 50, 40 and 9999 are written out in this text, while the checks below use MaxCells,
// CellNameLength and MaxSeed. Whoever changes a constant must change the text as well.
const char* const NewHelp =
    "Aufruf: kelvaron-cli new BASE [--inputs I] [--hidden H] [--outputs O]\n"
    "                        [--names NAMEN] [--seed N] [--weights A:B] [--force]\n"
    "                        [--wait SEKUNDEN]\n"
    "\n"
    "Legt ein neues Netz an und schreibt es als BASE.CFG: das Netz, das der\n"
    "Dialog \"Netzwerk-Konfiguration\" des Vollbildprogramms anlegt, mit\n"
    "denselben Grenzen, denselben Verbindungen (jede Eingabezelle mit jeder\n"
    "verborgenen Zelle, jede verborgene Zelle mit jeder Ausgabezelle) und\n"
    "denselben Anfangsgewichten wie gleich nach dem Programmstart.\n"
    "\n"
    "  --inputs I     Eingabezellen (Vorgabe 1)\n"
    "  --hidden H     verborgene Zellen (Vorgabe 1; 0 ergibt ein Netz ohne\n"
    "                 Verbindungen)\n"
    "  --outputs O    Ausgabezellen (Vorgabe 1)\n"
    "                 I + H + O hoechstens 50, I und O mindestens 1\n"
    "  --names NAMEN  die Namen der Eingabe-, dann der Ausgabezellen, durch\n"
    "                 Kommas getrennt (eine CSV-Zeile: ein Name mit Komma steht\n"
    "                 in Anfuehrungszeichen), je hoechstens 40 Zeichen;\n"
    "                 Vorgabe e1, e2, ... und a1, a2, ...\n"
    "  --seed N       die Anfangsgewichte, die das (N+1)-te Netz mit diesen\n"
    "                 Zellenzahlen bekaeme, das das Vollbildprogramm in einem\n"
    "                 Lauf anlegt, 0 .. 9999 (Vorgabe 0: das erste, wie gleich\n"
    "                 nach dem Programmstart); jeder Wert gibt eigene Gewichte\n"
    "  --weights A:B  jede Zufallszahl r aus [0, 1) wird zum Gewicht A + r x (B -\n"
    "                 A + 0.01), auf Hundertstel abgeschnitten: gleich verteilt\n"
    "                 auf A .. B; A < B, beide in -9.99 .. 9.99, z. B.\n"
    "                 -0.50:0.50 (Vorgabe 0.00:0.99 wie im Dialog). Netze mit\n"
    "                 vielen Eingaben brauchen kleine Gewichte beider Vorzeichen,\n"
    "                 sonst sind ihre verborgenen Zellen von Anfang an gesaettigt\n"
    "  --force        ein vorhandenes BASE.CFG ueberschreiben\n"
    "  --wait SEKUNDEN  hoechstens so lange auf einen anderen Lauf auf BASE\n"
    "                 warten, dann ohne Aenderung mit Rueckgabewert 2 enden\n"
    "                 (Vorgabe: ohne Ende warten)\n"
    "\n"
    "BASE.WRK wird nicht angelegt oder veraendert (Muster: kelvaron-cli import).\n"
    "Laeuft schon ein Lauf auf BASE, wartet new, bis er fertig ist, und nennt\n"
    "dessen Prozessnummer.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 BASE.CFG besteht schon (ohne\n"
    "--force) oder kann nicht geschrieben werden.\n";

// The flag tells whether a value follows the option. --force is a bare switch, so New only asks
// whether it is present.
const OptionRule NewOptions[] = {{"--inputs", true},  {"--hidden", true}, {"--outputs", true},
                                 {"--names", true},   {"--seed", true},   {"--force", false},
                                 {"--weights", true}, {"--wait", true}};

// A count option: absent keeps the dialog's start value 1.
bool CountOption(const Arguments& args, const char* name, uint16_t& count, int& code) {
  count = 1;
  const std::string* text = FindOption(args, name);
  if (text == nullptr) return true;
  // Only the form of the number is judged here. "--inputs 0" passes and is refused later by
  // CheckCounts, which sees all three counts together.
  if (ParseCardinal(*text, count)) return true;
  code = Usage("new", std::string(name) + " braucht eine Zahl 0 .. 65535, nicht " + Quoted(*text));
  return false;
}

// Accepts plain decimal digits only, so a sign, a space or an empty text is refused. Leading zeros
// are fine as long as the text has at most seven characters: "0000042" gives 42.
bool SeedOption(const Arguments& args, uint32_t& seed, int& code) {
  seed = 0;
  const std::string* text = FindOption(args, "--seed");
  if (text == nullptr) return true;
  // Seven digits give at most 9999999, so the sum in `v` cannot overflow its 32 bits before it is
  // compared with MaxSeed.
  bool ok = !text->empty() && text->size() <= 7;
  uint32_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') ok = false;
    // After the first bad character `v` stands still: "12x4" stops at 12. `ok` is never set back
    // to true, so that partial value is not used.
    if (ok) v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (ok && v <= MaxSeed) {
    seed = v;
    return true;
  }
  code = Usage("new", "--seed braucht eine Zahl 0 .. " + std::to_string(MaxSeed) + ", nicht " +
                          Quoted(*text));
  return false;
}

// The names of --names (one CSV record) in code page 437, or the default
// names. FALSE with `code` set after a usage message.
bool Names(const Arguments& args, uint16_t inputs, uint16_t outputs,
           std::vector<std::string>& names, int& code) {
  const size_t wanted = size_t{inputs} + outputs;
  names.clear();
  const std::string* text = FindOption(args, "--names");
  if (text == nullptr) {
    // Input names come first, then output names: two inputs and one output give e1, e2, a1. The
    // uint16_t counter could never pass a count of 65535, so the counts must have been through
    // CheckCounts before this call.
    for (uint16_t k = 1; k <= inputs; ++k) names.push_back("e" + std::to_string(k));
    for (uint16_t k = 1; k <= outputs; ++k) names.push_back("a" + std::to_string(k));
    return true;
  }
  std::vector<Csv::Record> records;
  std::string error;
  // A quoted CSV field may contain a line break, and an unquoted break would start a second
  // record, of which nothing is read below. Refusing breaks up front rules out both cases.
  if (text->find_first_of("\r\n") != std::string::npos) {
    code = Usage("new", "--names: ein Name darf keinen Zeilenumbruch enthalten");
    return false;
  }
  if (!Csv::Parse(*text, records, error)) {
    code = Usage("new", "--names: " + error);
    return false;
  }
  // A text without any record counts as zero fields, so the comparison below reports it as a wrong
  // number of names and records[0] is not touched.
  const std::vector<std::string> fields =
      records.empty() ? std::vector<std::string>{} : records[0].fields;
  if (fields.size() != wanted) {
    code = Usage("new", "--names: " + std::to_string(fields.size()) + " Namen statt " +
                            std::to_string(wanted) + " (" + std::to_string(inputs) +
                            " Eingabe- und " + std::to_string(outputs) + " Ausgabezellen)");
    return false;
  }
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::string which = "--names, Name " + std::to_string(k + 1) + " " + Quoted(fields[k]);
    std::string bytes, character;
    // The conversion comes before the checks on length and control characters because those work
    // on code page 437, where one character is one byte. An "ä" takes two bytes in UTF-8 but
    // counts as one here.
    const CodePage::Utf8Result result = CodePage::Utf8ToCp437(fields[k], bytes, character);
    if (result == CodePage::Utf8Result::NotUtf8) {
      code = Usage("new", which + ": kein UTF-8");
      return false;
    }
    if (result == CodePage::Utf8Result::NoSuchCharacter) {
      code = Usage("new", which + ": das Zeichen " + character + " gibt es in Kelvaron nicht");
      return false;
    }
    // The cast matters where char is signed: "ä" is 0x84 in code page 437, which would read as
    // -124 and be taken for a control character.
    for (char c : bytes)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        code = Usage("new", which + ": Steuerzeichen sind in Namen nicht erlaubt");
        return false;
      }
    // New copies the name into a field of CellNameLength bytes without a further check, so this
    // limit also guards that copy. A name of exactly that length is allowed and fills the field
    // with no zero byte after it.
    if (bytes.size() > static_cast<size_t>(CellNameLength)) {
      code = Usage("new", which + ": " + std::to_string(bytes.size()) + " Zeichen, hoechstens " +
                              std::to_string(CellNameLength));
      return false;
    }
    names.push_back(bytes);
  }
  return true;
}

// The counts of BASE.WRK's header, FALSE when there is none to read.
bool WorkCounts(const std::string& path, uint16_t& inputs, uint16_t& outputs) {
  std::string text;
  if (!FileSys::Exists(path)) return false;
  // The counts are in the first 8 bytes: no more is read.
  const TextRead read = ReadText(path, text, 8);
  // A file longer than the 8 bytes asked for is no failure here: only Failed or too few bytes end
  // the attempt.
  if (read == TextRead::Failed || text.size() < 8) return false;
  // Puts a 16-bit number together with the low byte first: the bytes 02 01 give 0x0102, or 258.
  // The unsigned casts keep a byte of 0x80 or more from spreading its sign into the upper bits.
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(text[at]) |
                                 static_cast<unsigned char>(text[at + 1]) << 8);
  };
  inputs = u16(4);
  outputs = u16(6);
  return true;
}

int New(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "new", base, code)) return code;
  WaitLimit wait;
  if (!ParseWait(args, "new", wait, code)) return code;
  uint16_t inputs = 1, hidden = 1, outputs = 1;
  if (!CountOption(args, "--inputs", inputs, code) ||
      !CountOption(args, "--hidden", hidden, code) ||
      !CountOption(args, "--outputs", outputs, code))
    return code;
  // This has to come before Names, which relies on bounded counts and compares the number of names
  // with them. For example, 30 + 20 + 10 makes 60 cells and is refused.
  switch (NetGlobals::CheckCounts(inputs, hidden, outputs)) {
    case NetGlobals::CountCheck::TooManyCells:
      return Usage("new", "Mehr Zellen als zulaessig: " + std::to_string(inputs) + " + " +
                              std::to_string(hidden) + " + " + std::to_string(outputs) +
                              ", hoechstens " + std::to_string(MaxCells));
    case NetGlobals::CountCheck::NoInputOrOutput:
      return Usage("new", "mindestens je eine Eingabe- und Ausgabezelle");
    case NetGlobals::CountCheck::Fits:
      break;
  }
  std::vector<std::string> names;
  if (!Names(args, inputs, outputs, names, code)) return code;
  uint32_t seed = 0;
  if (!SeedOption(args, seed, code)) return code;
  NetSetup::FirstWeights weights;
  if (const std::string* text = FindOption(args, "--weights"))
    if (!ParseFirstWeights(*text, weights))
      return Usage(
          "new", "--weights braucht A:B mit A < B, beide in -9.99 .. 9.99, nicht " + Quoted(*text));
  const bool force = FindOption(args, "--force") != nullptr;
  const std::string cfgPath = base + ".CFG";
  // The look for an existing file and the save are one step for other runs.
  BaseLock::Holder lock;
  if ((code = LockBase(base, lock, wait)) != ExitOk) return code;
  if (!force && FileSys::NameTaken(cfgPath))
    return FileError(cfgPath + " besteht schon und bleibt unveraendert; --force ueberschreibt es");

  // What the dialog does on "Okay": the counts, the standard connections,
  // one random number per connection; and the names.
  NetSetup::NewNetwork(inputs, hidden, outputs, seed, weights);
  // Names are stored from index 1 and leave out the hidden cells: in a 2-3-1 network the output's
  // name goes to CellNames[3], right after the two inputs.
  for (size_t k = 0; k < names.size(); ++k) {
    // The field is cleared first because the copy brings no terminator: the rest of a shorter name
    // must be zero and not the remains of an earlier one.
    std::memset(NetGlobals::CellNames[k + 1], 0, CellNameLength);
    std::memcpy(NetGlobals::CellNames[k + 1], names[k].data(), names[k].size());
  }
  // Counted from the matrix itself for the message below. A 2-3-1 network has 2 x 3 + 3 x 1 = 9
  // connections, one without hidden cells has 0.
  unsigned connections = 0;
  for (uint16_t i = 1; i <= NetGlobals::CellCount; ++i)
    for (uint16_t j = 1; j <= NetGlobals::CellCount; ++j)
      if (NetEngine::Connected[i][j]) ++connections;

  FileSys::File f;
  if (!WriteNetwork(f, cfgPath)) {
    FileSys::Discard(f);
    return FileError("Fehler beim Speichern der Datei " + Quoted(cfgPath) + Because());
  }
  // The success message follows only when this step has worked too; otherwise its exit code is
  // returned as it is.
  if ((code = PutInPlace(f, cfgPath)) != ExitOk) return code;
  Message(cfgPath + " angelegt: " + std::to_string(inputs) + "-" + std::to_string(hidden) + "-" +
          std::to_string(outputs) + ", " + Counted(connections, "Verbindung", "Verbindungen") +
          "; Anfangsgewichte " + Hundredths::Text(weights.low) + " .. " +
          Hundredths::Text(weights.high) + " von --seed " + std::to_string(seed));
  // Zero hidden cells are a permitted choice, so this is a note and the command still succeeds.
  if (hidden == 0)
    Message("Hinweis: ohne verborgene Zellen hat das Netz keine Verbindungen und lernt nichts");
  // By now BASE.CFG is in place. Work file counts that differ from the new network are reported,
  // but the exit code stays ExitOk.
  uint16_t workInputs = 0, workOutputs = 0;
  const std::string workPath = base + ".WRK";
  if (WorkCounts(workPath, workInputs, workOutputs))
    Message("Hinweis: " + workPath + " besteht schon und bleibt unveraendert" +
            (workInputs == inputs && workOutputs == outputs
                 ? std::string()
                 : " (es passt nicht: " + std::to_string(workInputs) + " Eingaben, " +
                       std::to_string(workOutputs) + " Ausgaben)"));
  return ExitOk;
}

}  // namespace

const Command NewCommand = {
    "new",      "new BASE --inputs I ...", "neues Netz wie im Dialog, schreibt BASE.CFG",
    NewOptions, std::size(NewOptions),     NewHelp,
    New};

}  // namespace Cli
