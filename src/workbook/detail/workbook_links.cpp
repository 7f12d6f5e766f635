// The workbook's relationships and content types as a part is added to the package.

#include "workbook/detail/workbook_links.h"

#include <algorithm>

#include "util/integers.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

std::string addRelationship(Workbook& wb, std::string_view type, const std::string& target) {
  pugi::xml_node root = wb.rels.document_element();
  int highest = 0;
  // The digits are compared as numbers, so rId2 and rId10 lead to rId11. Ids of another form are
  // passed over, as they cannot equal the new one, and a list without any rId starts at rId1.
  for (pugi::xml_node r : root.children()) {
    std::string_view id = r.attribute("Id").value();
    if (id.substr(0, 3) == "rId") {
      highest = std::max(highest, util::leadingDigits<int>(id.substr(3)));
    }
  }
  const std::string id = "rId" + std::to_string(highest + 1);
  // The root's own prefix is reused so that the new element falls in the same namespace as its
  // siblings.
  pugi::xml_node r = root.append_child((prefixOf(root) + "Relationship").c_str());
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = std::string(type).c_str();
  r.append_attribute("Target") = target.c_str();
  wb.relsChanged = true;
  return id;
}

void addContentTypeOverride(Workbook& wb, const std::string& part, std::string_view contentType) {
  pugi::xml_node types = wb.contentTypes.document_element();
  pugi::xml_node o = types.append_child((prefixOf(types) + "Override").c_str());
  // Part names are held without a leading slash, but PartName needs one: xl/a.xml is written as
  // /xl/a.xml. Existing overrides are not searched, so call this once for a part.
  o.append_attribute("PartName") = ("/" + part).c_str();
  o.append_attribute("ContentType") = std::string(contentType).c_str();
  wb.contentTypesChanged = true;
}

}  // namespace workbook::detail
