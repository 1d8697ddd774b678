/*
 * Splits an entry's name at '/', cleans and shortens each part that is kept, and gathers the parts
 * in order, folding those too deep into the last one.
 */
#include "engine/SafeName.h"

namespace {

std::string CleanPart(const std::string& Part) {
  std::string Out;
  for (size_t I = 0; I < Part.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Part[I]);
    if (C < 0x20 || C == 0x7F) {
      Out += '_';
    } else if (C == 0xC2 && I + 1 < Part.size() && static_cast<unsigned char>(Part[I + 1]) >= 0x80 &&
               static_cast<unsigned char>(Part[I + 1]) <= 0x9F) {
      Out += '_';  // U+0080 to U+009F
      // Both bytes of the control character give way to a single '_'.
      ++I;
    } else {
      Out += static_cast<char>(C);
    }
  }
  if (Out.size() > kMaxPart) Out.resize(kMaxPart);
  return Out;
}

}  // namespace

std::vector<std::string> SafeRelativePath(const std::string& NameBytes) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= NameBytes.size()) {
    size_t Slash = NameBytes.find('/', Start);
    if (Slash == std::string::npos) Slash = NameBytes.size();
    const std::string Part = NameBytes.substr(Start, Slash - Start);
    Start = Slash + 1;
    if (Part.empty() || Part == "." || Part == "..") continue;
    if (Parts.size() == kMaxDepth) {
      // Cleaning again keeps the joined part within kMaxPart; once it is full, further parts add
      // nothing.
      Parts.back() = CleanPart(Parts.back() + "_" + Part);
      continue;
    }
    Parts.push_back(CleanPart(Part));
  }
  return Parts;
}
