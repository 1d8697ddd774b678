/*
 * Strips the salt, verifier and code from an encrypted entry and feeds the decrypted middle to the
 * inner decoder. Push gathers the salt and verifier, derives the keys once both are whole, and
 * hands the rest to PushData, which decrypts a chunk, offers it to the inner decoder and
 * authenticates what that took. The outcome comes in PushData when the inner decoder stops by
 * itself, or in Finish when the input runs out.
 */
#include "engine/WinZipAesDecoder.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "engine/Pbkdf2.h"

namespace {

constexpr size_t kChunkSize = 64 * 1024;  // decrypted at a time
constexpr size_t kBlockSize = 16;
constexpr size_t kKeystreamBlocks = 256;  // encrypted at a time, for AES-NI to run in parallel
constexpr int kMacSize = 20;              // of HMAC-SHA1

void Check(int Ok) {
  if (Ok != 1) throw std::bad_alloc();  // libcrypto fails here for want of memory alone
}

}  // namespace

// AES in WinZip's counter mode, and the HMAC-SHA1 of the encrypted data.
class TWinZipAesDecoder::TCipher {
 public:
  TCipher() : FAes(EVP_CIPHER_CTX_new()), FMac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
    if (!FAes || !FMac) throw std::bad_alloc();
  }
  ~TCipher() {
    OPENSSL_cleanse(FKeystream, sizeof FKeystream);
    EVP_MAC_CTX_free(FMacContext);
    EVP_MAC_free(FMac);
    EVP_CIPHER_CTX_free(FAes);
  }

  void Open(const uint8_t* AesKey, int KeySize, const uint8_t* MacKey) {
    // ECB supplies the bare block cipher, since libcrypto's own counter mode counts big-endian;
    // Refill builds the counter blocks.
    const EVP_CIPHER* Aes = KeySize == 16 ? EVP_aes_128_ecb() : KeySize == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    Check(EVP_EncryptInit_ex(FAes, Aes, nullptr, AesKey, nullptr));
    EVP_CIPHER_CTX_set_padding(FAes, 0);
    FCounter = 0;
    // Standing at the buffer's end makes the first Decrypt call Refill, so no keystream of an
    // earlier entry is used.
    FKeystreamPos = sizeof FKeystream;
    EVP_MAC_CTX_free(FMacContext);
    FMacContext = EVP_MAC_CTX_new(FMac);
    if (!FMacContext) throw std::bad_alloc();
    char Digest[] = "SHA1";
    const OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0),
                                 OSSL_PARAM_construct_end()};
    Check(EVP_MAC_init(FMacContext, MacKey, static_cast<size_t>(KeySize), Params));
  }

  // The keystream position carries over between calls, so chunk borders make no difference: 5000
  // bytes from a fresh start use one buffer of 4096 and 904 bytes of the next.
  void Decrypt(const uint8_t* In, uint8_t* Out, size_t Length) {
    while (Length > 0) {
      if (FKeystreamPos == sizeof FKeystream) Refill();
      const size_t Count = std::min(Length, sizeof FKeystream - FKeystreamPos);
      for (size_t I = 0; I < Count; ++I) Out[I] = In[I] ^ FKeystream[FKeystreamPos + I];
      FKeystreamPos += Count;
      In += Count;
      Out += Count;
      Length -= Count;
    }
  }

  void Authenticate(const uint8_t* Encrypted, size_t Length) {
    if (Length > 0) Check(EVP_MAC_update(FMacContext, Encrypted, Length));
  }

  // Finishes the HMAC, so it may be asked once for each Open. The first 10 of its 20 bytes are
  // compared, in constant time.
  bool CodeIs(const uint8_t* Code) {
    uint8_t Mac[EVP_MAX_MD_SIZE];
    size_t MacLength = 0;
    Check(EVP_MAC_final(FMacContext, Mac, &MacLength, sizeof Mac));
    return MacLength == kMacSize && CRYPTO_memcmp(Mac, Code, kCodeSize) == 0;
  }

 private:
  // The next blocks of keystream: the counters 1, 2, ... each as a
  // little-endian number in the block's first 8 bytes, encrypted.
  void Refill() {
    uint8_t Counters[sizeof FKeystream] = {};
    for (size_t B = 0; B < kKeystreamBlocks; ++B) {
      ++FCounter;
      // Low byte first: block 1 begins 01 00, block 256 begins 00 01.
      for (int I = 0; I < 8; ++I) Counters[B * kBlockSize + I] = static_cast<uint8_t>(FCounter >> (8 * I));
    }
    int Length = 0;
    Check(EVP_EncryptUpdate(FAes, FKeystream, &Length, Counters, sizeof Counters));
    FKeystreamPos = 0;
  }

  EVP_CIPHER_CTX* FAes;
  EVP_MAC* FMac;
  EVP_MAC_CTX* FMacContext = nullptr;
  uint64_t FCounter = 0;
  uint8_t FKeystream[kKeystreamBlocks * kBlockSize];
  size_t FKeystreamPos = sizeof FKeystream;
};

int TWinZipAesDecoder::SaltSize(int Strength) { return Strength >= 1 && Strength <= 3 ? 4 + 4 * Strength : 0; }

// Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes; another value throws before the key size
// is used.
TWinZipAesDecoder::TWinZipAesDecoder(TStreamDecoder& Inner, std::string_view Password, int Strength)
    : TDecryptingDecoder(Inner), FPassword(Password), FKeySize(8 + 8 * Strength), FSaltSize(SaltSize(Strength)) {
  if (FSaltSize == 0) throw std::invalid_argument("AES key strength " + std::to_string(Strength));
  FCipher = std::make_unique<TCipher>();
  FEncrypted = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
  FPlain = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
}

TWinZipAesDecoder::~TWinZipAesDecoder() { OPENSSL_cleanse(FPassword.data(), FPassword.size()); }

void TWinZipAesDecoder::Start(const TDecodeSetup& Setup) {
  FInner.Start(Setup);
  FHeaderRead = 0;
  FHeldCount = 0;
  FResult = TDecodeResult{};
  FDone = false;
}

size_t TWinZipAesDecoder::Push(const uint8_t* Data, size_t Length) {
  if (FDone) return 0;
  const int HeaderSize = FSaltSize + kVerifierSize;
  // The header may arrive in pieces: with 18 bytes due, Pushes of 10 and 20 bytes take 10, then 8,
  // and leave 12 for PushData.
  size_t Taken = std::min<size_t>(Length, HeaderSize - FHeaderRead);
  std::copy_n(Data, Taken, FHeader + FHeaderRead);
  FHeaderRead += static_cast<int>(Taken);
  // Taken is above 0 with the header full only in the Push that completes it, so the keys are
  // derived once; doing it again would restart the counter and the HMAC mid-stream.
  if (Taken > 0 && FHeaderRead == HeaderSize && !OpenKeys()) {
    FResult.Consumed += Taken;
    Conclude(TDecodeStatus::isPasswordWrong);
    return Taken;
  }
  if (FHeaderRead == HeaderSize) Taken += PushData(Data + Taken, Length - Taken);
  FResult.Consumed += Taken;
  Follow();
  return Taken;
}

// Derives the keys from the password and salt; false when the verifier
// disagrees.
bool TWinZipAesDecoder::OpenKeys() {
  uint8_t Keys[2 * 32 + kVerifierSize];  // the AES key, the HMAC key, the verifier
  const int Length = 2 * FKeySize + kVerifierSize;
  Pbkdf2HmacSha1(FPassword, FHeader, static_cast<size_t>(FSaltSize), kKeyRounds, Keys, static_cast<size_t>(Length));
  const bool Verified = std::equal(Keys + 2 * FKeySize, Keys + Length, FHeader + FSaltSize);
  if (Verified) FCipher->Open(Keys, FKeySize, Keys + FKeySize);
  OPENSSL_cleanse(Keys, sizeof Keys);
  return Verified;
}

// The bytes held back and then Data form one run; all of it but its last
// kCodeSize bytes goes to the inner decoder. Returns how many bytes of Data
// belong to the stream.
size_t TWinZipAesDecoder::PushData(const uint8_t* Data, size_t Length) {
  const size_t Held = static_cast<size_t>(FHeldCount);
  const size_t Run = Held + Length;
  auto RunAt = [&](size_t I) { return I < Held ? FHeld[I] : Data[I - Held]; };
  if (Run <= kCodeSize) {
    std::copy_n(Data, Length, FHeld + Held);
    FHeldCount = static_cast<int>(Run);
    return Length;
  }
  const size_t Feed = Run - kCodeSize;
  size_t Fed = 0;
  while (Fed < Feed && !FInner.Done()) {
    const size_t Count = std::min(Feed - Fed, kChunkSize);
    for (size_t I = 0; I < Count; ++I) FEncrypted[I] = RunAt(Fed + I);
    FCipher->Decrypt(FEncrypted.get(), FPlain.get(), Count);
    // The inner decoder takes fewer than Count bytes only when it is done, so it does not matter
    // that the keystream has already moved on by Count.
    const size_t Took = FInner.Push(FPlain.get(), Count);
    FCipher->Authenticate(FEncrypted.get(), Took);  // only what belongs to the stream
    Fed += Took;
  }
  if (!FInner.Done()) {
    uint8_t Last[kCodeSize];
    for (size_t I = 0; I < kCodeSize; ++I) Last[I] = RunAt(Feed + I);
    std::copy_n(Last, kCodeSize, FHeld);
    FHeldCount = kCodeSize;
    return Length;
  }
  // Earlier Pushes already counted the held bytes as taken, so only what was fed beyond them
  // counts here.
  if (FInner.Result().Status != TDecodeStatus::isEnded) return Fed > Held ? Fed - Held : 0;
  uint8_t Code[kCodeSize];
  for (size_t I = 0; I < kCodeSize; ++I) Code[I] = RunAt(Fed + I);  // Fed <= Feed: the code lies in the run
  CheckCode(Code);
  // With 10 bytes held and the stream ending after 50 bytes of the run, the code is bytes 50 to 59
  // and 50 bytes of Data are taken.
  return Fed + kCodeSize - Held;
}

const TDecodeResult& TWinZipAesDecoder::Finish() {
  if (FDone) return FResult;
  // Fewer than 10 held bytes also means that the inner decoder got nothing, as PushData feeds it
  // only from runs longer than 10.
  if (FHeaderRead < FSaltSize + kVerifierSize || FHeldCount < kCodeSize) {
    Conclude(TDecodeStatus::isUnended);  // no room for the code
    return FResult;
  }
  // Stored data ends only here, which makes the held bytes the code. Follow takes on an inner
  // failure, and then no code is checked.
  FInner.Finish();
  Follow();
  if (FInner.Result().Status == TDecodeStatus::isEnded) CheckCode(FHeld);
  return FResult;
}

void TWinZipAesDecoder::CheckCode(const uint8_t* Code) {
  Conclude(FCipher->CodeIs(Code) ? TDecodeStatus::isEnded : TDecodeStatus::isAuthenticationFailed);
}

// Copies the inner decoder's counts and passes on its failures. Its isEnded is not passed on,
// since the code must still agree; testing FDone keeps an outcome already settled.
void TWinZipAesDecoder::Follow() {
  const TDecodeResult& Inner = FInner.Result();
  FResult.Produced = Inner.Produced;
  FResult.Crc = Inner.Crc;
  if (!FDone && FInner.Done() && Inner.Status != TDecodeStatus::isEnded) Conclude(Inner.Status);
}
