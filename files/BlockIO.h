// BlockIO: the byte-exact block reader and writer of every binary file.
//
// Each value moves with exactly its in-memory width (1 byte for a bool or
// char, 2 for a uint16_t or int16_t, 4 for a Real), least significant byte
// first whatever the host. Every call sets result afresh.
//
// The same transfers work on an open file (one call of the file facility per
// value) and on a file held in memory: the readers take a whole file in one
// read (LoadWhole) and then read its values from the buffer; the writers build
// the new contents in a buffer and write them in one call (StoreWhole). A
// buffer behaves like the file it holds: a value that is not there completely
// is a short read, and every read after the end is short too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/FileSys.h"

// 0 done, 1 a read delivered fewer bytes than requested, 2 a write stored
// fewer bytes than requested.
using FileResult = uint16_t;
constexpr FileResult FileDone = 0;
constexpr FileResult FileShortRead = 1;
constexpr FileResult FileShortWrite = 2;

namespace BlockIO {

// The bytes of a file, read from the front.
struct InBuffer {
  std::string bytes;
  size_t pos = 0;  // the next byte to read
};

// The new contents of a file, in the order written.
struct OutBuffer {
  std::vector<uint8_t> bytes;
};

// Reads the file from its current position in one read of at most `limit`
// bytes into in (which then starts at its first byte). Bytes behind the
// first `limit` are not read: a reader never needs more than its format's
// largest file.
void LoadWhole(FileSys::File& f, InBuffer& in, size_t limit);

// Writes out's bytes at the current position in one write. result := 2 if
// fewer bytes were stored, else 0.
void StoreWhole(FileSys::File& f, const OutBuffer& out, FileResult& result);

// Reads the value's bytes from the current position. result := 1 if fewer
// bytes arrived (the value is then unchanged), else 0.
void ReadBlock(FileSys::File& f, uint8_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, char& target, FileResult& result);
void ReadBlock(FileSys::File& f, uint16_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, int16_t& target, FileResult& result);
void ReadBlock(FileSys::File& f, float& target, FileResult& result);

// Writes the value's bytes at the current position. result := 2 if fewer
// bytes were stored, else 0.
void WriteBlock(FileSys::File& f, uint8_t source, FileResult& result);
void WriteBlock(FileSys::File& f, char source, FileResult& result);
void WriteBlock(FileSys::File& f, uint16_t source, FileResult& result);
void WriteBlock(FileSys::File& f, int16_t source, FileResult& result);
void WriteBlock(FileSys::File& f, float source, FileResult& result);

// The same from a buffer: result := 1 if fewer bytes are left than the value
// needs (the value is then unchanged and the rest of the buffer is used up).
// The same into a buffer, which always takes the bytes: result := 0.
// (Inline: the readers and writers make one such call per value.)

namespace BufferBytes {

// TRUE with `at` on the next n bytes when they are there; else uses up the
// rest of the buffer.
inline bool Take(InBuffer& in, size_t n, const uint8_t*& at) {
  if (in.pos > in.bytes.size() || in.bytes.size() - in.pos < n) {
    in.pos = in.bytes.size();
    return false;
  }
  at = reinterpret_cast<const uint8_t*>(in.bytes.data()) + in.pos;
  in.pos += n;
  return true;
}

inline uint32_t Little(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

inline void Put(OutBuffer& out, uint32_t v, int n) {
  for (int k = 0; k < n; ++k, v >>= 8) out.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace BufferBytes

inline void ReadBlock(InBuffer& in, uint8_t& target, FileResult& result) {
  const uint8_t* p = nullptr;
  result = BufferBytes::Take(in, 1, p) ? FileDone : FileShortRead;
  if (result == FileDone) target = p[0];
}

inline void ReadBlock(InBuffer& in, char& target, FileResult& result) {
  const uint8_t* p = nullptr;
  result = BufferBytes::Take(in, 1, p) ? FileDone : FileShortRead;
  if (result == FileDone) target = static_cast<char>(p[0]);
}

inline void ReadBlock(InBuffer& in, uint16_t& target, FileResult& result) {
  const uint8_t* p = nullptr;
  result = BufferBytes::Take(in, 2, p) ? FileDone : FileShortRead;
  if (result == FileDone) target = static_cast<uint16_t>(BufferBytes::Little(p, 2));
}

inline void ReadBlock(InBuffer& in, int16_t& target, FileResult& result) {
  const uint8_t* p = nullptr;
  result = BufferBytes::Take(in, 2, p) ? FileDone : FileShortRead;
  if (result == FileDone) target = static_cast<int16_t>(BufferBytes::Little(p, 2));
}

inline void ReadBlock(InBuffer& in, float& target, FileResult& result) {
  const uint8_t* p = nullptr;
  result = BufferBytes::Take(in, 4, p) ? FileDone : FileShortRead;
  if (result != FileDone) return;
  const uint32_t bits = BufferBytes::Little(p, 4);
  std::memcpy(&target, &bits, 4);
}

inline void WriteBlock(OutBuffer& out, uint8_t source, FileResult& result) {
  out.bytes.push_back(source);
  result = FileDone;
}

inline void WriteBlock(OutBuffer& out, char source, FileResult& result) {
  out.bytes.push_back(static_cast<uint8_t>(source));
  result = FileDone;
}

inline void WriteBlock(OutBuffer& out, uint16_t source, FileResult& result) {
  BufferBytes::Put(out, source, 2);
  result = FileDone;
}

inline void WriteBlock(OutBuffer& out, int16_t source, FileResult& result) {
  BufferBytes::Put(out, static_cast<uint16_t>(source), 2);
  result = FileDone;
}

inline void WriteBlock(OutBuffer& out, float source, FileResult& result) {
  uint32_t bits;
  std::memcpy(&bits, &source, 4);
  BufferBytes::Put(out, bits, 4);
  result = FileDone;
}

}  // namespace BlockIO
