#pragma once
// Reads a rebuilt archive back, from its local parts through its central
// directory to its end record, and holds every field against the input image
// and the entries that must be in it.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/ScanModel.h"

// Returns an empty text when Output is exactly the archive that the intact
// entries of Expected make from Image; otherwise a description of the first
// difference. Nothing intact means an empty output.
std::string CheckRebuiltArchive(const std::vector<uint8_t>& Image, const std::vector<TModelEntry>& Expected,
                                const std::vector<uint8_t>& Output);

// The end of an archive whose central directory of Count headers lies at
// [CentralAt, CentralEnd): the end records that must follow it, and nothing
// more but, where CommentAllowed, the archive comment that the end record
// announces. Returns an empty text, or the first difference.
std::string CheckArchiveEnd(const std::vector<uint8_t>& Output, uint64_t CentralAt, uint64_t CentralEnd,
                            uint64_t Count, bool CommentAllowed = false);
