// CliCommon: what every command of kelvaron-cli shares: where results and
// messages go, the exit codes, the argument parser, the checks of base
// names, numbers and ranges, the loading and safe saving of the three files,
// and the description of a command that the command table lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/CodePage.h"
#include "files/BaseLock.h"
#include "files/FileSys.h"
#include "network/FixedPoint.h"
#include "network/NetSetup.h"

namespace Cli {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitFile = 2;
// A file has been replaced, but not all of the command's work is complete
// (see the message): the folder could not be flushed, or a second output
// could not be put in place after the first.
constexpr int ExitPartial = 3;

// Where the commands write results and messages: standard output and
// standard error unless a caller (a test) points them elsewhere. The
// progress bar of a learning run appears on Err only when Err is a terminal.
extern std::FILE* Out;
extern std::FILE* Err;

// Where "-" reads from in place of a file: standard input unless a caller
// (a test) points it elsewhere.
extern std::FILE* In;

// TRUE for "-", which names standard input (for a file that is read) or
// standard output (for a file that is written) wherever a command names a
// file. A file of that name is reached as "./-".
bool IsStandardStream(const std::string& path);

// How messages name a file: `kind` and the path Quoted ("CSV-Datei
// \"x.csv\""), or "die Standardeingabe" / "die Standardausgabe" alone for
// "-" (`reading` tells which).
std::string FileLabel(const char* kind, const std::string& path, bool reading);

// The program named in messages and help hints ("kelvaron-cli" unless a
// program of its own runs a command's code).
extern const char* ProgramName;

// Out, Err, In and ProgramName back to their start values, termination
// signals no longer held (tests).
void Reset();

// ---- messages ---------------------------------------------------------------

// "PROGRAM: text" on Err, with whatever the text echoes escaped
// (CodePage::Escaped).
void Message(const std::string& text);
// The message, then the hint to the help of `command` (the program's when
// null); returns ExitUsage.
int Usage(const char* command, const std::string& text);
// The message; returns ExitFile.
int FileError(const std::string& text);
// The text in double quotes, escaped (CodePage::Quoted).
using CodePage::Quoted;
// FALSE when what was written to Out did not arrive (flushes Out).
bool OutputFailed();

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

// Splits argv[first..] into positional arguments and options of the rules.
// "--name value" and "--name=value" both work; the value of an option is
// the next argument whatever it looks like (so negative numbers pass). "--"
// ends the options; "--help" and "-h" set help. FALSE with a message text
// for an unknown or repeated option or a missing value.
bool ParseArguments(int argc, char** argv, int first, const OptionRule* rules, size_t ruleCount,
                    Arguments& args, std::string& error);

// The value of the option, or null when it was not given.
const std::string* FindOption(const Arguments& args, const char* name);

// A uint16_t: decimal digits only, 0 .. 65535. FALSE (value unchanged)
// otherwise.
bool ParseCardinal(const std::string& text, uint16_t& value);

// A finite decimal number (C locale, leading '+' allowed). FALSE (value
// unchanged) otherwise.
bool ParseNumber(std::string text, double& value);

// The one positional argument as a base name, taken by the rule of
// BaseName that the full-screen program follows too (a trailing ".CFG" or
// ".WRK" dropped, at most 80 characters of code page 437, a file and not a
// folder); `base` is its path on disk without extension, so base + ".CFG"
// is the configuration file. FALSE with `code` set after a usage message.
bool CheckBase(const Arguments& args, const char* command, std::string& base, int& code);

// "--from" and "--to" as uint16_t; absent ones stay as given. FALSE with
// `code` set after a usage message.
bool ParseRange(const Arguments& args, const char* command, uint16_t& from, uint16_t& to,
                bool& fromGiven, bool& toGiven, int& code);

// The learning factor as the parameter form takes it: a text d, d. , d.d or
// d.dd (0.00 .. 9.99) valued like the form's d.dd field, then RealToFixed.
// FALSE (factor unchanged) for any other text.
bool ParseLearnFactor(const std::string& text, Fixed& factor);

// A bound on a shown measure (--until, --within): a number 0 or more,
// counted in whole hundredths (0.255 is 25, as the measure is shown with
// two places; a million or more is 100000000). FALSE (hundredths
// unchanged) otherwise.
bool ParseHundredthsBound(const std::string& text, long& hundredths);

// The largest seed of new --seed and sweep --seeds: the numbers of 10000
// networks of 50 cells are drawn in well under a second.
constexpr uint32_t MaxSeed = 9999;

// First weights "A:B" (new --weights, sweep --weights): two values of at
// most two places, A < B, both within -9.99 .. 9.99. FALSE (weights
// unchanged) otherwise.
bool ParseFirstWeights(const std::string& text, NetSetup::FirstWeights& weights);

// "A:B" with two uint16_t, A <= B. FALSE (both unchanged) otherwise.
bool ParseSpan(const std::string& text, uint16_t& first, uint16_t& last);

// ---- texts ------------------------------------------------------------------

// The count with its noun in singular or plural: Counted(1, "Durchgang",
// "Durchgaenge") is "1 Durchgang", Counted(2, ...) "2 Durchgaenge".
std::string Counted(unsigned long n, const char* one, const char* many);

// The average error of a pass as the learning run shows it: the magnitude of
// FixedToReal(average) with two decimals, e.g. "0.37".
std::string ErrorText(Fixed average);

// The digits of n in decimal ("0", "65535") written at p, not terminated;
// returns the end. At most 20 characters.
char* PutCardinal(char* p, uint64_t n);

// n hundredths with two places ("-0.25", "0.00", "1234.50"), as
// Hundredths::Text writes them, at p, not terminated; returns the end. At
// most 22 characters.
char* PutHundredths(char* p, int64_t n);

// The weight of the connected pair (inside 1..CellCount) of largest
// magnitude, the earliest in row order among equals; FALSE when there is
// no connection.
bool LargestWeight(uint16_t& from, uint16_t& to, Fixed& weight);

// TRUE for a weight within 1.00 of the limit of the arithmetic: a
// magnitude of 325.00 or more. Values enter and leave the network within
// -326.00 .. 326.00, and a few hundredths beyond 327.67 a sum wraps
// around to the other sign.
bool NearLimit(Fixed weight);

// The warning on Err when the network has a weight NearLimit, naming the
// largest (`what` says which run left it); nothing otherwise.
void WarnNearLimit(const std::string& what);

// ---- files ------------------------------------------------------------------

// How a text file was read.
enum class TextRead {
  Done,      // text holds the whole file
  TooLarge,  // the file holds more than the limit; nothing past limit + 1 bytes was read
  Failed,    // it cannot be opened or read
};

// Reads the whole file into text ("-": all of In), never more than
// limit + 1 bytes.
TextRead ReadText(const std::string& path, std::string& text, size_t limit);

// The message for the file at path (a `kind` of file: "CSV-Datei") that
// ReadText found larger than the `limit` its format allows (`none` names
// the format: "keine CSV-Datei mit Mustern"); returns ExitFile.
int TooLargeError(const char* kind, const std::string& path, size_t limit, const std::string& none);

// Why the file at path cannot be read, after Exists, OpenExisting or
// ReadText failed: "nicht gefunden", "ist ein Ordner", ... (see
// FileProblem::OfReading), never "".
std::string ReadProblem(const std::string& path);

// The reason of the last failure of the file layer as " (REASON)" for a
// message, "" when it is not known.
std::string Because();

// Writes text into an open save file. FALSE when the write came up short.
bool WriteText(FileSys::File& f, const std::string& text);

// Opens the output path in f as FileSys::OpenForOutput does (a regular file
// gets a safe save, anything else is written in place), after Out and Err
// have been flushed. FALSE when it cannot be opened.
bool OpenOutput(FileSys::File& f, const std::string& path);

// Writes the whole text to path: safely (an old file survives a failure,
// and from its replacement on termination signals are held, see
// PutInPlace), or in place for an output that is not a regular file; "-"
// writes it to Out. Says so when the replaced file had other hard links.
bool SaveText(const std::string& path, const std::string& text);

// The path of the transfer-function table: the file of "--table", else
// "STANDARD.FKT" behind the KELVADIR prefix as the full-screen program forms
// it.
std::string TablePath(const Arguments& args);

// Loads the transfer-function table: the file of "--table", else
// "STANDARD.FKT" behind the KELVADIR prefix as the full-screen program forms
// it. ExitOk; ExitUsage after a message naming `command` for "--table -"
// (the table is read from files only); ExitFile after a message.
int LoadTable(const Arguments& args, const char* command);

// Reads BASE.CFG. ExitOk, or ExitFile after a message.
int LoadConfig(const std::string& base);

// Reads BASE.WRK; `present` tells whether it exists, and a missing file is
// an error only when required. ExitOk, or ExitFile after a message.
int LoadWork(const std::string& base, bool required, bool& present);

// ExitFile after a message when the patterns are empty, else ExitOk.
int RequirePatterns(const std::string& base);

// Opens path for saving in f and writes the network into it; TRUE when all
// was written. The caller closes f (putting the file in place) or discards
// it.
bool WriteNetwork(FileSys::File& f, const std::string& path);

// Saves the patterns safely into the work file at path: ExitOk, or after a
// message ExitFile (the file unchanged) or ExitPartial (see PutInPlace).
int SaveWork(const std::string& path);

// Puts the save f of path, written completely, in place of the old file:
// ExitOk; ExitFile after a message that path stays unchanged; ExitPartial
// after a message that it holds the new content but its folder could not be
// flushed (the old content may come back after a crash). A replacement
// commits the run: from then on termination signals are held until the
// program ends (FileSys::HoldTermination), so its exit code names the state
// of its files. When the replaced file had other hard links, a note on Err
// says that they keep the old content. An output written in place is only
// closed.
int PutInPlace(FileSys::File& f, const std::string& path);

// The note of PutInPlace on the other hard links of the file the last Close
// of f replaced; nothing when it had none.
void NoteOtherLinks(const FileSys::File& f, const std::string& path);

// ---- runs on one base ---------------------------------------------------------

// How long a command waits for another run on its base ("--wait SECONDS").
struct WaitLimit {
  bool bounded = false;  // without the option: no end
  double seconds = 0;
  std::string text;  // the seconds as given, for messages
};

// "--wait" of `command`: a number of seconds, 0 or more. FALSE with `code`
// set after a usage message.
bool ParseWait(const Arguments& args, const char* command, WaitLimit& wait, int& code);

// Takes the lock of the base for a command that replaces its files, held
// from before it reads them until `lock` goes: another run on the base is
// waited for, at most as long as `wait` says (Err says so once and names
// the process it waits for). ExitOk, or ExitFile after a message (also when
// the wait ran out; nothing is changed then).
int LockBase(const std::string& base, BaseLock::Holder& lock, const WaitLimit& wait = {});

// ExitFile after a message when the output `path` of `option` is the same
// file as one of `inputs` (by device and inode, so also through another
// spelling, a symbolic or a hard link), else ExitOk. "-" and a path that
// does not exist name no input.
int CheckOutput(const std::string& path, const char* option,
                const std::vector<std::string>& inputs);

// ---- commands ---------------------------------------------------------------

// One command of kelvaron-cli as the command table lists it.
struct Command {
  const char* name;      // the word that chooses it: "learn"
  const char* synopsis;  // its short call in the program's help: "learn BASE --passes N ..."
  const char* summary;   // what it does, in one line of the program's help
  const OptionRule* options;
  size_t optionCount;
  const char* help;  // the text of "COMMAND --help"
  // Runs the command on its parsed arguments (help already handled);
  // returns the exit code.
  int (*handler)(const Arguments& args);
};

}  // namespace Cli
