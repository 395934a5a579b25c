// TransferFile: writes a transfer-function table file ("STANDARD.FKT") from
// a logistic function, so the program can be shipped with a working table.
//
// The table samples f(x) = 1 / (1 + exp(-k (x - c))) at the net inputs
// x = 0.00, 0.01, ..., 3.00 (301 values), and its derivative
// k f(x) (1 - f(x)) at the same points.
#pragma once

#include <string>

namespace TransferFile {

// The defaults are the shape of the shipped table (example/STANDARD.FKT).
struct LogisticShape {
  double centre = 0.6;     // c: the net input where f is 0.5
  double steepness = 3.0;  // k
};

// The 2416 bytes of a complete table file for the shape: 4 skipped bytes,
// counts 299 and 299, then 301 + 301 single-precision values.
std::string LogisticTableBytes(const LogisticShape& shape);

// Writes the table file safely (a failed write leaves any old file intact).
// Returns FALSE when the file could not be written.
bool WriteLogisticTable(const std::string& path, const LogisticShape& shape);

}  // namespace TransferFile
