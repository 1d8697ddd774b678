// TMendora's ScanEntriesDeep, the deep judge's scan: the same search and
// cursor rules as the structural scan, with every entry proved by
// TEntryProver, and the proving done ahead on a small pool of threads.
//
// The scan is sequential only through its cursor: after an intact entry the
// next header is searched from the entry's end, after a damaged one from the
// byte after its signature. Most entries are intact, and most headers state
// where their entry ends, so the chain of headers is guessed ahead from the
// headers alone and proved speculatively. A verdict depends on nothing but
// the image and the header's position, so a guess that turns out wrong only
// costs the work done past it: the speculation is dropped and starts again
// where the scan really goes on. Reports and records follow the scan's own
// order, as they would without the pool.
//
// A proof reads the entry's data, and some read on to the end of the image
// (deferred data whose descriptor is gone), so an image crowded with headers
// of such entries would cost time that grows with the square of its size.
// The proofs' reading is therefore counted in the scan's order; once it has
// passed a multiple of the image's size, the rest of the image is judged by
// its structure alone, as without the deep judge, and reported unproved.
// Intact and ordinarily damaged archives come nowhere near that.

#include <algorithm>
#include <deque>
#include <thread>

#include "engine/EntryProof.h"
#include "engine/Mendora.h"
#include "engine/ProofPool.h"

namespace {

// Proofs under way or done ahead of the scan's cursor, at most; enough to
// keep the threads busy behind one large entry.
constexpr size_t kLookahead = 256;
constexpr unsigned kMaxThreads = 16;
// Below this size an image is proved on the caller's thread: starting
// threads would cost more than they save.
constexpr int64_t kThreadedImageSize = int64_t{1} << 20;
// The proofs of one image may read it this many times over, and this much
// more, before the rest is judged by its structure.
constexpr int64_t kProofReadings = 16;
constexpr int64_t kProofAllowance = int64_t{256} << 20;

// A header found by the speculative search, and its proof.
struct TAhead {
  int64_t Offset;        // the header's position
  int64_t SearchedFrom;  // no header with room stands in [SearchedFrom, Offset)
  std::shared_ptr<TProofPool::TJob> Job;
};

}  // namespace

void TMendora::ScanEntriesDeep() {
  unsigned Threads = ProofThreads;
  if (Threads == 0 && FInputSize >= kThreadedImageSize)
    Threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  TProofPool Pool(FInput, FInputSize, Threads);  // on every path: its end cancels and joins
  const TEntryProver Guesser(FInput, FInputSize);
  std::deque<TAhead> Ahead;
  int64_t AheadFrom = 0;                // where the speculative search goes on
  int64_t NoHeaderFrom = INT64_MAX;     // no header with room stands at or after this
  auto DropAhead = [&Ahead] {
    for (auto& Entry : Ahead) Entry.Job->Cancel();
    Ahead.clear();
  };

  const int64_t Allowed = kProofReadings * FInputSize + kProofAllowance;
  int64_t Spent = 0;  // by the proofs whose verdicts were taken
  int64_t From = 0;   // where the scan's next header is searched from
  for (;;) {
    if (Spent > Allowed) {
      DropAhead();
      ScanStructure(From + 3);  // the first window covers From to From + 3
      return;
    }
    while (!Ahead.empty() && Ahead.front().Offset < From) {  // inside an intact entry
      Ahead.front().Job->Cancel();
      Ahead.pop_front();
    }
    if (!Ahead.empty() && Ahead.front().SearchedFrom > From) DropAhead();  // a wrong guess
    if (Ahead.empty()) AheadFrom = From;
    while (Ahead.size() < kLookahead && AheadFrom < NoHeaderFrom) {
      int64_t Cursor = AheadFrom + 3;  // the first window covers AheadFrom to AheadFrom + 3
      if (!FSearch.FindNextLocalHeader(Cursor)) {
        NoHeaderFrom = AheadFrom;
        break;
      }
      Ahead.push_back({Cursor, AheadFrom, Pool.Submit(Cursor)});
      AheadFrom = Guesser.StatedEnd(Cursor);
    }
    if (Ahead.empty()) break;

    const TAhead Next = std::move(Ahead.front());
    Ahead.pop_front();
    TEntryProof Proof = Pool.Take(*Next.Job);
    Spent += Proof.Cost;
    if (Proof.Reason == nullptr) {
      FEntries.push_back(std::move(Proof.Info));
      Report(*FEntries.back(), true, nullptr, Proof.Proved);
      From = Proof.End;  // nothing inside an intact entry is looked at
    } else {
      Report(*Proof.Info, false, Proof.Reason, Proof.Proved);
      From = Next.Offset + 1;  // the next candidate begins one byte after this signature
    }
    Progress(TEnginePhase::epScan, From, FInputSize);
  }
}
