#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <set>

#include "engine/MethodDecoders.h"
#include "engine/Pbkdf2.h"
#include "engine/WinZipAesDecoder.h"
#include "engine/ZipCryptoDecoder.h"
#include "engine/ZipFormat.h"
#include "tests/engine/CodecFixtures.h"

namespace {

using TStatus = TDecodeStatus;


// The decrypting layer for an encrypted entry over a new decoder of its
// method, with a password.
struct TEncryptedEntryDecoder {
  TEncryptedEntryDecoder(const TArchivedEntry& E, std::string_view Password) {
    const bool Aes = E.Method == kMethodAes;
    Inner = MakeMethodDecoder(Aes ? E.AesMethod : E.Method);
    if (!Inner) throw std::runtime_error("no decoder for method " + std::to_string(E.Method));
    if (Aes)
      Outer = std::make_unique<TWinZipAesDecoder>(*Inner, Password, E.AesStrength);
    else
      Outer = std::make_unique<TZipCryptoDecoder>(*Inner, Password, ZipCryptoCheckByte(E.Flags, E.Crc, E.ModificationTime));
  }
  std::unique_ptr<TStreamDecoder> Inner, Outer;
};

// Whether the entry's data is proved: decoded to its stated length, with
// its CRC where the entry keeps one (AE-2 entries write 0), and the stream
// took exactly the data.
bool Proves(const TArchivedEntry& E, const TDecodeResult& R, uint64_t DataLength) {
  const bool KeepsCrc = E.Method != kMethodAes || E.AesVersion == 1;
  return R.Status == TStatus::isEnded && R.Consumed == DataLength && R.Produced == E.Uncompressed &&
         (!KeepsCrc || R.Crc == E.Crc);
}

const char* const kZipCryptoWriters[] = {"7zz zipcrypto", "7zz zipcrypto bzip2", "zip -P", "bsdtar zipcrypt"};
const char* const kAesWriters[] = {"7zz aes128",           "7zz aes192 lzma",   "7zz aes256",
                                   "7zz aes256 deflate64", "7zz aes256 bzip2", "bsdtar aes128",
                                   "bsdtar aes256"};

// The encrypted entries of the archives that these writers made.
std::vector<std::pair<std::string, TArchivedEntry>> EncryptedEntries(std::initializer_list<const char* const*> Lists,
                                                                     size_t Count) {
  std::vector<std::pair<std::string, TArchivedEntry>> Out;
  for (const char* const* List : Lists)
    for (size_t I = 0; I < Count; ++I)
      for (const TArchivedEntry& E : ArchivedEntries(RealArchive(List[I])))
        if (E.Flags & 1) Out.emplace_back(List[I], E);
  return Out;
}

std::vector<std::pair<std::string, TArchivedEntry>> AllEncryptedEntries() {
  std::vector<std::pair<std::string, TArchivedEntry>> Out = EncryptedEntries({kZipCryptoWriters}, std::size(kZipCryptoWriters));
  for (auto& E : EncryptedEntries({kAesWriters}, std::size(kAesWriters))) Out.push_back(E);
  return Out;
}

}  // namespace

// With the password, every encrypted entry that real writers make decrypts
// and decodes to its file, whole and in chunks of any size. An entry whose
// method ends by itself (all but stored) finds its own end, the
// authentication code included, with a descriptor after it as in a
// streaming writer's archive.
TEST(Decryption, ProvesWhatRealWritersEncrypt) {
  std::set<std::string> Kinds;
  for (const auto& [Writer, E] : AllEncryptedEntries()) {
    TEncryptedEntryDecoder D(E, kPassword);
    const uint16_t Method = E.Method == kMethodAes ? E.AesMethod : E.Method;
    const std::string Input = Method == kMethodStored ? E.Data : E.Data + std::string("PK\x07\x08", 4) + "0123456789ab";
    Kinds.insert(std::string(E.Method == kMethodAes ? "aes" : "zipcrypto") + " method " + std::to_string(Method) +
                 ((E.Flags & kBit3) ? " deferred" : ""));
    for (const size_t Chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{65536}}) {
      SCOPED_TRACE(Writer + ", " + E.Name + ", chunks of " + std::to_string(Chunk));
      TDecodeSetup Setup;
      Setup.StatedLength = E.Uncompressed;
      Setup.GeneralFlags = E.Flags;
      const TDecoded Out = DecodeInChunks(*D.Outer, Input, Chunk, Setup);
      EXPECT_TRUE(Proves(E, Out.Result, E.Data.size())) << Out.Result.Status << ", " << Out.Result.Consumed << " of "
                                                        << E.Data.size() << " bytes taken";
      EXPECT_EQ(Out.Taken, E.Data.size());
      EXPECT_TRUE(Out.Output == SampleContent(E.Name));
    }
  }
  // Both encryptions, over several methods, with sizes stated and deferred.
  for (const char* Kind : {"zipcrypto method 8", "zipcrypto method 8 deferred", "zipcrypto method 12",
                           "zipcrypto method 0", "aes method 0", "aes method 8", "aes method 8 deferred",
                           "aes method 9", "aes method 12", "aes method 14"})
    EXPECT_TRUE(Kinds.count(Kind)) << Kind;
}

// A wrong password fails the check byte (all but 1 time in 256) or the AES
// verifier (all but 1 in 65536), which tells it apart from damage; an
// entry is never proved with it.
TEST(Decryption, TellsAWrongPasswordApart) {
  int ZipCryptoRefused = 0, ZipCryptoEntries = 0;
  for (const auto& [Writer, E] : AllEncryptedEntries()) {
    SCOPED_TRACE(Writer + ", " + E.Name);
    TEncryptedEntryDecoder D(E, "Tr0ub4dor&4");
    TDecodeSetup Setup;
    Setup.StatedLength = E.Uncompressed;
    Setup.GeneralFlags = E.Flags;
    const TDecodeResult R = DecodeInChunks(*D.Outer, E.Data, 0, Setup).Result;
    EXPECT_FALSE(Proves(E, R, E.Data.size()));
    if (E.Method == kMethodAes) {
      EXPECT_EQ(R.Status, TStatus::isPasswordWrong);
      EXPECT_EQ(R.Consumed, TWinZipAesDecoder::SaltSize(E.AesStrength) + 2u);
    } else {
      ++ZipCryptoEntries;
      ZipCryptoRefused += R.Status == TStatus::isPasswordWrong;
    }
  }
  EXPECT_GE(ZipCryptoRefused, ZipCryptoEntries - 1);
}

// Damage to encrypted data never proves: AES's authentication code catches
// it even in stored data, where no decoder could; a shortened entry never
// ends.
TEST(Decryption, DamageNeverProves) {
  for (const auto& [Writer, E] : AllEncryptedEntries()) {
    if (E.Data.size() < 40) continue;
    SCOPED_TRACE(Writer + ", " + E.Name);
    TEncryptedEntryDecoder D(E, kPassword);
    TDecodeSetup Setup;
    Setup.StatedLength = E.Uncompressed;
    Setup.GeneralFlags = E.Flags;
    const size_t Header = E.Method == kMethodAes ? TWinZipAesDecoder::SaltSize(E.AesStrength) + 2 : 12;
    // Past the encryption header: in the data, in its last byte, in the
    // code. Every bit flips: a deflate stream's last bits may be padding.
    for (const size_t At : {Header + 1, E.Data.size() / 2, E.Data.size() - 11, E.Data.size() - 1}) {
      std::string Damaged = E.Data;
      Damaged[At] = static_cast<char>(~Damaged[At]);
      const TDecodeResult R = DecodeInChunks(*D.Outer, Damaged, 0, Setup).Result;
      EXPECT_FALSE(Proves(E, R, E.Data.size())) << "damaged at " << At;
      if (E.Method == kMethodAes && E.AesMethod == kMethodStored) {
        EXPECT_EQ(R.Status, TStatus::isAuthenticationFailed);
      }
    }
    for (const size_t Cut : {size_t{5}, Header, E.Data.size() / 2, E.Data.size() - 10, E.Data.size() - 1}) {
      const TDecodeResult R = DecodeInChunks(*D.Outer, E.Data.substr(0, Cut), 0, Setup).Result;
      EXPECT_FALSE(Proves(E, R, Cut)) << "cut to " << Cut;
    }
  }
}

// The key derivation against RFC 6070's vectors, and against OpenSSL's own
// PBKDF2 for a password longer than SHA-1's block, which is hashed first.
TEST(Decryption, DerivesKeysAsPbkdf2HmacSha1) {
  static const struct {
    std::string Password, Salt;
    int Rounds;
    const char* Key;
  } kCases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  auto Hex = [](const uint8_t* Data, size_t Length) {
    std::string Out;
    for (size_t I = 0; I < Length; ++I) Out += "0123456789abcdef"[Data[I] >> 4], Out += "0123456789abcdef"[Data[I] & 15];
    return Out;
  };
  for (const auto& C : kCases) {
    uint8_t Key[32];
    const size_t Length = std::strlen(C.Key) / 2;
    Pbkdf2HmacSha1(C.Password, reinterpret_cast<const uint8_t*>(C.Salt.data()), C.Salt.size(), C.Rounds, Key, Length);
    EXPECT_EQ(Hex(Key, Length), C.Key) << C.Password << ", " << C.Rounds << " rounds";
  }
  const std::string Long(100, 'p');
  const uint8_t Salt[16] = {1, 2, 3};
  uint8_t Ours[66], Theirs[66];
  Pbkdf2HmacSha1(Long, Salt, sizeof Salt, 1000, Ours, sizeof Ours);
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(Long.data(), static_cast<int>(Long.size()), Salt, sizeof Salt, 1000, EVP_sha1(),
                              sizeof Theirs, Theirs), 1);
  EXPECT_EQ(Hex(Ours, sizeof Ours), Hex(Theirs, sizeof Theirs));
}
