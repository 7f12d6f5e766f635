#pragma once

// The tags of XML that an XML parser has already read whole and found well formed, with no
// DOCTYPE, found again without a parser: a sheet's save needs only where its elements start and
// end, and their attributes, and a parser's second pass over the same bytes costs as much as the
// rest of the save. Hand-written because it must report the same events, at the same offsets, as
// expat does for the same bytes (see TagSink).
//
// It is no parser: it checks nothing that well-formed XML guarantees. Given other bytes it may
// report nonsense, but never reads outside the text it is given.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace workbook::detail {

// Receives the tags found. The offsets are those expat reports for the event (its current byte
// index and count): a start tag's offset and length; an end tag's offset and length; for the end
// of an empty element (<c/>), the offset just after its tag and a length of 0. Names are as
// written, prefix included; attributes come as expat gives them: name, value, ..., nullptr, with
// the values' references decoded and their white space normalized. False stops the scan.
class TagSink {
 public:
  virtual ~TagSink() = default;
  virtual bool onStartTag(const char* name, const char** attributes, size_t at, size_t length) = 0;
  virtual bool onEndTag(const char* name, size_t at, size_t length) = 0;
};

class TagScanner {
 public:
  struct Result {
    size_t next = 0;       // where the next scan starts: a tag cut off by the end of the text
    bool damaged = false;  // something well-formed XML cannot hold was met
    bool stopped = false;  // the sink asked to stop
  };

  // Hands the complete tags of `text` from offset `from` on to `sink`, in order. Comments,
  // processing instructions (the XML declaration among them) and CDATA sections are passed over,
  // as is character data.
  Result scan(std::string_view text, size_t from, TagSink& sink);

 private:
  // Reads the markup starting with the '<' at `tag`: its end, 0 when it is cut off by the end of
  // `text`, or npos when it is damaged; calls the sink for a tag.
  size_t readMarkup(std::string_view text, size_t tag, TagSink& sink, bool& stopped);
  size_t readStartTag(std::string_view text, size_t tag, TagSink& sink, bool& stopped);

  // The tag being read: its name and attributes, each ended by a NUL, and pointers into that.
  std::string names_;
  std::vector<size_t> offsets_;
  std::vector<const char*> attributes_;
};

}  // namespace workbook::detail
