#include "workbook/xlsx_package.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace workbook {

void ZipDiscard::operator()(zip* archive) const {
  zip_discard(archive);
}

void ZipSourceFree::operator()(zip_source* source) const {
  zip_source_free(source);
}

namespace {

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// A raw deflate stream being inflated, step by step.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) {
      inflateEnd(&stream_);
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }

  // Compressed bytes not taken yet.
  size_t pending() const { return stream_.avail_in; }

  // The next compressed bytes; `data` must stay until they are taken.
  void feed(const unsigned char* data, size_t size) {
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = static_cast<uInt>(size);
  }

  struct Step {
    size_t produced = 0;
    bool ended = false;  // the end of the stream was reached
  };

  // Inflates into `out`, at most `room` bytes; nothing when the data is damaged.
  std::optional<Step> inflateInto(unsigned char* out, size_t room) {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(room);
    int status = inflate(&stream_, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      return std::nullopt;
    }
    return Step{room - stream_.avail_out, status == Z_STREAM_END};
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// A libzip error record, released when it goes.
class ZipError {
 public:
  ZipError() { zip_error_init(&error_); }
  ~ZipError() { zip_error_fini(&error_); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;

  zip_error_t* get() { return &error_; }
  int code() { return zip_error_code_zip(&error_); }
  std::string text() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

// An OLE2 compound file: the container of pre-2007 workbooks and of encrypted packages.
bool isCompoundFile(std::string_view bytes) {
  static constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() < sizeof signature) {
    return false;
  }
  return std::equal(std::begin(signature), std::end(signature), bytes.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// An encrypted package keeps its key data in a stream named EncryptionInfo; the directory of the
// compound file holds stream names in UTF-16LE.
bool hasEncryptionInfo(std::string_view bytes) {
  std::string name;
  for (char c : std::string_view("EncryptionInfo")) {
    name += c;
    name += '\0';
  }
  return bytes.find(name) != std::string_view::npos;
}

// An archive over the package's bytes, read in place.
util::Result<ZipPtr> openArchive(const Package& package) {
  ZipError error;
  ZipSourcePtr source(
      zip_source_buffer_create(package.bytes.data(), package.bytes.size(), 0, error.get()));
  if (!source) {
    return util::makeError("open " + package.path + ": " + error.text());
  }
  ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, error.get()));
  if (!archive) {
    if (error.code() == ZIP_ER_NOZIP) {
      return util::makeError("open " + package.path +
                             ": not an .xlsx workbook (the file is not a zip archive)");
    }
    return util::makeError("open " + package.path + ": damaged .xlsx package: " + error.text());
  }
  source.release();  // the archive owns it now
  return archive;
}

}  // namespace

util::Result<std::unique_ptr<Package>> openPackage(const std::string& path) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) {
    return bytes.error();
  }
  auto package = std::make_unique<Package>();
  package->path = path;
  package->bytes = std::move(*bytes);
  if (isCompoundFile(package->bytes)) {
    if (hasEncryptionInfo(package->bytes)) {
      return util::makeError(
          "open " + path +
          ": the workbook is encrypted (protected by a password to open); remove the password "
          "and save it again as .xlsx");
    }
    return util::makeError(
        "open " + path +
        ": the file is an Excel 97-2003 workbook (.xls), not an .xlsx workbook; save it as .xlsx");
  }
  auto archive = openArchive(*package);
  if (!archive) {
    return archive.error();
  }
  package->zip = std::move(*archive);

  std::uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(package->zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(package->zip.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0) {
      total += st.size;
      if (total > maxUncompressedTotal) {
        return util::makeError("open " + path +
                               ": the package declares more than the limit of 16777216000 bytes "
                               "of uncompressed content");
      }
    }
  }
  return package;
}

bool hasPart(const Package& package, std::string_view name) {
  return zip_name_locate(package.zip.get(), std::string(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

namespace {

util::Status streamPartIn(zip_t* archive, const Package& package, std::string_view name,
                          const std::function<util::Status(std::string_view chunk)>& sink) {
  std::string partName(name);
  auto failed = [&](const std::string& text) {
    return util::makeError("open " + package.path + ": " + partName + ": " + text);
  };
  auto tooLarge = [&] {
    return util::makeError("工作簿 " + package.path + " 中的 " + partName +
                           " 解压后过大（超过 1 GiB 或压缩比超过 1000:1），已拒绝读取");
  };
  zip_int64_t index = zip_name_locate(archive, partName.c_str(), ZIP_FL_NOCASE);
  if (index < 0) {
    return util::makeError("open " + package.path + ": the part " + partName + " is missing");
  }
  zip_stat_t st;
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return failed(zip_strerror(archive));
  }
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((st.valid & needed) != needed) {
    return failed("the package does not record the part's sizes");
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
    return failed("the part is encrypted");
  }
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
    return failed("the part is compressed with method " + std::to_string(st.comp_method) +
                  ", which .xlsx packages do not use");
  }
  // Checked before anything is inflated. No part holds more compressed bytes than the file.
  std::uint64_t compressed = std::min<std::uint64_t>(st.comp_size, package.bytes.size());
  if (st.size > maxPartBytes || st.size > maxCompressionRatio * compressed) {
    return tooLarge();
  }

  // The part's bytes are read as stored and inflated here, so that the ratio of what has come out
  // to what went in is known at every step: the recorded sizes may be false.
  ZipFilePtr file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED));
  if (!file) {
    return failed(zip_strerror(archive));
  }
  std::optional<Inflater> inflater;
  if (st.comp_method == ZIP_CM_DEFLATE) {
    inflater.emplace();
    if (!inflater->ready()) {
      return failed("out of memory");
    }
  }
  std::uint64_t total = 0;  // bytes inflated so far
  std::vector<unsigned char> input(65536);
  std::vector<unsigned char> output(65536);
  std::uint64_t consumed = 0;  // compressed bytes taken so far
  uLong crc = crc32(0, nullptr, 0);
  bool finished = false;
  while (!finished) {
    size_t produced = 0;
    if (!inflater) {
      zip_int64_t n = zip_fread(file.get(), output.data(), output.size());
      if (n < 0) {
        return failed(zip_error_strerror(zip_file_get_error(file.get())));
      }
      produced = static_cast<size_t>(n);
      finished = n == 0;
    } else {
      if (inflater->pending() == 0) {
        zip_int64_t n = zip_fread(file.get(), input.data(), input.size());
        if (n < 0) {
          return failed(zip_error_strerror(zip_file_get_error(file.get())));
        }
        if (n == 0) {
          return failed("damaged compressed data: it ends too early");
        }
        inflater->feed(input.data(), static_cast<size_t>(n));
      }
      size_t before = inflater->pending();
      auto step = inflater->inflateInto(output.data(), output.size());
      if (!step) {
        return failed("damaged compressed data");
      }
      consumed += before - inflater->pending();
      produced = step->produced;
      finished = step->ended;
    }
    if (produced > st.size - total) {
      return util::makeError("工作簿 " + package.path + " 中的 " + partName +
                             " 解压后超出它记录的大小（文件已损坏或被改动），已拒绝读取");
    }
    if (inflater && total + produced > maxCompressionRatio * consumed) {
      return tooLarge();
    }
    crc = crc32(crc, output.data(), static_cast<uInt>(produced));
    total += produced;
    if (produced > 0) {
      if (auto sent =
              sink(std::string_view(reinterpret_cast<const char*>(output.data()), produced));
          !sent) {
        return sent;
      }
    }
  }
  if (crc != st.crc) {
    return failed("CRC error");
  }
  return {};
}

}  // namespace

util::Status streamPart(const Package& package, std::string_view name,
                        const std::function<util::Status(std::string_view chunk)>& sink) {
  return streamPartIn(package.zip.get(), package, name, sink);
}

util::Status streamPartAlone(const Package& package, std::string_view name,
                             const std::function<util::Status(std::string_view chunk)>& sink) {
  auto archive = openArchive(package);
  if (!archive) {
    return archive.error();
  }
  return streamPartIn(archive->get(), package, name, sink);
}

util::Result<std::string> readPart(const Package& package, std::string_view name) {
  std::string out;
  if (zip_stat_t st;
      zip_stat(package.zip.get(), std::string(name).c_str(), ZIP_FL_NOCASE, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) != 0) {
    // Room for what the part says it holds, up to 64 MiB: a false size gets no more memory than
    // that.
    out.reserve(static_cast<size_t>(std::min<std::uint64_t>(st.size, 64 << 20)));
  }
  auto st = streamPart(package, name, [&](std::string_view chunk) -> util::Status {
    out.append(chunk);
    return {};
  });
  if (!st) {
    return st.error();
  }
  return out;
}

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

namespace {

// The new package as libzip writes it: in blocks of a fixed size, so that it grows without being
// copied, written mostly at its end and now and then over what it holds (libzip completes a
// header after its data).
class PackageBlocks {
 public:
  static constexpr size_t blockBytes = 1 << 20;

  std::uint64_t size() const { return size_; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }
  void write(std::uint64_t at, const char* bytes, size_t n) {
    while (n > 0) {
      const auto index = static_cast<size_t>(at / blockBytes);
      const auto offset = static_cast<size_t>(at % blockBytes);
      while (blocks_.size() <= index) {
        blocks_.emplace_back();
        blocks_.back().reserve(blockBytes);
      }
      std::string& block = blocks_[index];
      const size_t take = std::min(n, blockBytes - offset);
      if (block.size() < offset + take) {
        block.resize(offset + take);
      }
      std::memcpy(block.data() + offset, bytes, take);
      at += take;
      bytes += take;
      n -= take;
    }
    size_ = std::max(size_, at);
  }
  // Up to `n` bytes from `at` on, within one block.
  std::string_view read(std::uint64_t at, size_t n) const {
    if (at >= size_) {
      return {};
    }
    const std::string& block = blocks_[static_cast<size_t>(at / blockBytes)];
    const auto offset = static_cast<size_t>(at % blockBytes);
    return std::string_view(block).substr(offset, n);
  }

 private:
  std::vector<std::string> blocks_;
  std::uint64_t size_ = 0;
};

// The source a package is rebuilt through: libzip reads the original package from it, in place,
// and writes the new one into blocks of its own. (libzip's buffer source would either need its
// own copy of the original or hand parts of it over to be freed with the new package.)
struct PackageSource {
  std::string_view original;
  PackageBlocks made;      // the new package as written so far
  bool committed = false;  // the new package is whole: reads come from it
  std::uint64_t readAt = 0;
  std::uint64_t writeAt = 0;
  zip_error_t error{};

  std::uint64_t size() const { return committed ? made.size() : original.size(); }
};

zip_int64_t packageSourceCallback(void* state, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
  auto* source = static_cast<PackageSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->readAt = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const auto n = static_cast<size_t>(std::min<std::uint64_t>(length, SIZE_MAX));
      std::string_view piece;
      if (source->committed) {
        piece = source->made.read(source->readAt, n);
      } else if (source->readAt < source->original.size()) {
        piece = source->original.substr(static_cast<size_t>(source->readAt), n);
      }
      if (!piece.empty()) {
        std::memcpy(data, piece.data(), piece.size());
      }
      source->readAt += piece.size();
      return static_cast<zip_int64_t>(piece.size());
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t at = zip_source_seek_compute_offset(source->readAt, source->size(), data, length,
                                                      &source->error);
      if (at < 0) {
        return -1;
      }
      source->readAt = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->readAt);
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size();
      st->comp_size = st->size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid =
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
      source->made.clear();
      source->writeAt = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      source->made.write(source->writeAt, static_cast<const char*>(data),
                         static_cast<size_t>(length));
      source->writeAt += length;
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t at = zip_source_seek_compute_offset(source->writeAt, source->made.size(), data,
                                                      length, &source->error);
      if (at < 0) {
        return -1;
      }
      source->writeAt = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(source->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
      source->committed = true;
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      source->made.clear();
      return 0;
    case ZIP_SOURCE_REMOVE:  // asked for when no part is left; a package keeps its workbook
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A libzip source of a part deflated already: libzip stores its bytes as they are, with the CRC
// and sizes given, at the normal level's flags.
struct DeflatedSource {
  DeflatedPart* part = nullptr;
  std::uint64_t offset = 0;
  bool released = false;  // a block read is let go of: the part can be read once
  time_t mtime = 0;
  zip_error_t error{};
};

zip_int64_t deflatedSourceCallback(void* state, void* data, zip_uint64_t length,
                                   zip_source_cmd_t command) {
  auto* source = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      if (source->released) {
        zip_error_set(&source->error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Blocks are full but the last: the offset names the block and the place in it.
      const std::uint64_t left = source->part->compressedSize - source->offset;
      if (left == 0 || length == 0) {
        return 0;  // the end (a last block that is full has no block after it)
      }
      std::uint64_t n = std::min<std::uint64_t>(left, length);
      std::string& block = source->part->blocks[source->offset / deflatedBlockBytes];
      const size_t at = static_cast<size_t>(source->offset % deflatedBlockBytes);
      n = std::min<std::uint64_t>(n, block.size() - at);
      std::memcpy(data, block.data() + at, static_cast<size_t>(n));
      source->offset += n;
      if (at + n == block.size() && n > 0) {
        std::string().swap(block);  // in the new package now
        source->released = true;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->part->size;
      st->comp_size = source->part->compressedSize;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = source->part->crc;
      st->encryption_method = ZIP_EM_NONE;
      st->mtime = source->mtime;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                  ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      auto* attributes = static_cast<zip_file_attributes_t*>(data);
      attributes->valid |=
          ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      attributes->version_needed = 20;
      attributes->general_purpose_bit_flags = 0;  // deflated at a normal level
      attributes->general_purpose_bit_mask = 0x0006;
      return 0;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

util::Status NewPackage::writeTo(
    const std::function<util::Status(std::string_view piece)>& put) const {
  if (!made_) {
    return put(unchanged_);
  }
  if (zip_source_open(made_.get()) != 0) {
    return util::makeError(zip_error_strerror(zip_source_error(made_.get())));
  }
  std::string piece(1 << 20, '\0');
  util::Status status;
  for (;;) {
    zip_int64_t n = zip_source_read(made_.get(), piece.data(), piece.size());
    if (n < 0) {
      status = util::makeError(zip_error_strerror(zip_source_error(made_.get())));
      break;
    }
    if (n == 0) {
      break;
    }
    if (status = put(std::string_view(piece.data(), static_cast<size_t>(n))); !status) {
      break;
    }
  }
  zip_source_close(made_.get());
  return status;
}

util::Result<std::string> NewPackage::bytes() const {
  std::string out;
  if (auto st = writeTo([&](std::string_view piece) -> util::Status {
        out.append(piece);
        return {};
      });
      !st) {
    return st.error();
  }
  return out;
}

util::Result<NewPackage> rebuildPackage(
    const Package& package, const std::map<std::string, std::optional<std::string>>& changes,
    std::map<std::string, DeflatedPart> deflated) {
  if (changes.empty() && deflated.empty()) {
    return NewPackage(std::string_view(package.bytes));
  }
  auto failed = [&](const std::string& text) {
    return util::makeError("save " + package.path + ": " + text);
  };
  ZipError error;
  auto* rebuilt = new PackageSource{package.bytes, {}, false, 0, 0, {}};
  zip_error_init(&rebuilt->error);
  ZipSourcePtr target(zip_source_function_create(packageSourceCallback, rebuilt, error.get()));
  if (!target) {
    delete rebuilt;
    return failed(error.text());
  }
  ZipPtr archive(zip_open_from_source(target.get(), 0, error.get()));
  if (!archive) {
    return failed(error.text());
  }
  // The archive took our reference to the source; this one keeps it readable after the close.
  zip_source_keep(target.get());

  // Puts `data` in the archive as part `name` (at `index`, -1 when the package lacks it), stored
  // with `method` at deflateLevel; the archive owns `data` once it is in.
  auto place = [&](const std::string& name, zip_int64_t index, ZipSourcePtr data,
                   zip_int32_t method) -> util::Status {
    zip_int64_t written = -1;
    if (index < 0) {
      written = zip_file_add(archive.get(), name.c_str(), data.get(), ZIP_FL_ENC_UTF_8);
    } else if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(index), data.get(),
                                ZIP_FL_ENC_UTF_8) == 0) {
      written = index;
    }
    if (written < 0) {
      return failed(name + ": " + zip_strerror(archive.get()));
    }
    data.release();  // the archive owns it now
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(written), method,
                                 deflateLevel) != 0) {
      return failed(name + ": " + zip_strerror(archive.get()));
    }
    return {};
  };

  for (const auto& [name, content] : changes) {
    zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_NOCASE);
    if (!content) {
      if (index >= 0 && zip_delete(archive.get(), static_cast<zip_uint64_t>(index)) != 0) {
        return failed(name + ": " + zip_strerror(archive.get()));
      }
      continue;
    }
    // libzip forgets the level asked for when the method stays the one the part had, and then
    // deflates at its own default, level 9: a part that was deflated is asked for the default
    // method, which is deflate, so that the level sticks.
    zip_int32_t method = ZIP_CM_DEFLATE;
    zip_stat_t before;
    if (index >= 0 &&
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &before) == 0 &&
        (before.valid & ZIP_STAT_COMP_METHOD) != 0 && before.comp_method == ZIP_CM_DEFLATE) {
      method = ZIP_CM_DEFAULT;
    }
    ZipSourcePtr data(zip_source_buffer(archive.get(), content->data(), content->size(), 0));
    if (!data) {
      return failed(name + ": " + zip_strerror(archive.get()));
    }
    if (auto placed = place(name, index, std::move(data), method); !placed) {
      return placed.error();
    }
  }
  for (auto& [name, part] : deflated) {
    zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_NOCASE);
    auto* state = new DeflatedSource{&part, 0, false, std::time(nullptr), {}};
    zip_error_init(&state->error);
    ZipSourcePtr data(zip_source_function(archive.get(), deflatedSourceCallback, state));
    if (!data) {
      delete state;
      return failed(name + ": " + zip_strerror(archive.get()));
    }
    // Stored as deflated: the method asked for is the source's own, so nothing is deflated again.
    if (auto placed = place(name, index, std::move(data), ZIP_CM_DEFLATE); !placed) {
      return placed.error();
    }
  }
  if (zip_close(archive.get()) != 0) {
    return failed(zip_strerror(archive.get()));
  }
  archive.release();  // closed and freed
  return NewPackage(std::move(target));
}

}  // namespace workbook
