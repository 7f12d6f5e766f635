// The journal's lines: the header and the records, written and read back.

#include "orders/journal/journal_format.h"

#include <utility>

#include "orders/texts/reasons.h"
#include "util/ascii.h"
#include "util/integers.h"
#include "util/lenient_json.h"
#include "util/runlog.h"

namespace orders {
namespace {

constexpr std::string_view journalTag = "buyorders";
// The last row a sheet can have.
constexpr std::int64_t maxSheetRow = 1048576;

std::optional<std::string> stringOf(const util::JsonValue& object, std::string_view name) {
  const util::JsonValue* value = util::memberOf(object, name);
  if (value == nullptr || value->kind != util::JsonValue::Kind::String) {
    return std::nullopt;
  }
  return value->text;
}

std::optional<std::int64_t> rowOf(const util::JsonValue& object) {
  const util::JsonValue* value = util::memberOf(object, "row");
  if (value == nullptr || value->kind != util::JsonValue::Kind::Number) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> row = util::int64Of(value->text);
  if (!row || *row < 1 || *row > maxSheetRow) {
    return std::nullopt;
  }
  return row;
}

// A complete line read as one JSON object: the line must close the object itself.
std::optional<util::JsonValue> objectOf(std::string_view line) {
  line = util::trimAscii(line);
  if (line.empty() || line.front() != '{' || line.back() != '}') {
    return std::nullopt;
  }
  auto value = util::readLeadingValue(line);
  if (!value || value->kind != util::JsonValue::Kind::Object) {
    return std::nullopt;
  }
  return value;
}

std::optional<JournalRecord> recordOf(const util::JsonValue& object) {
  auto sheet = stringOf(object, "sheet");
  auto row = rowOf(object);
  auto item = stringOf(object, "item");
  auto status = stringOf(object, "status");
  auto result = stringOf(object, "result");
  auto time = stringOf(object, "time");
  if (!sheet || !row || !item || !status || !result || !time) {
    return std::nullopt;
  }
  // Price and quantity come together or not at all; one without the other, or either of another
  // type, is no record we wrote.
  auto price = stringOf(object, "price");
  auto quantity = stringOf(object, "quantity");
  if (price.has_value() != quantity.has_value() ||
      (!price && (util::memberOf(object, "price") != nullptr ||
                  util::memberOf(object, "quantity") != nullptr))) {
    return std::nullopt;
  }
  return JournalRecord{std::move(*sheet),  *row,
                       std::move(*item),   std::move(*status),
                       std::move(*result), std::move(*time),
                       std::move(price),   std::move(quantity)};
}

}  // namespace

std::string journalPathFor(const std::string& workbookPath) {
  return workbookPath + ".journal";
}

bool journaled(const RowOutcome& outcome) {
  return outcome.kind == OutcomeKind::ordered || outcome.kind == OutcomeKind::refused ||
         outcome.kind == OutcomeKind::cancelled || outcome.kind == OutcomeKind::cancelFailed;
}

RowOutcome settleAborted(RowOutcome outcome, bool aborted) {
  if (aborted && outcome.kind == OutcomeKind::refused) {
    outcome.result = std::string(abortedResultText);
    outcome.reason = reasonText(Reason::abortedUnknown);
    outcome.replyShown = false;
  }
  return outcome;
}

std::string journalHeaderLine(std::string_view workbookName, std::string_view time) {
  std::string line = "{\"journal\":";
  util::appendJsonString(line, journalTag);
  line += ",\"workbook\":";
  util::appendJsonString(line, workbookName);
  line += ",\"time\":";
  util::appendJsonString(line, time);
  return line + "}\n";
}

std::string journalRecordLine(const JournalRecord& record) {
  std::string line = "{\"sheet\":";
  util::appendJsonString(line, record.sheet);
  line += ",\"row\":" + std::to_string(record.row) + ",\"item\":";
  util::appendJsonString(line, record.item);
  if (record.price && record.quantity) {
    line += ",\"price\":";
    util::appendJsonString(line, *record.price);
    line += ",\"quantity\":";
    util::appendJsonString(line, *record.quantity);
  }
  line += ",\"status\":";
  util::appendJsonString(line, record.status);
  line += ",\"result\":";
  util::appendJsonString(line, record.result);
  line += ",\"time\":";
  util::appendJsonString(line, record.time);
  return line + "}\n";
}

std::string journalRecoveryLine(std::string_view path, std::string_view time) {
  std::string line = "{\"recovery\":";
  util::appendJsonString(line, path);
  line += ",\"time\":";
  util::appendJsonString(line, time);
  return line + "}\n";
}

void JournalReader::addLine(std::string_view line, bool whole) {
  if (!whole) {
    // The last line was cut short (a write that a power loss stopped): passed over.
    text_.endsWithLineBreak = false;
    ++text_.passedOver;
    return;
  }
  const bool first = text_.wholeLines == 0;
  ++text_.wholeLines;
  const auto object = objectOf(line);
  if (first) {
    auto tag = object ? stringOf(*object, "journal") : std::nullopt;
    auto workbook = object ? stringOf(*object, "workbook") : std::nullopt;
    if (tag == journalTag && workbook) {
      text_.hasHeader = true;
      text_.workbook = std::move(*workbook);
      return;
    }
  }
  auto record = object ? recordOf(*object) : std::nullopt;
  auto recovery = object && !record ? stringOf(*object, "recovery") : std::nullopt;
  if (record) {
    text_.records.push_back(std::move(*record));
  } else if (recovery) {
    text_.recoveryCopies.push_back(std::move(*recovery));
  } else {
    ++text_.passedOver;
  }
}

JournalText parseJournal(std::string_view text) {
  JournalReader reader;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      reader.addLine(text, false);
      break;
    }
    reader.addLine(text.substr(0, end), true);
    text.remove_prefix(end + 1);
  }
  return reader.take();
}

}  // namespace orders
