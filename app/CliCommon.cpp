/*
 * Carries what the commands have in common: splitting the arguments, turning texts into checked
 * numbers, reporting, and loading, locking and saving files. ParseArguments fills an Arguments
 * object, which FindOption and the parsers built on it then query. Helpers that can fail report to
 * Err themselves and give back an exit code, or false with the code in a parameter, so callers
 * just return. The loaders fill the global modules instead of returning data, and LoadConfig
 * belongs before LoadWork, whose patterns must fit the network. Savers write through a
 * FileSys::File, and once a file is ready they hold back termination until Reset releases it.
 */
#include "app/CliCommon.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/Runs.h"
#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "files/BaseName.h"
#include "files/ConfigFile.h"
#include "files/FileProblem.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace Cli {

// Variables rather than the standard streams themselves, so that a caller can redirect a command's
// input and output. Reset points them back.
std::FILE* Out = stdout;
std::FILE* Err = stderr;
std::FILE* In = stdin;
const char* ProgramName = "kelvaron-cli";

bool IsStandardStream(const std::string& path) { return path == "-"; }

// "-" alone does not say which stream is meant, so the caller tells whether the path is read or
// written.
std::string FileLabel(const char* kind, const std::string& path, bool reading) {
  if (IsStandardStream(path)) return reading ? "die Standardeingabe" : "die Standardausgabe";
  return std::string(kind) + " " + Quoted(path);
}

// Besides the streams this ends the hold on termination that SaveText and PutInPlace leave in
// force after a save. Without it, a second command line in the same process would start with the
// hold still on.
void Reset() {
  Out = stdout;
  Err = stderr;
  In = stdin;
  ProgramName = "kelvaron-cli";
  FileSys::ReleaseTermination();
}

// An explicit --table wins even when its value is empty; LoadTable then reports that as a file not
// found.
std::string TablePath(const Arguments& args) {
  if (const std::string* t = FindOption(args, "--table")) return *t;
  return Runs::TablePath();
}

// ---- messages ---------------------------------------------------------------

// Whatever a message echoes reaches the terminal escaped.
void Message(const std::string& text) {
  // The text goes in as an argument and not as the format, so a percent sign in a file name is
  // harmless.
  std::fprintf(Err, "%s: %s\n", ProgramName, CodePage::Escaped(text).c_str());
}

// command is null while no valid command is known; the hint then points to the program's own help.
// Returning ExitUsage lets callers report and leave in a single statement.
int Usage(const char* command, const std::string& text) {
  Message(text);
  if (command != nullptr)
    std::fprintf(Err, "Hilfe: %s %s --help\n", ProgramName, command);
  else
    std::fprintf(Err, "Hilfe: %s --help\n", ProgramName);
  return ExitUsage;
}

int FileError(const std::string& text) {
  Message(text);
  return ExitFile;
}

// FALSE when what was written to Out did not arrive.
bool OutputFailed() { return std::fflush(Out) != 0 || std::ferror(Out) != 0; }

// ---- arguments --------------------------------------------------------------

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
    // A lone "-" stands for a standard stream and an empty argument has no first character to
    // test, so both count as positional. A positional argument such as "-x" has to come after
    // "--".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      args.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Parsing goes on, so a wrong option further along still yields an error instead of the help.
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // The split is at the first "=", so "--name=a=b" gives the value "a=b". Arguments with a
    // single dash are looked up whole.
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
    // Compares the names as spelled; two spellings of one option are different here and left to
    // the command.
    for (const auto& option : args.options)
      if (option.first == name) {
        error = "Option " + name + " ist doppelt angegeben";
        return false;
      }
    // hasValue, not the text, decides: "--from=" has an empty value and does not swallow the next
    // argument.
    if (rule->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = "Option " + name + " braucht einen Wert";
        return false;
      }
      // Advancing i keeps the loop from looking at the value again, so "--to -5" does not end as
      // an unknown option "-5".
      value = argv[++i];
    } else if (!rule->takesValue && hasValue) {
      error = "Option " + name + " nimmt keinen Wert";
      return false;
    }
    args.options.emplace_back(name, value);
  }
  return true;
}

// The pointer leads into args and holds only while its options are unchanged. Null means the
// option is absent; an option given with an empty value yields a pointer to an empty string.
const std::string* FindOption(const Arguments& args, const char* name) {
  for (const auto& option : args.options)
    if (option.first == name) return &option.second;
  return nullptr;
}

// A uint16_t: decimal digits only, 0 .. 65535.
bool ParseCardinal(const std::string& text, uint16_t& value) {
  // Five characters bound v to 99999, so the sum cannot overflow. Leading zeros count towards
  // them: "00007" is 7, "000007" is refused.
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  // Catches the five-digit numbers from 65536 to 99999. value is written only after this, so a
  // failed parse leaves the caller's default intact.
  if (v > 65535) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// A finite decimal number (C locale, leading '+' allowed).
bool ParseNumber(std::string text, double& value) {
  // from_chars does not accept a leading plus, so it is taken off first.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  if (text.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer must reach the end of the text, which refuses "1.5x". from_chars also accepts
  // "inf" and "nan"; isfinite keeps those out.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A checked base name, or a usage message.
bool CheckBase(const Arguments& args, const char* command, std::string& base, int& code) {
  // Exactly one positional argument is expected. On false the message is out and code holds the
  // exit code; base is set on success alone.
  if (args.positional.empty()) {
    code = Usage(command, "BASE fehlt (der Basisname ohne Endung)");
    return false;
  }
  if (args.positional.size() > 1) {
    code = Usage(command, "zu viele Argumente: " + Quoted(args.positional[1]));
    return false;
  }
  std::string name;
  const BaseName::Verdict verdict = BaseName::TakeUtf8(args.positional[0], name);
  if (verdict == BaseName::Verdict::Empty) {
    code = Usage(command, "BASE ist leer");
    return false;
  }
  if (verdict != BaseName::Verdict::Done) {
    code = Usage(command, "BASE " + Quoted(args.positional[0]) + ": " + BaseName::Reason(verdict));
    return false;
  }
  // Built with an empty extension, because callers append ".CFG" or ".WRK" themselves.
  base = BaseName::PathOf(name, "");
  return true;
}

// "--from" and "--to" as uint16_t pattern numbers; absent ones stay as given.
bool ParseRange(const Arguments& args, const char* command, uint16_t& from, uint16_t& to,
                bool& fromGiven, bool& toGiven, int& code) {
  // The two flags let the caller tell a given number from its own default, even when both are
  // equal. Whether from lies before to is not checked here.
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

// factor keeps its old value when the text is refused.
bool ParseLearnFactor(const std::string& text, Fixed& factor) {
  // The value of the form's d.dd text, exactly as the form takes it.
  Real value = 0;
  if (!Hundredths::ParseField(text, value)) return false;
  factor = FixedPoint::RealToFixed(value);
  return true;
}

bool ParseHundredthsBound(const std::string& text, long& hundredths) {
  double v = 0;
  if (!ParseNumber(text, v) || v < 0) return false;
  // The cap at 1,000,000.00 comes before the cast, because converting a double too large for long
  // is undefined. Further digits are cut off: 0.999 gives 99. The small addend makes up for binary
  // rounding: 0.29 * 100 comes out just under 29, and floor alone would give 28.
  hundredths = v >= 1e6 ? 100000000L : static_cast<long>(std::floor(v * 100 + 1e-6));
  return true;
}

// Both bounds are in hundredths, so the permitted range is -9.99 to 9.99, and low must be truly
// smaller than high. The colon is tested first, since the positions of the substrings depend on
// it. weights changes only when everything fits.
bool ParseFirstWeights(const std::string& text, NetSetup::FirstWeights& weights) {
  const size_t colon = text.find(':');
  int32_t low = 0, high = 0;
  if (colon == std::string::npos || !Hundredths::Parse(text.substr(0, colon), low) ||
      !Hundredths::Parse(text.substr(colon + 1), high) || low >= high || low < -999 || high > 999)
    return false;
  weights.low = static_cast<Fixed>(low);
  weights.high = static_cast<Fixed>(high);
  return true;
}

// "3:7" gives 3 and 7, and "5:5" is a span of one. A second colon lands in the right-hand part,
// where ParseCardinal refuses it. Both results are written together at the end, so a failure
// changes neither.
bool ParseSpan(const std::string& text, uint16_t& first, uint16_t& last) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  uint16_t a = 0, b = 0;
  if (!ParseCardinal(text.substr(0, colon), a) || !ParseCardinal(text.substr(colon + 1), b) ||
      a > b)
    return false;
  first = a;
  last = b;
  return true;
}

// ---- texts ------------------------------------------------------------------

std::string Counted(unsigned long n, const char* one, const char* many) {
  // Zero takes the plural form, like every number except 1.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string ErrorText(Fixed average) {
  // Widened before the sign is turned, since the smallest Fixed has no positive counterpart in its
  // own type.
  int n = average;
  return Hundredths::Text(n < 0 ? -n : n);
}

namespace {

// "00", "01", .. "99" one after the other.
constexpr struct DigitPairs {
  // Pair k starts at 2 * k: for 37 the characters '3' and '7' stand at 74 and 75. The array is
  // filled at compile time and has no terminating null, so it must not be used as a string.
  char text[200];
  constexpr DigitPairs() : text() {
    for (int k = 0; k < 100; ++k) {
      text[2 * k] = static_cast<char>('0' + k / 10);
      text[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
  }
} Pairs;

}  // namespace

namespace {

// PutCardinal for the numbers below 2^32, which a run writes: the digits
// two at a time, in 32-bit arithmetic.
char* PutSmallCardinal(char* p, uint32_t n) {
  // The length is counted first, so the digits can be written from the back straight into their
  // final place. No terminating null is written; the returned end is where the caller continues.
  int digits = 1;
  // The digit count is tested before n. At ten digits the factor has already wrapped around in 32
  // bits and must not be compared any more.
  for (uint32_t ten = 10; digits < 10 && n >= ten; ten *= 10) ++digits;
  char* end = p + digits;
  char* q = end;
  // 12345 has five digits: the loop writes 45, then 23, and leaves 1 for the single digit below.
  while (n >= 100) {
    const uint32_t pair = n % 100;
    n /= 100;
    q -= 2;
    q[0] = Pairs.text[2 * pair];
    q[1] = Pairs.text[2 * pair + 1];
  }
  // What remains fills exactly the space left at the front. For n = 0 the loop does not run and
  // the else branch writes one '0'.
  if (n >= 10) {
    q[-2] = Pairs.text[2 * n];
    q[-1] = Pairs.text[2 * n + 1];
  } else {
    q[-1] = static_cast<char>('0' + n);
  }
  return end;
}

}  // namespace

char* PutCardinal(char* p, uint64_t n) {
  if (n <= UINT32_MAX) return PutSmallCardinal(p, static_cast<uint32_t>(n));
  // The last nine digits into a buffer of their own; the ones in front
  // (n >= 2^32: at least 4) before them.
  char low[9];
  // 5000000007 splits into high 5 and rest 7. The rest is padded to nine digits, "000000007",
  // because its zeros are part of the number.
  const uint64_t high = n / 1000000000u;
  uint32_t rest = static_cast<uint32_t>(n % 1000000000u);
  for (int k = 8; k >= 0; --k) {
    low[k] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  // high can itself exceed 32 bits, and then the call splits once more. The largest uint64_t takes
  // 20 characters, which the caller's buffer must have room for.
  p = PutCardinal(p, high);
  for (const char c : low) *p++ = c;
  return p;
}

// Writes n as a decimal number with two places and returns the end, without a terminating null.
// The longest result, for INT64_MIN, is 21 characters.
char* PutHundredths(char* p, int64_t n) {
  // The magnitude unsigned: INT64_MIN has none as int64_t.
  uint64_t size = static_cast<uint64_t>(n);
  if (n < 0) {
    *p++ = '-';
    // Unsigned subtraction wraps around by definition and yields the magnitude: -5 becomes 5 and
    // prints as "-0.05".
    size = 0 - size;
  }
  uint32_t cents;
  if (size < 10000) {
    // Below 100.00, the measures of most passes: the whole part one pair.
    const uint32_t small = static_cast<uint32_t>(size);
    // 1234 gives whole 12 and cents 34, written as "12.34". For 705 the pair of 7 is "07", so its
    // leading zero is left out and the text is "7.05".
    const uint32_t whole = small / 100;
    cents = small % 100;
    if (whole >= 10) *p++ = Pairs.text[2 * whole];
    *p++ = Pairs.text[2 * whole + 1];
  } else {
    cents = static_cast<uint32_t>(size % 100);
    p = PutCardinal(p, size / 100);
  }
  p[0] = '.';
  p[1] = Pairs.text[2 * cents];
  p[2] = Pairs.text[2 * cents + 1];
  return p + 3;
}

// Considers connected pairs only. With no connection at all it returns false and leaves the three
// results untouched.
bool LargestWeight(uint16_t& from, uint16_t& to, Fixed& weight) {
  bool any = false;
  // Below any magnitude, so that a network whose weights are all 0 still yields a connection.
  int32_t largest = -1;
  for (uint16_t i = 1; i <= NetGlobals::CellCount; ++i)
    for (uint16_t j = 1; j <= NetGlobals::CellCount; ++j) {
      if (!NetEngine::Connected[i][j]) continue;
      const Fixed w = NetEngine::Weights[i][j];
      // Widened first, so that the magnitude of the most negative weight fits.
      const int32_t size = w < 0 ? -static_cast<int32_t>(w) : w;
      // Strictly greater: among equal magnitudes the first one found stays, the one with the
      // lowest from and then the lowest to.
      if (size > largest) {
        largest = size;
        from = i;
        to = j;
        weight = w;
        any = true;
      }
    }
  return any;
}

// In hundredths: 325.00, a little below the 326.00 that the warning names as the limit, and the
// same on the negative side.
bool NearLimit(Fixed weight) { return weight >= 32500 || weight <= -32500; }

// Silent for a network without connections. It is a hint only and does not change the exit code of
// the run.
void WarnNearLimit(const std::string& what) {
  uint16_t from = 0, to = 0;
  Fixed weight = 0;
  if (!LargestWeight(from, to, weight) || !NearLimit(weight)) return;
  Message("Warnung: " + what + " hinterlaesst Gewichte nahe der Grenze der Rechnung (326.00), " +
          "das groesste " + Hundredths::Text(weight) + " von Zelle " + std::to_string(from) +
          " nach Zelle " + std::to_string(to) +
          "; die Zellen sind gesaettigt und das Netz lernt kaum noch (kleinere Anfangsgewichte "
          "mit new --weights oder ein kleinerer Lernfaktor helfen)");
}

// ---- files ------------------------------------------------------------------

// Reads the whole file into text, at most limit + 1 bytes.
TextRead ReadText(const std::string& path, std::string& text, size_t limit) {
  text.clear();
  // One byte more than allowed is enough to recognise a text as too large without reading the
  // rest. A text of exactly limit bytes passes.
  const size_t most = limit + 1;
  char buf[65536];
  if (IsStandardStream(path)) {
    size_t n;
    // Reads on until fread delivers nothing, and asks for no more than is still wanted, so the
    // text cannot grow beyond most.
    while (text.size() < most &&
           (n = std::fread(buf, 1, std::min(sizeof buf, most - text.size()), In)) > 0)
      text.append(buf, n);
    if (text.size() > limit) return TextRead::TooLarge;
    return std::ferror(In) == 0 ? TextRead::Done : TextRead::Failed;
  }
  if (!FileSys::Exists(path)) return TextRead::Failed;
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) return TextRead::Failed;
  while (text.size() < most) {
    // The last request is cut to what is missing, so a short read means the end of the file and
    // not a full buffer.
    const size_t want = std::min(sizeof buf, most - text.size());
    const size_t n = FileSys::Read(f, buf, want);
    text.append(buf, n);
    if (n < want) break;
  }
  FileSys::Close(f);
  return text.size() > limit ? TextRead::TooLarge : TextRead::Done;
}

int TooLargeError(const char* kind, const std::string& path, size_t limit,
                  const std::string& none) {
  return FileError(FileLabel(kind, path, true) + " ist groesser als " + std::to_string(limit) +
                   " Bytes; so gross ist " + none + " (nicht weiter gelesen)");
}

// A standard stream has no path to examine, so it gets the general text. For a path the result can
// equal FileProblem::NotFound, which LoadTable and LoadWork compare against to treat a missing
// file differently.
std::string ReadProblem(const std::string& path) {
  if (IsStandardStream(path)) return "kann nicht gelesen werden";
  std::string problem = FileProblem::OfReading(path);
  if (problem.empty()) problem = "kann nicht gelesen werden" + Because();
  return problem;
}

// Brings its own leading space and brackets, so it can be appended to a sentence directly; without
// a known reason nothing is added.
std::string Because() {
  const std::string reason = FileProblem::LastReason();
  return reason.empty() ? "" : " (" + reason + ")";
}

// Writes text into an open save file. FALSE when the write came up short.
bool WriteText(FileSys::File& f, const std::string& text) {
  return FileSys::Write(f, text.data(), text.size()) == text.size();
}

bool OpenOutput(FileSys::File& f, const std::string& path) {
  // What is written in place may share a descriptor with Out or Err: what
  // they hold goes first.
  std::fflush(Out);
  std::fflush(Err);
  return FileSys::OpenForOutput(f, path);
}

// Writes the whole text safely to path.
bool SaveText(const std::string& path, const std::string& text) {
  // On the standard output a full count from fwrite may only mean that the text sits in the
  // buffer. OutputFailed flushes it and so finds a full disk or a closed pipe.
  if (IsStandardStream(path))
    return std::fwrite(text.data(), 1, text.size(), Out) == text.size() && !OutputFailed();
  FileSys::File f;
  if (!OpenOutput(f, path)) return false;
  // A short write is discarded, not closed, because closing would put the incomplete text in
  // place.
  if (!WriteText(f, text)) {
    FileSys::Discard(f);
    return false;
  }
  // Finished before the replacement commits the run.
  if (!FileSys::WrittenInPlace(f) && FileSys::Ready(f)) FileSys::HoldTermination();
  const bool closed = FileSys::Close(f);
  NoteOtherLinks(f, path);
  return closed;
}

int LoadTable(const Arguments& args, const char* command) {
  std::string path = TablePath(args);
  // Only a "-" that came from --table is refused.
  if (FindOption(args, "--table") != nullptr && IsStandardStream(path))
    return Usage(command,
                 "--table -: die Transfertabelle wird aus einer Datei gelesen, nicht von der "
                 "Standardeingabe (eine Datei namens - heisst ./-)");
  // The empty path is sorted out first; below it is reported as not found without asking the file
  // system.
  if (!path.empty() && FileSys::Exists(path) && Runs::LoadTable(path)) return ExitOk;
  const std::string problem = path.empty() ? FileProblem::NotFound : ReadProblem(path);
  // The hint at KELVADIR or --table appears only when the default table is missing. With an
  // explicit --table, or a file that exists but cannot be used, it would mislead.
  return FileError("Transfertabelle " + Quoted(path) + " " + problem +
                   (FindOption(args, "--table") || problem != FileProblem::NotFound
                        ? ""
                        : " (KELVADIR oder --table)"));
}

// The network ends up in the global modules, so callers read NetGlobals afterwards. The file is
// closed before the result is judged, so neither outcome leaves it open.
int LoadConfig(const std::string& base) {
  std::string path = base + ".CFG";
  FileSys::File f;
  if (!FileSys::Exists(path) || !FileSys::OpenExisting(f, path))
    return FileError("Konfigurationsdatei " + Quoted(path) + " " + ReadProblem(path));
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
  // Set before any return, so the caller may rely on it even when the file is missing and not
  // required.
  present = FileSys::Exists(path);
  if (!present) {
    // A file that is there but cannot be read is no missing one.
    const std::string problem = ReadProblem(path);
    if (problem != FileProblem::NotFound)
      return FileError("Arbeitsdatei " + Quoted(path) + " " + problem);
    if (!required) return ExitOk;
    return FileError("Arbeitsdatei " + Quoted(path) + " nicht gefunden" +
                     "; es wird keine leere angelegt (das tun kelvaron oder import)");
  }
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path))
    return FileError("Arbeitsdatei " + Quoted(path) + " " + ReadProblem(path));
  FileResult result = FileDone;
  // Patterns that do not fit the network count as a failure too, so the configuration has to be
  // loaded before.
  PatternStore::ReadWorkFile(f, result);
  FileSys::Close(f);
  if (result != FileDone)
    return FileError("Arbeitsdatei " + Quoted(path) +
                     " ist unvollstaendig, beschaedigt oder passt nicht zum Netz");
  return ExitOk;
}

// Looks at the patterns in memory, so it belongs after LoadWork; base serves the message only.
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

int SaveWork(const std::string& path) {
  FileSys::File f;
  // Starts as a failure: when the file cannot be opened, nothing changes it and the error branch
  // below is taken.
  FileResult result = FileShortWrite;
  if (FileSys::OpenForSave(f, path)) PatternStore::WriteWorkFile(f, result);
  if (result != FileDone) {
    FileSys::Discard(f);
    return FileError("Fehler beim Speichern der Datei " + Quoted(path) + Because() +
                     "; sie bleibt unveraendert");
  }
  return PutInPlace(f, path);
}

// A save by replacement gives the name a new file, while other hard links still lead to the old
// one and keep its content. The user is told, because those names no longer show the same data.
void NoteOtherLinks(const FileSys::File& f, const std::string& path) {
  const unsigned links = FileSys::OtherLinks(f);
  if (links == 0) return;
  Message("Hinweis: " + Quoted(path) + " ist eine neue Datei; " +
          (links == 1 ? std::string("der weitere harte Link auf die alte behaelt")
                      : "die " + std::to_string(links) + " weiteren harten Links auf die alte " +
                            "behalten") +
          " den alten Inhalt");
}

// Has three outcomes: ExitOk when the file is in place, ExitFile when the old one is still there,
// and ExitPartial when the new one is in place but its folder could not be flushed. Callers that
// write two files, as Code does, rely on ExitFile meaning that nothing was replaced.
int PutInPlace(FileSys::File& f, const std::string& path) {
  // Finished before the replacement commits the run; a save that cannot be
  // finished is given up, and Close then reports it.
  if (!FileSys::WrittenInPlace(f) && FileSys::Ready(f)) FileSys::HoldTermination();
  const bool closed = FileSys::Close(f);
  NoteOtherLinks(f, path);
  if (closed) return ExitOk;
  // Close has failed, and Placed tells on which side of the replacement: before it the old content
  // is untouched, after it the new one already stands under the name.
  if (!FileSys::Placed(f))
    return FileError("Fehler beim Speichern der Datei " + Quoted(path) + Because() +
                     "; sie bleibt unveraendert");
  Message(Quoted(path) +
          " ist ersetzt, aber sein Ordner konnte nicht auf die Platte geschrieben werden; "
          "nach einem Absturz kann der alte Inhalt zurueck sein");
  return ExitPartial;
}

// An absent --wait is no error and leaves wait as the caller set it. The text is kept beside the
// number so that messages repeat the value as it was typed.
bool ParseWait(const Arguments& args, const char* command, WaitLimit& wait, int& code) {
  const std::string* text = FindOption(args, "--wait");
  if (text == nullptr) return true;
  double seconds = 0;
  if (!ParseNumber(*text, seconds) || seconds < 0) {
    code = Usage(command,
                 "--wait braucht eine Zahl von Sekunden, 0 oder groesser, nicht " + Quoted(*text));
    return false;
  }
  wait.bounded = true;
  wait.seconds = seconds;
  wait.text = *text;
  return true;
}

namespace {

// Whom a run waits for: " (Prozess 4711)", " (Prozess 4711, angehalten)",
// or nothing when that cannot be told.
std::string HolderText(const std::string& base) {
  bool stopped = false;
  const int pid = BaseLock::HolderOf(base, &stopped);
  // No usable process number: the message then simply goes without this part.
  if (pid <= 0) return "";
  return " (Prozess " + std::to_string(pid) + (stopped ? ", angehalten" : "") + ")";
}

}  // namespace

int LockBase(const std::string& base, BaseLock::Holder& lock, const WaitLimit& wait) {
  // The first try does not wait. A free base is therefore locked without any message.
  BaseLock::Outcome outcome = BaseLock::Acquire(lock.lock, base, false);
  if (outcome == BaseLock::Outcome::Busy) {
    const std::string holder = HolderText(base);
    if (!wait.bounded) {
      Message(base + " wird gerade von einem anderen Lauf benutzt" + holder +
              "; warte, bis er fertig ist ...");
      outcome = BaseLock::Acquire(lock.lock, base, true);
    } else {
      // With --wait 0 no waiting is announced; AcquireWithin gets 0 seconds and a base still busy
      // leads to the error below.
      if (wait.seconds > 0)
        Message(base + " wird gerade von einem anderen Lauf benutzt" + holder +
                "; warte hoechstens " + wait.text + " Sekunden ...");
      outcome = BaseLock::AcquireWithin(lock.lock, base, wait.seconds);
      if (outcome == BaseLock::Outcome::Busy) {
        // Asked again, because another process may hold the base by now. If that cannot be told,
        // the holder seen at the start is named.
        const std::string still = HolderText(base);
        return FileError(base + " ist nach " + wait.text +
                         " Sekunden noch von einem anderen Lauf gesperrt" +
                         (still.empty() ? holder : still) + "; es wird nichts geschrieben");
      }
    }
  }
  if (outcome == BaseLock::Outcome::Held) return ExitOk;
  return FileError(base + ".CFG und sein Ordner lassen sich nicht sperren" + Because() +
                   "; es wird nichts geschrieben");
}

// Compares the files behind the names by device and inode, so another spelling of the path or a
// link to an input is recognised too.
int CheckOutput(const std::string& path, const char* option,
                const std::vector<std::string>& inputs) {
  if (IsStandardStream(path)) return ExitOk;
  const FileSys::Stamp out = FileSys::StampOf(path);
  // An output that does not exist yet cannot be one of the inputs. Device and inode both 0 are
  // taken as no identity at all, since two such files would otherwise seem to be the same.
  if (!out.exists || (out.device == 0 && out.inode == 0)) return ExitOk;
  for (const std::string& input : inputs) {
    const FileSys::Stamp in = FileSys::StampOf(input);
    if (in.exists && in.device == out.device && in.inode == out.inode)
      return FileError(std::string(option) + " " + Quoted(path) + " ist dieselbe Datei wie " +
                       Quoted(input) + ", die der Befehl liest; sie wuerde zerstoert. " +
                       "Es wird nichts geschrieben");
  }
  return ExitOk;
}

}  // namespace Cli
