#pragma once
// Fixtures of the decoders' tests: contents that exercise each method,
// archives made by real archivers in a scratch folder and the entries read
// back from their central directory, and a driver that pushes a stream to a
// decoder in chunks of a chosen size.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/StreamDecoder.h"
#include "tests/engine/DeepZipBytes.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TTempFolder {
 public:
  TTempFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "nrv-codecs-XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
  }
  ~TTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline std::string ReadWhole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

inline void WriteWhole(const std::string& Path, const std::string& Data) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary).write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

// Runs a shell command; true when it exits 0.
inline bool Shell(const std::string& Command) { return std::system(Command.c_str()) == 0; }

// Text of words from a small vocabulary, with passages repeated from far
// back (past 32 KiB, up to 64 KiB) so that Deflate64's long distances occur.
inline std::string WordText(size_t Length, uint32_t Seed = 11) {
  static const char* const kWords[] = {"salvage", "entry", "header", "the", "of", "archive", "central",
                                       "directory", "local", "data", "descriptor", "proof", "\n"};
  std::string Out;
  while (Out.size() < Length) {
    Seed = Seed * 1103515245 + 12345;
    if (Out.size() > 70000 && (Seed >> 16) % 50 == 0) {
      const size_t Back = 33000 + (Seed >> 8) % 32000;
      Out.append(Out, Out.size() - Back, 300 + (Seed >> 4) % 700);
    } else {
      Out += kWords[(Seed >> 16) % std::size(kWords)];
      Out += ' ';
    }
  }
  Out.resize(Length);
  return Out;
}

// The contents every method is tried on: empty, tiny, text with far
// repeats, bytes no method can shrink, and a long run (matches longer than
// deflate's 258 bytes in Deflate64).
inline std::map<std::string, std::string> SampleContents() {
  return {{"empty.txt", ""},
          {"tiny.txt", "hi"},
          {"words.txt", WordText(300000)},
          {"noise.bin", Incompressible(150000)},
          {"run.bin", std::string(400000, '\0') + "end" + std::string(70000, 'x')}};
}

// Writes the contents as files under Folder.
inline void WriteTree(const std::string& Folder, const std::map<std::string, std::string>& Contents) {
  for (const auto& [Name, Content] : Contents) WriteWhole(Folder + "/" + Name, Content);
}

// One entry of a real archive, as its central directory and local header
// describe it, with its data as it stands in the archive.
struct TArchivedEntry {
  std::string Name;
  uint16_t Flags = 0, Method = 0, ModificationTime = 0;
  uint32_t Crc = 0;
  uint64_t Uncompressed = 0;
  std::string Data;  // compressed, and encrypted if so
  // From the AES extra field (0x9901) when there is one.
  int AesStrength = 0;
  uint16_t AesVersion = 0, AesMethod = 0;
};

// The entries of an archive whose central directory is whole (no ZIP64).
inline std::vector<TArchivedEntry> ArchivedEntries(const std::string& Archive) {
  const auto* Z = reinterpret_cast<const uint8_t*>(Archive.data());
  size_t End = Archive.size() - kEndOfCentralDirSize;
  while (GetU32(Z + End) != 0x06054B50) {
    if (End == 0) throw std::runtime_error("no end of central directory record");
    --End;
  }
  size_t At = GetU32(Z + End + 16);
  std::vector<TArchivedEntry> Entries;
  for (int Count = GetU16(Z + End + 10); Count > 0; --Count) {
    TArchivedEntry E;
    E.Flags = GetU16(Z + At + 8);
    E.Method = GetU16(Z + At + 10);
    E.ModificationTime = GetU16(Z + At + 12);
    E.Crc = GetU32(Z + At + 16);
    const uint32_t Compressed = GetU32(Z + At + 20);
    E.Uncompressed = GetU32(Z + At + 24);
    const uint16_t NameLength = GetU16(Z + At + 28), ExtraLength = GetU16(Z + At + 30);
    const uint16_t CommentLength = GetU16(Z + At + 32);
    const size_t Local = GetU32(Z + At + 42);
    E.Name = Archive.substr(At + 46, NameLength);
    for (size_t X = At + 46 + NameLength; X + 4 <= At + 46 + NameLength + ExtraLength;) {
      const uint16_t Id = GetU16(Z + X), Size = GetU16(Z + X + 2);
      if (Id == 0x9901 && Size >= 7) {
        E.AesVersion = GetU16(Z + X + 4);
        E.AesStrength = Z[X + 8];
        E.AesMethod = GetU16(Z + X + 9);
      }
      X += 4 + Size;
    }
    const size_t Data = Local + kLocalHeaderSize + GetU16(Z + Local + 26) + GetU16(Z + Local + 28);
    E.Data = Archive.substr(Data, Compressed);
    Entries.push_back(E);
    At += 46 + NameLength + ExtraLength + CommentLength;
  }
  return Entries;
}

// What a stream decoded to, pushed ChunkSize bytes at a time (0: whole).
struct TDecoded {
  TDecodeResult Result;
  std::string Output;  // what the sink received
  uint64_t Taken = 0;  // the sum of what Push returned
};

inline TDecoded DecodeInChunks(TStreamDecoder& Decoder, const std::string& Input, size_t ChunkSize,
                               TDecodeSetup Setup = {}) {
  TDecoded Out;
  Setup.Sink = [&Out](const uint8_t* Data, size_t Length) { Out.Output.append(reinterpret_cast<const char*>(Data), Length); };
  Decoder.Start(Setup);
  const auto* Data = reinterpret_cast<const uint8_t*>(Input.data());
  const size_t Step = ChunkSize == 0 ? std::max<size_t>(Input.size(), 1) : ChunkSize;
  for (size_t At = 0; At < Input.size() && !Decoder.Done(); At += Step)
    Out.Taken += Decoder.Push(Data + At, std::min(Step, Input.size() - At));
  Out.Result = Decoder.Finish();
  return Out;
}

inline std::ostream& operator<<(std::ostream& Out, TDecodeStatus Status) {
  static const char* const kNames[] = {"isEnded",       "isCorrupt",     "isUnended",       "isTooLong",
                                       "isCancelled",   "isOverMemory",  "isUnsupported",   "isPasswordWrong",
                                       "isAuthenticationFailed"};
  return Out << kNames[static_cast<int>(Status)];
}

// The chunk sizes that every decoder must give the same outcome under.
inline constexpr size_t kChunkSizes[] = {0, 1, 3, 4096, 65537};

// An archive of SampleContents made by a real writer, once per test
// program; the password, where one is set, is kPassword. Fails the test
// when the writer fails.
inline constexpr const char* kPassword = "Tr0ub4dor&3";

inline const std::string& RealArchive(const std::string& Writer) {
  static const std::map<std::string, std::string> kCommands = {
      {"7zz deflate", "7zz a -tzip -mm=Deflate"},
      {"7zz deflate64", "7zz a -tzip -mm=Deflate64"},
      {"7zz bzip2", "7zz a -tzip -mm=BZip2"},
      {"7zz lzma", "7zz a -tzip -mm=LZMA"},
      {"7zz ppmd", "7zz a -tzip -mm=PPMd"},
      {"7zz zipcrypto", "7zz a -tzip -mem=ZipCrypto -p'%P'"},
      {"7zz zipcrypto bzip2", "7zz a -tzip -mm=BZip2 -mem=ZipCrypto -p'%P'"},
      {"7zz aes128", "7zz a -tzip -mem=AES128 -p'%P'"},
      {"7zz aes192 lzma", "7zz a -tzip -mm=LZMA -mem=AES192 -p'%P'"},
      {"7zz aes256", "7zz a -tzip -mem=AES256 -p'%P'"},
      {"7zz aes256 deflate64", "7zz a -tzip -mm=Deflate64 -mem=AES256 -p'%P'"},
      {"7zz aes256 bzip2", "7zz a -tzip -mm=BZip2 -mem=AES256 -p'%P'"},
      {"zip", "zip -q -r"},
      {"zip -P", "zip -q -r -P '%P'"},
      {"bsdtar zipcrypt", "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase '%P' -cf"},
      {"bsdtar aes128", "bsdtar --format zip --options zip:encryption=aes128 --passphrase '%P' -cf"},
      {"bsdtar aes256", "bsdtar --format zip --options zip:encryption=aes256 --passphrase '%P' -cf"},
      {"python bzip2", "python3 -c 'import zipfile, sys, os; z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_BZIP2); "
                       "[z.write(f) for f in sorted(os.listdir(\".\"))]; z.close()'"},
      {"python lzma", "python3 -c 'import zipfile, sys, os; z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_LZMA); "
                      "[z.write(f) for f in sorted(os.listdir(\".\"))]; z.close()'"},
  };
  static TTempFolder Folder;
  static std::map<std::string, std::string> Made;
  if (auto Found = Made.find(Writer); Found != Made.end()) return Found->second;
  const std::string Tree = Folder / "tree";
  if (!std::filesystem::exists(Tree)) WriteTree(Tree, SampleContents());
  std::string Command = kCommands.at(Writer);
  if (auto At = Command.find("%P"); At != std::string::npos) Command.replace(At, 2, kPassword);
  const std::string Archive = Folder / (std::to_string(Made.size()) + ".zip");
  const std::string Files = Writer.starts_with("python") ? "" : " *";
  EXPECT_TRUE(Shell("cd '" + Tree + "' && " + Command + " '" + Archive + "'" + Files + " >/dev/null")) << Writer;
  return Made[Writer] = ReadWhole(Archive);
}

// The content of an archived entry, by its name in SampleContents.
inline const std::string& SampleContent(const std::string& Name) {
  static const std::map<std::string, std::string> kContents = SampleContents();
  return kContents.at(Name);
}
