#include "files/BlockIO.h"

#include <cstring>

namespace BlockIO {
namespace {

template <size_t N>
bool ReadBytes(FileSys::File& f, uint8_t (&bytes)[N]) {
  return FileSys::Read(f, bytes, N) == N;
}

template <size_t N>
bool WriteBytes(FileSys::File& f, const uint8_t (&bytes)[N]) {
  return FileSys::Write(f, bytes, N) == N;
}

}  // namespace

void ReadBlock(FileSys::File& f, uint8_t& target, FileResult& result) {
  uint8_t b[1];
  if (!ReadBytes(f, b)) {
    result = FileShortRead;
    return;
  }
  target = b[0];
  result = FileDone;
}

void ReadBlock(FileSys::File& f, char& target, FileResult& result) {
  uint8_t v = 0;
  ReadBlock(f, v, result);
  if (result == FileDone) target = static_cast<char>(v);
}

void ReadBlock(FileSys::File& f, uint16_t& target, FileResult& result) {
  uint8_t b[2];
  if (!ReadBytes(f, b)) {
    result = FileShortRead;
    return;
  }
  target = static_cast<uint16_t>(b[0] | (b[1] << 8));
  result = FileDone;
}

void ReadBlock(FileSys::File& f, int16_t& target, FileResult& result) {
  uint16_t v = 0;
  ReadBlock(f, v, result);
  if (result == FileDone) target = static_cast<int16_t>(v);
}

void ReadBlock(FileSys::File& f, float& target, FileResult& result) {
  uint8_t b[4];
  if (!ReadBytes(f, b)) {
    result = FileShortRead;
    return;
  }
  uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  std::memcpy(&target, &bits, 4);
  result = FileDone;
}

void WriteBlock(FileSys::File& f, uint8_t source, FileResult& result) {
  const uint8_t b[1] = {source};
  result = WriteBytes(f, b) ? FileDone : FileShortWrite;
}

void WriteBlock(FileSys::File& f, char source, FileResult& result) {
  WriteBlock(f, static_cast<uint8_t>(source), result);
}

void WriteBlock(FileSys::File& f, uint16_t source, FileResult& result) {
  const uint8_t b[2] = {static_cast<uint8_t>(source & 0xFF), static_cast<uint8_t>(source >> 8)};
  result = WriteBytes(f, b) ? FileDone : FileShortWrite;
}

void WriteBlock(FileSys::File& f, int16_t source, FileResult& result) {
  WriteBlock(f, static_cast<uint16_t>(source), result);
}

void WriteBlock(FileSys::File& f, float source, FileResult& result) {
  uint32_t bits;
  std::memcpy(&bits, &source, 4);
  const uint8_t b[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                        static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  result = WriteBytes(f, b) ? FileDone : FileShortWrite;
}

}  // namespace BlockIO
