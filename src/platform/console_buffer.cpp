// The console's output queue, the same on every system: a row's lines leave in one write.

#include <mutex>
#include <string>

#include "platform/console.h"
#include "util/runlog.h"

namespace platform {
namespace {

// How much may wait before it goes out anyway.
constexpr std::size_t heldBytes = 64 * 1024;

// The text queued for standard output, and whether writes are queued now. Process-wide like
// standard output itself; the lock keeps a line written by another thread whole.
std::mutex gQueueLock;
bool gHolding = false;
std::string gQueue;

void writeQueueLocked() {
  if (!gQueue.empty()) {
    writeStdoutNow(gQueue);
    gQueue.clear();
  }
}

// Writes what is still queued when the process ends normally (exit, or the end of main).
struct WriteQueueAtExit {
  ~WriteQueueAtExit() {
    std::lock_guard<std::mutex> hold(gQueueLock);
    writeQueueLocked();
  }
} gWriteQueueAtExit;

}  // namespace

void writeStdout(std::string_view text) {
  std::lock_guard<std::mutex> hold(gQueueLock);
  if (!gHolding) {
    writeStdoutNow(text);
    return;
  }
  gQueue.append(text);
  if (gQueue.size() >= heldBytes) {
    writeQueueLocked();
  }
}

void holdOutput() {
  {
    std::lock_guard<std::mutex> hold(gQueueLock);
    gHolding = true;
  }
  util::runLog().hold();
}

void flushOutput() {
  {
    std::lock_guard<std::mutex> hold(gQueueLock);
    gHolding = false;
    writeQueueLocked();
  }
  util::runLog().flush();
}

void writeHeldOutput() {
  flushOutput();
  holdOutput();
}

void flushOutputAtFault() {
  if (gQueueLock.try_lock()) {
    gHolding = false;
    writeQueueLocked();
    gQueueLock.unlock();
  }
  util::runLog().flush();
}

}  // namespace platform
