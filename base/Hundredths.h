// Hundredths: the single-precision number that stands for a value typed in
// hundredths (d.dd in the value fields, the learning factor on the command
// line), chosen so that the network's conversion into hundredths (x times
// 100 in single precision, truncated toward zero) gives back exactly the
// typed hundredths.
//
// A plain sum like 0.0f + 5 / 10.0f + 3 / 100.0f lies a little below 0.53,
// and 0.53 arrives as 52 hundredths; about 7 % of all d.dd values would lose
// a hundredth that way. Values that already arrive keep their sum's bits, so
// files written from such values stay as they were.
#pragma once

#include <cstdint>
#include <string>

#include "base/Real.h"

namespace Hundredths {

constexpr int32_t Limit = 32600;  // the network's conversion clamps at 326.00

// n hundredths as a single-precision number: the one nearest n / 100 among
// those that convert back to exactly n. REQUIRES: -Limit <= n <= Limit.
Real ToReal(int32_t n);

// The number of the d.dd text with the digits units, tenths and hundredths
// (each 0..9): the sum units + tenths / 10 + hundredths / 100 in single
// precision (in that order) when it converts back to its hundredths, else
// ToReal of them.
Real FromDigits(int units, int tenths, int hundredths);

// The network's conversion of x into hundredths, without the clamping at
// +-326.00 (x * 100 in single precision, truncated toward zero). REQUIRES:
// |x| <= 326.
int32_t Truncated(Real x);

// ---- the text of hundredths -------------------------------------------------

// The hundredths of a plain decimal of at most two places: an optional '-',
// digits, then optionally '.' and up to two digits, at least one digit in
// all ("-0.53", "12", ".5", "3."), within -Limit .. Limit. FALSE (n
// unchanged) for any other text (more places, an exponent, blanks).
bool Parse(const std::string& text, int32_t& n);

// The value of a d.dd field text: "d", "d.", "d.d" or "d.dd" (0.00 .. 9.99)
// as FromDigits gives it. FALSE (value unchanged) for any other text.
bool ParseField(const std::string& text, Real& value);

// n hundredths as a decimal with two places ("-0.25", "0.50", "326.00");
// with `shortest`, the fewest places that keep its value ("-0.25", "0.5",
// "326").
std::string Text(int64_t n, bool shortest = false);

// The hundredths a value shows with two places: those it stands for when
// it is the Real nearest to them (as FixedToReal gives it) or one the
// network reads as them (as a typed value is), else x * 100 truncated
// toward zero after a margin of a thousandth of a hundredth, as the d.dd
// field counts them (0.999 shows 0.99). A value that comes to no hundredth
// is 0 (never "-0.00"). REQUIRES: |x| <= 1e12.
int64_t Shown(Real x);

}  // namespace Hundredths
