#pragma once
// How entry names appear in the reports. A name is the header's bytes; the
// reports show them as they are, with two exceptions that keep a report
// readable and its size in proportion to the input.

#include <cstdint>
#include <string>
#include <string_view>

// Name with every control byte (below 0x20) written as \t, \n, \r or \xNN
// (two lowercase hexadecimal digits), every other byte as it is. Only the
// deep judge lets such names through; the structural judge's names have no
// control byte and come out unchanged.
std::string EscapedName(std::string_view Name);

// Keeps what one run's reports spend on names in proportion to its image.
// Headers can overlap, each naming bytes that the next ones name again (a
// header every 4 bytes, each with a name of 64 KiB), so that whole names
// would make a report grow with the square of the image. Names of intact
// entries lie in the image side by side and are always shown whole; those of
// damaged entries are whole while they come to at most the image's size
// plus 1 MiB in all, and after that cut to their first kCutLength bytes.
class TNameBudget {
 public:
  static constexpr size_t kCutLength = 32;  // enough to tell a name, little for a million of them
  static constexpr int64_t kAllowance = int64_t{1} << 20;

  // A new run over an image of ImageSize bytes. Until the first Begin, no
  // name is ever cut.
  void Begin(int64_t ImageSize);
  // What of Name the report shows now: Name itself or its start.
  std::string_view Shown(std::string_view Name, bool OK) const;
  // Counts Name (of a damaged entry) against the budget; call once per entry.
  void Spend(std::string_view Name, bool OK);

 private:
  int64_t FLeft = INT64_MAX;
};
