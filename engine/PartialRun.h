#pragma once
// The partial recovery of one run (nrv-fix --partial DIR): for each entry the
// run found but did not keep, what can be read of its data is written into
// the folder under the entry's name made safe (engine/SafeName.h,
// engine/PartialFolder.h), with a ddrescue map beside it (engine/MapFile.h).
//
// Only what can be located is read: the data must begin inside the image,
// and be stored, deflated or Deflate64, and not encrypted. Where the header
// defers its sizes and states none, the data is taken to end at the next ZIP
// record's signature; stored data of that kind is all unproved, as its end
// is a guess. Stored data whose two stated sizes differ is unproved too: one
// of them is damaged.
//
// Hostile images hold any number of headers stating any sizes, so the run
// is bounded three ways, each for the whole run: the work (bytes read and
// decoded, bits tried), the bytes of the files and maps (their full length,
// zeros included), and the number of entries written. Once a bound is
// reached, nothing more is written; OnLimit is told once, and a file cut by
// the byte bound says so in its map.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/PartialFolder.h"
#include "engine/WorkMeter.h"

// One entry's recovered content as written.
struct TPartialWritten {
  std::string Path;      // the content's file, the folder's path in front; its map is Path + ".map"
  uint64_t Bytes = 0;    // the file's length
  uint64_t Decoded = 0;  // bytes marked decoded
  uint64_t Missing = 0;  // bytes marked missing (zeros in the file)
};

struct TPartialLimits {
  // The work allowed, as the deep judge's: for each byte of the image and more.
  int64_t WorkPerImageByte = 16;
  int64_t WorkFixed = int64_t{256} << 20;
  // The bytes allowed in files and maps together.
  uint64_t BytesPerImageByte = 8;
  uint64_t BytesFixed = uint64_t{256} << 20;
  // The entries allowed (each a file and its map).
  uint64_t MaxEntries = 10000;
};

class TPartialRun {
 public:
  using TOnLimitEvent = std::function<void(const std::string& Text)>;

  // Opens Folder, creating it if it does not exist (its parent must); throws
  // EFCreateError. Prefix, when not empty, is a folder inside it that takes
  // every file of the run (it keeps the inputs of one command apart). Image
  // must stay unchanged while the run is used; Cancel must outlive it.
  TPartialRun(const std::string& Folder, const std::string& Prefix, const uint8_t* Image, int64_t Size,
              const std::atomic<bool>& Cancel, const TPartialLimits& Limits = {});

  // Called once, with a sentence saying which bound was reached.
  TOnLimitEvent OnLimit;

  // Writes what can be read of the entry whose local header stands at
  // Offset, named by NameBytes (as the header holds them); nullopt when its
  // data cannot be located or read, or a bound was reached. Throws
  // EFCreateError or EWriteError when a file cannot be made or written.
  std::optional<TPartialWritten> Recover(int64_t Offset, std::string_view NameBytes);

 private:
  bool Allow(bool Reached, const std::string& Text);

  TPartialFolder FFolder;
  std::string FFolderName;
  std::string FPrefix;
  const uint8_t* FImage;
  int64_t FSize;
  TWorkMeter FMeter;
  uint64_t FBytesLeft;
  uint64_t FEntriesLeft;
  bool FLimitReached = false;
};
