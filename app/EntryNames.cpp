/*
 * Escapes control bytes, and cuts damaged entries' names once Spend has driven the signed budget
 * below zero.
 */
#include "app/EntryNames.h"

std::string EscapedName(std::string_view Name) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(Name.size());
  for (const char C : Name) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20.
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x20) {
      Text += C;
    } else if (C == '\t') {
      Text += "\\t";
    } else if (C == '\n') {
      Text += "\\n";
    } else if (C == '\r') {
      Text += "\\r";
    } else {
      Text += {'\\', 'x', kDigits[Byte >> 4], kDigits[Byte & 15]};
    }
  }
  return Text;
}

void TNameBudget::Begin(int64_t ImageSize) { FLeft = ImageSize + kAllowance; }

std::string_view TNameBudget::Shown(std::string_view Name, bool OK) const {
  if (OK || FLeft >= 0 || Name.size() <= kCutLength) return Name;
  return Name.substr(0, kCutLength);
}

void TNameBudget::Spend(std::string_view Name, bool OK) {
  // With 10 left, a damaged entry's 30-byte name leaves -20, and counting stops.
  if (!OK && FLeft >= 0) FLeft -= static_cast<int64_t>(Name.size());
}
