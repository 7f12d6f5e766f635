// Deflating a part's new content while it is being made, on a thread of its own.

#include "workbook/detail/part_deflater.h"

#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace workbook::detail {

// Pieces of a part are gathered into batches, which a second thread deflates while the first goes
// on making the part (on two cores the deflate then costs little of the save's time). At most
// batchesAhead batches wait for it, so the memory taken stays a few batches whatever the part's
// size. A part smaller than one batch is deflated on the caller's thread, with no thread started.
struct PartDeflater::State {
  static constexpr size_t batchBytes = 256 * 1024;
  static constexpr size_t batchesAhead = 2;

  z_stream stream{};
  bool ready = false;
  bool failed = false;  // written by the deflating thread; read once it has ended
  DeflatedPart part;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(65536);

  std::string filling;  // the batch being gathered (caller's thread only)
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;  // full batches, in order (under mutex)
  std::vector<std::string> spare;   // deflated batches, kept for reuse (under mutex)
  // Empty output blocks made by the caller's thread for the deflating one (under mutex): memory
  // is taken from, and given back to, the caller's own heap, where the package written next
  // finds it again.
  std::vector<std::string> freshBlocks;
  bool closing = false;  // no batch will follow (under mutex)
  std::thread worker;

  void keep(const char* data, size_t size) {
    while (size > 0) {
      if (part.blocks.empty() || part.blocks.back().size() == deflatedBlockBytes) {
        part.blocks.emplace_back(takeFreshBlock());
        part.blocks.back().reserve(deflatedBlockBytes);
      }
      std::string& block = part.blocks.back();
      const size_t n = std::min(size, deflatedBlockBytes - block.size());
      block.append(data, n);
      part.compressedSize += n;
      data += n;
      size -= n;
    }
  }

  // Runs deflate over what it was given, with `flush`, keeping what comes out.
  void run(int flush) {
    int status = Z_OK;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) {
        failed = true;
        return;
      }
      keep(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  std::string takeFreshBlock() {
    std::string block;
    std::lock_guard<std::mutex> lock(mutex);
    if (!freshBlocks.empty()) {
      block = std::move(freshBlocks.back());
      freshBlocks.pop_back();
    }
    return block;
  }

  void deflateBatch(std::string_view batch) {
    if (failed || batch.empty()) {
      return;
    }
    part.crc = static_cast<std::uint32_t>(
        crc32_z(part.crc, reinterpret_cast<const Bytef*>(batch.data()), batch.size()));
    part.size += batch.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(batch.data()));
    stream.avail_in = static_cast<uInt>(batch.size());
    run(Z_NO_FLUSH);
  }

  // The deflating thread: the batches in order, until the last has been handed over.
  void work() {
    for (;;) {
      std::string batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !waiting.empty() || closing; });
        if (waiting.empty()) {
          return;
        }
        batch = std::move(waiting.front());
        waiting.pop_front();
      }
      changed.notify_all();
      deflateBatch(batch);
      batch.clear();
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(batch));
    }
  }

  // Hands the batch gathered to the deflating thread (started with the first one), waiting while
  // batchesAhead batches wait already; deflates it here when no thread can be started.
  void handOver() {
    if (!worker.joinable()) {
      try {
        worker = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        deflateBatch(filling);
        filling.clear();
        return;
      }
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (freshBlocks.empty()) {
      freshBlocks.emplace_back();
      freshBlocks.back().reserve(deflatedBlockBytes);
    }
    changed.wait(lock, [&] { return waiting.size() < batchesAhead; });
    waiting.push_back(std::move(filling));
    filling.clear();
    if (!spare.empty()) {
      filling = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    changed.notify_all();
  }

  // Lets the deflating thread end once it has deflated every batch handed over.
  void stopWorker() {
    if (!worker.joinable()) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    worker.join();
  }
};

PartDeflater::PartDeflater() : state_(std::make_unique<State>()) {
  state_->ready = deflateInit2(&state_->stream, deflateLevel, Z_DEFLATED, -MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK;
  state_->failed = !state_->ready;
  state_->part.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

PartDeflater::~PartDeflater() {
  state_->stopWorker();
  if (state_->ready) {
    deflateEnd(&state_->stream);
  }
}

void PartDeflater::add(std::string_view piece) {
  if (piece.empty()) {
    return;
  }
  if (state_->filling.capacity() < State::batchBytes) {
    state_->filling.reserve(State::batchBytes);
  }
  state_->filling.append(piece);
  if (state_->filling.size() >= State::batchBytes) {
    state_->handOver();
  }
}

util::Result<DeflatedPart> PartDeflater::finish() {
  if (state_->worker.joinable() && !state_->filling.empty()) {
    state_->handOver();
  }
  state_->stopWorker();
  state_->deflateBatch(state_->filling);  // a part smaller than a batch: deflated here
  state_->filling.clear();
  if (!state_->failed) {
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    state_->run(Z_FINISH);
  }
  if (state_->failed) {
    return util::makeError("deflate failed");
  }
  return std::move(state_->part);
}

}  // namespace workbook::detail
