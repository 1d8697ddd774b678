#pragma once
// Writers of the compressed streams that ZIP entries hold, through the same
// C libraries the decoders use, for methods that the installed archivers do
// not write into ZIP files (xz, zstd) and for streams shaped on purpose
// (LZMA without its end marker, hostile windows).

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <vector>

// bzip2 (method 12): one whole bzip2 stream.
inline std::string Bzip2ed(const std::string& Data, int BlockSize100k = 9) {
  unsigned Length = static_cast<unsigned>(Data.size() + Data.size() / 100 + 600);
  std::string Out(Length, '\0');
  if (BZ2_bzBuffToBuffCompress(Out.data(), &Length, const_cast<char*>(Data.data()), static_cast<unsigned>(Data.size()),
                               BlockSize100k, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  Out.resize(Length);
  return Out;
}

// LZMA (method 14) as ZIP holds it: the 4-byte header (LZMA SDK version,
// properties' length), the 5 bytes of properties, raw LZMA1 data, with or
// without the end marker (flag bit 1).
inline std::string ZipLzma(const std::string& Data, bool EndMarker, uint32_t Dictionary = 1 << 20) {
  lzma_options_lzma Options;
  lzma_lzma_preset(&Options, 6);
  Options.dict_size = Dictionary;
  Options.ext_flags = EndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  Options.ext_size_low = static_cast<uint32_t>(Data.size());
  Options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(Data.size()) >> 32);
  lzma_filter Filters[] = {{LZMA_FILTER_LZMA1EXT, &Options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string Out(9, '\0');
  Out[0] = 9, Out[1] = 20, Out[2] = 5;  // SDK 9.20, 5 bytes of properties
  lzma_filter Lzma1{LZMA_FILTER_LZMA1, &Options};
  if (lzma_properties_encode(&Lzma1, reinterpret_cast<uint8_t*>(Out.data()) + 4) != LZMA_OK)
    throw std::runtime_error("lzma properties");
  std::string Body(Data.size() + Data.size() / 2 + 1024, '\0');
  size_t Written = 0;
  if (lzma_raw_buffer_encode(Filters, nullptr, reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                             reinterpret_cast<uint8_t*>(Body.data()), &Written, Body.size()) != LZMA_OK)
    throw std::runtime_error("lzma");
  return Out + Body.substr(0, Written);
}

// xz (method 95): one whole .xz stream.
inline std::string Xzed(const std::string& Data, uint32_t Preset = 6, lzma_check Check = LZMA_CHECK_CRC64) {
  std::string Out(lzma_stream_buffer_bound(Data.size()), '\0');
  size_t Written = 0;
  if (lzma_easy_buffer_encode(Preset, Check, nullptr, reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                              reinterpret_cast<uint8_t*>(Out.data()), &Written, Out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  Out.resize(Written);
  return Out;
}

// zstd (method 93): one frame, with its checksum.
inline std::string Zstded(const std::string& Data, int Level = 3) {
  ZSTD_CCtx* Context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(Context, ZSTD_c_compressionLevel, Level);
  ZSTD_CCtx_setParameter(Context, ZSTD_c_checksumFlag, 1);
  std::string Out(ZSTD_compressBound(Data.size()), '\0');
  const size_t Written = ZSTD_compress2(Context, Out.data(), Out.size(), Data.data(), Data.size());
  ZSTD_freeCCtx(Context);
  if (ZSTD_isError(Written)) throw std::runtime_error("zstd");
  Out.resize(Written);
  return Out;
}

// A zstd frame of one raw block holding Data, whose header asks for a
// window of 2^WindowLog bytes (no content size, so the window stands).
inline std::string ZstdFrameWithWindow(int WindowLog, const std::string& Data) {
  std::string Out("\x28\xB5\x2F\xFD", 4);
  Out += '\0';                                           // no content size, no checksum, no dictionary
  Out += static_cast<char>((WindowLog - 10) << 3);       // window descriptor: exponent, mantissa 0
  const uint32_t Block = static_cast<uint32_t>(Data.size()) << 3 | 1;  // raw, last
  Out += static_cast<char>(Block), Out += static_cast<char>(Block >> 8), Out += static_cast<char>(Block >> 16);
  return Out + Data;
}

// The xz stream with the dictionary of its first block's LZMA2 filter
// replaced by the property byte Dictionary (40: 4 GiB - 1), the block
// header's CRC-32 made right again.
inline std::string XzWithDictionary(std::string Xz, uint8_t Dictionary) {
  const size_t Header = 12;  // the stream header
  const size_t HeaderSize = (static_cast<uint8_t>(Xz[Header]) + 1) * 4;
  const uint8_t Flags = static_cast<uint8_t>(Xz[Header + 1]);
  size_t At = Header + 2;
  auto SkipNumber = [&] {
    while (static_cast<uint8_t>(Xz[At++]) & 0x80) {
    }
  };
  if (Flags & 0x40) SkipNumber();  // compressed size
  if (Flags & 0x80) SkipNumber();  // uncompressed size
  if (Xz[At] != 0x21 || Xz[At + 1] != 1) throw std::runtime_error("not an LZMA2 block");
  Xz[At + 2] = static_cast<char>(Dictionary);
  const uint32_t Crc = static_cast<uint32_t>(lzma_crc32(reinterpret_cast<const uint8_t*>(Xz.data()) + Header, HeaderSize - 4, 0));
  for (int I = 0; I < 4; ++I) Xz[Header + HeaderSize - 4 + I] = static_cast<char>(Crc >> (8 * I));
  return Xz;
}

// A whole archive of entries whose data is packed already: local headers,
// central directory, end record; version 6.3, which zstd and xz need.
struct TPackedEntry {
  std::string Name;
  uint16_t Method;
  std::string Packed, Content;
};

inline std::string ZipArchive(const std::vector<TPackedEntry>& Entries) {
  auto U16 = [](std::string& To, uint16_t V) { To += static_cast<char>(V), To += static_cast<char>(V >> 8); };
  auto U32 = [&](std::string& To, uint32_t V) { U16(To, static_cast<uint16_t>(V)), U16(To, static_cast<uint16_t>(V >> 16)); };
  std::string Locals, Central;
  for (const TPackedEntry& E : Entries) {
    const uint32_t Crc = static_cast<uint32_t>(lzma_crc32(reinterpret_cast<const uint8_t*>(E.Content.data()), E.Content.size(), 0));
    const uint32_t Offset = static_cast<uint32_t>(Locals.size());
    for (const bool IsCentral : {false, true}) {
      std::string& To = IsCentral ? Central : Locals;
      U32(To, IsCentral ? 0x02014B50 : 0x04034B50);
      if (IsCentral) U16(To, 0x033F);  // made by Unix, 6.3
      U16(To, 63), U16(To, 0), U16(To, E.Method), U16(To, 0x6000), U16(To, 0x5A21);
      U32(To, Crc), U32(To, static_cast<uint32_t>(E.Packed.size())), U32(To, static_cast<uint32_t>(E.Content.size()));
      U16(To, static_cast<uint16_t>(E.Name.size())), U16(To, 0);
      if (IsCentral) U16(To, 0), U16(To, 0), U16(To, 0), U32(To, 0100644u << 16), U32(To, Offset);
      To += E.Name;
    }
    Locals += E.Packed;
  }
  std::string End;
  U32(End, 0x06054B50), U16(End, 0), U16(End, 0);
  U16(End, static_cast<uint16_t>(Entries.size())), U16(End, static_cast<uint16_t>(Entries.size()));
  U32(End, static_cast<uint32_t>(Central.size())), U32(End, static_cast<uint32_t>(Locals.size())), U16(End, 0);
  return Locals + Central + End;
}
