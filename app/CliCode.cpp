/*
 * Writes the network of a base as a C header and source that belong together. The handler checks
 * the arguments first, then loads the table and the network into the global modules, and only then
 * looks at the target folder and takes the lock on the source path. Under that lock it finds out
 * which names are taken, generates both texts, completes both files and puts the header in place
 * before the source. A failure before the first replacement leaves both old files as they were; a
 * later one is either undone or reported as ExitPartial.
 */
#include "app/CliCode.h"

#include <iterator>
#include <string>

#include "app/CliCommon.h"
#include "files/CCode.h"
#include "files/FileProblem.h"
#include "files/FileSys.h"
#include "network/NetGlobals.h"

namespace Cli {

namespace {

// Run prints this with fputs, so the percent signs of the printf example inside stand for
// themselves. They would be taken as conversions if the text were ever used as a format string.
const char* const CodeHelp =
    "Aufruf: kelvaron-cli code BASE --name NAME [-o ORDNER] [--learning]\n"
    "                         [--table DATEI] [--force]\n"
    "\n"
    "Schreibt das Netz aus BASE.CFG als C-Programmteil: ORDNER/NAME.h und\n"
    "ORDNER/NAME.c, reines C99, das nur <stdint.h> braucht (keine Gleitkomma-\n"
    "zahlen, kein Aufruf einer Bibliothek, kein malloc, keine globalen\n"
    "Konstruktoren), so dass es auch fuer einen Cortex-M0 uebersetzt wird.\n"
    "Das Paar rechnet bitgenau wie das Programm: dieselbe 16-Bit-Arithmetik in\n"
    "Hundertsteln, dasselbe Runden, Begrenzen und Ueberlaufen, dieselbe\n"
    "Transfertabelle.\n"
    "\n"
    "NAME.h erklaert (NAME wie angegeben, in den #define-Namen gross):\n"
    "  NAME_INPUTS, NAME_HIDDEN, NAME_OUTPUTS   die Zellenzahlen\n"
    "  void NAME_work(const int16_t in[NAME_INPUTS], int16_t out[NAME_OUTPUTS]);\n"
    "      der Arbeitslauf eines Musters: Ein- und Ausgaben in Hundertsteln\n"
    "      (100 ist 1.00), genau die Ausgaben von kelvaron-cli work, fuer jeden\n"
    "      Eingabevektor\n"
    "mit --learning ausserdem (die Gewichte liegen dann im RAM):\n"
    "  int16_t NAME_learn(const int16_t in[NAME_INPUTS],\n"
    "                     const int16_t target[NAME_OUTPUTS], int16_t rate);\n"
    "      ein Lernschritt eines Musters mit dem Lernfaktor rate (50 ist 0.50),\n"
    "      die Gewichte aendern sich wie bei einem Schritt von kelvaron-cli\n"
    "      learn; Ergebnis: der Fehlerwert des Musters in Hundertsteln (der\n"
    "      durchschnittliche Fehler eines Durchgangs ist ihre Summe durch die\n"
    "      Zahl der Muster)\n"
    "  int16_t NAME_weight(int from, int to);\n"
    "      das Gewicht der Verbindung von Zelle from zu Zelle to (Zellen wie im\n"
    "      Programm ab 1 gezaehlt: Eingabe-, verborgene, Ausgabezellen); 0, wo\n"
    "      keine Verbindung ist\n"
    "\n"
    "NAME.c enthaelt die Gewichte (ohne --learning konstant, also im Flash)\n"
    "und von der Transfertabelle nur den Teil, den die Rechnung erreichen kann\n"
    "(ohne ihre flachen Enden); Verbindungen mit dem Gewicht 0 und verborgene\n"
    "Zellen ohne Weg zu einer Ausgabe fallen ohne --learning weg. Es dividiert\n"
    "ohne Divisionsbefehl und ruft nichts auf, auch keine Hilfsroutine des\n"
    "Compilers.\n"
    "\n"
    "  --name NAME    der Name des Paares: ein C-Bezeichner (Buchstaben, Ziffern,\n"
    "                 _, vorn keine Ziffer), hoechstens 24 Zeichen, kein\n"
    "                 Schluesselwort, nicht mit _ beginnend, ohne __\n"
    "  -o ORDNER      der Zielordner (auch --output ORDNER; Vorgabe: der\n"
    "                 aktuelle)\n"
    "  --learning     auch NAME_learn und NAME_weight\n"
    "  --table DATEI  Transfertabelle (Vorgabe wie bei learn: KELVADIR und\n"
    "                 STANDARD.FKT)\n"
    "  --force        ein vorhandenes NAME.h oder NAME.c ersetzen\n"
    "\n"
    "Beispiel:\n"
    "  kelvaron-cli code xor --name xor -o firmware\n"
    "  #include <stdio.h>\n"
    "  #include \"xor.h\"\n"
    "  int main(void)\n"
    "  {\n"
    "      const int16_t in[XOR_INPUTS] = {100, 0};   /* 1.00 und 0.00 */\n"
    "      int16_t out[XOR_OUTPUTS];\n"
    "      xor_work(in, out);\n"
    "      printf(\"%d.%02d\\n\", out[0] / 100, out[0] % 100);\n"
    "      return 0;\n"
    "  }\n"
    "\n"
    "Beide Dateien werden vollstaendig geschrieben und dann an ihre Stelle\n"
    "gelegt; misslingt etwas, bleibt keine halbe Datei zurueck.\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf (auch ein NAME, der kein\n"
    "C-Bezeichner ist), 2 eine Datei fehlt, passt nicht oder ist nicht lesbar,\n"
    "NAME.h oder NAME.c besteht schon (ohne --force) oder ORDNER ist nicht\n"
    "schreibbar (dann ist nichts geschrieben), 3 die Dateien sind ersetzt, aber\n"
    "nicht alles gelang (die Meldung sagt, was).\n";

// The flag tells whether the option takes a value. The short form -o has no "=" spelling, since
// ParseArguments splits at "=" only behind two dashes; "-o=firmware" is an unknown option. -o and
// --output are two separate names here, which is why Code itself has to refuse both together.
const OptionRule CodeOptions[] = {{"--name", true},      {"-o", true},      {"--output", true},
                                  {"--learning", false}, {"--table", true}, {"--force", false}};

// The current folder adds no prefix, so paths and messages show plain "xor.h". Otherwise exactly
// one slash joins the parts: "firmware" and "firmware/" both give "firmware/xor.h", and "/" gives
// "/xor.h".
std::string InFolder(const std::string& folder, const std::string& file) {
  if (folder.empty() || folder == ".") return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// The lock of a pair from the look at its two names to both files in place:
// that of the source (of its folder while there is none), which is put in
// place last, so that two runs that write the same pair take turns and never
// leave the header of one beside the source of the other. Released when it
// goes out of scope.
struct PairLock {
  // Defined from the start, because the destructor hands it to UnlockBase even when LockPair got
  // no lock.
  FileSys::Handle handle = FileSys::NoHandle;
  PairLock() = default;
  // A copy would hold the same handle and unlock it a second time, or too early.
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;
  ~PairLock() { FileSys::UnlockBase(handle); }
};

// The first try does not wait, so that the user reads why the program stands still before the
// second try blocks. On failure the message is already out and the caller only passes the code on.
int LockPair(PairLock& lock, const std::string& cPath) {
  FileSys::LockResult result = FileSys::LockBase(cPath, false, &lock.handle);
  if (result == FileSys::LockResult::Busy) {
    Message(cPath +
            " wird gerade von einem anderen Lauf geschrieben; warte, bis er fertig ist ...");
    result = FileSys::LockBase(cPath, true, &lock.handle);
  }
  if (result == FileSys::LockResult::Held) return ExitOk;
  return FileError(cPath + " laesst sich nicht sperren" + Because() +
                   "; es ist nichts geschrieben");
}

// The order matters: everything that can be judged from the arguments comes first, reading
// follows, and the first write happens after the last check. Each helper has already reported its
// own failure when it returns, so the code is handed on without a further message.
int Code(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "code", base, code)) return code;
  const std::string* name = FindOption(args, "--name");
  if (name == nullptr) return Usage("code", "--name NAME fehlt");
  // An empty text means the name is acceptable. The name becomes part of C identifiers as well as
  // of two file names, hence the check before any path is built from it.
  const std::string problem = CCode::NameProblem(*name);
  if (!problem.empty()) return Usage("code", "--name: " + problem);
  const std::string* o = FindOption(args, "-o");
  const std::string* output = FindOption(args, "--output");
  // ParseArguments detects repetition by the spelled name, so one -o beside one --output passes
  // there and is caught here.
  if (o != nullptr && output != nullptr) return Usage("code", "-o und --output zugleich");
  if (o == nullptr) o = output;
  if (o != nullptr && o->empty()) return Usage("code", "-o: der Ordner fehlt");
  if (o != nullptr && IsStandardStream(*o))
    return Usage("code", "-o nennt einen Ordner; zwei Dateien gehen nicht auf die Standardausgabe");
  const std::string folder = o != nullptr ? *o : ".";
  // An option without a value is stored with an empty text, so its presence is read from the
  // pointer and not from the value.
  const bool learning = FindOption(args, "--learning") != nullptr;
  const bool force = FindOption(args, "--force") != nullptr;
  const std::string hPath = InFolder(folder, *name + ".h");
  const std::string cPath = InFolder(folder, *name + ".c");
  const std::string cfgPath = base + ".CFG";
  // Neither target may be a file this command reads, the table included. This must precede the
  // writing, since --force would otherwise replace an input with generated text.
  for (const std::string* path : {&hPath, &cPath})
    if ((code = CheckOutput(*path, "-o", {cfgPath, TablePath(args)})) != ExitOk) return code;

  if ((code = LoadTable(args, "code")) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  // LoadConfig has left the cell counts in NetGlobals. Without inputs or outputs the generated
  // arrays in[NAME_INPUTS] or out[NAME_OUTPUTS] would have length 0, which C99 does not allow.
  if (NetGlobals::InputCount == 0 || NetGlobals::OutputCount == 0)
    return FileError("Konfigurationsdatei " + Quoted(cfgPath) + ": das Netz hat keine " +
                     (NetGlobals::InputCount == 0 ? "Eingabezelle" : "Ausgabezelle") +
                     "; daraus wird kein C-Programmteil");
  // A name beneath something that is no folder counts as taken: the folder
  // is looked at first, so that the message names what is wrong.
  const std::string folderProblem = FileProblem::OfFolder(folder);
  if (folderProblem == FileProblem::NotFound)
    return FileError("der Ordner " + Quoted(folder) + " fehlt; es ist nichts geschrieben");
  if (!folderProblem.empty())
    return FileError(Quoted(folder) + " " + folderProblem + "; es ist nichts geschrieben");
  // Taken before the two names are looked at. If the look came first, another run could create the
  // pair in between, and this one would replace it without --force.
  PairLock lock;
  if ((code = LockPair(lock, cPath)) != ExitOk) return code;
  const bool hTaken = FileSys::NameTaken(hPath);
  const bool cTaken = FileSys::NameTaken(cPath);
  // One taken name is enough to stop, because replacing just the other half would mix two pairs.
  // When both exist, the message names the header.
  if (!force && (hTaken || cTaken))
    return FileError((hTaken ? hPath : cPath) +
                     " besteht schon; beide Dateien bleiben unveraendert (--force ersetzt sie)");

  const CCode::Pair pair = CCode::Generate(*name, base, learning);
  // Both are written completely and flushed before either is put in place.
  FileSys::File h, c;
  // The chain stops at the first failure, so the source is not even opened unless the header is
  // complete. Nothing has been put in place at this point, whichever step fails.
  const bool written = FileSys::OpenForSave(h, hPath) && WriteText(h, pair.header) &&
                       FileSys::Ready(h) && FileSys::OpenForSave(c, cPath) &&
                       WriteText(c, pair.source) && FileSys::Ready(c);
  if (!written) {
    FileSys::Discard(h);
    FileSys::Discard(c);
    // The folder existed at the earlier check but may have been removed since; that case gets its
    // own message instead of the guess about write permission.
    if (!FileSys::NameTaken(folder))
      return FileError("der Ordner " + Quoted(folder) + " fehlt; es ist nichts geschrieben");
    return FileError(hPath + " und " + cPath + " koennen nicht geschrieben werden (ist " +
                     Quoted(folder) + " ein schreibbarer Ordner?); es ist nichts geschrieben");
  }
  // ExitFile means the header was not replaced, so dropping the source leaves the old pair whole.
  // With ExitPartial the new header is already in place, and the source has to follow it.
  if ((code = PutInPlace(h, hPath)) == ExitFile) {
    FileSys::Discard(c);
    return code;
  }
  const int cCode = PutInPlace(c, cPath);
  if (cCode == ExitFile) {
    // The pair stays whole: a new header without its source goes again.
    if (!hTaken && FileSys::Remove(hPath)) return ExitFile;
    // Reached when the header replaced an older one, whose content is gone, or when the new header
    // could not be removed again. Either way the two files no longer match.
    Message(hPath + " ist ersetzt, " + cPath + " aber nicht; das Paar passt nicht zusammen");
    return ExitPartial;
  }
  // Keeps an ExitPartial of the header when the source went through: with code 3 and cCode 0 the
  // result stays 3.
  if (cCode != ExitOk) code = cCode;
  if (code != ExitOk) return code;
  // Message writes to Err, so a successful run leaves the standard output empty.
  Message(hPath + " und " + cPath + " geschrieben" +
          (learning ? " (mit " + *name + "_learn und " + *name + "_weight)" : ""));
  return ExitOk;
}

}  // namespace

// A const object at namespace scope is local to its file by default. The extern declaration in the
// included header gives this one the external linkage that the command table needs.
const Command CodeCommand = {"code",
                             "code BASE --name NAME [-o ORDNER]",
                             "das Netz als C-Programmteil (C99)",
                             CodeOptions,
                             std::size(CodeOptions),
                             CodeHelp,
                             Code};

}  // namespace Cli
