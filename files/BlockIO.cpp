#include "files/BlockIO.h"

#include <cstring>

namespace BlockIO {
namespace {

// Where the bytes come from and go to: an open file, or a buffer.
bool ReadBytes(FileSys::File& f, uint8_t* bytes, size_t n) {
  return FileSys::Read(f, bytes, n) == n;
}

bool WriteBytes(FileSys::File& f, const uint8_t* bytes, size_t n) {
  return FileSys::Write(f, bytes, n) == n;
}

bool ReadBytes(InBuffer& in, uint8_t* bytes, size_t n) {
  if (in.pos > in.bytes.size() || in.bytes.size() - in.pos < n) {
    in.pos = in.bytes.size();
    return false;
  }
  std::memcpy(bytes, in.bytes.data() + in.pos, n);
  in.pos += n;
  return true;
}

bool WriteBytes(OutBuffer& out, const uint8_t* bytes, size_t n) {
  out.bytes.append(reinterpret_cast<const char*>(bytes), n);
  return true;
}

// The values in their file form, for either kind of place.
template <typename Place>
void ReadByte(Place& p, uint8_t& target, FileResult& result) {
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
  uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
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
  in.bytes.resize(limit);
  const size_t got = FileSys::Read(f, in.bytes.data(), limit);
  in.bytes.resize(got);
  in.pos = 0;
}

void StoreWhole(FileSys::File& f, const OutBuffer& out, FileResult& result) {
  const size_t n = out.bytes.size();
  result = n == 0 || FileSys::Write(f, out.bytes.data(), n) == n ? FileDone : FileShortWrite;
}

void ReadBlock(FileSys::File& f, uint8_t& target, FileResult& result) {
  ReadByte(f, target, result);
}

void ReadBlock(FileSys::File& f, char& target, FileResult& result) {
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
  WriteCardinal(f, static_cast<uint16_t>(source), result);
}

void WriteBlock(FileSys::File& f, float source, FileResult& result) {
  WriteReal(f, source, result);
}

void ReadBlock(InBuffer& in, uint8_t& target, FileResult& result) { ReadByte(in, target, result); }

void ReadBlock(InBuffer& in, char& target, FileResult& result) {
  uint8_t v = 0;
  ReadByte(in, v, result);
  if (result == FileDone) target = static_cast<char>(v);
}

void ReadBlock(InBuffer& in, uint16_t& target, FileResult& result) {
  ReadCardinal(in, target, result);
}

void ReadBlock(InBuffer& in, int16_t& target, FileResult& result) {
  uint16_t v = 0;
  ReadCardinal(in, v, result);
  if (result == FileDone) target = static_cast<int16_t>(v);
}

void ReadBlock(InBuffer& in, float& target, FileResult& result) { ReadReal(in, target, result); }

void WriteBlock(OutBuffer& out, uint8_t source, FileResult& result) {
  WriteByte(out, source, result);
}

void WriteBlock(OutBuffer& out, char source, FileResult& result) {
  WriteByte(out, static_cast<uint8_t>(source), result);
}

void WriteBlock(OutBuffer& out, uint16_t source, FileResult& result) {
  WriteCardinal(out, source, result);
}

void WriteBlock(OutBuffer& out, int16_t source, FileResult& result) {
  WriteCardinal(out, static_cast<uint16_t>(source), result);
}

void WriteBlock(OutBuffer& out, float source, FileResult& result) {
  WriteReal(out, source, result);
}

}  // namespace BlockIO
