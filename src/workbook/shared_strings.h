#pragma once

// The workbook's shared-string table: the texts that text cells refer to by index.

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.h"

namespace workbook {

struct SharedStrings {
  pugi::xml_document doc;
  std::vector<std::string> texts;  // displayed text of each entry
  // Entries that hold one plain text run, by text: the ones a new cell text may reuse.
  std::unordered_map<std::string, size_t> plain;
  // The extension list new entries go before (none when null), found once when the table is
  // loaded: looking it up for every new entry made adding n texts cost n².
  pugi::xml_node extensions;
  // The children of the table's root looked at so far to place entries: it grows with the table
  // once, not with every entry added.
  std::uint64_t placementSteps = 0;
  bool existed = false;  // the package had the part
  bool changed = false;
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

// Counts one more cell referring to the table.
void countSharedStringReference(SharedStrings& table);

}  // namespace workbook
