/*
 * Starts threads through one process-wide, replaceable starter, which is read here without a lock.
 */
#include "app/BackgroundTask.h"

namespace {

TThreadStart GThreadStart;

}  // namespace

void SetThreadStart(TThreadStart Start) { GThreadStart = std::move(Start); }

std::thread StartThread(std::function<void()> Body) {
  if (GThreadStart) return GThreadStart(std::move(Body));
  return std::thread(std::move(Body));
}
