#pragma once
// Finds the four-byte signatures of local file headers ("PK\3\4") and data
// descriptors ("PK\7\8") in an image, by Horspool's method: a skip table
// tells for each byte value how far the window may move on, so that where the
// image holds none of a signature's bytes only one byte in four is examined.
// Reads the image in place and allocates nothing, but for the positions of
// the descriptor signatures it has seen (DescriptorAfter).
//
// Cursors follow the scan's convention: a cursor names the last byte of the
// first four-byte window to try, so the first candidate begins 3 bytes before
// it.

#include <cstdint>
#include <deque>
#include <functional>

class TSignatureSearch {
 public:
  // The image to search, which must stay in place and unchanged until the
  // next Attach; forgets the descriptor signatures seen in the last one.
  void Attach(const uint8_t* Image, int64_t Size);

  // Fills both skip tables; until then they hold zeros.
  void BuildSkipTables();
  bool SkipTablesBuilt() const { return FHeaderSkip[0] != 0; }

  // Called by FindNextLocalHeader after each long stretch searched in vain,
  // with the position searched up to, so that a scan can show its progress.
  std::function<void(int64_t Searched)> OnSearched;

  // The first local header signature at or after Cursor - 3 that has room
  // for the fixed header and at least one more byte before the image's end.
  // On success the cursor stands on its first byte; otherwise at the end of
  // the image. Every later signature has even less room, so the first one
  // decides. Cursor must be at least 3.
  bool FindNextLocalHeader(int64_t& Cursor) const;
  // The same for a data descriptor signature with room for the whole
  // 16-byte descriptor, which may end exactly at the image's end.
  bool FindNextDataDescriptor(int64_t& Cursor) const;
  // The answer of FindNextDataDescriptor with the cursor at DataStart, from
  // the signatures already seen wherever it can be: entries that ask for a
  // descriptor lie close together, but a search may run far past them, and
  // a run of headers whose descriptors are missing would otherwise search
  // the rest of the image once for each header. No byte is searched twice
  // until the next Attach, in whatever order data starts are asked for.
  bool DescriptorAfter(int64_t DataStart, int64_t& Found);
  // Forgets the descriptor signatures seen before Position, as a scan that
  // has moved on to Position will ask for no data start before it: what is
  // kept then spans no more than the entries that may still ask.
  void ForgetDescriptorsBefore(int64_t Position);
  // The first data descriptor signature that begins at or after From and
  // lies wholly before Limit (at most the image's size), with no room asked
  // beyond it; -1 when there is none.
  int64_t FindDescriptorSignature(int64_t From, int64_t Limit) const;

 private:
  int64_t Search(int64_t Cursor, int64_t Limit, const int32_t* Skip, uint32_t Signature) const;
  bool FindWithRoom(int64_t& Cursor, const int32_t* Skip, uint32_t Signature, int32_t Room) const;
  void CollectDescriptors(int64_t From, int64_t To, std::deque<int64_t>& Out) const;

  const uint8_t* FImage = nullptr;
  int64_t FSize = 0;
  // Per byte value: the distance from the byte's place in the signature to
  // its last byte; 4 for a byte that does not occur in it.
  int32_t FHeaderSkip[256] = {};
  int32_t FDescriptorSkip[256] = {};

  // Every descriptor signature in [Begin, End), the candidate positions
  // searched so far, in order.
  struct TSearchedSpan {
    int64_t Begin = 0, End = 0;
    std::deque<int64_t> Found;
  } FDescriptors;
};
