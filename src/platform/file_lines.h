#pragma once

// The lines of a file as both systems' readOwnFileLines hand them on (files.h): the pieces read
// are counted against the size limit and cut at "\n".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

class FileLines {
 public:
  using OnLine = std::function<util::Status(std::string_view line, bool whole)>;

  FileLines(const std::string& path, std::uint64_t maxBytes, const OnLine& onLine)
      : path_(path), maxBytes_(maxBytes), onLine_(onLine) {}

  // tooLarge, "read <path>: larger than <maxBytes> bytes".
  util::Error tooLarge() const;

  // The next piece of the file: each line it completes handed on whole; tooLarge once the pieces
  // pass the limit. An error from the handler is returned.
  util::Status add(std::string_view piece);

  // The end of the file: the last line handed on when it has no "\n".
  util::Status finish();

 private:
  const std::string& path_;
  std::uint64_t maxBytes_;
  const OnLine& onLine_;
  std::string line_;
  std::uint64_t total_ = 0;
};

}  // namespace platform
