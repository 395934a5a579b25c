// FileBytes: the byte layouts of the three file kinds (the table file
// "STANDARD.FKT", the configuration file, the work file), built byte by byte
// without the program's readers and writers, for tests to write files and to
// compare what the program wrote.
//
// Every builder works on either kind of byte container the tests use:
// std::string (the default) or std::vector<uint8_t>.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FileBytes {

// Appends v, least significant byte first.
template <typename Bytes>
void PutU16(Bytes& b, uint16_t v) {
  using Byte = typename Bytes::value_type;
  b.push_back(static_cast<Byte>(v & 0xFF));
  b.push_back(static_cast<Byte>(v >> 8));
}

// Appends v as its 16-bit two's complement, least significant byte first.
template <typename Bytes>
void PutI16(Bytes& b, int16_t v) {
  PutU16(b, static_cast<uint16_t>(v));
}

// Appends the 4 bytes of the single-precision v, least significant first.
template <typename Bytes>
void PutReal(Bytes& b, float v) {
  using Byte = typename Bytes::value_type;
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<Byte>((bits >> (8 * k)) & 0xFF));
}

// Appends a text field of `length` characters as the files hold it: the
// text, then a NUL when it is shorter than the field. REQUIRES: text.size()
// <= length.
template <typename Bytes>
void PutText(Bytes& b, const std::string& text, size_t length) {
  using Byte = typename Bytes::value_type;
  for (char c : text) b.push_back(static_cast<Byte>(c));
  if (text.size() < length) b.push_back(Byte{0});
}

// The field lengths of the cell names and the pattern comments.
constexpr size_t NameLength = 40;
constexpr size_t CommentLength = 80;

// A pattern as a test writes it: its values (inputs, then outputs) and its
// comment (at most 80 characters).
struct Pattern {
  std::vector<float> values;
  std::string comment;
};

// The work file of these patterns for a network of `inputs` and `outputs`
// cells: version mark 1.0, the counts, each pattern's values and comment.
template <typename Bytes = std::string>
Bytes WorkFile(uint16_t inputs, uint16_t outputs, const std::vector<Pattern>& patterns) {
  Bytes b;
  PutReal(b, 1.0f);
  PutU16(b, inputs);
  PutU16(b, outputs);
  PutU16(b, static_cast<uint16_t>(patterns.size()));
  for (const Pattern& p : patterns) {
    for (float v : p.values) PutReal(b, v);
    PutText(b, p.comment, CommentLength);
  }
  return b;
}

// The configuration file of a layered network inputs -> hidden -> outputs
// (every input connected to every hidden cell, every hidden cell to every
// output): version mark 1.0, the counts, the connection block, the names (at
// most 40 characters each) and the weights in block order (row by row).
template <typename Bytes = std::string>
Bytes LayeredConfigFile(uint16_t inputs, uint16_t hidden, uint16_t outputs,
                        const std::vector<std::string>& names,
                        const std::vector<int16_t>& weights) {
  using Byte = typename Bytes::value_type;
  const uint16_t n = static_cast<uint16_t>(inputs + hidden + outputs);
  Bytes b;
  PutReal(b, 1.0f);
  PutU16(b, n);
  PutU16(b, inputs);
  PutU16(b, outputs);
  for (uint16_t i = 1; i <= n; ++i) {
    for (uint16_t j = 1; j <= n; ++j) {
      const bool c = (i <= inputs && j > inputs && j <= inputs + hidden) ||
                     (i > inputs && i <= inputs + hidden && j > inputs + hidden);
      b.push_back(static_cast<Byte>(c ? 1 : 0));
    }
  }
  for (const std::string& name : names) PutText(b, name, NameLength);
  for (int16_t w : weights) PutI16(b, w);
  return b;
}

// The 8 header bytes of a table file: 4 bytes the reader skips (those of
// the Real `skipped`; 0.0 gives four zero bytes) and the two counts.
template <typename Bytes = std::string>
Bytes TableHeader(uint16_t count1, uint16_t count2, float skipped = 0.0f) {
  Bytes b;
  PutReal(b, skipped);
  PutU16(b, count1);
  PutU16(b, count2);
  return b;
}

// A whole table file: zero skipped bytes, counts 299 and 299, the 301 values
// value(0) .. value(300) and the 301 slopes slope(0) .. slope(300).
template <typename Bytes = std::string>
Bytes TableFile(float (*value)(int), float (*slope)(int)) {
  Bytes b = TableHeader<Bytes>(299, 299);
  for (int k = 0; k <= 300; ++k) PutReal(b, value(k));
  for (int k = 0; k <= 300; ++k) PutReal(b, slope(k));
  return b;
}

}  // namespace FileBytes
