// The tag scanner against expat: the same events, names, attributes, offsets and lengths, for
// well-formed XML with everything a sheet may hold around its tags, however the text arrives.

#include "workbook/detail/tag_scanner.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One event as text: "start name a=v,b=w @offset+length" or "end name @offset+length".
using Events = std::vector<std::string>;

std::string startEvent(const char* name, const char** attributes, size_t at, size_t length) {
  std::string e = std::string("start ") + name;
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    e += std::string(i == 0 ? " " : ",") + attributes[i] + "=" + attributes[i + 1];
  }
  return e + " @" + std::to_string(at) + "+" + std::to_string(length);
}

std::string endEvent(const char* name, size_t at, size_t length) {
  return std::string("end ") + name + " @" + std::to_string(at) + "+" + std::to_string(length);
}

struct ExpatEvents {
  XML_Parser parser = nullptr;
  Events events;
};

Events expatEvents(const std::string& xml) {
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                 XML_ParserFree);
  ExpatEvents seen{parser.get(), {}};
  XML_SetUserData(parser.get(), &seen);
  XML_SetElementHandler(
      parser.get(),
      [](void* self, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<ExpatEvents*>(self);
        s.events.push_back(startEvent(name, attributes,
                                      static_cast<size_t>(XML_GetCurrentByteIndex(s.parser)),
                                      static_cast<size_t>(XML_GetCurrentByteCount(s.parser))));
      },
      [](void* self, const XML_Char* name) {
        auto& s = *static_cast<ExpatEvents*>(self);
        s.events.push_back(endEvent(name, static_cast<size_t>(XML_GetCurrentByteIndex(s.parser)),
                                    static_cast<size_t>(XML_GetCurrentByteCount(s.parser))));
      });
  EXPECT_EQ(XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE),
            XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(parser.get())) << " in " << xml;
  return seen.events;
}

class Recorder : public workbook::detail::TagSink {
 public:
  bool onStartTag(const char* name, const char** attributes, size_t at, size_t length) override {
    events.push_back(startEvent(name, attributes, at, length));
    return true;
  }
  bool onEndTag(const char* name, size_t at, size_t length) override {
    events.push_back(endEvent(name, at, length));
    return true;
  }
  Events events;
};

const std::vector<std::string> documents = {
    // A sheet as spreadsheet programs write it, with a prefix on its elements.
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<x:worksheet xmlns:x=\"urn:s\"><x:sheetData><x:row r=\"1\" spans=\"1:3\">"
    "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" s=\"2\"/></x:row>"
    "<x:row r=\"2\"/></x:sheetData></x:worksheet>",
    // Markup that is not a tag, holding what looks like tags.
    "<worksheet><!-- <row r=\"9\"> --><?mso x=\"<c>\"?><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<c r=\"Z1\"/>]]></t></is></c>"
    "</row></sheetData><!----></worksheet>",
    // Attribute values with >, />, quotes of both kinds, references, white space and line ends.
    "<worksheet><row r='1' x=\"a>b/>c\" y='say \"hi\"' z=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;"
    "&#x4E2D;\" w=\"a\tb\nc\r\nd\re\"><c r=\"A1\"/></row></worksheet>",
    // White space inside tags, around = and before the end of tags.
    "<worksheet\n xmlns=\"urn:s\" ><sheetData ><row\tr = \"3\"\r\n><c r=\"C3\" /></row >"
    "</sheetData\n></worksheet >",
    // A byte order mark, an empty root.
    "\xEF\xBB\xBF<?xml version=\"1.0\"?><worksheet/>",
    // Text with > and references, and non-ASCII names and values.
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>a &gt; b &amp; c > d</v></c>"
    "<c r=\"B1\" 名=\"值\"><v>中文</v></c></row></sheetData></worksheet>",
};

TEST(TagScanner, ReportsWhatExpatReportsWhereverTheTextIsCut) {
  for (const std::string& xml : documents) {
    const Events expected = expatEvents(xml);
    ASSERT_FALSE(expected.empty()) << xml;
    // The text grows as it is inflated: scanned up to a cut, then again from where that stopped.
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      workbook::detail::TagScanner scanner;
      Recorder recorder;
      const auto first = scanner.scan(std::string_view(xml).substr(0, cut), 0, recorder);
      ASSERT_FALSE(first.damaged) << cut << " in " << xml;
      ASSERT_LE(first.next, cut);
      const auto rest = scanner.scan(xml, first.next, recorder);
      ASSERT_FALSE(rest.damaged) << cut << " in " << xml;
      EXPECT_EQ(rest.next, xml.size());
      ASSERT_EQ(recorder.events, expected) << "cut at " << cut << " in " << xml;
    }
  }
}

TEST(TagScanner, StopsWhenAskedAndAtADoctype) {
  class StopAtRow : public Recorder {
   public:
    bool onStartTag(const char* name, const char** attributes, size_t at, size_t length) override {
      Recorder::onStartTag(name, attributes, at, length);
      return std::string_view(name) != "row";
    }
  };
  const std::string xml = "<a><row r=\"1\"/><b/></a>";
  workbook::detail::TagScanner scanner;
  StopAtRow stopper;
  const auto stopped = scanner.scan(xml, 0, stopper);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.next, xml.find("<b/>"));
  EXPECT_EQ(stopper.events.size(), 2u);  // the row's end is not reported after the stop

  Recorder recorder;
  const auto doctype = scanner.scan("<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", 0, recorder);
  EXPECT_TRUE(doctype.damaged);
  EXPECT_EQ(doctype.next, 0u);
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
