// The journal's reader on any bytes (a journal cut short, damaged, or not ours at all): the
// records read are well formed, read the same when written back out, and the same when the file
// is read line by line from disk as the recovery reads it.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "orders/journal/journal_format.h"
#include "platform/files.h"

namespace {

// One scratch file for the whole run, written anew for each input.
const std::string& scratchFile() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_journal_XXXXXX";
    const int fd = ::mkstemp(name);
    fuzz::check(fd >= 0, "no scratch file");
    ::close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::bytesOf(data, size);
  const orders::JournalText read = orders::parseJournal(bytes);
  for (const orders::JournalRecord& record : read.records) {
    fuzz::check(record.row >= 1 && record.row <= 1048576, "a row outside the sheet");
    fuzz::check(record.price.has_value() == record.quantity.has_value(),
                "a price without a quantity");
  }
  fuzz::check(read.endsWithLineBreak == (bytes.empty() || bytes.back() == '\n'),
              "the cut last line not told");

  // Written back out, the same records read again, with nothing passed over; texts that are no
  // UTF-8, or raw control characters, take the form the journal writes them in, and from then on
  // read back byte for byte.
  const auto writeOut = [](const orders::JournalText& text) {
    std::string out = text.hasHeader ? orders::journalHeaderLine(text.workbook, "t") : "";
    for (const orders::JournalRecord& record : text.records) {
      out += orders::journalRecordLine(record);
    }
    return out;
  };
  const std::string again = writeOut(read);
  const orders::JournalText reread = orders::parseJournal(again);
  fuzz::check(reread.hasHeader == read.hasHeader, "the header does not read back");
  fuzz::check(reread.records.size() == read.records.size(), "a record written is lost");
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    fuzz::check(reread.records[i].row == read.records[i].row &&
                    reread.records[i].price.has_value() == read.records[i].price.has_value(),
                "a record reads back with another row");
  }
  fuzz::check(reread.passedOver == 0, "a line written is passed over");
  // A byte that is no UTF-8 is first written as \ufffd, which reads back as the character itself.
  const std::string settled = writeOut(reread);
  fuzz::check(writeOut(orders::parseJournal(settled)) == settled,
              "the journal's own lines do not read back as written");

  // From a file, line by line, as the recovery reads it.
  {
    // Written without a flush to disk: the reading is what is tested, not the disk.
    std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
    fuzz::check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
                "scratch file not written");
    std::fclose(file);
  }
  orders::JournalReader reader;
  const util::Status fromFile = platform::readOwnFileLines(
      scratchFile(), orders::maxJournalBytes, [&reader](std::string_view line, bool whole) {
        reader.addLine(line, whole);
        return util::Status{};
      });
  fuzz::check(fromFile.ok(), "the file is not read");
  const orders::JournalText& lines = reader.text();
  fuzz::check(lines.hasHeader == read.hasHeader && lines.workbook == read.workbook &&
                  lines.records == read.records && lines.passedOver == read.passedOver &&
                  lines.endsWithLineBreak == read.endsWithLineBreak,
              "the file read line by line differs from the text");
  return 0;
}
