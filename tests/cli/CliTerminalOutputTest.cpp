// What kelvaron-cli writes to a terminal never carries a character the
// terminal would act on: names and comments appear as the full-screen
// program shows them (their code page 437 glyphs), and what a message
// echoes from the command line or a file is escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

// The first character of text that a terminal would act on (control codes
// but the line end, C1 controls, the characters that turn the direction of
// text); empty when there is none.
std::string FirstActing(const std::string& text) {
  static const char* const turning[] = {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
                                        "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6",
                                        "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return "byte " + std::to_string(b);
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return "C1 control";
    for (const char* t : turning)
      if (text.compare(i, 3, t) == 0) return "direction control";
  }
  return "";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliTerminalOutputTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The first input's name holds ESC and BEL, as a configuration file
    // can.
    Put("net.CFG",
        FileBytes::LayeredConfigFile(2, 1, 1, {"a\x1B[2J\x07", "b", "y"}, {50, -25, 100}));
    base = Path("net");
  }
  std::string base;
};

TEST_F(CliTerminalOutputTest, ShowDrawsControlCodesOfNamesAndCommentsAsTheirGlyphs) {
  // A comment that would set the window title and turn the text red.
  Put("in.csv",
      "a\x1B[2J\x07,b,y,comment\n"
      "0,1,1,a\x1B]0;T\x07\x1B[31mRED\b\n");
  Result r = RunCli({"import", base, "--csv", Path("in.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunCli({"show", base});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(FirstActing(r.out), "") << r.out;
  // ESC is the arrow to the left, BEL the bullet, BS the inverse bullet.
  EXPECT_TRUE(Contains(r.out, "Eingabe   a\xE2\x86\x90[2J\xE2\x80\xA2\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "|  a\xE2\x86\x90]0;T\xE2\x80\xA2\xE2\x86\x90[31mRED\xE2\x97\x98\n"))
      << r.out;
}

TEST_F(CliTerminalOutputTest, MessagesEscapeWhatTheyEcho) {
  Put("STANDARD.FKT", IdentityTable());
  Put("bad.csv", "a\x1B[31m,b,y,comment\n0,0,0,x\n");
  Put("value.csv", "a\x1B[2J\x07,b,y,comment\n\x1B[5m,0,0,x\n");
  const struct {
    std::vector<std::string> args;
    std::string echoed;  // how the message shows the crafted part
  } cases[] = {
      {{"show", Path("x\x1B]0;T\x07")}, "x\\x1b]0;T\\x07"},
      {{"show", Path("abc\xE2\x80\xAEgpj")}, "abc\\u202egpj"},
      {{"show", base, "--\x1B[31m"}, "--\\x1b[31m"},
      {{"\x1B[31mshow"}, "\\x1b[31mshow"},
      {{"import", base, "--csv", Path("bad.csv")}, "\"a\\x1b[31m\""},
      {{"import", base, "--csv", Path("value.csv")}, "\"\\x1b[5m\""},
      {{"import", base, "--csv", Path("no\x1B[31m.csv")}, "no\\x1b[31m.csv"},
      {{"learn", base, "--rate", "0.5", "--passes", "\x07"}, "\\x07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echoed);
    Result r = RunCli(c.args);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(FirstActing(r.err), "") << r.err;
    EXPECT_EQ(FirstActing(r.out), "") << r.out;
    EXPECT_TRUE(Contains(r.err, c.echoed)) << r.err;
  }
}

}  // namespace
