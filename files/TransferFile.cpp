/*
 * Builds the complete table image in memory before the target is opened, then writes it in one
 * call. Numbers go out byte by byte, low byte first, whatever the host's byte order.
 */
#include "files/TransferFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "files/FileSys.h"

namespace TransferFile {
namespace {

constexpr int Samples = 301;     // net inputs 0.00 .. 3.00
constexpr uint16_t Count = 299;  // Samples - 2: both tables read completely

void PutCardinal(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutReal(std::string& out, float v) {
  uint32_t bits;
  // Copies the bit pattern, as a cast would convert the value: 1.0f is 0x3F800000 and goes out as
  // 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

double Logistic(const LogisticShape& shape, double x) {
  return 1.0 / (1.0 + std::exp(-shape.steepness * (x - shape.centre)));
}

}  // namespace

std::string LogisticTableBytes(const LogisticShape& shape) {
  std::string out;
  out.reserve(8 + 2 * 4 * Samples);
  PutReal(out, 1.0f);  // the 4 bytes the reader skips: the version mark of the other files
  PutCardinal(out, Count);
  PutCardinal(out, Count);
  for (int k = 0; k < Samples; ++k) PutReal(out, static_cast<float>(Logistic(shape, k / 100.0)));
  for (int k = 0; k < Samples; ++k) {
    // Kept in double, so the slope is narrowed only at the end; with the defaults, k = 60 gives 3
    // * 0.5 * 0.5 = 0.75.
    double f = Logistic(shape, k / 100.0);
    PutReal(out, static_cast<float>(shape.steepness * f * (1.0 - f)));
  }
  return out;
}

bool WriteLogisticTable(const std::string& path, const LogisticShape& shape) {
  const std::string bytes = LogisticTableBytes(shape);
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) return false;
  bool written = FileSys::Rewind(f) && FileSys::Truncate(f) &&
                 FileSys::Write(f, bytes.data(), bytes.size()) == bytes.size();
  // Reached even when a step above failed; a failed close also yields FALSE.
  bool closed = FileSys::Close(f);  // removes the temporary file after a failed write
  return written && closed;
}

}  // namespace TransferFile
