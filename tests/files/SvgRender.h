// Renders SVG text with a real SVG renderer (rsvg-convert) and reads pixel
// colours of the result (tests/files/png_pixels.py), for the picture tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace SvgRender {

struct Colour {
  int r = -1, g = -1, b = -1;
};

inline Colour FromHex(const char* hex) {
  Colour c;
  std::sscanf(hex, "#%02x%02x%02x", &c.r, &c.g, &c.b);
  return c;
}

inline bool Near(const Colour& a, const Colour& b, int tolerance = 10) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Colour& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// TRUE when rsvg-convert and python3 are there.
inline bool ToolsPresent() {
  return std::system(
             "command -v rsvg-convert >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") == 0;
}

// A rendered picture in its own temporary folder.
class Picture {
 public:
  // Renders the SVG file at svgPath; ok() tells whether the renderer took it.
  explicit Picture(const std::string& svgPath) {
    if (folder_.dir.empty()) return;
    dir_ = folder_.dir;
    png_ = dir_ + "/picture.png";
    const std::string command =
        "rsvg-convert -f png -o '" + png_ + "' '" + svgPath + "' 2>'" + dir_ + "/errors.txt'";
    ok_ = std::system(command.c_str()) == 0;
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool ok() const { return ok_; }

  // The colours of the pixels that cover these picture positions, read in
  // one go.
  std::vector<Colour> At(const std::vector<std::pair<double, double>>& points) const {
    std::string command = "python3 '" + std::string(KELVARON_SOURCE_DIR) +
                          "/tests/files/png_pixels.py' '" + png_ + "'";
    for (const auto& [x, y] : points) command += " " + std::to_string(x) + "," + std::to_string(y);
    std::vector<Colour> colours;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return colours;
    char line[128];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      Colour c;
      std::sscanf(line, "%d %d %d", &c.r, &c.g, &c.b);
      colours.push_back(c);
    }
    pclose(pipe);
    return colours;
  }
  Colour At(double x, double y) const {
    std::vector<Colour> c = At({{x, y}});
    return c.empty() ? Colour{} : c[0];
  }

 private:
  TempFolders::TempFolder folder_{"kelvaron-svg"};
  std::string dir_, png_;
  bool ok_ = false;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace SvgRender
