#include "workbook/detail/shared_strings.h"

#include <algorithm>
#include <functional>

namespace workbook::detail {

namespace {

// Adds `by` to a count the table's root has (a count it lacks stays absent).
void bump(std::optional<std::uint64_t>& value, bool& changed, std::uint64_t by = 1) {
  if (value) {
    *value += by;
    changed = true;
  }
}

size_t hashOf(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// A slot of the table of plain entries holds 0 (free) or an entry's index + 1 in its low bits and
// eight bits of its text's hash above them, so that most slots passed over are told apart without
// reading their text. Entries past the low bits' reach (16.7 million) are not in the table: a text
// they hold is added again when written, which costs room, never a wrong cell.
constexpr unsigned slotEntryBits = 24;
constexpr std::uint32_t slotEntryMask = (std::uint32_t{1} << slotEntryBits) - 1;

std::uint32_t slotTag(size_t hash) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 56);
}

// The slot of `text` (whose hash is `hash`) in the table of plain entries: the one holding it, or
// the free one where it would go.
size_t plainSlot(const SharedStrings& table, std::string_view text, size_t hash) {
  const size_t mask = table.plainSlots.size() - 1;
  const std::uint32_t tag = slotTag(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = table.plainSlots[slot];
    if (held == 0) {
      return slot;
    }
    if ((held >> slotEntryBits) == tag && table.text((held & slotEntryMask) - 1) == text) {
      return slot;
    }
  }
}

// Adds entry `index` to the table of plain entries; `slot` is its free slot and `hash` its text's
// hash when the caller has just looked its text up (SIZE_MAX: look it up here).
void addPlain(SharedStrings& table, size_t index, size_t slot = SIZE_MAX, size_t hash = 0) {
  if (index + 1 > slotEntryMask) {
    return;
  }
  if ((table.plainCount + 1) * 4 > table.plainSlots.size() * 3) {
    std::vector<std::uint32_t> old = std::move(table.plainSlots);
    table.plainSlots.assign(std::max<size_t>(64, old.size() * 2), 0);
    const size_t mask = table.plainSlots.size() - 1;
    for (std::uint32_t held : old) {
      if (held != 0) {
        // The entries are different texts: each goes to the first free slot from its place.
        size_t at = hashOf(table.text((held & slotEntryMask) - 1)) & mask;
        while (table.plainSlots[at] != 0) {
          at = (at + 1) & mask;
        }
        table.plainSlots[at] = held;
      }
    }
    slot = SIZE_MAX;
  }
  if (slot == SIZE_MAX) {
    const std::string_view text = table.text(index);
    hash = hashOf(text);
    slot = plainSlot(table, text, hash);
  }
  if (table.plainSlots[slot] == 0) {  // the first entry with a text is the one reused
    table.plainSlots[slot] =
        (slotTag(hash) << slotEntryBits) | static_cast<std::uint32_t>(index + 1);
    ++table.plainCount;
  }
}

void addText(SharedStrings& table, std::string_view text) {
  table.textBytes.append(text.data(), text.size());
  const std::uint64_t end = table.textBytes.size();
  while ((end >> 32) > table.endsPast4GiB.size()) {
    table.endsPast4GiB.push_back(table.size());
  }
  table.ends.push_back(static_cast<std::uint32_t>(end));
}

}  // namespace

void addLoadedEntry(SharedStrings& table, std::string_view text, bool plain) {
  addText(table, text);
  table.loadedPlain.push_back(plain);
  if (plain) {
    addPlain(table, table.size() - 1);
  }
}

void createSharedStrings(SharedStrings& table) {
  table = SharedStrings();
  table.ready = true;
  table.count = 0;
  table.uniqueCount = 0;
  table.changed = true;
}

void countSharedStringReference(SharedStrings& table, std::uint64_t cells) {
  if (cells == 0) {
    return;
  }
  bump(table.count, table.countChanged, cells);
  table.changed = true;
}

void releasePlainIndex(SharedStrings& table) {
  std::vector<std::uint32_t>().swap(table.plainSlots);
  table.plainCount = 0;
  table.plainIndexReleased = true;
}

namespace {

// Builds the table of plain entries again, in the order of the entries (the first entry with a
// text is the one reused): the plain items of the table as loaded, then every entry added.
void rebuildPlainIndex(SharedStrings& table) {
  table.plainIndexReleased = false;
  for (size_t i = 0; i < table.loadedPlain.size(); ++i) {
    if (table.loadedPlain[i]) {
      addPlain(table, i);
    }
  }
  for (size_t i = table.firstAdded; i < table.size(); ++i) {
    addPlain(table, i);
  }
}

}  // namespace

size_t sharedStringIndex(SharedStrings& table, std::string_view text, bool newReference) {
  if (table.plainIndexReleased) {
    rebuildPlainIndex(table);
  }
  if (newReference) {
    bump(table.count, table.countChanged);
    table.changed = true;
  }
  size_t slot = SIZE_MAX;
  const size_t hash = hashOf(text);
  if (!table.plainSlots.empty()) {
    slot = plainSlot(table, text, hash);
    if (std::uint32_t held = table.plainSlots[slot]; held != 0) {
      return (held & slotEntryMask) - 1;
    }
  }
  if (table.firstAdded == SIZE_MAX) {
    table.firstAdded = table.size();
  }
  bump(table.uniqueCount, table.uniqueCountChanged);
  addText(table, text);
  addPlain(table, table.size() - 1, slot, hash);
  table.changed = true;
  return table.size() - 1;
}

}  // namespace workbook::detail
