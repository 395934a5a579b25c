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

// A step of 1, 2 or 5 times a power of ten that divides span into at most
// about `count` parts; 1 when span is not positive.
double NiceStep(double span, int count);

}  // namespace SvgText
