#pragma once

// A new package made from an open one: every part not replaced copied unchanged, compressed
// bytes and all, the new package held in memory and handed out in pieces.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "workbook/detail/package_read.h"
#include "workbook/detail/part_deflater.h"

namespace workbook::detail {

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
