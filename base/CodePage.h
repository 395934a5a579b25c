// CodePage: code page 437, the character set of every text the program
// keeps (cell names, comments, the screen), and its conversions to and from
// Unicode and UTF-8, the character set of terminals and text files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CodePage {

// Code page 437 byte to Unicode code point (00h gives 0000h; 01h-1Fh and
// 7Fh are their graphic characters), and back: -1 when the code page has no
// such character. Every byte survives the round trip.
char32_t Cp437ToUnicode(unsigned char c);
int UnicodeToCp437(char32_t u);

// The longest UTF-8 sequence of one code point.
constexpr size_t MaxUtf8Length = 4;

// Writes the UTF-8 bytes of the code point u (at most 10FFFFh) to out and
// returns their number. Allocates nothing. REQUIRES: out holds
// MaxUtf8Length bytes.
size_t EncodeUtf8(char32_t u, char* out);

// How the bytes 01h-1Fh and 7Fh travel between code page 437 and Unicode:
// as the ASCII control codes they are (names and comments in text files,
// where a tab stays a tab), or as the graphic characters the PC shows for
// them (file names on disk, which must not hold control codes).
enum class Controls { Ascii, Graphic };

// Code page 437 text as UTF-8: the ASCII characters unchanged, the upper
// half and (Graphic) the control codes as their Unicode characters.
std::string Cp437ToUtf8(const std::string& bytes, Controls controls = Controls::Ascii);

// The same for the n bytes at `bytes`, appended to out (no text of its own).
void AppendCp437AsUtf8(std::string& out, const char* bytes, size_t n,
                       Controls controls = Controls::Ascii);

enum class Utf8Result {
  Done,
  NotUtf8,          // the text is no valid UTF-8 (decoded strictly: see below)
  NoSuchCharacter,  // a character the code page does not have
};

// UTF-8 text as code page 437 bytes, the inverse of Cp437ToUtf8. With
// Graphic, control codes and NUL are characters the code page does not
// have. The text is decoded strictly: a continuation byte where a character
// should start, a lead byte C0h, C1h or F5h..FFh, a sequence cut short, an
// overlong form (so NUL is only ever the byte 00h), a surrogate and a value
// past 10FFFFh make it NotUtf8. On NoSuchCharacter, `character` holds the
// UTF-8 bytes of the first such character; `bytes` is incomplete unless
// Done.
Utf8Result Utf8ToCp437(std::string_view text, std::string& bytes, std::string& character,
                       Controls controls = Controls::Ascii);

// UTF-8 text made safe to show on a terminal, for messages that echo what
// a user typed or a file held: every character a terminal would act on
// rather than show is written as an escape: the control codes (00h-1Fh,
// 7Fh) as \x1b, the C1 controls (80h-9Fh) and the characters that turn
// the direction of text (200Eh, 200Fh, 061Ch, 202Ah-202Eh, 2066h-2069h) as
// \u202e; a byte that is no part of valid UTF-8 as \xff. Everything else
// stays as it is.
std::string Escaped(const std::string& text);

// The text in double quotes, Escaped, as messages name what they echo.
std::string Quoted(const std::string& text);

}  // namespace CodePage
