/*
 * Turns text and numbers into the strings an SVG document holds and picks round axis steps.
 * Escaped and Characters both walk the text through SequenceLength, which checks the lead byte and
 * its continuation bytes, so they agree on where a character starts. The functions keep no state
 * between calls.
 */
#include "files/SvgText.h"

#include <cmath>
#include <cstdio>

namespace SvgText {
namespace {

const char* const Replacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence starting at text[i], 0 when it is none.
size_t SequenceLength(const std::string& text, size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  const size_t n = b < 0x80           ? 1
                   : (b >> 5) == 0x6  ? 2
                   : (b >> 4) == 0xE  ? 3
                   : (b >> 3) == 0x1E ? 4
                                      : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string Escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    // Skipping just one byte lets decoding resume at the next possible lead byte, so a broken
    // sequence does not swallow the valid text after it.
    if (n == 0) {
      out += Replacement;
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          out += Replacement;
        else
          out += c;
    }
  }
  return out;
}

size_t Characters(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const size_t n = SequenceLength(text, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Decimals(double v, int places) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

double NiceStep(double span, int count) {
  if (!(span > 0)) return 1;
  const double raw = span / count;
  // The power of ten at or below raw: span 7 with count 5 gives raw 1.4 and power 1, and 2 is the
  // first multiple not below 1.4. The return after the loop catches a raw that rounding leaves
  // just above 10 * power.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

}  // namespace SvgText
