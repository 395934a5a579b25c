// SvgText: text inside the SVG pictures, and the steps of their axes.
#pragma once

#include <cstddef>
#include <string>

namespace SvgText {

// UTF-8 text escaped for XML content and attribute values (&, <, >, ", ').
// Control characters, which XML cannot hold, and bytes that are no UTF-8
// become U+FFFD.
std::string Escaped(const std::string& text);

// The number of characters (code points) of UTF-8 text.
size_t Characters(const std::string& text);

// v with one decimal place, e.g. "12.5" (the numbers of coordinates).
std::string Number(double v);

// v with `places` decimal places (C locale), e.g. "0.37" for places 2.
std::string Decimals(double v, int places);

// A step of 1, 2 or 5 times a power of ten that divides span into at most
// about `count` parts; 1 when span is not positive.
double NiceStep(double span, int count);

}  // namespace SvgText
