/*
 * Moves single values between memory and an open file, least significant byte first, and whole
 * files to and from buffers. The public overloads pick a width and pass on to the templates, which
 * assemble or split the bytes themselves and so do not depend on the host's byte order.
 */
#include "files/BlockIO.h"

#include <cstring>
#include <string>

namespace BlockIO {
namespace {

// The bytes of one value from and to an open file.
bool ReadBytes(FileSys::File& f, uint8_t* bytes, size_t n) {
  // Fewer bytes than asked count as failure, even if some arrived.
  return FileSys::Read(f, bytes, n) == n;
}

bool WriteBytes(FileSys::File& f, const uint8_t* bytes, size_t n) {
  return FileSys::Write(f, bytes, n) == n;
}

// The values in their file form.
template <typename Place>
void ReadByte(Place& p, uint8_t& target, FileResult& result) {
  // Read into a local first, so that a short read leaves target as it was.
  uint8_t b[1];
  if (!ReadBytes(p, b, 1)) {
    result = FileShortRead;
    return;
  }
  target = b[0];
  result = FileDone;
}

template <typename Place>
void ReadCardinal(Place& p, uint16_t& target, FileResult& result) {
  uint8_t b[2];
  if (!ReadBytes(p, b, 2)) {
    result = FileShortRead;
    return;
  }
  // The bytes 34 12 (hex) give 0x1234.
  target = static_cast<uint16_t>(b[0] | (b[1] << 8));
  result = FileDone;
}

template <typename Place>
void ReadReal(Place& p, float& target, FileResult& result) {
  uint8_t b[4];
  if (!ReadBytes(p, b, 4)) {
    result = FileShortRead;
    return;
  }
  // Widened before shifting: as a plain int, a top byte of 0x80 or more shifted by 24 would reach
  // the sign bit.
  uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  // Copies the bit pattern; an assignment would convert the integer's value to a float instead.
  std::memcpy(&target, &bits, 4);
  result = FileDone;
}

template <typename Place>
void WriteByte(Place& p, uint8_t source, FileResult& result) {
  const uint8_t b[1] = {source};
  result = WriteBytes(p, b, 1) ? FileDone : FileShortWrite;
}

template <typename Place>
void WriteCardinal(Place& p, uint16_t source, FileResult& result) {
  const uint8_t b[2] = {static_cast<uint8_t>(source & 0xFF), static_cast<uint8_t>(source >> 8)};
  result = WriteBytes(p, b, 2) ? FileDone : FileShortWrite;
}

template <typename Place>
void WriteReal(Place& p, float source, FileResult& result) {
  uint32_t bits;
  std::memcpy(&bits, &source, 4);
  const uint8_t b[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                        static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  result = WriteBytes(p, b, 4) ? FileDone : FileShortWrite;
}

}  // namespace

void LoadWhole(FileSys::File& f, InBuffer& in, size_t limit) {
  // One read into room kept from file to file, then only the bytes read
  // (a file is mostly far smaller than the limit).
  static std::string room;
  // Grows to the largest limit asked for so far and never shrinks, so later loads need no new
  // room.
  if (room.size() < limit) room.resize(limit);
  const size_t got = FileSys::Read(f, room.data(), limit);
  // Copies only the bytes that arrived; the rest of room may still hold an earlier file.
  in.bytes.assign(room, 0, got);
  in.pos = 0;
}

void StoreWhole(FileSys::File& f, const OutBuffer& out, FileResult& result) {
  const size_t n = out.bytes.size();
  // An empty buffer is done without a write call.
  result = n == 0 || FileSys::Write(f, out.bytes.data(), n) == n ? FileDone : FileShortWrite;
}

void ReadBlock(FileSys::File& f, uint8_t& target, FileResult& result) {
  ReadByte(f, target, result);
}

void ReadBlock(FileSys::File& f, char& target, FileResult& result) {
  // Goes through an unsigned local, and target is assigned only on success, which keeps it
  // unchanged after a short read.
  uint8_t v = 0;
  ReadByte(f, v, result);
  if (result == FileDone) target = static_cast<char>(v);
}

void ReadBlock(FileSys::File& f, uint16_t& target, FileResult& result) {
  ReadCardinal(f, target, result);
}

void ReadBlock(FileSys::File& f, int16_t& target, FileResult& result) {
  uint16_t v = 0;
  ReadCardinal(f, v, result);
  // Keeps the 16 bits and reads them as signed: 0xFFFF becomes -1.
  if (result == FileDone) target = static_cast<int16_t>(v);
}

void ReadBlock(FileSys::File& f, float& target, FileResult& result) { ReadReal(f, target, result); }

void WriteBlock(FileSys::File& f, uint8_t source, FileResult& result) {
  WriteByte(f, source, result);
}

void WriteBlock(FileSys::File& f, char source, FileResult& result) {
  WriteByte(f, static_cast<uint8_t>(source), result);
}

void WriteBlock(FileSys::File& f, uint16_t source, FileResult& result) {
  WriteCardinal(f, source, result);
}

void WriteBlock(FileSys::File& f, int16_t source, FileResult& result) {
  // The reverse of the signed read: -1 is stored as the bytes FF FF.
  WriteCardinal(f, static_cast<uint16_t>(source), result);
}

void WriteBlock(FileSys::File& f, float source, FileResult& result) {
  WriteReal(f, source, result);
}

}  // namespace BlockIO
