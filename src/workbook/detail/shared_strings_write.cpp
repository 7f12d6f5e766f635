// Writing the shared-string table back: the part's bytes copied as they are, the root's start tag
// with its counts set, and the entries added since the load written from their texts where they
// go.

#include "workbook/detail/shared_strings_write.h"

#include <string>

#include "util/ascii.h"
#include "workbook/detail/xml_util.h"

namespace workbook::detail {

namespace {

bool needsPreserve(std::string_view text) {
  return !text.empty() && (util::isAsciiSpace(text.front()) || util::isAsciiSpace(text.back()));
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

// Hands the entries added since the load to `sink` as XML, in pieces of about 64 KiB.
void writeAddedEntries(const SharedStrings& table,
                       const std::function<void(std::string_view)>& sink) {
  if (table.firstAdded == SIZE_MAX) {
    return;
  }
  const std::string& prefix = table.prefix;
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
}

// Sets the value of the attribute `name` (exactly that name) in the start tag `tag`, whose values
// are quoted with " or '.
void setAttribute(std::string& tag, std::string_view name, std::uint64_t value) {
  size_t at = tag.find_first_of(" \t\r\n");
  while (at != std::string::npos && at < tag.size()) {
    at = tag.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos || tag[at] == '/' || tag[at] == '>') {
      return;
    }
    const size_t nameEnd = tag.find_first_of("= \t\r\n", at);
    const size_t quote = tag.find_first_of("\"'", nameEnd);
    if (nameEnd == std::string::npos || quote == std::string::npos) {
      return;
    }
    const size_t close = tag.find(tag[quote], quote + 1);
    if (close == std::string::npos) {
      return;
    }
    if (std::string_view(tag).substr(at, nameEnd - at) == name) {
      tag.replace(quote + 1, close - quote - 1, std::to_string(value));
      return;
    }
    at = close + 1;
  }
}

// The root's start tag as saved: its counts set, and, when entries are added to an empty root,
// opened with the entries and the end tag after it.
void writeRootTag(const SharedStrings& table, std::string tag,
                  const std::function<void(std::string_view)>& sink) {
  if (table.count && table.countChanged) {
    setAttribute(tag, "count", *table.count);
  }
  if (table.uniqueCount && table.uniqueCountChanged) {
    setAttribute(tag, "uniqueCount", *table.uniqueCount);
  }
  if (!table.rootEmpty || table.firstAdded == SIZE_MAX) {
    sink(tag);
    return;
  }
  const size_t slash = tag.rfind('/');
  sink(std::string_view(tag).substr(0, slash));
  sink(">");
  writeAddedEntries(table, sink);
  sink("</" + table.prefix + "sst>");
}

// Copies the part as loaded, piece by piece, putting in what changed.
class TableCopier {
 public:
  TableCopier(const SharedStrings& table, const std::function<void(std::string_view)>& sink)
      : table_(table), sink_(sink) {}

  void add(std::string_view piece) {
    const std::uint64_t tagEnd = table_.rootTagAt + table_.rootTagLength;
    while (!piece.empty()) {
      if (at_ < table_.rootTagAt) {
        pass(piece, table_.rootTagAt - at_);
      } else if (at_ < tagEnd) {
        const size_t n = static_cast<size_t>(std::min<std::uint64_t>(piece.size(), tagEnd - at_));
        tag_.append(piece.substr(0, n));
        piece.remove_prefix(n);
        at_ += n;
        if (at_ == tagEnd) {
          writeRootTag(table_, tag_, sink_);
        }
      } else if (!table_.rootEmpty && !inserted_ && at_ == table_.insertAt) {
        writeAddedEntries(table_, sink_);
        inserted_ = true;
      } else if (!table_.rootEmpty && !inserted_ && at_ < table_.insertAt) {
        pass(piece, table_.insertAt - at_);
      } else {
        pass(piece, piece.size());
      }
    }
  }

 private:
  // Copies up to `limit` bytes of `piece` as they are.
  void pass(std::string_view& piece, std::uint64_t limit) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(piece.size(), limit));
    sink_(piece.substr(0, n));
    piece.remove_prefix(n);
    at_ += n;
  }

  const SharedStrings& table_;
  const std::function<void(std::string_view)>& sink_;
  std::uint64_t at_ = 0;  // the offset in the part of the next byte
  std::string tag_;       // the root's start tag as read so far
  bool inserted_ = false;
};

}  // namespace

util::Status writeSharedStrings(const SharedStrings& table,
                                const std::function<void(std::string_view)>& sink) {
  if (!table.existed) {
    sink("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    std::string root = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    root += " count=\"" + std::to_string(table.count.value_or(0)) + "\"";
    root += " uniqueCount=\"" + std::to_string(table.uniqueCount.value_or(0)) + "\"";
    if (table.firstAdded == SIZE_MAX) {
      sink(root + "/>");
      return {};
    }
    sink(root + ">");
    writeAddedEntries(table, sink);
    sink("</sst>");
    return {};
  }
  TableCopier copier(table, sink);
  if (table.package == nullptr) {
    copier.add(table.sourceXml);
    return {};
  }
  return streamPart(*table.package, table.partName, [&](std::string_view chunk) -> util::Status {
    copier.add(chunk);
    return {};
  });
}

std::string serializeSharedStrings(const SharedStrings& table) {
  std::string out;
  if (!writeSharedStrings(table, [&](std::string_view piece) { out.append(piece); })) {
    return {};
  }
  return out;
}

}  // namespace workbook::detail
