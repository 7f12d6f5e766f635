#include "workbook/detail/shared_strings.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "util/ascii.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

void appendRunText(std::string& out, const pugi::xml_node& run) {
  for (pugi::xml_node t = run.first_child(); t; t = t.next_sibling()) {
    if (t.type() == pugi::node_element && localName(t) == "t") {
      out += decodeEscapes(t.text().get());
    }
  }
}

bool isPlainItem(const pugi::xml_node& item) {
  int texts = 0;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (localName(child) != "t") {
      return false;
    }
    ++texts;
  }
  return texts == 1;
}

bool needsPreserve(std::string_view text) {
  return !text.empty() && (util::isAsciiSpace(text.front()) || util::isAsciiSpace(text.back()));
}

void bumpAttribute(pugi::xml_node root, const char* name, std::uint64_t by = 1) {
  pugi::xml_attribute a = root.attribute(name);
  if (a) {
    a.set_value(a.as_ullong() + by);
  }
}

}  // namespace

std::string stringItemText(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    std::string_view name = localName(child);
    if (name == "t") {
      out += decodeEscapes(child.text().get());
    } else if (name == "r") {
      appendRunText(out, child);
    }
    // rPh (phonetic runs) and phoneticPr are not shown.
  }
  return out;
}

namespace {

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
  table.ends.push_back(table.textBytes.size());
}

// Appends `text` as the content of an element: &, < and > escaped.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// Where the entries added since the load go in the saved XML.
constexpr std::string_view addedMarker = "buyorders-added-entries";

}  // namespace

util::Status loadSharedStrings(SharedStrings& table, const std::string& xml,
                               const std::string& packagePath, const std::string& partName) {
  if (auto st = parsePart(table.doc, xml, packagePath, partName); !st) {
    return st;
  }
  table.existed = true;
  table.extensions = pugi::xml_node();
  for (pugi::xml_node item = table.doc.document_element().first_child(); item;
       item = item.next_sibling()) {
    ++table.placementSteps;
    if (item.type() == pugi::node_element && localName(item) == "extLst" && !table.extensions) {
      table.extensions = item;
    }
    if (item.type() != pugi::node_element || localName(item) != "si") {
      continue;
    }
    addText(table, stringItemText(item));
    if (isPlainItem(item)) {
      addPlain(table, table.size() - 1);
    }
  }
  return {};
}

void createSharedStrings(SharedStrings& table) {
  table.doc.load_string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" "
      "uniqueCount=\"0\"/>",
      pugi::parse_default | pugi::parse_declaration);
  table.extensions = pugi::xml_node();
  table.existed = false;
  table.changed = true;
}

void countSharedStringReference(SharedStrings& table, std::uint64_t cells) {
  if (cells == 0) {
    return;
  }
  bumpAttribute(table.doc.document_element(), "count", cells);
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
  size_t index = 0;
  for (pugi::xml_node item = table.doc.document_element().first_child(); item;
       item = item.next_sibling()) {
    if (item.type() != pugi::node_element || localName(item) != "si") {
      continue;
    }
    if (isPlainItem(item)) {
      addPlain(table, index);
    }
    ++index;
  }
  for (size_t i = table.firstAdded; i < table.size(); ++i) {
    addPlain(table, i);
  }
}

}  // namespace

size_t sharedStringIndex(SharedStrings& table, std::string_view text, bool newReference) {
  pugi::xml_node root = table.doc.document_element();
  if (table.plainIndexReleased) {
    rebuildPlainIndex(table);
  }
  if (newReference) {
    bumpAttribute(root, "count");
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
  bumpAttribute(root, "uniqueCount");
  addText(table, text);
  addPlain(table, table.size() - 1, slot, hash);
  table.changed = true;
  return table.size() - 1;
}

void writeSharedStrings(SharedStrings& table, const std::function<void(std::string_view)>& sink) {
  if (table.firstAdded == SIZE_MAX) {
    sink(serializePart(table.doc));
    return;
  }
  // The tree is written with a marker where the added entries go, which then takes their place.
  pugi::xml_node root = table.doc.document_element();
  pugi::xml_node marker = table.extensions
                              ? root.insert_child_before(pugi::node_pi, table.extensions)
                              : root.append_child(pugi::node_pi);
  marker.set_name(std::string(addedMarker).c_str());
  const std::string xml = serializePart(table.doc);
  root.remove_child(marker);
  const std::string pi = "<?" + std::string(addedMarker) + "?>";
  const size_t at = xml.rfind(pi);
  sink(std::string_view(xml).substr(0, at));
  const std::string prefix = prefixOf(root);
  std::string out;
  for (size_t i = table.firstAdded; i < table.size(); ++i) {
    std::string_view text = table.text(i);
    std::string stored = encodeEscapes(text);
    out += '<';
    out += prefix;
    out += "si><";
    out += prefix;
    out += 't';
    if (needsPreserve(stored) || needsPreserve(text)) {
      out += " xml:space=\"preserve\"";
    }
    out += '>';
    appendEscaped(out, stored);
    out += "</";
    out += prefix;
    out += "t></";
    out += prefix;
    out += "si>";
    if (out.size() >= 65536) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
  sink(std::string_view(xml).substr(at + pi.size()));
}

std::string serializeSharedStrings(SharedStrings& table) {
  std::string out;
  writeSharedStrings(table, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace workbook::detail
