// The CSV text of the patterns: the record splitter, the quoting of fields,
// the numbers, and the patterns read back against the network's cells.
#include "files/Csv.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "files/PatternStore.h"
#include "network/FixedPoint.h"
#include "network/NetGlobals.h"

namespace {

// The records as "field|field" lines, each with its starting line number.
std::string Shown(const std::vector<Csv::Record>& records) {
  std::string s;
  for (const Csv::Record& r : records) {
    s += std::to_string(r.line) + (r.emptyLine ? "e:" : ":");
    for (size_t k = 0; k < r.fields.size(); ++k) s += (k > 0 ? "|" : "") + r.fields[k];
    s += "\n";
  }
  return s;
}

TEST(CsvTest, TextSplitsIntoRecordsOrNamesTheBrokenLine) {
  const struct {
    std::string text;
    std::string records;  // Shown(), when the text is sound
    std::string error;    // the message, when it is not
  } cases[] = {
      {"", "", ""},
      {"a,b\n1,2\n", "1:a|b\n2:1|2\n", ""},
      {"a,b\r\n1,2", "1:a|b\n2:1|2\n", ""},  // CRLF, no final line break
      {"\xEF\xBB\xBF"
       "a\n",
       "1:a\n", ""},                        // byte-order mark
      {"a\n\n\n", "1:a\n", ""},             // empty lines at the end
      {"a\n\nb\n", "1:a\n2e:\n3:b\n", ""},  // an empty line inside
      {",\n", "1:|\n", ""},                 // two empty fields
      {"\"\"\n", "1:\n", ""},               // a quoted empty field is no empty line
      {"\"x,y\",\"say \"\"hi\"\"\"\n", "1:x,y|say \"hi\"\n", ""},
      {"\"two\nlines\",z\nnext\n", "1:two\nlines|z\n3:next\n", ""},
      {"a\rb\n", "1:a\rb\n", ""},  // a lone CR is part of the field
      {"a\n\"open\n", "", "Zeile 2: Anfuehrungszeichen nicht geschlossen"},
      {"\"x\"y\n", "", "Zeile 1: nach dem schliessenden Anfuehrungszeichen folgt kein Komma"},
      {"ok\nab\"c\n", "",
       "Zeile 2: Anfuehrungszeichen mitten in einem Feld (Feld ganz in Anfuehrungszeichen "
       "setzen, \"\" fuer eines)"},
  };
  for (const auto& c : cases) {
    std::vector<Csv::Record> records;
    std::string error;
    const bool ok = Csv::Parse(c.text, records, error);
    // An empty expected message doubles as the mark of a sound text, so each case needs only one
    // of its two expectations filled in.
    EXPECT_EQ(ok, c.error.empty()) << c.text;
    if (ok)
      EXPECT_EQ(Shown(records), c.records) << c.text;
    else
      EXPECT_EQ(error, c.error) << c.text;
  }
}

// A CR at the end must be quoted although a lone CR inside a field is ordinary text. Unquoted and
// followed by a line break, it would be read as part of a CRLF and be lost.
TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBeAndReadBack) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" blank ", " blank "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Csv::Field(c.text), c.field);
    std::vector<Csv::Record> records;
    std::string error;
    // The added ",x" makes the empty text testable: ",x\n" is a record of two fields, whereas a
    // bare line break would be an empty line at the end, which gives no record at all.
    ASSERT_TRUE(Csv::Parse(Csv::Field(c.text) + ",x\n", records, error)) << c.text;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields[0], c.text);
  }
}

// Texts too large for a float still count as numbers. 1e39 exceeds the float maximum of about
// 3.4e38 and arrives as infinity, while the word "inf" is refused. 1e-46 lies below the smallest
// float and arrives as zero.
TEST(CsvTest, ValuesAreFiniteNumbersThatReadBackExactly) {
  const struct {
    std::string text;
    bool ok;
    float value;
  } cases[] = {
      {"0.5", true, 0.5f},
      {" -1.25\t", true, -1.25f},
      {"+3", true, 3.0f},
      {"1e-3", true, 1e-3f},
      {"", false, 0},
      {"+", false, 0},
      {"abc", false, 0},
      {"1,5", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"0x10", false, 0},
      {"1e39", true, INFINITY},
      {"-1e39", true, -INFINITY},
      {"1e-46", true, 0.0f},
      {"-1e-46", true, 0.0f},
      {"0.000e-999", true, 0.0f},
  };
  for (const auto& c : cases) {
    // The preset 7 must survive a refused text, which shows that ParseValue leaves its output
    // alone when it returns false.
    Real value = 7.0f;
    EXPECT_EQ(Csv::ParseValue(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7.0f) << c.text;
  }
  // These floats have no short exact decimal form, so ValueText must give enough digits to pick
  // out the same float again. The comparison is for equality, not nearness.
  for (float x : {0.1f, -0.3f, 1.0f / 3.0f, 123456.78f, 1e-30f}) {
    Real back = 0;
    ASSERT_TRUE(Csv::ParseValue(Csv::ValueText(x), back));
    EXPECT_EQ(back, x) << Csv::ValueText(x);
  }
}

// A network of the inputs "a" and "Gr\x94\xE1" (code page 437) and the
// output "y", with patterns in the store.
class CsvPatternsTest : public ::testing::Test {
 protected:
  // The name slots count from 1 and hold the inputs first, then the outputs. Two inputs and one
  // output use slots 1 to 3; the fourth cell has no name here and gets no column in the CSV text.
  void SetUp() override {
    NetGlobals::Reset();
    PatternStore::Reset();
    NetGlobals::InputCount = 2;
    NetGlobals::OutputCount = 1;
    NetGlobals::CellCount = 4;
    std::strcpy(NetGlobals::CellNames[1], "a");
    // The network keeps names in code page 437, while CSV text is UTF-8. The byte 0x94 has to
    // appear in the file as C3 B6, and 0xE1 as C3 9F.
    std::strcpy(NetGlobals::CellNames[2], "Gr\x94\xE1");
    std::strcpy(NetGlobals::CellNames[3], "y");
  }
  // Store and counts are shared by the whole process, so patterns or names left here would reach
  // later tests.
  void TearDown() override {
    PatternStore::Reset();
    NetGlobals::Reset();
  }
};

const std::string Header = "a,Gr\xC3\xB6\xC3\x9F,y,comment\n";

// The header decides how many columns a row needs. Without a "comment" column three fields are
// enough, but once the header names it, a row of three fields is refused.
TEST_F(CsvPatternsTest, PatternsAreReadOrTheFirstFaultIsNamed) {
  const std::string long81(81, 'x');
  const struct {
    // A std::string can carry the NUL byte that one of the comments contains; a plain C string
    // would end there.
    std::string text;
    size_t patterns;    // when read
    std::string error;  // when refused
  } cases[] = {
      {Header + "1,0,0.5,erstes\n0,1,1,\"mit, Komma\"\n", 2, ""},
      {Header + "1,0,0.5," + std::string(80, 'x') + "\n", 1, ""},
      {"", 0, "die Datei ist leer (Kopfzeile fehlt)"},
      {Header, 0, "keine Musterzeile"},
      {"a,b,y,comment\n1,0,0,\n", 0,
       "Zeile 1, Spalte 2: \"b\" statt des Zellnamens \"Gr\xC3\xB6\xC3\x9F\" (erwartete "
       "Kopfzeile: a,Gr\xC3\xB6\xC3\x9F,y,comment)"},
      {"a,Gr\xC3\xB6\xC3\x9F,y\n1,0,0.5\n", 1, ""},
      {"a,Gr\xC3\xB6\xC3\x9F\n", 0,
       "Zeile 1: die Kopfzeile hat 2 Spalten statt 4 (a,Gr\xC3\xB6\xC3\x9F,y,comment)"},
      {"a,Gr\xC3\xB6\xC3\x9F,comment\n", 0,
       "Zeile 1: die Kopfzeile hat 3 Spalten statt 4 (a,Gr\xC3\xB6\xC3\x9F,y,comment)"},
      {"a,Gr\xC3\xB6\xC3\x9F,y,note\n", 0,
       "Zeile 1: die letzte Spalte der Kopfzeile muss \"comment\" heissen, nicht \"note\""},
      {Header + "1,0,0.5\n", 0, "Zeile 2: 3 Spalten statt 4 (a,Gr\xC3\xB6\xC3\x9F,y,comment)"},
      {Header + "1,zwei,0.5,\n", 0,
       "Zeile 2, Spalte 2 (Gr\xC3\xB6\xC3\x9F): \"zwei\" ist keine Zahl"},
      {Header + "1,0,0.5," + long81 + "\n", 0,
       "Zeile 2: der Kommentar hat 81 Zeichen, hoechstens 80 erlaubt"},
      {Header + "1,0,0.5,\"5 \xE2\x82\xAC\"\n", 0,
       "Zeile 2: der Kommentar ist nicht darstellbar (das Zeichen \xE2\x82\xAC gibt es in "
       "Kelvaron nicht)"},
      {Header + "1,0,0.5,\xFF\n", 0, "Zeile 2: der Kommentar ist nicht darstellbar (kein UTF-8)"},
      {Header + "1,0,0.5,\"a" + std::string(1, '\0') + "b\"\n", 0,
       "Zeile 2: der Kommentar enthaelt ein NUL-Zeichen"},
      // A line break inside a quoted comment counts for the lines after it.
      {Header + "1,0,0,\"zwei\nZeilen\"\n1,x,0,\n", 0,
       "Zeile 4, Spalte 2 (Gr\xC3\xB6\xC3\x9F): \"x\" ist keine Zahl"},
  };
  for (const auto& c : cases) {
    std::vector<PatternRecord> patterns;
    std::string error;
    const bool ok = Csv::ReadPatterns(c.text, patterns, error);
    EXPECT_EQ(ok, c.error.empty()) << c.text;
    if (ok)
      EXPECT_EQ(patterns.size(), c.patterns) << c.text;
    else
      EXPECT_EQ(error, c.error) << c.text;
  }
  std::string rows = Header;
  // Each row is valid by itself, so the number of rows is the only possible reason for the
  // refusal. The message names no line because the fault belongs to the whole file.
  for (int k = 0; k < 21; ++k) rows += "0,0,0,\n";
  std::vector<PatternRecord> patterns;
  std::string error;
  EXPECT_FALSE(Csv::ReadPatterns(rows, patterns, error));
  EXPECT_EQ(error, "21 Musterzeilen, hoechstens 20 erlaubt");
}

// A header separated by semicolons also allows decimal commas, and a decimal point still works
// beside them: "1.5;,5;0" gives 150, 50 and 0 hundredths. Blanks around names and values are
// dropped, but a blank at the start of a comment is kept.
TEST_F(CsvPatternsTest, SpreadsheetLayoutsAreTakenAsTheHeaderShowsThem) {
  const std::string G = "Gr\xC3\xB6\xC3\x9F";
  const struct {
    const char* layout;
    std::string text;
    std::vector<int> hundredths;  // of the values of both rows
    std::vector<std::string> comments;
  } cases[] = {
      {"as exported",
       "a," + G + ",y,comment\n1,0,0.5,eins\n0,1,1,\"zwei, drei\"\n",
       {100, 0, 50, 0, 100, 100},
       {"eins", "zwei, drei"}},
      {"no comment column", "a," + G + ",y\n1,0,0.5\n0,1,1\n", {100, 0, 50, 0, 100, 100}, {"", ""}},
      {"blanks around names and values",
       " a , " + G + " ,\ty\t, comment \n 1 ,\t0, 0.5 ,eins\n0,1,1, x\n",
       {100, 0, 50, 0, 100, 100},
       {"eins", " x"}},
      {"semicolons, decimal commas",
       "a;" + G + ";y;comment\r\n0,5;1;-0,25;\"eins; zwei\"\r\n1.5;,5;0;\"3;4\"\r\n",
       {50, 100, -25, 150, 50, 0},
       {"eins; zwei", "3;4"}},
      {"semicolons without comments, BOM",
       "\xEF\xBB\xBF"
       "a ; " +
           G + " ; y\n0,53;326;-326,00\n1;1;1\n",
       {53, 32600, -32600, 100, 100, 100},
       {"", ""}},
      {"semicolons, quoted name with a comma",
       "\"a\";\"" + G + "\";\"y\";comment\n1;2;3;\"x, y\"\n0;0;0;\n",
       {100, 200, 300, 0, 0, 0},
       {"x, y", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    std::vector<PatternRecord> patterns;
    std::string error;
    ASSERT_TRUE(Csv::ReadPatterns(c.text, patterns, error)) << error;
    ASSERT_EQ(patterns.size(), 2u);
    // The six expected numbers run through row one, then row two. Index 4 is pattern 4 / 3 = 1 and
    // value 4 % 3 + 1 = 2, since values count from 1.
    for (size_t k = 0; k < 6; ++k) {
      const Real v = patterns[k / 3].values[k % 3 + 1];
      EXPECT_EQ(FixedPoint::RealToFixed(v), c.hundredths[k]) << k;
    }
    for (size_t p = 0; p < 2; ++p)
      EXPECT_EQ(std::string(patterns[p].comment, strnlen(patterns[p].comment, CommentLength)),
                c.comments[p]);
  }
  // Refused in the semicolon layout as in the comma one.
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {"a;" + G + ";y;comment\n1,2,3;0;0;x\n", "Zeile 2, Spalte 1 (a): \"1,2,3\" ist keine Zahl"},
      {"a;" + G + ";y;comment\n1.000,5;0;0;x\n", "\"1.000,5\" ist keine Zahl"},
      {"a;" + G + ";y;comment\n400,5;0;0;x\n", "\"400,5\" liegt ausserhalb"},
      {"a;" + G + ";y;comment\n1;0;0\n", "Zeile 2: 3 Spalten statt 4"},
      {"a;" + G + ";y;comment\n1;0;0;\"x\"y\n", "kein Semikolon"},
      {"a;b;y\n1;0;0\n", "Zeile 1, Spalte 2: \"b\" statt des Zellnamens"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    std::vector<PatternRecord> patterns;
    std::string error;
    EXPECT_FALSE(Csv::ReadPatterns(c.text, patterns, error));
    // Several expectations are only fragments of the message, hence the search instead of a
    // comparison for equality.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The values are chosen to show small losses: the sign of -0, the last bits of 1/3, and 1e-7,
// which is zero in hundredths. The comments add umlauts, quotes, a line break and a tab.
TEST_F(CsvPatternsTest, WrittenPatternsReadBackToTheSameBytes) {
  const struct {
    Real values[3];
    const char* comment;
  } stored[] = {
      {{0.1f, -2.5f, 1.0f / 3.0f}, "M\x81ller, \"Z\xE1hler\""},
      {{0, 0, 0}, ""},
      {{1e-7f, 300.0f, -0.0f}, "zwei\nZeilen\tund Tab"},
  };
  for (uint16_t p = 0; p < 3; ++p) {
    PatternRecord record = PatternStore::BlankPattern();
    for (int v = 0; v < 3; ++v) record.values[v + 1] = stored[p].values[v];
    // No terminating NUL is copied; the end of the comment comes from the blank record underneath.
    std::memcpy(record.comment, stored[p].comment, std::strlen(stored[p].comment));
    PatternStore::InsertPattern(record, static_cast<uint16_t>(p + 1));
  }
  const std::string text = Csv::PatternsText();
  EXPECT_EQ(text.substr(0, Header.size()), Header);
  std::vector<PatternRecord> back;
  std::string error;
  ASSERT_TRUE(Csv::ReadPatterns(text, back, error)) << error;
  ASSERT_EQ(back.size(), 3u);
  for (uint16_t p = 0; p < 3; ++p) {
    const PatternRecord& original = PatternStore::Pattern(static_cast<uint16_t>(p + 1));
    // Comparing bytes tells -0 from 0, which == would not. It covers the whole arrays, so the
    // unused values and the bytes behind the comment must match the stored record too.
    EXPECT_EQ(std::memcmp(back[p].values, original.values, sizeof original.values), 0) << p;
    EXPECT_EQ(std::memcmp(back[p].comment, original.comment, sizeof original.comment), 0) << p;
  }
}

}  // namespace
