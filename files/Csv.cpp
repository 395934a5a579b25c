/*
 * Turns the network's patterns into CSV text and such text back into patterns. Reading goes from a
 * size limit through the choice of separator and the split into one table to the checks of header,
 * values and comments, and stops at the first fault with a message. Numbers are converted so that
 * the network's truncation to hundredths gives what was typed, and writing tries its texts by
 * reading them back. Cell names and counts come from NetGlobals, so the network must be in place
 * before patterns are read or written.
 */
#include "files/Csv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/CodePage.h"
#include "base/Hundredths.h"
#include "files/PatternStore.h"
#include "network/NetGlobals.h"

namespace Csv {

namespace {

using CodePage::Quoted;

// A name that fills its whole array has no NUL behind it, so the search for the end is bounded by
// capacity.
std::string NameText(const char* name, size_t capacity) {
  return std::string(name, strnlen(name, capacity));
}

// For a decimal number that a Real cannot hold (as from_chars has matched
// it): TRUE when its magnitude is too large, FALSE when too small. The
// order of magnitude is that of its first significant digit.
bool BeyondRealRange(const std::string& text) {
  // Only the sign of the sum matters, because the text is already known to lie beyond one end of a
  // Real's range or the other. "123.4e40" has order 2, and 2 + 40 means too large; "0.001e-50" has
  // order -3, and -3 - 50 means too small.
  size_t i = text[0] == '-' ? 1 : 0;
  long order = -1;  // of the digit before the point, counted from the first one
  bool significant = false;
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (!significant && text[i] == '0') {
      if (point) --order;
    } else {
      if (!significant) significant = true;
      if (!point) ++order;
    }
  }
  long exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // The exponent stops growing once it reaches 100000, so a long row of digits cannot overflow
    // it.
    for (; i < text.size(); ++i)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  return order + exponent >= 0;
}

// Appends the name of cell `position` as CellNameText gives it.
void AppendCellName(std::string& out, uint16_t position) {
  const char* name = NetGlobals::CellNames[position];
  CodePage::AppendCp437AsUtf8(out, name, strnlen(name, CellNameLength));
}

// The header the network's cells call for, for messages.
std::string ExpectedHeader(uint16_t values) {
  std::string expected, name;
  expected.reserve(values * (3 * CellNameLength + 3) + 8);
  for (uint16_t v = 1; v <= values; ++v) {
    name.clear();
    AppendCellName(name, v);
    if (name.find_first_of(",\"\r\n") == std::string::npos)
      expected += name;
    else
      expected += Field(name);
    expected += ',';
  }
  expected += "comment";
  return expected;
}

// The text without blanks and tabs at either end, as a view of it.
std::string_view TrimmedView(std::string_view text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

// TRUE at the end of a record: LF or CRLF.
bool AtLineEnd(const std::string& text, size_t i) {
  // A CR without an LF behind it is ordinary field text.
  return text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

}  // namespace

std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

char SeparatorOf(const std::string& text) {
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  long commas = 0, semicolons = 0;
  bool quoted = false;
  for (; i < text.size() && (quoted || text[i] != '\n'); ++i) {
    // A doubled quote inside a quoted field flips the state twice and so leaves it as it was.
    // Separators and line breaks within quotes therefore do not count, and a header with a quoted
    // line break is read to its real end.
    if (text[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (text[i] == ',') ++commas;
    if (text[i] == ';') ++semicolons;
  }
  // A tie goes to the comma, as does a line with neither sign.
  return semicolons > commas ? ';' : ',';
}

bool ParseTable(const std::string& text, Table& table, std::string& error, char separator) {
  table.chars.clear();
  table.ends.clear();
  table.rows.clear();
  size_t i = 0;
  const size_t n = text.size();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // byte-order mark
  long line = 1;
  while (i < n) {
    Table::Row row;
    // The index counts over all rows because Table::Field takes a field's beginning from the end
    // of the field before it, even across rows.
    row.first = table.ends.size();
    row.line = line;
    bool anyQuoted = false;
    for (;;) {
      if (i < n && text[i] == '"') {
        anyQuoted = true;
        ++i;
        // The field up to its closing quote, a "" standing for one quote.
        for (;;) {
          const size_t quote = text.find('"', i);
          if (quote == std::string::npos) {
            error = "Zeile " + std::to_string(row.line) + ": Anfuehrungszeichen nicht geschlossen";
            return false;
          }
          // Line breaks inside quotes count too, or the messages for later records would name
          // lines too far up.
          line += std::count(text.begin() + static_cast<long>(i),
                             text.begin() + static_cast<long>(quote), '\n');
          table.chars.append(text, i, quote - i);
          i = quote + 1;
          if (i < n && text[i] == '"') {
            table.chars += '"';
            ++i;
          } else {
            break;
          }
        }
        if (i < n && text[i] != separator && !AtLineEnd(text, i)) {
          error = "Zeile " + std::to_string(line) +
                  ": nach dem schliessenden Anfuehrungszeichen folgt kein " +
                  (separator == ';' ? "Semikolon" : "Komma");
          return false;
        }
      } else {
        const size_t start = i;
        while (i < n && text[i] != separator && !AtLineEnd(text, i)) {
          if (text[i] == '"') {
            error = "Zeile " + std::to_string(line) +
                    ": Anfuehrungszeichen mitten in einem Feld (Feld ganz in "
                    "Anfuehrungszeichen setzen, \"\" fuer eines)";
            return false;
          }
          ++i;
        }
        table.chars.append(text, start, i - start);
      }
      table.ends.push_back(table.chars.size());
      if (i < n && text[i] == separator) {
        // Going on even at the end of the text gives the empty last field: "1," is a record of two
        // fields.
        ++i;
        continue;
      }
      // Here the CR can only be the first half of a CRLF; a lone one was taken into the field or
      // refused behind a closing quote.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') {
        ++i;
        ++line;
      }
      break;
    }
    row.count = table.ends.size() - row.first;
    // A line holding just "" is a record with one empty field and stays, while a bare line break
    // is marked empty.
    row.emptyLine = !anyQuoted && row.count == 1 && table.Field(row, 0).empty();
    table.rows.push_back(row);
  }
  // Empty lines at the end of the file are no records.
  while (!table.rows.empty() && table.rows.back().emptyLine) table.rows.pop_back();
  return true;
}

bool Parse(const std::string& text, std::vector<Record>& records, std::string& error,
           char separator) {
  Table table;
  if (!ParseTable(text, table, error, separator)) return false;
  // Records already in the vector stay in front of the new ones. A fault leaves them untouched,
  // because the table is filled first.
  records.reserve(records.size() + table.rows.size());
  for (const Table::Row& row : table.rows) {
    Record record;
    record.line = row.line;
    record.emptyLine = row.emptyLine;
    record.fields.reserve(row.count);
    for (size_t k = 0; k < row.count; ++k) record.fields.emplace_back(table.Field(row, k));
    records.push_back(std::move(record));
  }
  return true;
}

std::string Trimmed(const std::string& text) { return std::string(TrimmedView(text)); }

bool ParseValue(std::string_view text, Real& value, bool decimalComma) {
  std::string t(TrimmedView(text));
  if (decimalComma) {
    const size_t comma = t.find(',');
    if (comma != std::string::npos) {
      // "0,5" becomes "0.5", and "0.5" passes unchanged, but digit grouping is refused: "1.234,5"
      // has a point before the comma, "1,234.5" one after it. Without a point, find gives npos,
      // which is not less than the comma's position.
      if (t.find_first_of(",.", comma + 1) != std::string::npos || t.find('.') < comma)
        return false;
      t[comma] = '.';
    }
  }
  // from_chars takes a leading minus but no plus.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  float v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up: "0.5x" fails here, as does text with no number at its start.
  // The caller's value is written only past this test.
  if (end != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // A number beyond what a Real holds: too large is out of range, too
    // small is 0 (it has no hundredth).
    const bool negative = t[0] == '-';
    if (BeyondRealRange(t)) {
      value = negative ? -INFINITY : INFINITY;
    } else {
      value = 0.0f;
    }
    return true;
  }
  // from_chars also reads "inf" and "nan"; they are refused here, so an infinity can only come
  // from a number that was too large.
  if (ec != std::errc() || !std::isfinite(v)) return false;
  // A decimal of at most two places stands for its hundredths; the nearest
  // Real may lie just below them (0.53), then the one that the network
  // reads as those hundredths is taken.
  int32_t hundredths = 0;
  // For "0.59" the nearest Real truncates to 58, not 59, so the Real of 59 hundredths is taken
  // instead. The bound is tested first because the conversion into hundredths stops at 326.00.
  if (std::fabs(v) <= MaxValue && Hundredths::Parse(t, hundredths) &&
      Hundredths::Truncated(v) != hundredths) {
    v = Hundredths::ToReal(hundredths);
  }
  value = v;
  return true;
}

bool Representable(Real value) { return std::isfinite(value) && std::fabs(value) <= MaxValue; }

std::string ValueText(Real value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string ExactValueText(Real value) {
  auto readsBack = [value](const std::string& text) {
    Real back = 0;
    // Comparing bits tells -0 from 0, which == would call equal. No text for an infinity or NaN
    // reads back, so such a value falls through to the last conversion.
    return ParseValue(text, back) &&
           std::bit_cast<uint32_t>(back) == std::bit_cast<uint32_t>(value);
  };
  // The value's hundredths ("0.53" for what a typed 0.53 became), else the
  // shortest text.
  if (Representable(value)) {
    const std::string decimal = Hundredths::Text(Hundredths::Truncated(value), true);
    if (readsBack(decimal)) return decimal;
  }
  const std::string shortest = ValueText(value);
  if (readsBack(shortest)) return shortest;
  // A decimal of at most two places that the network reads as other
  // hundredths (0.59 from a working run is 58 to it): with a third place
  // ("0.590") it stands for the nearest Real, which it is.
  if (shortest.find_first_of("eE") == std::string::npos) {
    std::string padded = shortest;
    const size_t point = padded.find('.');
    if (point == std::string::npos) padded += ".";
    // "12" becomes "12.000" and "0.59" becomes "0.590"; a text with three places or more gets no
    // zeros.
    const size_t places = padded.size() - padded.find('.') - 1;
    padded.append(places < 3 ? 3 - places : 0, '0');
    if (readsBack(padded)) return padded;
  }
  char buf[64];
  // Eight places after the point make nine significant digits, enough to tell every float from its
  // neighbours.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 8);
  if (ec != std::errc()) return shortest;
  return std::string(buf, end);
}

std::string TwoPlaceText(Real value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e12f) return ValueText(value);
  return Hundredths::Text(Hundredths::Shown(value));
}

std::string CellNameText(uint16_t position, CodePage::Controls controls) {
  return CodePage::Cp437ToUtf8(NameText(NetGlobals::CellNames[position], CellNameLength), controls);
}

std::string CommentText(const PatternRecord& pattern, CodePage::Controls controls) {
  return CodePage::Cp437ToUtf8(NameText(pattern.comment, CommentLength), controls);
}

// Patterns and values both count from 1: slot v of a pattern belongs to the cell at position v,
// inputs before outputs. Numbers go unquoted, as they have a decimal point and no comma.
std::string PatternsText() {
  const uint16_t values = static_cast<uint16_t>(NetGlobals::InputCount + NetGlobals::OutputCount);
  std::string csv;
  for (uint16_t v = 1; v <= values; ++v) csv += Field(CellNameText(v)) + ",";
  csv += "comment\n";
  for (uint16_t p = 1; p <= PatternStore::PatternCount; ++p) {
    const PatternRecord& pattern = PatternStore::Pattern(p);
    for (uint16_t v = 1; v <= values; ++v) csv += ExactValueText(pattern.values[v]) + ",";
    csv += Field(CommentText(pattern)) + "\n";
  }
  return csv;
}

bool ReadPatterns(const std::string& text, std::vector<PatternRecord>& patterns,
                  std::string& error) {
  patterns.clear();
  if (text.size() > MaxPatternsTextBytes) {
    error = "die Datei ist groesser als " + std::to_string(MaxPatternsTextBytes) +
            " Bytes; so gross ist keine CSV-Datei mit Mustern";
    return false;
  }
  const char separator = SeparatorOf(text);
  // (A table kept from call to call: its room is reused.)
  static Table table;
  // The table is static and each call refills it, so two calls must not overlap, and the views
  // that field returns last only until the next one.
  if (!ParseTable(text, table, error, separator)) return false;
  const std::vector<Table::Row>& records = table.rows;
  auto field = [](const Table::Row& row, size_t k) { return table.Field(row, k); };
  if (records.empty()) {
    error = "die Datei ist leer (Kopfzeile fehlt)";
    return false;
  }
  const uint16_t values = static_cast<uint16_t>(NetGlobals::InputCount + NetGlobals::OutputCount);
  // (The texts of the messages are made only for a message.)
  auto expected = [values] { return ExpectedHeader(values); };
  auto lineText = [](const Table::Row& row) { return "Zeile " + std::to_string(row.line); };

  // The header names the cells, blanks around a name allowed, and then,
  // unless the file has no comments, "comment".
  const Table::Row& header = records[0];
  // With three cells, four columns mean a comment column and three mean none. Three columns ending
  // in "comment" count as having one, so that the message reports the wrong number of columns
  // instead of a wrong cell name. Any other count takes the same way and fails at the next test.
  const bool comments =
      header.count != values || (values > 0 && TrimmedView(field(header, values - 1)) == "comment");
  const size_t columns = comments ? values + 1u : values;
  if (header.count != columns) {
    error = lineText(header) + ": die Kopfzeile hat " + std::to_string(header.count) +
            " Spalten statt " + std::to_string(values + 1u) + " (" + expected() + ")";
    return false;
  }
  std::string cell;
  for (uint16_t v = 1; v <= values; ++v) {
    const std::string_view name = field(header, v - 1);
    cell.clear();
    AppendCellName(cell, v);
    if (name != cell && TrimmedView(name) != TrimmedView(cell)) {
      error = lineText(header) + ", Spalte " + std::to_string(v) + ": " +
              Quoted(std::string(name)) + " statt des Zellnamens " +
              Quoted(CellNameText(v, CodePage::Controls::Graphic)) +
              " (erwartete Kopfzeile: " + expected() + ")";
      return false;
    }
  }
  if (comments && TrimmedView(field(header, values)) != "comment") {
    error = lineText(header) +
            ": die letzte Spalte der Kopfzeile muss \"comment\" heissen, nicht " +
            Quoted(std::string(field(header, values)));
    return false;
  }
  // An empty line between two rows still counts as a row; ParseTable drops only those at the end.
  const size_t rows = records.size() - 1;
  if (rows == 0) {
    error = "keine Musterzeile";
    return false;
  }
  if (rows > MaxPatterns) {
    error = std::to_string(rows) + " Musterzeilen, hoechstens " + std::to_string(MaxPatterns) +
            " erlaubt";
    return false;
  }

  patterns.reserve(rows);
  std::string comment, character;
  for (size_t r = 1; r < records.size(); ++r) {
    const Table::Row& record = records[r];
    auto at = [&] { return lineText(record); };
    if (record.count != columns) {
      error = at() + ": " + std::to_string(record.count) + " Spalten statt " +
              std::to_string(columns) + " (" + expected() + ")";
      return false;
    }
    PatternRecord pattern = PatternStore::BlankPattern();
    // Two tests keep the messages apart: "abc" is not a number, while "1e99" is read as an
    // infinity and then refused as out of range.
    for (uint16_t v = 1; v <= values; ++v)
      if (!ParseValue(field(record, v - 1), pattern.values[v], separator == ';')) {
        error = at() + ", Spalte " + std::to_string(v) + " (" +
                CellNameText(v, CodePage::Controls::Graphic) +
                "): " + Quoted(std::string(field(record, v - 1))) + " ist keine Zahl";
        return false;
      } else if (!Representable(pattern.values[v])) {
        error = at() + ", Spalte " + std::to_string(v) + " (" +
                CellNameText(v, CodePage::Controls::Graphic) +
                "): " + Quoted(std::string(TrimmedView(field(record, v - 1)))) +
                " liegt ausserhalb von -326.00 .. 326.00; groessere Werte kann das Netz "
                "nicht darstellen";
        return false;
      }
    if (!comments) {
      patterns.push_back(pattern);
      continue;
    }
    const std::string_view commentField = field(record, values);
    // CommentText stops at the first NUL, so anything behind one would be lost without notice.
    if (commentField.find('\0') != std::string_view::npos) {
      error = at() + ": der Kommentar enthaelt ein NUL-Zeichen";
      return false;
    }
    switch (CodePage::Utf8ToCp437(commentField, comment, character)) {
      case CodePage::Utf8Result::Done:
        break;
      case CodePage::Utf8Result::NotUtf8:
        error = at() + ": der Kommentar ist nicht darstellbar (kein UTF-8)";
        return false;
      case CodePage::Utf8Result::NoSuchCharacter:
        error = at() + ": der Kommentar ist nicht darstellbar (das Zeichen " + character +
                " gibt es in Kelvaron nicht)";
        return false;
    }
    // Only the byte 00h decodes to NUL, and it was refused above; the look
    // after decoding keeps it so should the decoding ever change.
    if (comment.find('\0') != std::string::npos) {
      error = at() + ": der Kommentar enthaelt ein NUL-Zeichen";
      return false;
    }
    // The length is taken after decoding, when each character is one byte: an "ä" counts once
    // although it has two bytes in UTF-8.
    if (comment.size() > static_cast<size_t>(CommentLength)) {
      error = at() + ": der Kommentar hat " + std::to_string(comment.size()) +
              " Zeichen, hoechstens " + std::to_string(CommentLength) + " erlaubt";
      return false;
    }
    // Only the comment's bytes are copied, with no NUL behind them. The rest of the field keeps
    // what BlankPattern put there.
    std::memcpy(pattern.comment, comment.data(), comment.size());
    patterns.push_back(pattern);
  }
  return true;
}

}  // namespace Csv
