/*
 * Strips the traditional ZIP encryption from a stream and passes the plain bytes on to an inner
 * decoder, one chunk at a time. Start has to come first, since it sets the running keys back to
 * the state the password left them in, which lets one object decode again. Push runs the header
 * through the keys and compares its last byte before the inner decoder sees any data. After that,
 * Push and Finish copy the inner outcome through Follow.
 */
#include "engine/ZipCryptoDecoder.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "engine/ZipFormat.h"

namespace {

constexpr int kHeaderSize = 12;
constexpr size_t kChunkSize = 64 * 1024;  // decrypted at a time

// The CRC-32 table of the keys' updates: one byte at a time, without the
// inversions of the checksum.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> Table{};
  for (uint32_t N = 0; N < 256; ++N) {
    uint32_t C = N;
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
    Table[N] = C;
  }
  return Table;
}();

uint32_t Crc32Byte(uint32_t Crc, uint8_t Byte) { return kCrcTable[(Crc ^ Byte) & 0xFF] ^ (Crc >> 8); }

}  // namespace

uint8_t ZipCryptoCheckByte(uint16_t GeneralFlags, uint32_t Crc, uint16_t ModificationTime) {
  // With the descriptor flag, time 0x6A3C gives 0x6A; without it, CRC 0x12345678 gives 0x12.
  return (GeneralFlags & kFlagDataDescriptor) ? static_cast<uint8_t>(ModificationTime >> 8)
                                              : static_cast<uint8_t>(Crc >> 24);
}

void TZipCryptoDecoder::TKeys::Update(uint8_t Plain) {
  Key0 = Crc32Byte(Key0, Plain);
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813 + 1;
  Key2 = Crc32Byte(Key2, static_cast<uint8_t>(Key1 >> 24));
}

uint8_t TZipCryptoDecoder::TKeys::Decrypt(uint8_t Cipher) {
  // Forcing bit 1 on keeps Temp at 2 or more, and the 16-bit mask keeps the product within 32
  // bits: at most 65535 * 65534 = 4294770690.
  const uint32_t Temp = (Key2 | 2) & 0xFFFF;
  const uint8_t Plain = Cipher ^ static_cast<uint8_t>((Temp * (Temp ^ 1)) >> 8);
  // The keys advance on the plain byte, so bytes must be decrypted in order and once each.
  Update(Plain);
  return Plain;
}

TZipCryptoDecoder::TZipCryptoDecoder(TStreamDecoder& Inner, std::string_view Password, uint8_t CheckByte)
    : TDecryptingDecoder(Inner),
      FPasswordKeys{0x12345678, 0x23456789, 0x34567890},
      FCheckByte(CheckByte),
      FPlain(std::make_unique_for_overwrite<uint8_t[]>(kChunkSize)) {
  for (const char C : Password) FPasswordKeys.Update(static_cast<uint8_t>(C));
}

TZipCryptoDecoder::~TZipCryptoDecoder() {
  // A plain memset before release could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(&FPasswordKeys, sizeof FPasswordKeys);
  OPENSSL_cleanse(&FKeys, sizeof FKeys);
}

void TZipCryptoDecoder::Start(const TDecodeSetup& Setup) {
  FInner.Start(Setup);
  FKeys = FPasswordKeys;
  FHeaderRead = 0;
  FResult = TDecodeResult{};
  FDone = false;
}

size_t TZipCryptoDecoder::Push(const uint8_t* Data, size_t Length) {
  if (FDone) return 0;
  size_t Taken = 0;
  // The header may arrive split over several calls, so its count lives in the object.
  for (; FHeaderRead < kHeaderSize && Taken < Length; ++Taken) {
    const uint8_t Plain = FKeys.Decrypt(Data[Taken]);
    if (++FHeaderRead == kHeaderSize && Plain != FCheckByte) {
      FResult.Consumed += Taken + 1;
      Conclude(TDecodeStatus::isPasswordWrong);
      return Taken + 1;
    }
  }
  while (Taken < Length && !FInner.Done()) {
    const size_t Count = std::min(Length - Taken, kChunkSize);
    for (size_t I = 0; I < Count; ++I) FPlain[I] = FKeys.Decrypt(Data[Taken + I]);
    Taken += FInner.Push(FPlain.get(), Count);  // the keys run ahead of what it took only once it is done
  }
  FResult.Consumed += Taken;
  Follow();
  return Taken;
}

const TDecodeResult& TZipCryptoDecoder::Finish() {
  if (FDone) return FResult;
  // The data ended inside the header, so the inner decoder is not asked to finish.
  if (FHeaderRead < kHeaderSize) {
    Conclude(TDecodeStatus::isUnended);
    return FResult;
  }
  FInner.Finish();
  Follow();
  return FResult;
}

void TZipCryptoDecoder::Follow() {
  const TDecodeResult& Inner = FInner.Result();
  FResult.Produced = Inner.Produced;
  FResult.Crc = Inner.Crc;
  // Without the header test, an inner decoder that is done before it gets data could conclude
  // before the password was checked.
  if (FHeaderRead == kHeaderSize && FInner.Done()) Conclude(Inner.Status);
}
