#include "engine/EntryName.h"

#include <algorithm>

#include "engine/EntryReasons.h"

const char* CheckEntryName(const uint8_t* Image, int64_t Size, int64_t NameAt, uint16_t NameLength, int MaxLength,
                           bool ControlAllowed) {
  if (NameLength == 0) return EntryReason::NameMissing;                           // a name must be present
  if (MaxLength > 0 && NameLength > MaxLength) return EntryReason::NameTooLong;   // short enough
  if (NameAt + NameLength > Size) return EntryReason::NameOutside;                // inside the image
  const uint8_t* Name = Image + NameAt;
  if (!ControlAllowed && std::any_of(Name, Name + NameLength, [](uint8_t C) { return C < 0x20; }))
    return EntryReason::NameControl;                                              // and free of control bytes
  return nullptr;
}
