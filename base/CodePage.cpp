/*
 * Converts text between code page 437 and UTF-8 and makes UTF-8 text fit to show in messages. One
 * table of 256 code points serves both directions: it is indexed by byte on the way to Unicode and
 * searched on the way back. Output goes through EncodeUtf8, while Utf8ToCp437 and Escaped both
 * read their input through DecodeOne, so they agree on what is malformed. They differ in what
 * follows: Utf8ToCp437 stops at the first bad sequence, Escaped writes the byte as an escape and
 * goes on.
 */
#include "base/CodePage.h"

#include <cstdio>

namespace CodePage {

namespace {

// Code page 437 as Unicode. 00h stays 0000h (shown as a blank); 01h-1Fh and
// 7Fh are the graphic characters the PC shows for those codes.
constexpr char32_t Cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

// The unsigned char index covers 0 to 255, exactly the table, so no range check is needed.
char32_t Cp437ToUnicode(unsigned char c) { return Cp437[c]; }

// Printable ASCII stands for itself and skips the search. The control codes 01h-1Fh and 7Fh as
// code points give -1, because the table holds graphic characters in their places; callers that
// want them kept must handle them first.
int UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u <= 0x7E) {
    return static_cast<int>(u);
  }
  for (int c = 0; c < 256; ++c) {
    if (Cp437[c] == u) {
      return c;
    }
  }
  return -1;
}

// Each following byte carries six bits under the mark 80h, and the first byte holds the rest under
// a mark that tells the length. FCh gives C3h BCh (FCh >> 6 is 3, the low six bits are 3Ch); 2502h
// gives E2h 94h 82h.
size_t EncodeUtf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

std::string Cp437ToUtf8(const std::string& bytes, Controls controls) {
  std::string out;
  AppendCp437AsUtf8(out, bytes.data(), bytes.size(), controls);
  return out;
}

void AppendCp437AsUtf8(std::string& out, const char* bytes, size_t n, Controls controls) {
  char utf8[MaxUtf8Length];
  for (size_t k = 0; k < n; ++k) {
    // Where char is signed, a byte such as FCh would be negative and pass the test for < 0x80, so
    // it is made unsigned first.
    const unsigned char b = static_cast<unsigned char>(bytes[k]);
    // Byte 09h stays a tab with Ascii and becomes 25CBh with Graphic; bytes from 80h up go through
    // the table either way.
    const bool ascii = b < 0x80 && controls == Controls::Ascii;
    out.append(utf8, EncodeUtf8(ascii ? b : Cp437ToUnicode(b), utf8));
  }
}
namespace {

// The code point of the UTF-8 sequence that starts at text[i] into u, and
// the sequence's length; 0 when it is malformed: a continuation byte where
// a character should start, a lead byte C0h, C1h or F5h..FFh, a sequence
// cut short or broken by another byte, an overlong form, a surrogate
// (D800h..DFFFh) or a value past 10FFFFh.
size_t DecodeOne(std::string_view text, size_t i, char32_t& u) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    u = b;
    return 1;
  }
  size_t length;
  char32_t least;
  // The lead byte gives the length and the top bits of u; least is the smallest code point that
  // needs that length, kept for the overlong test at the end.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    least = 0x80;
    u = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    least = 0x800;
    u = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    least = 0x10000;
    u = b & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop, so that a sequence cut short at the end of the text is not read past
  // it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    u = (u << 6) | (c & 0x3F);
  }
  // These can only be told from the finished value: E0h 80h AFh gives 2Fh, below 800h and so
  // overlong; EDh A0h 80h gives the surrogate D800h; F4h 90h 80h 80h gives 110000h.
  if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// Both results are cleared before text is read, so text must not be a view of either of them. On
// NotUtf8 character stays empty.
Utf8Result Utf8ToCp437(std::string_view text, std::string& bytes, std::string& character,
                       Controls controls) {
  bytes.clear();
  character.clear();
  for (size_t i = 0; i < text.size();) {
    char32_t u = 0;
    const size_t length = DecodeOne(text, i, u);
    if (length == 0) return Utf8Result::NotUtf8;
    // With Ascii, codes below 80h must go round UnicodeToCp437, which would refuse a tab or a line
    // end.
    const bool ascii = u < 0x80 && controls == Controls::Ascii;
    const int code = ascii ? static_cast<int>(u) : UnicodeToCp437(u);
    // Code point 0 is found in the table as entry 0, so -1 alone would let NUL through with
    // Graphic; the second test refuses it.
    if (code < 0 || (code == 0 && !ascii)) {
      character = text.substr(i, length);
      return Utf8Result::NoSuchCharacter;
    }
    bytes += static_cast<char>(code);
    i += length;
  }
  return Utf8Result::Done;
}

namespace {

// TRUE for a character that a terminal acts on instead of showing it.
bool ActsOnTerminal(char32_t u) {
  // Takes decoded code points, not bytes: 80h-9Fh also occur as continuation bytes of ordinary
  // characters.
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F ||
         (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

std::string Escaped(const std::string& text) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    char32_t u = 0;
    const size_t length = DecodeOne(text, i, u);
    if (length == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      // Only one byte is skipped, so decoding resumes at the next one and no readable text is
      // lost: E2h 80h followed by x becomes \xe2\x80x.
      ++i;
      continue;
    }
    if (ActsOnTerminal(u)) {
      if (u < 0x80)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(u));
      else
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      out += buf;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

}  // namespace CodePage
