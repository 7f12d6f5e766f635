#pragma once

// The workbook's shared-string table: the texts that text cells refer to by index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/growing_array.h"

namespace workbook::detail {

// The entries' texts are kept one after another in one buffer, and the entries a new cell text
// may reuse are found through an open-addressing table of entry indices: a few bytes an entry
// besides its text. Entries added since the table was loaded are kept as their XML, written into
// the part when it is saved, rather than as nodes of its tree.
struct SharedStrings {
  pugi::xml_document doc;  // the table as loaded (or started): its root and its old entries
  // The extension list new entries go before (none when null), found once when the table is
  // loaded: looking it up for every new entry made adding n texts cost n².
  pugi::xml_node extensions;
  // The children of the table's root looked at so far to place entries: it grows with the table
  // once, not with every entry added.
  std::uint64_t placementSteps = 0;
  bool existed = false;  // the package had the part
  bool changed = false;

  util::GrowingArray<char> textBytes;      // the displayed texts of all entries, one after another
  util::GrowingArray<std::uint64_t> ends;  // where each entry's text ends in textBytes
  // The entries that hold one plain text run, by the hash of their text: each slot 0 (free) or an
  // entry's index + 1 with a few bits of its hash (see shared_strings.cpp). Its size is a power of
  // two, at most three quarters full.
  std::vector<std::uint32_t> plainSlots;
  size_t plainCount = 0;
  bool plainIndexReleased = false;  // plainSlots let go of, to be built again when next needed
  size_t firstAdded = SIZE_MAX;     // the first entry added since the table was loaded, if any

  size_t size() const { return ends.size(); }
  std::string_view text(size_t index) const {
    std::uint64_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(textBytes.data() + begin, static_cast<size_t>(ends[index] - begin));
  }
};

// The displayed text of a string item (<si>, or a cell's <is>): its text, or the concatenation of
// its rich-text runs, phonetic runs left out, escapes decoded.
std::string stringItemText(const pugi::xml_node& item);

// Loads the table from the part's XML.
util::Status loadSharedStrings(SharedStrings& table, const std::string& xml,
                               const std::string& packagePath, const std::string& partName);

// Starts an empty table for a package that has none.
void createSharedStrings(SharedStrings& table);

// The index of an entry holding `text` (already cut to the cell limit), added when no plain
// entry holds it. `newReference`: the cell did not refer to the table before (for the count).
size_t sharedStringIndex(SharedStrings& table, std::string_view text, bool newReference);

// The table's XML as saved: the loaded tree with the entries added since, before its extension
// list.
std::string serializeSharedStrings(SharedStrings& table);

// The table's XML as saved, handed to `sink` in pieces (the entries added since the load are
// written from their texts, never held as XML whole).
void writeSharedStrings(SharedStrings& table, const std::function<void(std::string_view)>& sink);

// Lets go of the index that finds the entry holding a text, which a save does not need (a table of
// millions of texts holds megabytes in it); the next sharedStringIndex builds it again.
void releasePlainIndex(SharedStrings& table);

// Counts `cells` more cells referring to the table.
void countSharedStringReference(SharedStrings& table, std::uint64_t cells = 1);

}  // namespace workbook::detail
