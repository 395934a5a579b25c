// SvgText: text inside the SVG pictures.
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

}  // namespace SvgText
