// The sheet titles the package's extended properties list (docProps/app.xml): spreadsheet
// programs show them among the file's properties, so a sheet added is listed there too.

#include "workbook/detail/app_properties.h"

#include <cstdlib>
#include <vector>

#include "workbook/detail/workbook_load.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

constexpr std::string_view appPropertiesDefault = "docProps/app.xml";

// The extended-properties part the package's relationships name ("" when it names none).
std::string appPropertiesPart(const Workbook& wb) {
  if (!hasPart(*wb.package, "_rels/.rels")) {
    return hasPart(*wb.package, appPropertiesDefault) ? std::string(appPropertiesDefault) : "";
  }
  pugi::xml_document rootRels;
  if (!loadPart(wb, rootRels, "_rels/.rels")) {
    return {};
  }
  for (pugi::xml_node r : rootRels.document_element().children()) {
    if (typeSuffix(r.attribute("Type").value()) == "extended-properties" &&
        std::string_view(r.attribute("TargetMode").value()) != "External") {
      std::string part = resolveTarget("", r.attribute("Target").value());
      return hasPart(*wb.package, part) ? part : "";
    }
  }
  return {};
}

// The elements of a vt:vector.
std::vector<pugi::xml_node> vectorItems(pugi::xml_node vector) {
  std::vector<pugi::xml_node> items;
  for (pugi::xml_node n : vector.children()) {
    if (n.type() == pugi::node_element) {
      items.push_back(n);
    }
  }
  return items;
}

}  // namespace

void listSheetTitle(Workbook& wb, const std::vector<std::string>& worksheets,
                    const std::string& name) {
  if (!wb.appPropertiesLoaded) {
    wb.appPropertiesLoaded = true;
    wb.appPropertiesPart = appPropertiesPart(wb);
    if (wb.appPropertiesPart.empty() || !loadPart(wb, wb.appProperties, wb.appPropertiesPart)) {
      wb.appPropertiesPart.clear();  // unreadable properties are left as they are
    }
  }
  if (wb.appPropertiesPart.empty() || worksheets.empty()) {
    return;
  }
  pugi::xml_node root = wb.appProperties.document_element();
  pugi::xml_node pairs = childNamed(childNamed(root, "HeadingPairs"), "vector");
  pugi::xml_node titles = childNamed(childNamed(root, "TitlesOfParts"), "vector");
  if (!pairs || !titles) {
    return;
  }
  // The headings come in pairs (a name such as Worksheets or 工作表, then a count) and the titles
  // follow them group by group. The group of worksheets is the one that lists exactly their names.
  const std::vector<pugi::xml_node> heads = vectorItems(pairs);
  const std::vector<pugi::xml_node> parts = vectorItems(titles);
  size_t first = 0;
  for (size_t h = 0; h + 1 < heads.size(); h += 2) {
    pugi::xml_node countNode = heads[h + 1].first_child();
    const long count = std::strtol(countNode.text().get(), nullptr, 10);
    if (count < 0 || first + static_cast<size_t>(count) > parts.size()) {
      return;
    }
    bool same = static_cast<size_t>(count) == worksheets.size();
    for (size_t k = 0; same && k < worksheets.size(); ++k) {
      same = worksheets[k] == parts[first + k].text().get();
    }
    if (same) {
      pugi::xml_node last = parts[first + worksheets.size() - 1];
      pugi::xml_node added = titles.insert_copy_after(last, last);
      added.text().set(name.c_str());
      countNode.text().set(std::to_string(count + 1).c_str());
      titles.attribute("size").set_value(std::to_string(parts.size() + 1).c_str());
      wb.appPropertiesChanged = true;
      return;
    }
    first += static_cast<size_t>(count);
  }
}

}  // namespace workbook::detail
