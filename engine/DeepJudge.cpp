// TMendora's ScanEntriesDeep, the deep judge's scan: the same search and
// cursor rules as the structural scan, with every entry proved by
// TEntryProver, and the proving done ahead on a small pool of threads.
//
// The scan is sequential only through its cursor: after an intact entry the
// next header is searched from the entry's end, after a damaged one from the
// byte after its signature, or from the end of its stated extent where what
// follows bears that extent out (the headers inside it belong to its data, a
// stored archive's own entries, and are reported as such). Most entries are
// intact, and most headers state where their entry ends, so the chain of
// headers is guessed ahead from the headers alone and proved speculatively. A
// verdict depends on nothing but the image and the header's position, so a
// guess that turns out wrong only costs the work done past it: the
// speculation is dropped and starts again where the scan really goes on.
// Reports and records follow the scan's own order, as they would without the
// pool.
//
// A proof reads the entry's data and decodes it, and some read on to the end
// of the image (deferred data whose descriptor is gone) or decode far more
// than they read, so an image crowded with headers of such entries would cost
// time that grows with the square of its size, or without bound. Every proof
// is therefore charged what it read and decoded, whatever its outcome, and so
// is the search for headers ahead of the scan, in the scan's order; once the
// charges would pass the limit set by ProofLimit, the rest of the image is
// judged by its structure alone, as without the deep judge, and reported
// unproved. A proof is given what is left of the allowance when it starts and
// stops once it has spent that, so no single proof runs away either. Intact
// and ordinarily damaged archives come nowhere near the limit.

#include <algorithm>
#include <deque>
#include <thread>

#include "engine/EntryName.h"
#include "engine/EntryProof.h"
#include "engine/EntryReasons.h"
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
  TProofPool Pool(FInput, FInputSize, Threads, Password);  // on every path: its end cancels and joins
  const TEntryProver Guesser(FInput, FInputSize);
  std::deque<TAhead> Ahead;
  int64_t AheadFrom = 0;                // where the speculative search goes on
  int64_t NoHeaderFrom = INT64_MAX;     // no header with room stands at or after this
  auto DropAhead = [&Ahead] {
    for (auto& Entry : Ahead) Entry.Job->Cancel();
    Ahead.clear();
  };

  const int64_t Allowed = ProofLimit.Allowed(FInputSize);
  int64_t& Spent = FSpent;  // by the proofs whose verdicts were taken, and by the search
  int64_t From = 0;   // where the scan's next header is searched from
  for (;;) {
    if (Spent > Allowed) {
      FWorkExhausted = true;
      DropAhead();
      ScanStructure(From + 3);  // the first window covers From to From + 3
      return;
    }
    while (!Ahead.empty() && Ahead.front().Offset < From) {  // inside an entry already judged
      Ahead.front().Job->Cancel();
      Ahead.pop_front();
    }
    if (!Ahead.empty() && Ahead.front().SearchedFrom > From) DropAhead();  // a wrong guess
    if (Ahead.empty()) AheadFrom = From;
    while (Ahead.size() < kLookahead && AheadFrom < NoHeaderFrom) {
      int64_t Cursor = AheadFrom + 3;  // the first window covers AheadFrom to AheadFrom + 3
      const bool Found = FSearch.FindNextLocalHeader(Cursor);
      Spent += (Found ? Cursor : FInputSize) - AheadFrom;
      if (!Found) {
        NoHeaderFrom = AheadFrom;
        break;
      }
      Ahead.push_back({Cursor, AheadFrom, Pool.Submit(Cursor, Allowed - Spent)});
      AheadFrom = Guesser.StatedEnd(Cursor);
    }
    if (Ahead.empty()) break;

    const TAhead Next = std::move(Ahead.front());
    Ahead.pop_front();
    TEntryProof Proof = Pool.Take(*Next.Job);
    if (Proof.Exhausted || Proof.Cost > Allowed - Spent) {  // this header and the rest, by their structure
      FWorkExhausted = true;
      DropAhead();
      ScanStructure(Next.Offset + 3);
      return;
    }
    Spent += Proof.Cost;
    if (Proof.Reason == nullptr && NameDisagrees(*Proof.Info)) Proof.Reason = DeepReason::NameDisagrees;
    if (Proof.Reason == nullptr) {
      FEntries.push_back(std::move(Proof.Info));
      Report(*FEntries.back(), true, nullptr, Proof.Proved);
      WriteLocalPart(*FEntries.back());  // while the proofs of the next go on
      From = Proof.End;  // nothing inside an intact entry is looked at
    } else {
      Report(*Proof.Info, false, Proof.Reason, Proof.Proved);
      const int64_t End = Guesser.ConfirmedEnd(Next.Offset);
      if (End > Next.Offset) {
        if (!FLeftOutExtents.empty() && FLeftOutExtents.back().second == Next.Offset)
          FLeftOutExtents.back().second = End;  // one after the other, as one
        else
          FLeftOutExtents.emplace_back(Next.Offset, End);
        ReportInside(Next.Offset + 1, End);
        From = End;
      } else {
        From = Next.Offset + 1;  // the next candidate begins one byte after this signature
      }
    }
    Progress(TEnginePhase::epScan, From, FInputSize);
  }
}

// Reports each header whose signature begins in [Begin, End), the data of an
// entry that has been left out, as part of it, with the name it holds.
void TMendora::ReportInside(int64_t Begin, int64_t End) {
  int64_t Cursor = Begin + 3;  // the first window covers Begin to Begin + 3
  while (FSearch.FindNextLocalHeader(Cursor) && Cursor < End) {
    TFileInfo Info;
    Info.ReadLocalFields(FInput + Cursor + 4);
    Info.InputOffset = Cursor;
    const int64_t NameAt = Cursor + kLocalHeaderSize;
    if (CheckEntryName(FInput, FInputSize, NameAt, Info.NameLength, 0, true) == nullptr)
      Info.EntryName.assign(reinterpret_cast<const char*>(FInput + NameAt), Info.NameLength);
    Report(Info, false, DeepReason::InsideEntry, false);
    Cursor += 4;  // the next candidate begins one byte after this signature
  }
}
