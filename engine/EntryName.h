#pragma once
// The rules for an entry's name, as its local header gives it: shared by both
// judges, which differ in the longest name they allow and in whether a name
// may hold control bytes.

#include <cstdint>

// Null when the NameLength bytes at NameAt make an acceptable name: present,
// at most MaxLength bytes long (0: any length), wholly inside the image
// [0, Size) and, unless ControlAllowed, free of control bytes (below 0x20);
// otherwise the reason (EntryReason) of the first rule the name breaks.
// Reads no byte at or after Size.
const char* CheckEntryName(const uint8_t* Image, int64_t Size, int64_t NameAt, uint16_t NameLength, int MaxLength,
                           bool ControlAllowed = false);
