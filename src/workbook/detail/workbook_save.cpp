// What a save changes besides the sheets: the shared-string table, the calculation chain, the
// relationships and content types of parts added or dropped.

#include "workbook/detail/workbook_save.h"

#include <algorithm>

#include "util/ascii.h"
#include "workbook/detail/shared_strings_write.h"
#include "workbook/detail/streamed_sheet_save.h"
#include "workbook/detail/workbook_links.h"
#include "workbook/detail/workbook_load.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

constexpr std::string_view sharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// Removes the relationship of `part` and its content-type override.
util::Status dropPartReferences(Workbook& wb, const std::string& part) {
  std::string dir = partDirectory(wb.workbookPart);
  pugi::xml_node root = wb.rels.document_element();
  for (pugi::xml_node r = root.first_child(); r;) {
    pugi::xml_node next = r.next_sibling();
    if (resolveTarget(dir, r.attribute("Target").value()) == part) {
      root.remove_child(r);
      wb.relsChanged = true;
    }
    r = next;
  }
  if (auto st = loadContentTypes(wb); !st) {
    return st;
  }
  pugi::xml_node types = wb.contentTypes.document_element();
  for (pugi::xml_node o = types.first_child(); o;) {
    pugi::xml_node next = o.next_sibling();
    if (localName(o) == "Override" &&
        util::equalsIgnoreAsciiCase(o.attribute("PartName").value(), "/" + part)) {
      types.remove_child(o);
      wb.contentTypesChanged = true;
    }
    o = next;
  }
  return {};
}

// Adds the relationship and the content-type override of a new shared-string part.
util::Status addSharedStringsReferences(Workbook& wb) {
  std::string dir = partDirectory(wb.workbookPart);
  pugi::xml_node root = wb.rels.document_element();
  bool linked = false;
  for (pugi::xml_node r = root.first_child(); r;) {
    pugi::xml_node next = r.next_sibling();
    const bool strings = typeSuffix(r.attribute("Type").value()) == "sharedStrings" &&
                         std::string_view(r.attribute("TargetMode").value()) != "External";
    if (strings && resolveTarget(dir, r.attribute("Target").value()) == wb.sharedStringsPart) {
      linked = true;
      break;
    }
    // Another shared-string relationship names a missing part: it would stand before the new one.
    if (strings) {
      root.remove_child(r);
      wb.relsChanged = true;
    }
    r = next;
  }
  if (!linked) {
    addRelationship(wb, std::string(relationshipsNamespace) + "/sharedStrings",
                    wb.sharedStringsPart.substr(dir.size()));
  }
  if (auto st = loadContentTypes(wb); !st) {
    return st;
  }
  pugi::xml_node types = wb.contentTypes.document_element();
  for (pugi::xml_node o : types.children()) {
    if (localName(o) == "Override" &&
        util::equalsIgnoreAsciiCase(o.attribute("PartName").value(), "/" + wb.sharedStringsPart)) {
      return {};
    }
  }
  addContentTypeOverride(wb, wb.sharedStringsPart, sharedStringsContentType);
  return {};
}

// The count of cell references the shared-string table records, put back after a save: the cells
// written to sheets read as streams are counted each time they are placed, at every save.
class KeptReferenceCount {
 public:
  explicit KeptReferenceCount(SharedStrings& strings)
      : strings_(strings), count_(strings.count), changed_(strings.countChanged) {}
  ~KeptReferenceCount() {
    strings_.count = count_;
    strings_.countChanged = changed_;
  }
  KeptReferenceCount(const KeptReferenceCount&) = delete;
  KeptReferenceCount& operator=(const KeptReferenceCount&) = delete;

 private:
  SharedStrings& strings_;
  std::optional<std::uint64_t> count_;
  bool changed_;
};

}  // namespace

util::Result<NewPackage> buildPackage(Workbook& wb) {
  KeptReferenceCount keptCount(wb.strings);
  releasePlainIndex(wb.strings);
  std::map<std::string, std::optional<std::string>> changes;
  std::map<std::string, DeflatedPart> deflated;  // parts made as streams, deflated as they were
  for (const SheetEntry& entry : wb.sheets) {
    auto written = wb.written.find(entry.part);
    if (written == wb.written.end() || deflated.count(entry.part) != 0) {
      continue;
    }
    std::vector<std::string> removed;
    auto xml = rewriteSheet(*wb.package, entry.part, written->second, wb.strings, removed,
                            wb.partsReadWhole.count(entry.part) != 0);
    if (!xml) {
      return xml.error();
    }
    deflated[entry.part] = std::move(*xml);
    if (!removeCalcEntries(wb, entry, removed)) {
      // The chain only orders the recalculation of formulas, and spreadsheet programs build it
      // again when it is missing: a damaged one does not stand in the way of the cells written.
      wb.calcChainUnreadable = true;
    }
  }
  for (const auto& [part, sheet] : wb.loadedSheets) {
    if (sheet->changed) {
      changes[part] = serializePart(sheet->doc);
    }
  }
  if (wb.strings.changed) {
    PartDeflater deflater;
    if (auto st =
            writeSharedStrings(wb.strings, [&](std::string_view piece) { deflater.add(piece); });
        !st) {
      return st.error();
    }
    auto table = deflater.finish();
    if (!table) {
      return util::makeError("save " + wb.package->path + ": " + wb.sharedStringsPart + ": " +
                             table.error().text);
    }
    deflated[wb.sharedStringsPart] = std::move(*table);
    if (!wb.strings.existed) {
      if (auto st = addSharedStringsReferences(wb); !st) {
        return st.error();
      }
    }
  }
  if (wb.calcChainUnreadable) {
    changes[wb.calcChainPart] = std::nullopt;
    if (auto st = dropPartReferences(wb, wb.calcChainPart); !st) {
      return st.error();
    }
  } else if (wb.calcChainChanged) {
    if (!wb.calcChain.document_element().find_child(
            [](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
      changes[wb.calcChainPart] = std::nullopt;
      if (auto st = dropPartReferences(wb, wb.calcChainPart); !st) {
        return st.error();
      }
    } else {
      changes[wb.calcChainPart] = serializePart(wb.calcChain);
    }
  }
  if (wb.bookChanged) {
    changes[wb.workbookPart] = serializePart(wb.book);
  }
  if (wb.relsChanged) {
    changes[wb.relsPart] = serializePart(wb.rels);
  }
  if (wb.appPropertiesChanged) {
    changes[wb.appPropertiesPart] = serializePart(wb.appProperties);
  }
  if (wb.contentTypesChanged) {
    changes[std::string(contentTypesPart)] = serializePart(wb.contentTypes);
  }
  return rebuildPackage(*wb.package, changes, std::move(deflated));
}

}  // namespace workbook::detail
