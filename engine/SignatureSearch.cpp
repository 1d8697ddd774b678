#include "engine/SignatureSearch.h"

#include <algorithm>

#include "engine/ZipFormat.h"

namespace {

// A signature counts only with more than this many bytes from its first
// byte to the image's end: a local header needs its fixed part and at least
// one byte more, a data descriptor its 16 bytes, which may end the image.
constexpr int32_t kLocalHeaderRoom = kLocalHeaderSize;
constexpr int32_t kDescriptorRoom = kDescriptorSize - 1;

// The header search calls OnSearched after each slice of this size.
constexpr int64_t kSearchSlice = int64_t{64} << 20;

void FillSkipTable(int32_t* Skip, const uint8_t (&Signature)[4]) {
  std::fill(Skip, Skip + 256, 4);
  for (int I = 0; I < 4; ++I) Skip[Signature[I]] = 3 - I;
}

}  // namespace

void TSignatureSearch::Attach(const uint8_t* Image, int64_t Size) {
  FImage = Image;
  FSize = Size;
  // Cleared in place: Attach also runs as a failed run unwinds, where
  // allocating again could throw.
  FDescriptors.Begin = FDescriptors.End = 0;
  FDescriptors.Found.clear();
}

void TSignatureSearch::BuildSkipTables() {
  FillSkipTable(FHeaderSkip, {0x50, 0x4B, 0x03, 0x04});
  FillSkipTable(FDescriptorSkip, {0x50, 0x4B, 0x07, 0x08});
}

// The cursor names the last byte of the window tried; returns the first
// position at or after Cursor - 3 where Signature stands wholly before
// Limit, or -1. Cursor must be at least 3.
int64_t TSignatureSearch::Search(int64_t Cursor, int64_t Limit, const int32_t* Skip, uint32_t Signature) const {
  while (Cursor < Limit) {
    // Eight windows at once while none of their last bytes occurs in the
    // signature (each then skips 4, and only a sum of 32 means all did): the
    // same bytes examined as one at a time, without waiting on each load.
    while (Cursor + 28 < Limit) {
      const uint8_t* At = FImage + Cursor;
      if (Skip[At[0]] + Skip[At[4]] + Skip[At[8]] + Skip[At[12]] + Skip[At[16]] + Skip[At[20]] + Skip[At[24]] +
              Skip[At[28]] !=
          32)
        break;
      Cursor += 32;
    }
    if (Cursor >= Limit) break;
    const int32_t Step = Skip[FImage[Cursor]];
    if (Step != 0) {
      Cursor += Step;
      continue;
    }
    if (GetU32(FImage + Cursor - 3) == Signature) return Cursor - 3;
    Cursor += 4;  // the signature cannot overlap itself
  }
  return -1;
}

bool TSignatureSearch::FindWithRoom(int64_t& Cursor, const int32_t* Skip, uint32_t Signature, int32_t Room) const {
  const int64_t Found = Search(std::max<int64_t>(Cursor, 3), FSize, Skip, Signature);
  Cursor = Found >= 0 && Found + Room < FSize ? Found : FSize;
  return Cursor < FSize;
}

// Searched in slices, so that a long stretch without headers still shows
// the scan's progress.
bool TSignatureSearch::FindNextLocalHeader(int64_t& Cursor) const {
  if (!OnSearched) return FindWithRoom(Cursor, FHeaderSkip, kLocalHeaderSignature, kLocalHeaderRoom);
  int64_t From = std::max<int64_t>(Cursor, 3);
  for (;;) {
    const int64_t Limit = std::min(FSize, From + kSearchSlice);
    const int64_t Found = Search(From, Limit, FHeaderSkip, kLocalHeaderSignature);
    if (Found >= 0 || Limit == FSize) {
      Cursor = Found >= 0 && Found + kLocalHeaderRoom < FSize ? Found : FSize;
      return Cursor < FSize;
    }
    From = Limit;  // the next slice's first window ends at Limit
    OnSearched(From);
  }
}

bool TSignatureSearch::FindNextDataDescriptor(int64_t& Cursor) const {
  return FindWithRoom(Cursor, FDescriptorSkip, kDataDescriptorSignature, kDescriptorRoom);
}

int64_t TSignatureSearch::FindDescriptorSignature(int64_t From, int64_t Limit) const {
  return Search(From + 3, std::min(Limit, FSize), FDescriptorSkip, kDataDescriptorSignature);
}

// Every signature whose first candidate position lies in [From, To).
void TSignatureSearch::CollectDescriptors(int64_t From, int64_t To, std::deque<int64_t>& Out) const {
  const int64_t Limit = std::min<int64_t>(To + 3, FSize);
  for (int64_t At = Search(From + 3, Limit, FDescriptorSkip, kDataDescriptorSignature); At >= 0;
       At = Search(At + 4 + 3, Limit, FDescriptorSkip, kDataDescriptorSignature))
    Out.push_back(At);
}

bool TSignatureSearch::DescriptorAfter(int64_t DataStart, int64_t& Found) {
  const int64_t First = DataStart - 3;  // first candidate position
  auto& Span = FDescriptors;
  if (Span.Begin == Span.End) Span.Begin = Span.End = First;
  if (First < Span.Begin) {
    std::deque<int64_t> Before;
    CollectDescriptors(First, Span.Begin, Before);
    Span.Found.insert(Span.Found.begin(), Before.begin(), Before.end());
    Span.Begin = First;
  }
  if (First > Span.End) {
    CollectDescriptors(Span.End, First, Span.Found);
    Span.End = First;
  }
  auto Known = std::lower_bound(Span.Found.begin(), Span.Found.end(), First);
  int64_t At;
  if (Known != Span.Found.end()) {
    At = *Known;
  } else {
    At = Search(Span.End + 3, FSize, FDescriptorSkip, kDataDescriptorSignature);
    if (At >= 0) Span.Found.push_back(At);
    Span.End = At >= 0 ? At + 1 : std::max<int64_t>(Span.End, FSize);
  }
  if (At < 0 || At + kDescriptorRoom >= FSize) return false;
  Found = At;
  return true;
}

void TSignatureSearch::ForgetDescriptorsBefore(int64_t Position) {
  auto& Span = FDescriptors;
  if (Position <= Span.Begin) return;
  if (Position >= Span.End) {
    Span = {};  // nothing kept: the next question starts a new span
    return;
  }
  while (!Span.Found.empty() && Span.Found.front() < Position) Span.Found.pop_front();
  Span.Begin = Position;
}
