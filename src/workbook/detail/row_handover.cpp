// Handing the rows of a sheet read on one thread over to the walk on another.

#include "workbook/detail/row_handover.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "workbook/detail/cell_formats.h"
#include "workbook/detail/sheet_reader.h"

namespace workbook::detail {

namespace {

// Rows in the order read, with the column styles read before them.
struct RowBatch {
  std::vector<StreamRow> rows;  // the first `count` hold rows; the rest are kept for reuse
  size_t count = 0;
  std::optional<std::vector<ColumnStyle>> styles;  // when they changed before these rows
};

// Copies `from` into `to`, reusing what `to` holds.
void copyRow(StreamRow& to, const StreamRow& from) {
  to.number = from.number;
  to.style = from.style;
  to.customFormat = from.customFormat;
  to.hidden = from.hidden;
  to.count = from.count;
  if (to.cells.size() < from.count) {
    to.cells.resize(from.count);
  }
  for (size_t i = 0; i < from.count; ++i) {
    to.cells[i] = from.cells[i];
  }
}

// Rows handed from the thread that reads the sheet to the one that walks it, in batches, at most
// batchesAhead of them waiting, so that the memory taken does not grow with the sheet.
class RowPipe {
 public:
  static constexpr size_t batchRows = 512;
  static constexpr size_t batchesAhead = 2;

  // Reading side: adds a row read after the column styles `styles`; false once the walk stopped.
  bool put(const StreamRow& row, const std::vector<ColumnStyle>& styles) {
    if (styles.size() != stylesSent_) {
      if (filling_ && filling_->count > 0 && !send()) {
        return false;
      }
      fill().styles = styles;
      stylesSent_ = styles.size();
    }
    RowBatch& batch = fill();
    if (batch.rows.size() <= batch.count) {
      batch.rows.resize(batch.count + 1);
    }
    copyRow(batch.rows[batch.count++], row);
    return batch.count < batchRows || send();
  }
  // Reading side: no row follows.
  void close() {
    if (filling_ && (filling_->count > 0 || filling_->styles)) {
      send();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Walking side: the next batch, or nullptr after the last one.
  std::unique_ptr<RowBatch> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || closed_; });
    if (full_.empty()) {
      return nullptr;
    }
    std::unique_ptr<RowBatch> batch = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    return batch;
  }
  // Walking side: a batch walked, for reuse.
  void giveBack(std::unique_ptr<RowBatch> batch) {
    batch->count = 0;
    batch->styles.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    empty_.push_back(std::move(batch));
  }
  // Walking side: no more rows are wanted; the reading side's next put returns false.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  RowBatch& fill() {
    if (!filling_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!empty_.empty()) {
        filling_ = std::move(empty_.back());
        empty_.pop_back();
      }
    }
    if (!filling_) {
      filling_ = std::make_unique<RowBatch>();
    }
    return *filling_;
  }
  bool send() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return full_.size() < batchesAhead || stopped_; });
    if (stopped_) {
      return false;
    }
    full_.push_back(std::move(filling_));
    changed_.notify_all();
    return true;
  }

  std::unique_ptr<RowBatch> filling_;  // reading side only
  size_t stylesSent_ = 0;              // reading side only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<RowBatch>> full_;
  std::vector<std::unique_ptr<RowBatch>> empty_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace

util::Status streamSheetRows(const Package& package, const std::string& part, int columns,
                             std::vector<ColumnStyle>& columnStyles,
                             const std::function<bool(const StreamRow& row)>& onRow) {
  // The sheet is read (inflated and parsed) on a thread of its own while the rows are walked on
  // this one; rows go over in batches. Without a second thread it is read here.
  RowPipe pipe;
  std::vector<ColumnStyle> readStyles;
  util::Status read;
  std::thread reader;
  try {
    reader = std::thread([&] {
      try {
        const std::function<bool(const StreamRow&)> handOn = [&](const StreamRow& row) {
          return pipe.put(row, readStyles);
        };
        read = readSheetRowsHere(package, part, columns, readStyles, handOn);
      } catch (const std::bad_alloc&) {
        read = util::makeError("open " + package.path + ": " + part + ": out of memory");
      }
      pipe.close();
    });
  } catch (const std::system_error&) {
    return readSheetRowsHere(package, part, columns, columnStyles, onRow);
  }
  // The reader is stopped and waited for however the walk ends (onRow may throw).
  struct Join {
    RowPipe& pipe;
    std::thread& reader;
    void now() {
      if (reader.joinable()) {
        pipe.stop();
        reader.join();
      }
    }
    ~Join() { now(); }
  } join{pipe, reader};
  bool stopped = false;
  while (std::unique_ptr<RowBatch> batch = pipe.take()) {
    if (batch->styles) {
      columnStyles = *batch->styles;
    }
    for (size_t i = 0; i < batch->count && !stopped; ++i) {
      stopped = !onRow(batch->rows[i]);
    }
    pipe.giveBack(std::move(batch));
    if (stopped) {
      return {};
    }
  }
  join.now();
  columnStyles = readStyles;
  return read;
}

}  // namespace workbook::detail
