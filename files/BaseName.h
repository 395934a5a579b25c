// BaseName: the one rule for base names. A network and its patterns live in
// two files of one base name, BASE.CFG and BASE.WRK; every place that takes
// a base name from the user (the command line of both programs, the name
// dialogs) turns it into those two paths here, so that both programs open
// the same files for the same typed name.
//
// The program holds a base name in code page 437 (what the screen shows,
// at most FileNameLength characters); on disk the files are named in UTF-8,
// each control code as its graphic character (CodePage::Controls::Graphic).
#pragma once

#include <cstddef>
#include <string>

namespace BaseName {

// The most characters (code page 437) a base name holds: a FileName, the
// extension not counted.
constexpr size_t MaxLength = 80;

enum class Verdict {
  Done,
  Empty,            // nothing left
  NoFileName,       // the part after the last "/" is empty, "." or ".."
  TooLong,          // more than MaxLength characters
  NotUtf8,          // typed text that is no valid UTF-8
  NoSuchCharacter,  // a character code page 437 lacks, or a control code
};

// The name without a trailing ".CFG" or ".WRK" in any case, when a name
// remains before it ("xor.cfg" is "xor"; ".CFG" and "netze/.WRK" stay).
std::string WithoutExtension(const std::string& cp437);

// What a name longer than MaxLength gets: refused (kelvaron-cli), or cut to
// MaxLength (the full-screen program's command line takes the first 80
// characters).
enum class Length { Refuse, Cut };

// Takes a name typed in code page 437 (a dialog): drops the extension (see
// WithoutExtension) in `cp437`, applies `length`, and tells whether the
// rest names two files.
Verdict Take(std::string& cp437, Length length = Length::Refuse);

// Takes a name typed in UTF-8 (a command line): decoded strictly, every
// character code page 437 has and no control code, then as Take. `cp437`
// is the name the program holds; incomplete unless Done.
Verdict TakeUtf8(const std::string& utf8, std::string& cp437, Length length = Length::Refuse);

// The path on disk (UTF-8) of the name followed by ext (".CFG", ".WRK", or
// "" for the stem); never cut. PathOf(name, ext) is PathOf(name, "") + ext.
std::string PathOf(const std::string& cp437, const char* ext);

// Why a name was refused, in German, beginning with a lower-case word
// ("der Basisname ist leer"). REQUIRES: verdict is not Done.
std::string Reason(Verdict verdict);

}  // namespace BaseName
