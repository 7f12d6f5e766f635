// Reading a package: the file read whole, opened as a zip archive, and its parts inflated under
// the limits that keep a small file from becoming a huge text.

#include "workbook/detail/package_read.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/files.h"
#include "workbook/detail/zip_error.h"

namespace workbook::detail {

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
  static constexpr char name[] = "E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0";
  return bytes.find(std::string_view(name, sizeof name - 1)) != std::string_view::npos;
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

}  // namespace workbook::detail
