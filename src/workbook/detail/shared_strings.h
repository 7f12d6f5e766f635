#pragma once

// The workbook's shared-string table: the texts that text cells refer to by index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/growing_array.h"
#include "workbook/detail/package_read.h"

namespace workbook::detail {

// The table is read in one pass through an XML parser and kept as its entries' texts, one after
// another in one buffer, and an index of where each ends: a few bytes an entry besides its text.
// The entries a new cell text may reuse are found through an open-addressing table of entry
// indices. Entries added since the table was loaded are kept as texts too; a save copies the part
// as it was, with its counts set and the added entries put in before its extension list.
struct SharedStrings {
  bool ready = false;    // loaded, or started for a package that had none
  bool existed = false;  // the package had the part
  bool changed = false;

  // Where the table as loaded is read again by a save: a part of `package`, or `sourceXml` when
  // it was loaded from a text.
  const Package* package = nullptr;
  std::string packagePath;
  std::string partName;
  std::string sourceXml;

  // The root element's start tag: where it stands in the part and how long it is; whether the
  // root is empty (<sst .../>, no end tag); the prefix of its name, with its colon. Added entries
  // go at `insertAt`: before the first extension list, else before the root's end tag.
  std::uint64_t rootTagAt = 0;
  std::uint64_t rootTagLength = 0;
  bool rootEmpty = false;
  std::string prefix;
  std::uint64_t insertAt = 0;

  // The count (cell references) and uniqueCount (entries) attributes of the root, when it has
  // them, as numbers; `*Changed` once they differ from the text the part holds.
  std::optional<std::uint64_t> count;
  std::optional<std::uint64_t> uniqueCount;
  bool countChanged = false;
  bool uniqueCountChanged = false;

  // The children of the table's root met while loading: entries and the extension list. Placing
  // an added entry takes no further step.
  std::uint64_t placementSteps = 0;

  util::GrowingArray<char> textBytes;  // the displayed texts of all entries, one after another
  // Where each entry's text ends in textBytes, four bytes an entry: the low 32 bits, and, for each
  // 4 GiB of text passed, the first entry that ends beyond it (in order; none below 4 GiB).
  util::GrowingArray<std::uint32_t> ends;
  std::vector<size_t> endsPast4GiB;
  // For each loaded entry, whether it holds one plain text run (the index is built from them).
  std::vector<bool> loadedPlain;
  // The entries that hold one plain text run, by the hash of their text: each slot 0 (free) or an
  // entry's index + 1 with a few bits of its hash (see shared_strings.cpp). Its size is a power of
  // two, at most three quarters full.
  std::vector<std::uint32_t> plainSlots;
  size_t plainCount = 0;
  bool plainIndexReleased = false;  // plainSlots let go of, to be built again when next needed
  size_t firstAdded = SIZE_MAX;     // the first entry added since the table was loaded, if any

  size_t size() const { return ends.size(); }
  std::uint64_t end(size_t index) const {
    std::uint64_t high = 0;
    while (high < endsPast4GiB.size() && endsPast4GiB[high] <= index) {
      ++high;
    }
    return (high << 32) | ends[index];
  }
  std::string_view text(size_t index) const {
    std::uint64_t begin = index == 0 ? 0 : end(index - 1);
    return std::string_view(textBytes.data() + begin, static_cast<size_t>(end(index) - begin));
  }
};

// Starts an empty table for a package that has none.
void createSharedStrings(SharedStrings& table);

// The index of an entry holding `text` (already cut to the cell limit), added when no plain
// entry holds it. `newReference`: the cell did not refer to the table before (for the count).
size_t sharedStringIndex(SharedStrings& table, std::string_view text, bool newReference);

// Lets go of the index that finds the entry holding a text, which a save does not need (a table of
// millions of texts holds megabytes in it); the next sharedStringIndex builds it again.
void releasePlainIndex(SharedStrings& table);

// Counts `cells` more cells referring to the table.
void countSharedStringReference(SharedStrings& table, std::uint64_t cells = 1);

// Adds the text of a loaded entry (for the reader): `plain` when it holds one plain text run.
void addLoadedEntry(SharedStrings& table, std::string_view text, bool plain);

}  // namespace workbook::detail
