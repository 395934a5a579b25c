// CCode: the network as plain C99, a header and a source file that compute
// what the network computes, to the bit, on any processor with a C
// compiler: 16-bit hundredths, the same rounding, saturation and
// wrap-around, the same table lookups. The pair needs nothing but
// <stdint.h>: no floating point, no library call, no allocation.
//
// The generated NAME_work is the working run of one pattern; with learning
// also NAME_learn (one learning step, returning the pattern's error value)
// and NAME_weight (a connection's weight). Only what the computation can
// reach goes into the pair: the connections, cells and table entries that
// can change a result.
#pragma once

#include <string>

namespace CCode {

// Why `name` cannot name a generated pair, as a German text for a message,
// or empty when it can: it must be a C identifier of at most MaxNameLength
// characters that is no keyword of C and no reserved identifier (no
// leading underscore, no double underscore).
std::string NameProblem(const std::string& name);

constexpr size_t MaxNameLength = 24;

struct Pair {
  std::string header;  // NAME.h
  std::string source;  // NAME.c
};

// The pair for the network of NetGlobals and NetEngine with the loaded
// transfer table; `base` is named in the header's top comment. With
// `learning` the weights live in RAM and NAME_learn and NAME_weight are
// there too. REQUIRES: NameProblem(name) empty, at least one input and one
// output cell, the counts within their invariants, the table loaded.
Pair Generate(const std::string& name, const std::string& base, bool learning);

}  // namespace CCode
