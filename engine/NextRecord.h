#pragma once
// Whether an extent that a judge has found for an entry is borne out by what
// follows it: the next record of an archive, or nothing at all.

#include <cstdint>

// True when At is the image's end, or a ZIP record begins there: a central
// directory header, an end record, or a local header that could be a real
// one (a version and a method that the format defines, a name inside the
// image and data that begins inside it). Reads no byte outside [0, Size).
bool RecordOrEndAt(const uint8_t* Image, int64_t Size, int64_t At);
