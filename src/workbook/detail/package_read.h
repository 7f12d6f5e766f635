#pragma once

// The zip package of an .xlsx workbook, held in memory: the file is read once, in full, and the
// parts are read from that copy, inflated under the limits that keep a small file from becoming
// a huge text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

struct ZipDiscard {
  void operator()(zip* archive) const;
};
using ZipPtr = std::unique_ptr<zip, ZipDiscard>;

struct ZipSourceFree {
  void operator()(zip_source* source) const;
};
using ZipSourcePtr = std::unique_ptr<zip_source, ZipSourceFree>;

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

}  // namespace workbook::detail
