#pragma once
// Reads back an archive that the deep judge rebuilt and holds it against the
// image and the reports: every report stands where the scan's cursor rules
// put the next header (headers inside the stated extent of an entry left out
// count as its data where a record or the image's end follows that extent),
// every kept entry is copied whole from inside the image, and every stored or
// deflated one decodes, by zlib, to the CRC-32 and sizes of its central
// header.

#include <cstdint>
#include <string>
#include <vector>

struct TDeepReportRecord {
  int64_t Offset = 0;
  std::string Filename;
  bool OK = false;
  std::string Reason;  // empty when OK
  bool Proved = false;
  bool Witnessed = false;  // kept through the old central directory, after the scan
  bool operator==(const TDeepReportRecord&) const = default;
};

// Returns an empty text when all holds; otherwise the first broken promise.
std::string CheckDeepArchive(const std::vector<uint8_t>& Image, const std::vector<TDeepReportRecord>& Reports,
                             const std::vector<uint8_t>& Output);
