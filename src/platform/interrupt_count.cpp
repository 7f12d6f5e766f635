// The interrupt count of interrupt.h, shared by both systems' handlers.

#include "platform/interrupt_count.h"

#include <atomic>

#include "platform/interrupt.h"

namespace platform {
namespace {

// How many interrupts have arrived. Written by the handler, read by the run.
std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler needs a lock-free counter");

}  // namespace

int countInterrupts(int n) {
  return gInterrupts.fetch_add(n);
}

bool interruptRequested() {
  return gInterrupts.load() > 0;
}

bool abortRequested() {
  return gInterrupts.load() > 1;
}

int interruptCount() {
  return gInterrupts.load();
}

}  // namespace platform
