// The deep judge's decoders on a real archive, one thread, as `7zz t` tests
// it: every entry decrypted (with the password in NRV_PASSWORD) and decoded,
// its CRC-32 and sizes checked; prints the decoded MiB and MB/s of each
// method, and exits 1 if any entry fails. bench/codec_speed.sh times it
// against `7zz t` on the same archives.
//   codec_bench ARCHIVE
// It also writes the archives that no installed archiver writes: every
// entry of IN, decoded and compressed again with zstd (level 3) or xz
// (preset 6); empty files stay stored.
//   codec_bench --repack zstd|xz IN OUT

#include <lzma.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/MethodDecoders.h"
#include "engine/WinZipAesDecoder.h"
#include "engine/ZipCryptoDecoder.h"

namespace {

// In the method field, 99 marks a WinZip AES entry; its real compression method stands in the
// 0x9901 extra field.
constexpr uint16_t kMethodAes = 99;
constexpr uint32_t kEndSignature = 0x06054B50;

// One entry as the central directory describes it. Data points into the archive's string and
// Length counts the packed bytes there, so that string must outlive the entry and stay unchanged.
// The Aes fields stay 0 unless the entry has a 0x9901 extra field.
struct TEntry {
  std::string Name;
  uint16_t Flags = 0, Method = 0, Time = 0, Date = 0;
  uint32_t Crc = 0;
  uint64_t Uncompressed = 0;
  const uint8_t* Data = nullptr;
  uint64_t Length = 0;
  int AesStrength = 0;
  uint16_t AesVersion = 0, AesMethod = 0;
};

std::string ReadFile(const std::string& Path) {
  // Opening at the end makes tellg return the file's length, which sizes the string before the one
  // read from the start.
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  if (!In) throw std::runtime_error("cannot read " + Path);
  std::string Data(static_cast<size_t>(In.tellg()), '\0');
  In.seekg(0).read(Data.data(), static_cast<std::streamsize>(Data.size()));
  return Data;
}

// The entries that the central directory lists (no ZIP64: the benchmark's
// archives stay below 4 GiB).
std::vector<TEntry> Entries(const std::string& Archive) {
  const auto* Z = reinterpret_cast<const uint8_t*>(Archive.data());
  // Starts where the record lies when no archive comment follows it, then steps back a byte at a
  // time over a comment. The loop tests End before lowering it, so offset 0 is still looked at
  // before the throw.
  size_t End = Archive.size() - kEndOfCentralDirSize;
  while (GetU32(Z + End) != kEndSignature)
    if (End-- == 0) throw std::runtime_error("no end of central directory record");
  std::vector<TEntry> Out;
  size_t At = GetU32(Z + End + 16);
  for (int Count = GetU16(Z + End + 10); Count > 0; --Count) {
    TEntry E;
    E.Flags = GetU16(Z + At + 8);
    E.Method = GetU16(Z + At + 10);
    E.Time = GetU16(Z + At + 12);
    E.Date = GetU16(Z + At + 14);
    E.Crc = GetU32(Z + At + 16);
    E.Length = GetU32(Z + At + 20);
    E.Uncompressed = GetU32(Z + At + 24);
    const uint16_t NameLength = GetU16(Z + At + 28), ExtraLength = GetU16(Z + At + 30);
    E.Name = Archive.substr(At + 46, NameLength);
    // Each extra field is a 2-byte id, a 2-byte size and that many bytes of data, so a field with
    // 7 bytes of data moves X on by 11.
    for (size_t X = At + 46 + NameLength; X + 4 <= At + 46 + NameLength + ExtraLength; X += 4 + GetU16(Z + X + 2))
      if (GetU16(Z + X) == 0x9901) {
        E.AesVersion = GetU16(Z + X + 4);
        E.AesStrength = Z[X + 8];
        E.AesMethod = GetU16(Z + X + 9);
      }
    const size_t Local = GetU32(Z + At + 42);
    // The local header's own name and extra lengths are read here, because its extra field may
    // differ in length from the central copy; using the central lengths could put Data at the
    // wrong byte.
    E.Data = Z + Local + kLocalHeaderSize + GetU16(Z + Local + 26) + GetU16(Z + Local + 28);
    Out.push_back(E);
    At += 46 + NameLength + ExtraLength + GetU16(Z + At + 32);
  }
  return Out;
}

// Decoders kept per method, as a prover keeps them.
class TProver {
 public:
  explicit TProver(std::string Password) : FPassword(std::move(Password)) {}

  // Decodes the entry; Sink, if set, receives its bytes.
  bool Prove(const TEntry& E, TDecodedSink Sink = nullptr) {
    // An AES entry is unpacked by the method its extra field names. For an encrypted entry Outer
    // does the decrypting and is built around Inner, so Inner must live as long as Outer; it does,
    // since FDecoders owns it.
    const bool Aes = E.Method == kMethodAes;
    TStreamDecoder& Inner = Decoder(Aes ? E.AesMethod : E.Method);
    std::unique_ptr<TStreamDecoder> Outer;
    if (E.Flags & 1) {
      if (Aes)
        Outer = std::make_unique<TWinZipAesDecoder>(Inner, FPassword, E.AesStrength);
      else
        Outer = std::make_unique<TZipCryptoDecoder>(Inner, FPassword, ZipCryptoCheckByte(E.Flags, E.Crc, E.Time));
    }
    TDecodeSetup Setup;
    Setup.MaxProduced = Setup.StatedLength = E.Uncompressed;
    Setup.GeneralFlags = E.Flags;
    Setup.Sink = std::move(Sink);
    const TDecodeResult R = DecodeWhole(Outer ? *Outer : Inner, E.Data, E.Length, Setup);
    // AES version 2 entries carry no usable CRC, so only version 1 and entries without AES are
    // compared with the stored one.
    const bool KeepsCrc = !Aes || E.AesVersion == 1;
    // Reaching the end is not enough: packed bytes left over, or an output size other than the
    // stated one, also fail the entry.
    return R.Status == TDecodeStatus::isEnded && R.Consumed == E.Length && R.Produced == E.Uncompressed &&
           (!KeepsCrc || R.Crc == E.Crc);
  }

 private:
  // Makes the decoder at the method's first use and returns the same one afterwards. FDecoders
  // keeps ownership, and adding other methods to the map leaves earlier references valid.
  TStreamDecoder& Decoder(uint16_t Method) {
    auto& Found = FDecoders[Method];
    if (!Found) Found = MakeMethodDecoder(Method);
    if (!Found) throw std::runtime_error("no decoder for method " + std::to_string(Method));
    return *Found;
  }
  std::string FPassword;
  std::map<uint16_t, std::unique_ptr<TStreamDecoder>> FDecoders;
};

std::string Password() {
  const char* Value = std::getenv("NRV_PASSWORD");
  return Value ? Value : "";
}

int Test(const std::string& Path) {
  const std::string Archive = ReadFile(Path);
  TProver Prover(Password());
  struct TTally {
    uint64_t Entries = 0, Bytes = 0;
    double Seconds = 0;
  };
  std::map<std::string, TTally> ByMethod;
  int Failed = 0;
  for (const TEntry& E : Entries(Archive)) {
    // The first entry of a method also pays for making its decoder, which happens inside Prove and
    // so within the measured time.
    const auto Start = std::chrono::steady_clock::now();
    const bool Proved = Prover.Prove(E);
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    // Entries are tallied by the method that unpacks them, with the encryption added to the label:
    // a deflated AES entry counts under "method 8, aes", not under 99.
    const uint16_t Method = E.Method == kMethodAes ? E.AesMethod : E.Method;
    const std::string Kind = "method " + std::to_string(Method) +
                             (E.Method == kMethodAes ? ", aes" : (E.Flags & 1) ? ", zipcrypto" : "");
    TTally& T = ByMethod[Kind];
    ++T.Entries;
    T.Bytes += E.Uncompressed;
    T.Seconds += Took.count();
    if (!Proved) {
      std::fprintf(stderr, "not proved: %s\n", E.Name.c_str());
      ++Failed;
    }
  }
  for (const auto& [Kind, T] : ByMethod)
    std::printf("%-24s %7llu entries %9.1f MiB %8.3f s %8.1f MB/s\n", Kind.c_str(),
                static_cast<unsigned long long>(T.Entries), T.Bytes / 1048576.0, T.Seconds,
                T.Seconds > 0 ? T.Bytes / 1e6 / T.Seconds : 0.0);
  return Failed == 0 ? 0 : 1;
}

// Low byte first, as ZIP stores its numbers: 0x4B50 is appended as 50 4B. Put32 keeps the same
// order by writing the low half before the high half.
void Put16(std::string& To, uint16_t V) { To += static_cast<char>(V), To += static_cast<char>(V >> 8); }
void Put32(std::string& To, uint32_t V) { Put16(To, static_cast<uint16_t>(V)), Put16(To, static_cast<uint16_t>(V >> 16)); }

// Both libraries write into a buffer sized by their own worst-case bound, so lack of room cannot
// make them fail; the string is then cut to the bytes really written.
std::string Compressed(const std::string& Method, const std::string& Data) {
  std::string Out;
  size_t Written = 0;
  if (Method == "zstd") {
    Out.resize(ZSTD_compressBound(Data.size()));
    Written = ZSTD_compress(Out.data(), Out.size(), Data.data(), Data.size(), 3);
    if (ZSTD_isError(Written)) throw std::runtime_error("zstd");
  } else {
    Out.resize(lzma_stream_buffer_bound(Data.size()));
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(Data.data()),
                                Data.size(), reinterpret_cast<uint8_t*>(Out.data()), &Written, Out.size()) != LZMA_OK)
      throw std::runtime_error("xz");
  }
  Out.resize(Written);
  return Out;
}

int Repack(const std::string& Method, const std::string& InPath, const std::string& OutPath) {
  // Refused before any file is touched, since Compressed would treat every name other than zstd as
  // xz.
  if (Method != "zstd" && Method != "xz") throw std::runtime_error("repack to zstd or xz");
  const uint16_t MethodNumber = Method == "zstd" ? kMethodZstd : kMethodXz;
  const std::string In = ReadFile(InPath);
  TProver Prover(Password());
  std::string Locals, Central;
  // Cannot wrap round: the entries come from an archive whose own count is a 16-bit field.
  uint16_t Count = 0;
  for (const TEntry& E : Entries(In)) {
    std::string Content;
    if (!Prover.Prove(E, [&](const uint8_t* Data, size_t Length) { Content.append(reinterpret_cast<const char*>(Data), Length); }))
      throw std::runtime_error("cannot decode " + E.Name);
    // Empty files stay stored, as archivers keep them (7zz also calls an
    // empty xz stream's index surplus data).
    const uint16_t EntryMethod = Content.empty() ? kMethodStored : MethodNumber;
    const std::string Packed = Content.empty() ? std::string() : Compressed(Method, Content);
    // Writes either header of the entry, as the two share the run of fields from the version
    // needed to the extra length. The central one has the version made by in front, and behind the
    // run the comment length, disk number, attributes and offset of the local header.
    auto Header = [&](std::string& To, bool IsCentral) {
      Put32(To, IsCentral ? 0x02014B50 : 0x04034B50);
      if (IsCentral) Put16(To, 63);
      Put16(To, 63);  // version needed: zstd and xz are of 6.3
      // No flags: the content is written unencrypted, and its sizes and CRC stand in the header
      // itself, so no data descriptor follows.
      Put16(To, 0);
      Put16(To, EntryMethod);
      Put16(To, E.Time);
      Put16(To, E.Date);
      Put32(To, E.Crc);
      Put32(To, static_cast<uint32_t>(Packed.size()));
      Put32(To, static_cast<uint32_t>(Content.size()));
      Put16(To, static_cast<uint16_t>(E.Name.size()));
      Put16(To, 0);
      if (IsCentral) {
        Put16(To, 0), Put16(To, 0), Put16(To, 0), Put32(To, 0);
        Put32(To, static_cast<uint32_t>(Locals.size()));
      }
      To += E.Name;
    };
    // The central header must come first, while Locals.size() is still the offset at which this
    // entry's local header will start. With 100 bytes in Locals, the entry is recorded at offset
    // 100 and its local header is then appended there.
    Header(Central, true);
    Header(Locals, false);
    Locals += Packed;
    ++Count;
  }
  std::string End;
  Put32(End, kEndSignature);
  // Two disk numbers, then the entry count twice: for this disk and for the whole archive.
  Put16(End, 0), Put16(End, 0), Put16(End, Count), Put16(End, Count);
  Put32(End, static_cast<uint32_t>(Central.size()));
  // The central directory is written straight after the local part, so the length of Locals is its
  // offset in the file.
  Put32(End, static_cast<uint32_t>(Locals.size()));
  Put16(End, 0);
  std::ofstream(OutPath, std::ios::binary) << Locals << Central << End;
  return 0;
}

}  // namespace

// An exception from either mode gives exit status 1, the same as a failed entry; 2 is kept for
// wrong arguments.
int main(int Argc, char** Argv) {
  try {
    if (Argc == 2) return Test(Argv[1]);
    if (Argc == 5 && std::string(Argv[1]) == "--repack") return Repack(Argv[2], Argv[3], Argv[4]);
    std::fprintf(stderr, "usage: codec_bench ARCHIVE | codec_bench --repack zstd|xz IN OUT\n");
    return 2;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "codec_bench: %s\n", E.what());
    return 1;
  }
}
