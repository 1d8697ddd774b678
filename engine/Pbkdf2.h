#pragma once
// PBKDF2 with HMAC-SHA1 (RFC 8018), as WinZip AES derives its keys: every
// AES entry costs 1000 rounds of it, whatever its size, so the two HMAC
// pads are hashed once instead of in every round. Over OpenSSL's SHA-1.

#include <cstddef>
#include <cstdint>
#include <string_view>

void Pbkdf2HmacSha1(std::string_view Password, const uint8_t* Salt, size_t SaltLength, int Rounds, uint8_t* Key,
                    size_t KeyLength);
