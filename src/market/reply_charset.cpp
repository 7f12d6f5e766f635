// A reply body's character set found from its headers and bytes, and its conversion to UTF-8.

#include "market/reply_charset.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/charset.h"
#include "util/ascii.h"
#include "util/utf16.h"
#include "util/utf8.h"

namespace market {
namespace {

// Built on the first call and read-only afterwards. Keys must be lower case, because
// canonicalCharset lower-cases a label before the lookup; a key with a capital letter would never
// match.
const std::map<std::string, std::string>& labels() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    auto add = [&t](const std::string& name, std::initializer_list<const char*> list) {
      for (const char* label : list) {
        t[label] = name;
      }
    };
    add("UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
                  "x-unicode20utf8"});
    add("UTF-16LE",
        {"utf-16", "utf-16le", "ucs-2", "unicode", "csunicode", "iso-10646-ucs-2", "unicodefeff"});
    add("UTF-16BE", {"utf-16be", "unicodefffe"});
    add("GBK", {"gbk", "gb2312", "chinese", "csgb2312", "csiso58gb231280", "gb_2312", "gb_2312-80",
                "iso-ir-58", "x-gbk"});
    add("GB18030", {"gb18030"});
    add("BIG5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
    add("SHIFT_JIS", {"shift_jis", "csshiftjis", "ms932", "ms_kanji", "shift-jis", "sjis",
                      "windows-31j", "x-sjis"});
    add("EUC-JP", {"euc-jp", "cseucpkdfmtjapanese", "x-euc-jp"});
    add("ISO-2022-JP", {"iso-2022-jp", "csiso2022jp"});
    add("EUC-KR", {"euc-kr", "cseuckr", "csksc56011987", "iso-ir-149", "korean", "ks_c_5601-1987",
                   "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"});
    add("KOI8-R", {"koi8-r", "koi8", "koi", "cskoi8r", "koi8_r"});
    add("KOI8-U", {"koi8-u", "koi8-ru"});
    add("IBM866", {"ibm866", "866", "cp866", "csibm866"});
    add("MACINTOSH", {"macintosh", "mac", "x-mac-roman", "csmacintosh"});
    add("WINDOWS-874", {"windows-874", "tis-620", "iso-8859-11", "iso8859-11", "dos-874"});
    // As browsers do, Latin-1 and ASCII labels are read as WINDOWS-1252, which has printable
    // characters at most of the bytes 0x80 to 0x9F where Latin-1 has control codes.
    add("WINDOWS-1252",
        {"iso-8859-1", "latin1", "us-ascii", "ascii", "l1", "iso8859-1", "iso_8859-1", "cp819",
         "ibm819", "iso-ir-100", "csisolatin1", "ansi_x3.4-1968"});
    add("WINDOWS-1254", {"iso-8859-9", "iso8859-9", "iso_8859-9", "latin5", "l5"});
    for (int n = 1250; n <= 1258; ++n) {
      std::string name = "WINDOWS-" + std::to_string(n);
      std::string digits = std::to_string(n);
      t["windows-" + digits] = name;
      t["cp" + digits] = name;
      t["x-cp" + digits] = name;
    }
    // 1, 9 and 11 are left out on purpose: their labels already point to WINDOWS-1252,
    // WINDOWS-1254 and WINDOWS-874, and adding them here would overwrite that. There is no part
    // 12.
    for (int n : {2, 3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16}) {
      std::string name = "ISO-8859-" + std::to_string(n);
      std::string digits = std::to_string(n);
      t["iso-8859-" + digits] = name;
      t["iso8859-" + digits] = name;
      t["iso_8859-" + digits] = name;
    }
    return t;
  }();
  return table;
}

// The value of the charset parameter of a content type, quotes removed.
std::optional<std::string> charsetParameter(std::string_view contentType) {
  // The text before the first semicolon is the media type and is skipped. The first charset
  // parameter decides, even when its value is empty: `text/html; Charset="gbk"` gives gbk.
  size_t semi = contentType.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = contentType.substr(semi + 1);
    size_t next = rest.find(';');
    std::string_view param = rest.substr(0, next);
    size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      if (util::equalsIgnoreAsciiCase(util::trimAscii(param.substr(0, eq)), "charset")) {
        std::string_view value = util::trimAscii(param.substr(eq + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
      }
    }
    // next counts from the start of rest, one past semi. In "a;b;c", semi is 1 and next is 1, so
    // the new semi is 3, the second semicolon.
    semi = next == std::string_view::npos ? std::string_view::npos : semi + 1 + next;
  }
  return std::nullopt;
}

// The charset named by a <meta> tag in the first 1024 bytes (charset="x", or a content
// attribute with "charset=x").
std::optional<std::string> metaCharset(std::string_view body) {
  // The search runs on a lower-case copy, so tags match in any case and the returned label is
  // lower case too.
  std::string head = util::asciiLower(body.substr(0, 1024));
  size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    size_t end = head.find('>', at);
    // A tag without its ">", perhaps cut off by the 1024-byte limit, is still read up to the end
    // of head.
    std::string_view tag =
        std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t cs = tag.find("charset");
    // Each "charset" in the tag is tried, as the word may also stand without "=" or with an empty
    // value. Both `charset="gbk"` and `content="text/html; charset=gbk"` give gbk; in the second,
    // the quote that closes content ends the value.
    while (cs != std::string_view::npos) {
      size_t p = cs + 7;
      while (p < tag.size() && util::isAsciiSpace(tag[p])) {
        ++p;
      }
      if (p < tag.size() && tag[p] == '=') {
        ++p;
        while (p < tag.size() && util::isAsciiSpace(tag[p])) {
          ++p;
        }
        if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
          ++p;
        }
        size_t q = p;
        while (q < tag.size() && tag[q] != '"' && tag[q] != '\'' && tag[q] != ';' &&
               tag[q] != '/' && !util::isAsciiSpace(tag[q])) {
          ++q;
        }
        if (q > p) {
          return std::string(tag.substr(p, q - p));
        }
      }
      cs = tag.find("charset", cs + 7);
    }
    at += 5;
  }
  return std::nullopt;
}

}  // namespace

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const util::DecodedUtf16 c = util::decodeUtf16(bytes, i, bigEndian);
    i += c.length;
    util::appendUtf8(out, c.fault == util::Utf16Fault::none ? c.codepoint : char32_t{0xFFFD});
  }
  if (i < bytes.size()) {
    util::appendUtf8(out, 0xFFFD);
  }
  return out;
}

std::optional<std::string> canonicalCharset(std::string_view label) {
  std::string key = util::asciiLower(label);
  // Control bytes and blanks around a label do not count.
  auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  // Trims the front, then the back; base() gives the position just after the last character kept.
  // A label of nothing but blanks becomes empty and is not in the table.
  key.erase(key.begin(), std::find_if_not(key.begin(), key.end(), outside));
  key.erase(std::find_if_not(key.rbegin(), key.rend(), outside).base(), key.end());
  auto found = labels().find(key);
  if (found == labels().end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> replyCharset(std::string_view contentType, std::string_view body) {
  std::string type = util::asciiLower(contentType);
  bool textual = false;
  // Kinds match anywhere in the type, so "application/json" and "application/javascript" both
  // count. An empty content type is not textual, and its body is left alone even if it starts with
  // a byte-order mark.
  for (const char* kind : {"text", "json", "xml", "html", "java"}) {
    textual = textual || type.find(kind) != std::string::npos;
  }
  if (!textual) {
    return std::nullopt;
  }
  // The marks are tested before any declaration, so the bytes themselves outweigh a wrong header.
  // A body shorter than a mark simply does not compare equal.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    return "UTF-8";
  }
  if (body.substr(0, 2) == "\xFE\xFF") {
    return "UTF-16BE";
  }
  if (body.substr(0, 2) == "\xFF\xFE") {
    return "UTF-16LE";
  }
  // A declared label that the table does not know is passed over, and the meta tag still gets its
  // chance.
  if (std::optional<std::string> declared = charsetParameter(contentType)) {
    if (std::optional<std::string> name = canonicalCharset(*declared)) {
      return name;
    }
  }
  if (std::optional<std::string> meta = metaCharset(body)) {
    if (std::optional<std::string> name = canonicalCharset(*meta)) {
      // A page that says it is UTF-16 in ASCII bytes cannot be; it is read as UTF-8.
      return name->rfind("UTF-16", 0) == 0 ? "UTF-8" : *name;
    }
  }
  return std::nullopt;
}

std::string replyBodyToUtf8(std::string_view contentType, std::string body) {
  std::optional<std::string> charset = replyCharset(contentType, body);
  // A UTF-8 body is returned as it came, including a byte-order mark at its start.
  if (!charset || *charset == "UTF-8") {
    return body;
  }
  if (*charset == "UTF-16LE" || *charset == "UTF-16BE") {
    bool bigEndian = *charset == "UTF-16BE";
    std::string_view bytes = body;
    // The mark is there only in some replies, since the set may come from the header alone. Left
    // in, it would be decoded as U+FEFF at the start of the text.
    if (bytes.substr(0, 2) == (bigEndian ? "\xFE\xFF" : "\xFF\xFE")) {
      bytes.remove_prefix(2);
    }
    return utf16ToUtf8(bytes, bigEndian);
  }
  util::Result<std::string> converted = platform::convertToUtf8(body, *charset);
  return converted.ok() ? std::move(converted.value()) : body;
}

}  // namespace market
