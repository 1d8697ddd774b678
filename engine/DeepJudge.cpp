// The deep judge: stored and deflated entries proved by decoding.

#include "engine/Mendora.h"

// Placeholder until the deep judge lands: judges as the structural judge does.
void TMendora::ScanEntriesDeep() {
  Judge = TJudge::jdStructure;
  ScanEntries();
  Judge = TJudge::jdDeep;
}
