/*
 * Checks byte strings for UTF-8 and writes them as JSON text or hexadecimal. IsUtf8 and
 * AppendJsonString both walk the bytes with SequenceLength, so they agree on what is well formed:
 * a name that passes the first gets no replacements from the second. The Append functions add to
 * the caller's string and never clear it.
 */
#include "cli/JsonText.h"

namespace norvane::cli {

namespace {

// The length of the well-formed UTF-8 sequence at Bytes[At], or 0.
size_t SequenceLength(std::string_view Bytes, size_t At) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  const unsigned char Lead = Byte(At);
  if (Lead < 0x80) return 1;
  size_t Length;
  unsigned char Low = 0x80, High = 0xBF;  // the second byte's range (RFC 3629)
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
  // them may lead.
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0) Low = 0xA0;   // no overlong form
    if (Lead == 0xED) High = 0x9F;  // no surrogate
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Low = 0x90;   // no overlong form
    if (Lead == 0xF4) High = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The length is tested first, so that a sequence cut off at the end is refused before its absent
  // bytes are read.
  if (At + Length > Bytes.size() || Byte(At + 1) < Low || Byte(At + 1) > High) return 0;
  for (size_t I = 2; I < Length; ++I)
    if ((Byte(At + I) & 0xC0) != 0x80) return 0;
  return Length;
}

}  // namespace

bool IsUtf8(std::string_view Bytes) {
  for (size_t At = 0; At < Bytes.size();) {
    const size_t Length = SequenceLength(Bytes, At);
    if (Length == 0) return false;
    At += Length;
  }
  return true;
}

void AppendJsonString(std::string& Out, std::string_view Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  Out += '"';
  for (size_t At = 0; At < Bytes.size();) {
    const auto Byte = static_cast<unsigned char>(Bytes[At]);
    const size_t Length = SequenceLength(Bytes, At);
    if (Length == 0) {
      Out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is skipped, so that a good character after a broken sequence survives: E2 82
      // 41 gives two U+FFFD and then A.
      ++At;
      continue;
    }
    if (Length > 1) {
      Out.append(Bytes, At, Length);
    } else if (Byte == '"' || Byte == '\\') {
      Out += {'\\', static_cast<char>(Byte)};
    } else if (Byte >= 0x20) {
      Out += static_cast<char>(Byte);
    } else if (Byte == '\n') {
      Out += "\\n";
    } else if (Byte == '\t') {
      Out += "\\t";
    } else if (Byte == '\r') {
      Out += "\\r";
    } else {
      Out += {'\\', 'u', '0', '0', kDigits[Byte >> 4], kDigits[Byte & 15]};
    }
    At += Length;
  }
  Out += '"';
}

void AppendHex(std::string& Out, std::string_view Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    Out += {kDigits[Byte >> 4], kDigits[Byte & 15]};
  }
}

}  // namespace norvane::cli
