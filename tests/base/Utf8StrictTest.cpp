// UTF-8 decoded strictly, for every text that enters the program (CSV
// comments, cell names, file names, arguments): each malformed form is
// refused as not UTF-8, in both ways of reading control codes, and the
// well-formed forms at the edges of each length are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CodePage.h"

namespace {

using CodePage::Controls;
using CodePage::Utf8Result;

// Drops the character that Utf8ToCp437 also fills in, so the tests compare only the result and the
// code page 437 bytes.
Utf8Result Decode(const std::string& text, Controls controls, std::string& bytes) {
  std::string character;
  return CodePage::Utf8ToCp437(text, bytes, character, controls);
}

TEST(Utf8StrictTest, EveryMalformedFormIsRefused) {
  struct Case {
    const char* name;
    // A literal is copied up to its first zero byte, so a case that holds a real NUL would need an
    // explicit length.
    std::string bytes;
  };
  // An overlong form spends more bytes than its value needs: C0 AF carries 2F, the slash, and E0
  // 9F BF carries 7FF, which fits in two bytes. F4 90 80 80 gives 110000, one past the last code
  // point. The literal "\xc3" stands apart from "a" because a hex escape would take the a as a
  // further digit.
  const std::vector<Case> cases = {
      {"stray continuation byte", "\x80"},
      {"last continuation byte alone", "\xbf"},
      {"continuation byte after a whole character", "\xc3\xa4\xa4"},
      {"two-byte lead at the end", "a\xc3"},
      {"two-byte lead before ASCII",
       "\xc3"
       "a"},
      {"three-byte form cut short", "\xe2\x82"},
      {"four-byte form cut short", "\xf0\x9f\x98"},
      {"overlong NUL in two bytes", std::string("\xc0\x80")},
      {"overlong NUL in three bytes", std::string("\xe0\x80\x80")},
      {"overlong NUL in four bytes", std::string("\xf0\x80\x80\x80")},
      {"overlong slash", "\xc0\xaf"},
      {"largest overlong two-byte form", "\xc1\xbf"},
      {"largest overlong three-byte form", "\xe0\x9f\xbf"},
      {"largest overlong four-byte form", "\xf0\x8f\xbf\xbf"},
      {"first surrogate", "\xed\xa0\x80"},
      {"last surrogate", "\xed\xbf\xbf"},
      {"surrogate pair", "\xed\xa0\xbd\xed\xb8\x80"},
      {"first value past U+10FFFF", "\xf4\x90\x80\x80"},
      {"lead byte F5", "\xf5\x80\x80\x80"},
      {"lead byte F8 (five bytes)", "\xf8\x88\x80\x80\x80"},
      {"lead byte FC (six bytes)", "\xfc\x84\x80\x80\x80\x80"},
      {"byte FE", "\xfe"},
      {"byte FF", "\xff"},
  };
  for (const Case& c : cases) {
    for (Controls controls : {Controls::Ascii, Controls::Graphic}) {
      std::string bytes;
      // The text around each form makes the decoder meet it after good characters, and a form cut
      // short runs into a space (20), which is no continuation byte.
      EXPECT_EQ(Decode("ok " + c.bytes + " ok", controls, bytes), Utf8Result::NotUtf8) << c.name;
    }
  }
}

TEST(Utf8StrictTest, WellFormedEdgesAreRead) {
  // Decoded; the code page holds some of them and lacks the others.
  struct Case {
    const char* name;
    std::string bytes;
    // NoSuchCharacter also proves the form was accepted as UTF-8; otherwise the result would be
    // NotUtf8.
    Utf8Result result;
  };
  const std::vector<Case> cases = {
      {"U+007F", "\x7f", Utf8Result::Done},
      {"U+0080", "\xc2\x80", Utf8Result::NoSuchCharacter},
      {"U+00E4 (ae)", "\xc3\xa4", Utf8Result::Done},
      {"U+07FF", "\xdf\xbf", Utf8Result::NoSuchCharacter},
      {"U+0800", "\xe0\xa0\x80", Utf8Result::NoSuchCharacter},
      {"U+2591 (light shade)", "\xe2\x96\x91", Utf8Result::Done},
      {"U+D7FF", "\xed\x9f\xbf", Utf8Result::NoSuchCharacter},
      {"U+E000", "\xee\x80\x80", Utf8Result::NoSuchCharacter},
      {"U+FFFF", "\xef\xbf\xbf", Utf8Result::NoSuchCharacter},
      {"U+10000", "\xf0\x90\x80\x80", Utf8Result::NoSuchCharacter},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", Utf8Result::NoSuchCharacter},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(Decode(c.bytes, Controls::Ascii, bytes), c.result) << c.name;
  }
  std::string bytes;
  // Two bytes per letter become one: C3 A4 is E4, which code page 437 holds at 84. ASSERT ends the
  // test here on failure, so the bytes are compared only after a full decode.
  ASSERT_EQ(Decode("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", Controls::Ascii, bytes), Utf8Result::Done);
  EXPECT_EQ(bytes, "\x84\x94\x81\xe1");
}

}  // namespace
