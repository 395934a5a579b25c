// Code page 437 and its conversions to and from Unicode and UTF-8.
#include "base/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks the conversions between code page 437, Unicode and UTF-8 with fixed examples and with
// round trips over the byte values. Single characters go through Cp437ToUnicode and
// UnicodeToCp437, whole strings through Cp437ToUtf8 and Utf8ToCp437. The latter returns a result
// code and fills two strings, the converted bytes and the refused character. The Controls argument
// decides whether control codes stand for themselves or for their pictures. Escaped is tested on
// its own, with UTF-8 text as input.
TEST(CodePageTest, CodePage437TableRoundTrips) {
  for (int c = 0; c < 256; ++c) {
    const char32_t u = CodePage::Cp437ToUnicode(static_cast<unsigned char>(c));
    // This holds only if no two bytes share a character.
    EXPECT_EQ(CodePage::UnicodeToCp437(u), c) << "byte " << c;
  }
  // Fixed pairs are needed besides the round trip, which would still pass if two entries of the
  // table were swapped.
  const struct {
    uint8_t byte;
    char32_t u;
  } known[] = {
      {0x01, 0x263A}, {0x0D, 0x266A}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302},
      {0x84, 0x00E4}, {0x94, 0x00F6}, {0x81, 0x00FC}, {0x8E, 0x00C4}, {0x99, 0x00D6},
      {0x9A, 0x00DC}, {0xE1, 0x00DF}, {0x82, 0x00E9}, {0xB0, 0x2591}, {0xC9, 0x2554},
      {0xBB, 0x2557}, {0xC8, 0x255A}, {0xBC, 0x255D}, {0xCD, 0x2550}, {0xBA, 0x2551},
      {0xDB, 0x2588}, {0xDF, 0x2580}, {0xF8, 0x00B0}, {0xFF, 0x00A0},
  };
  // The cast to int makes a failure print the byte's number and not a character.
  for (auto k : known) EXPECT_EQ(CodePage::Cp437ToUnicode(k.byte), k.u) << int(k.byte);
  EXPECT_EQ(CodePage::UnicodeToCp437(0x20AC), -1);  // the euro sign
  // Byte 0Dh maps to the note 266Ah, so the control code 000Dh itself has no byte here.
  EXPECT_EQ(CodePage::UnicodeToCp437(0x000D), -1);  // control codes are no characters
}

TEST(CodePageTest, Utf8EncoderWritesOneToFourBytes) {
  // The values sit on both sides of each change of length: 7Fh and 80h, 7FFh and 800h, FFFFh and
  // 10000h. For E4h the upper bits 00011 give C3h and the lower six, 100100, give A4h.
  const struct {
    char32_t u;
    const char* utf8;
  } cases[] = {
      {0x0000, ""},  // written as one NUL byte, compared below
      {0x0041, "A"},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x00E4, "\xC3\xA4"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0x2591, "\xE2\x96\x91"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char out[CodePage::MaxUtf8Length];
    // The returned length alone marks the end of the output, so NUL can be written as a character
    // of one byte.
    const size_t n = CodePage::EncodeUtf8(c.u, out);
    const std::string expected = c.u == 0 ? std::string(1, '\0') : std::string(c.utf8);
    EXPECT_EQ(std::string(out, n), expected) << std::hex << static_cast<uint32_t>(c.u);
  }
}

TEST(CodePageTest, EveryByteSurvivesTheTripThroughUtf8) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = CodePage::Cp437ToUtf8(all);
  // The ASCII half, control characters included, passes unchanged.
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(CodePage::Cp437ToUtf8("\x84\x94\x81\xE1"), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
  std::string back, character;
  EXPECT_EQ(CodePage::Utf8ToCp437(utf8, back, character), CodePage::Utf8Result::Done);
  EXPECT_EQ(back, all);
}

TEST(CodePageTest, Utf8ThatTheCodePageCannotHoldIsRefused) {
  using CodePage::Utf8Result;
  // Well-formed characters without a place in the code page are reported with their own UTF-8
  // bytes; malformed input leaves the character empty. Some literals are split because a hex
  // escape would otherwise swallow a following letter such as "e" or "A".
  const struct {
    std::string text;
    Utf8Result result;
    std::string character;  // the refused character
  } cases[] = {
      {"", Utf8Result::Done, ""},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       Utf8Result::Done, ""},
      {"\xE2\x82\xAC 5", Utf8Result::NoSuchCharacter, "\xE2\x82\xAC"},  // the euro sign
      {"a\xF0\x9F\x98\x80", Utf8Result::NoSuchCharacter, "\xF0\x9F\x98\x80"},
      {"\xC3", Utf8Result::NotUtf8, ""},  // cut short
      {"\xC3"
       "A",
       Utf8Result::NotUtf8, ""},              // no continuation byte
      {"\x80", Utf8Result::NotUtf8, ""},      // continuation byte first
      {"\xFF\xFE", Utf8Result::NotUtf8, ""},  // no UTF-8 lead byte
      {"\xE2\x82", Utf8Result::NotUtf8, ""},  // three-byte sequence cut short
  };
  for (const auto& c : cases) {
    std::string bytes, character;
    EXPECT_EQ(CodePage::Utf8ToCp437(c.text, bytes, character), c.result) << c.text;
    EXPECT_EQ(character, c.character) << c.text;
  }
}

TEST(CodePageTest, FileNamesCarryControlCodesAsTheirGraphics) {
  using CodePage::Controls;
  using CodePage::Utf8Result;
  // 01h is the smiling face on the PC's screen, 7Fh the house.
  EXPECT_EQ(CodePage::Cp437ToUtf8("a\x01\x7F", Controls::Graphic), "a\xE2\x98\xBA\xE2\x8C\x82");
  EXPECT_EQ(CodePage::Cp437ToUtf8("a\x01\x7F", Controls::Ascii), "a\x01\x7F");
  // Ascii accepts both the picture and the raw code, and both become byte 01h. Graphic accepts
  // only the picture and refuses raw control codes, tab and NUL included.
  const struct {
    std::string text;
    Controls controls;
    Utf8Result result;
    std::string bytes;
  } cases[] = {
      {"\xE2\x98\xBA", Controls::Graphic, Utf8Result::Done, "\x01"},
      {"\xE2\x98\xBA", Controls::Ascii, Utf8Result::Done, "\x01"},
      {"\x01", Controls::Ascii, Utf8Result::Done, "\x01"},
      {"\x01", Controls::Graphic, Utf8Result::NoSuchCharacter, ""},
      {"\t", Controls::Graphic, Utf8Result::NoSuchCharacter, ""},
      {std::string(1, '\0'), Controls::Ascii, Utf8Result::Done, std::string(1, '\0')},
      {std::string(1, '\0'), Controls::Graphic, Utf8Result::NoSuchCharacter, ""},
      {"M\xC3\xBCller", Controls::Graphic, Utf8Result::Done, "M\x81ller"},
  };
  for (const auto& c : cases) {
    std::string bytes, character;
    EXPECT_EQ(CodePage::Utf8ToCp437(c.text, bytes, character, c.controls), c.result);
    // After a refusal the content of "bytes" is left open, so it is compared only on success.
    if (c.result == Utf8Result::Done) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  std::string all;
  // Starts at 1 because Graphic refuses NUL, as the cases above show.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string back, character;
  EXPECT_EQ(CodePage::Utf8ToCp437(CodePage::Cp437ToUtf8(all, Controls::Graphic), back, character,
                                  Controls::Graphic),
            Utf8Result::Done);
  EXPECT_EQ(back, all);
}

TEST(CodePageTest, CharactersATerminalActsOnAreEscaped) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"M\xC3\xBCller \xE2\x86\x90 ok", "M\xC3\xBCller \xE2\x86\x90 ok"},
      {"a\x1B]0;T\x07\x1B[31mRED", "a\\x1b]0;T\\x07\\x1b[31mRED"},
      {"\b\r\n\t\x7F", "\\x08\\x0d\\x0a\\x09\\x7f"},
      {"x\xC2\x85y\xC2\x9B", "x\\u0085y\\u009b"},
      {"abc\xE2\x80\xAE"
       "fdp.exe",
       "abc\\u202efdp.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
       "\\u202a\\u202d\\u2066\\u2069\\u200f\\u061c"},
      {"x\xFF", "x\\xff"},
      {"\xC3", "\\xc3"},
      {"\xE2\x80", "\\xe2\\x80"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(CodePage::Escaped(c.text), c.escaped);
  }
}

}  // namespace
