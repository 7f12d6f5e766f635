/*
 * Keeps the parsed XML of the shared-string table in step with two lookups built from it: the text
 * at each index, and the index of each plain text. Loading walks the root's children once to fill
 * both. Asking for a text's index then either finds a plain entry or appends one to the XML and
 * both lookups together. An index is an entry's position among the si elements, so entries are
 * only added at the end, never removed or reordered. Loading and creating expect a table whose
 * lookups are still empty.
 */
#include "workbook/shared_strings.h"

#include "util/ascii.h"
#include "workbook/xml_util.h"

namespace workbook {

namespace {

void appendRunText(std::string& out, const pugi::xml_node& run) {
  for (pugi::xml_node t = run.first_child(); t; t = t.next_sibling()) {
    if (t.type() == pugi::node_element && localName(t) == "t") {
      out += decodeEscapes(t.text().get());
    }
  }
}

// True for exactly one t and no other element. Rich runs or phonetic data make an item unfit for
// reuse, because a cell pointing to it would take those over with the text.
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

// An attribute the root lacks stays absent rather than being started at a wrong total.
void bumpAttribute(pugi::xml_node root, const char* name) {
  pugi::xml_attribute a = root.attribute(name);
  if (a) {
    a.set_value(a.as_ullong() + 1);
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
    // Rich items take a place here too, or later indexes would shift: plain "a", rich "a", plain
    // "b" gives three texts, with "a" at 0 and "b" at 2 in plain.
    table.texts.push_back(stringItemText(item));
    if (isPlainItem(item)) {
      // For duplicate plain texts emplace keeps the first index.
      table.plain.emplace(table.texts.back(), table.texts.size() - 1);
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

void countSharedStringReference(SharedStrings& table) {
  bumpAttribute(table.doc.document_element(), "count");
  table.changed = true;
}

size_t sharedStringIndex(SharedStrings& table, std::string_view text, bool newReference) {
  pugi::xml_node root = table.doc.document_element();
  // Counted before the lookup, since a reused entry gains a reference as well; uniqueCount rises
  // only when an entry is added.
  if (newReference) {
    bumpAttribute(root, "count");
    table.changed = true;
  }
  std::string key(text);
  if (auto it = table.plain.find(key); it != table.plain.end()) {
    return it->second;
  }
  std::string prefix = prefixOf(root);
  // New entries go after the last one, ahead of an extension list if there is one.
  pugi::xml_node item = table.extensions
                            ? root.insert_child_before((prefix + "si").c_str(), table.extensions)
                            : root.append_child((prefix + "si").c_str());
  pugi::xml_node t = item.append_child((prefix + "t").c_str());
  std::string stored = encodeEscapes(text);
  // Without this attribute, spaces at either end of the text could be lost when the file is read.
  if (needsPreserve(stored) || needsPreserve(text)) {
    t.append_attribute("xml:space") = "preserve";
  }
  t.text().set(stored.c_str());
  bumpAttribute(root, "uniqueCount");
  table.texts.push_back(key);
  table.plain.emplace(key, table.texts.size() - 1);
  table.changed = true;
  return table.texts.size() - 1;
}

}  // namespace workbook
