#pragma once

// The zip package of an .xlsx workbook, held in memory: the file is read once, in full, and the
// parts are read from that copy. Saving writes a new package in which every part not replaced is
// copied unchanged, compressed bytes and all.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

struct zip;         // libzip's archive (zip_t)
struct zip_source;  // libzip's source of bytes (zip_source_t)

namespace workbook::detail {

// The most uncompressed content a package may declare in total.
inline constexpr std::uint64_t maxUncompressedTotal = 16'777'216'000;

// The largest part that is read (1 GiB once inflated), and the highest compression ratio a part
// that is read may have.
inline constexpr std::uint64_t maxPartBytes = 1'073'741'824;
inline constexpr std::uint64_t maxCompressionRatio = 1000;

// The deflate level of the parts a save writes: zlib's default, a fair trade of size for time.
inline constexpr int deflateLevel = 6;

struct ZipDiscard {
  void operator()(zip* archive) const;
};
using ZipPtr = std::unique_ptr<zip, ZipDiscard>;

// The archive reads `bytes` in place, so a package stays where it was opened: it is neither
// copied nor moved.
struct Package {
  std::string path;   // the file it was read from
  std::string bytes;  // the whole file
  ZipPtr zip;

  Package() = default;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
};

// Reads the file at `path` and opens it as a zip package. Errors: the file cannot be read
// ("open <path>: <system message>"), an older binary workbook, an encrypted workbook, not a zip
// archive, more than maxUncompressedTotal bytes declared.
util::Result<std::unique_ptr<Package>> openPackage(const std::string& path);

// Whether the package has a part of that name (part names ignore letter case).
bool hasPart(const Package& package, std::string_view name);

// The uncompressed bytes of a part. An error when it is missing or damaged, and a refusal, before
// anything is inflated, when it declares more than maxPartBytes or more than maxCompressionRatio
// times its compressed size (taken as at most the whole file). Inflating stops, with a refusal, as
// soon as the part gives more than it declared: a false size lets nothing larger through.
util::Result<std::string> readPart(const Package& package, std::string_view name);

// readPart in pieces of at most 64 KiB, each handed to `sink` as it is inflated, under the same
// checks; an error from `sink` stops the reading and is returned. The part's CRC is checked at the
// end, after every piece has been handed on.
util::Status streamPart(const Package& package, std::string_view name,
                        const std::function<util::Status(std::string_view chunk)>& sink);

// streamPart through an archive of its own, opened on the package's bytes, which nothing else
// touches: it may run on another thread while the package is used on this one.
util::Status streamPartAlone(const Package& package, std::string_view name,
                             const std::function<util::Status(std::string_view chunk)>& sink);

// A part's new content, deflated (a raw stream at deflateLevel) piece by piece as it was made, so
// that the content itself is never held whole; with the content's CRC and size for the package.
struct DeflatedPart {
  // The deflated bytes in blocks of at most deflatedBlockBytes, which grow without copies.
  std::vector<std::string> blocks;
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

inline constexpr size_t deflatedBlockBytes = 1 << 20;

// Deflates a part's content handed over in pieces.
class PartDeflater {
 public:
  PartDeflater();
  ~PartDeflater();
  PartDeflater(const PartDeflater&) = delete;
  PartDeflater& operator=(const PartDeflater&) = delete;

  void add(std::string_view piece);
  // The part, once every piece has been added; an error when zlib failed.
  util::Result<DeflatedPart> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ZipSourceFree {
  void operator()(zip_source* source) const;
};
using ZipSourcePtr = std::unique_ptr<zip_source, ZipSourceFree>;

// A new package, held once (in libzip's buffers) and handed out in pieces as often as asked, so
// that it is not copied whole to be written to a file.
class NewPackage {
 public:
  // The package `unchanged`, which outlives this object.
  explicit NewPackage(std::string_view unchanged) : unchanged_(unchanged) {}
  // The package libzip wrote into `made`, a buffer source.
  explicit NewPackage(ZipSourcePtr made) : made_(std::move(made)) {}

  // Hands the package to `put` in order, in pieces of at most 1 MiB; stops at put's error.
  util::Status writeTo(const std::function<util::Status(std::string_view piece)>& put) const;
  // The whole package in one string.
  util::Result<std::string> bytes() const;

 private:
  std::string_view unchanged_;
  ZipSourcePtr made_;
};

// The new package: `changes` maps a part name to its new content (added when the package lacks
// it) or to nothing (the part is removed); `deflated` maps a part name to its new content deflated
// already, which is stored as it is (each block let go of once it is in the new package). Every
// other part is copied as it is.
util::Result<NewPackage> rebuildPackage(
    const Package& package, const std::map<std::string, std::optional<std::string>>& changes,
    std::map<std::string, DeflatedPart> deflated = {});

}  // namespace workbook::detail
