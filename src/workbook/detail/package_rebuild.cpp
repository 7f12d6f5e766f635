// Rebuilding a package: every part not replaced copied as it is, compressed bytes and all, the
// new package written into blocks of memory and handed out in pieces.

#include "workbook/detail/package_rebuild.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "workbook/detail/zip_error.h"

namespace workbook::detail {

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

  // Moves `at` (where reading or writing goes on, in `extent` bytes) as libzip's seek in `data`
  // asks: 0, or -1 with `error` set.
  zip_int64_t seek(std::uint64_t& at, std::uint64_t extent, void* data, zip_uint64_t length) {
    const zip_int64_t to = zip_source_seek_compute_offset(at, extent, data, length, &error);
    if (to < 0) {
      return -1;
    }
    at = static_cast<std::uint64_t>(to);
    return 0;
  }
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
    case ZIP_SOURCE_SEEK:
      return source->seek(source->readAt, source->size(), data, length);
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
    case ZIP_SOURCE_SEEK_WRITE:
      return source->seek(source->writeAt, source->made.size(), data, length);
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

}  // namespace workbook::detail
