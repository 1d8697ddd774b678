/*
 * Renders a partial recovery as mapfile text: comment lines, a fixed status line, then one line
 * for each range in the order the map gives them. The placement comment depends on how the result
 * was placed and, failing that, on whether anything is missing.
 */
#include "engine/MapFile.h"

#include <cinttypes>
#include <cstdio>

namespace {

char StatusChar(TByteStatus Status) {
  switch (Status) {
    case TByteStatus::bsDecoded: return '+';
    case TByteStatus::bsUnproved: return '*';
    case TByteStatus::bsMissing: return '-';
  }
  // A value outside the enumeration counts as missing, the status that promises least.
  return '-';
}

// A name in a comment line: control bytes would end the line or confuse a terminal.
std::string Printable(const std::string& Name) {
  std::string Out;
  // As unsigned char, bytes from 0x80 up pass unchanged; as negative values they would compare
  // below 0x20 and become question marks.
  for (const unsigned char C : Name) Out += C < 0x20 || C == 0x7F ? '?' : static_cast<char>(C);
  return Out;
}

}  // namespace

std::string MapFileText(const TPartialResult& Result, const std::string& EntryName) {
  std::string Text = "# Mapfile. Created by Norvane (nrv-fix --partial)\n";
  Text += "# Entry: " + Printable(EntryName) + "\n";
  Text += "# Status: + decoded, * unproved (may be wrong), - missing (zeros in the file)\n";
  if (Result.Placement == TPlacement::plFromEnd)
    Text += "# Placement: the part after the last gap lies back from the entry's stated end\n";
  else if (Result.Map.Count(TByteStatus::bsMissing) > 0)
    Text += "# Placement: from the start; positions after a gap are estimated\n";
  if (Result.Stopped) Text += "# Stopped at the work limit: the rest is missing\n";
  Text += "# current_pos  current_status  current_pass\n0x00000000     +               1\n";
  Text += "#      pos        size  status\n";
  // Ample: two 16-digit numbers with their prefixes, the spaces, status and newline come to 42
  // characters.
  char Line[80];
  for (const TByteRange& R : Result.Map.Ranges()) {
    std::snprintf(Line, sizeof Line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", R.Position, R.Length, StatusChar(R.Status));
    Text += Line;
  }
  return Text;
}
