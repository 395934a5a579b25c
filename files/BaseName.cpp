/*
 * Turns typed base names into the form the program holds, and that form into disk paths. TakeUtf8
 * decodes and then joins Take, which strips the extension, applies the length rule and checks the
 * last path part; PathOf converts back to UTF-8.
 */
#include "files/BaseName.h"

#include <cctype>
#include <string>

#include "base/CodePage.h"

namespace BaseName {

std::string WithoutExtension(const std::string& cp437) {
  // Four characters or fewer leave no name in front of an extension; this also keeps stem below
  // from being empty.
  if (cp437.size() <= 4) return cp437;
  std::string ext = cp437.substr(cp437.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext != ".CFG" && ext != ".WRK") return cp437;
  const std::string stem = cp437.substr(0, cp437.size() - 4);
  if (stem.back() == '/') return cp437;
  return stem;
}

Verdict Take(std::string& cp437, Length length) {
  // Stripped before the length is looked at, so 80 characters plus ".CFG" are neither cut nor
  // refused.
  cp437 = WithoutExtension(cp437);
  if (length == Length::Cut && cp437.size() > MaxLength) cp437.resize(MaxLength);
  if (cp437.empty()) return Verdict::Empty;
  const size_t slash = cp437.rfind('/');
  const std::string last = slash == std::string::npos ? cp437 : cp437.substr(slash + 1);
  // Checked after the cut, which can itself leave a name ending in "/".
  if (last.empty() || last == "." || last == "..") return Verdict::NoFileName;
  if (cp437.size() > MaxLength) return Verdict::TooLong;
  return Verdict::Done;
}

Verdict TakeUtf8(const std::string& utf8, std::string& cp437, Length length) {
  std::string character;
  switch (CodePage::Utf8ToCp437(utf8, cp437, character, CodePage::Controls::Graphic)) {
    case CodePage::Utf8Result::Done:
      break;
    case CodePage::Utf8Result::NotUtf8:
      return Verdict::NotUtf8;
    case CodePage::Utf8Result::NoSuchCharacter:
      return Verdict::NoSuchCharacter;
  }
  return Take(cp437, length);
}

std::string PathOf(const std::string& cp437, const char* ext) {
  // A null ext counts as "".
  return CodePage::Cp437ToUtf8(cp437, CodePage::Controls::Graphic) + (ext != nullptr ? ext : "");
}

std::string Reason(Verdict verdict) {
  switch (verdict) {
    case Verdict::Done:
    // Leaves the switch for the text on the empty name at the end.
    case Verdict::Empty:
      break;
    case Verdict::NoFileName:
      return "der Basisname nennt keine Datei: hinter dem letzten \"/\" steht nichts, \".\" "
             "oder \"..\"";
    case Verdict::TooLong:
      return "der Basisname ist zu lang (hoechstens " + std::to_string(MaxLength) + " Zeichen)";
    case Verdict::NotUtf8:
      return "der Basisname ist kein gueltiges UTF-8";
    case Verdict::NoSuchCharacter:
      return "der Basisname enthaelt ein Zeichen, das Kelvaron nicht darstellen kann (erlaubt "
             "sind die Zeichen der Codeseite 437, darunter die Umlaute)";
  }
  return "der Basisname ist leer";
}

}  // namespace BaseName
