#pragma once

// A part's new content deflated while it is being made, on a thread of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace workbook::detail {

// The deflate level of the parts a save writes: zlib's default, a fair trade of size for time.
inline constexpr int deflateLevel = 6;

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

}  // namespace workbook::detail
