#pragma once
// JSON text for names, written by hand: the report writes one or more for
// every header found, and a crafted file holds millions of them.

#include <string>
#include <string_view>

namespace norvane::cli {

// Whether Bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8(std::string_view Bytes);

// Appends Bytes as a JSON string (quotes included): control characters,
// '"' and '\' escaped, every byte of an ill-formed sequence as U+FFFD.
void AppendJsonString(std::string& Out, std::string_view Bytes);

// Appends Bytes as lowercase hexadecimal digits, two for each byte.
void AppendHex(std::string& Out, std::string_view Bytes);

}  // namespace norvane::cli
