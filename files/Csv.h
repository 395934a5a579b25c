// Csv: the patterns as a CSV text (RFC 4180) and back. A CSV file of
// patterns has a header of the cell names (inputs, then outputs) and
// "comment", then one row per pattern; names and comments are UTF-8 there
// and code page 437 in the program. Read are also files without the
// comment column and files separated by semicolons with decimal commas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePage.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"

namespace Csv {

// One record of a CSV text.
struct Record {
  std::vector<std::string> fields;
  long line = 0;           // line on which the record starts
  bool emptyLine = false;  // an empty line (one unquoted empty field)
};

// The records of a CSV text in one place: the text of every field one
// after another, so that no field and no record needs a text of its own.
struct Table {
  struct Row {
    size_t first = 0;        // its first field, counted over all rows
    size_t count = 0;        // its fields
    long line = 0;           // line on which the record starts
    bool emptyLine = false;  // an empty line (one unquoted empty field)
  };
  std::string chars;         // the fields' texts, one after another
  std::vector<size_t> ends;  // where each field's text ends in chars
  std::vector<Row> rows;
  // Field k (0 .. count - 1) of row r.
  std::string_view Field(const Row& r, size_t k) const {
    const size_t f = r.first + k;
    const size_t begin = f == 0 ? 0 : ends[f - 1];
    return std::string_view(chars).substr(begin, ends[f] - begin);
  }
};

// A field as written: unchanged, or in double quotes (with "" for ") when
// it holds a comma, a quote or a line break.
std::string Field(const std::string& text);

// Splits text into records: fields separated by `separator` (a comma
// unless told), records by LF or CRLF; a field in double quotes may hold
// separators, line breaks and "" for a quote. A leading byte-order mark is
// skipped, empty lines at the end are no records. FALSE with a message
// ("Zeile N: ...") for a broken quote.
bool Parse(const std::string& text, std::vector<Record>& records, std::string& error,
           char separator = ',');

// The same into table (emptied first; the room it has is kept).
bool ParseTable(const std::string& text, Table& table, std::string& error, char separator = ',');

// The separator of a CSV text as its first line shows it: ';' when that
// line holds more semicolons than commas outside double quotes (as German
// spreadsheets write), else ','.
char SeparatorOf(const std::string& text);

// The text without blanks and tabs at either end.
std::string Trimmed(const std::string& text);

// The largest value the network can represent: its conversion into
// hundredths stops at +-326.00.
constexpr Real MaxValue = 326.0f;

// A pattern value: a finite decimal number (blanks around and a leading
// '+' allowed). A plain decimal of at most two places within +-326.00 gives
// the Real that the network reads as exactly those hundredths (Hundredths),
// any other number the nearest Real; a number too large for a Real gives
// an infinity of its sign (which Representable refuses), one too small 0.
// With `decimalComma`, one comma stands for the decimal point ("0,5").
// FALSE (value unchanged) for anything else.
bool ParseValue(std::string_view text, Real& value, bool decimalComma = false);

// TRUE for a finite value within -MaxValue .. MaxValue.
bool Representable(Real value);

// The shortest text that reads back to exactly the same Real.
std::string ValueText(Real value);

// A text that ParseValue reads back to exactly the same Real: the value's
// hundredths as a decimal of at most two places when that reads back so
// (as for every value typed in hundredths), else ValueText when that does,
// else ValueText with a third decimal place ("0.590" for the nearest Real
// to 0.59, which the network reads as 58 hundredths).
std::string ExactValueText(Real value);

// The value with two places as the programs show it (Hundredths::Shown:
// "0.50", "-1.25", "0.00" for 0.004); a value beyond +-1e12 or not finite,
// which no program writes, as ValueText.
std::string TwoPlaceText(Real value);

// The name of cell `position` (1 .. InputCount + OutputCount of the
// pattern values) and the comment of a pattern, as UTF-8: as CSV holds them
// (Ascii), or as the screen shows them (Graphic), for a terminal.
std::string CellNameText(uint16_t position,
                         CodePage::Controls controls = CodePage::Controls::Ascii);
std::string CommentText(const PatternRecord& pattern,
                        CodePage::Controls controls = CodePage::Controls::Ascii);

// The CSV text of patterns 1 .. PatternCount for the network's cells.
std::string PatternsText();

// The longest field of a CSV text of patterns: a comment of CommentLength
// characters, each of up to three bytes in UTF-8, in quotes.
constexpr size_t MaxFieldBytes = 3 * CommentLength + 2;

// The largest CSV text of patterns: a byte-order mark, the header and
// MaxPatterns rows, each of at most MaxCells values and a comment, no field
// longer than MaxFieldBytes, lines ending in CRLF (about 254 KB).
constexpr size_t MaxPatternsTextBytes =
    3 + (MaxPatterns + 1u) * ((MaxCells + 1u) * (MaxFieldBytes + 1) + 1);

// The patterns of a CSV text for the network's cells. The separator is
// SeparatorOf the text; with ';' the values have decimal commas (or
// points). The header must name exactly the cells (blanks around a name
// allowed), then "comment" unless the file has no comments; each row holds
// a number for every cell within -MaxValue .. MaxValue and, in a file with
// comments, a comment that code page 437 can hold in CommentLength
// characters; 1 .. MaxPatterns rows; at most MaxPatternsTextBytes bytes.
// FALSE with a message ("Zeile N ...")
// for the first fault; patterns then holds nothing of use.
bool ReadPatterns(const std::string& text, std::vector<PatternRecord>& patterns,
                  std::string& error);

}  // namespace Csv
