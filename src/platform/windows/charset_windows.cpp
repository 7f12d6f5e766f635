// Windows side of charset.h: the system's code pages.

#include <map>

#include "platform/charset.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// Converts text in a named charset to UTF-8 by way of UTF-16: MultiByteToWideChar decodes the
// bytes and win::narrow encodes the result. The charset picks a code page from a fixed table,
// matched exactly, so "GBK" is found and "gbk" is not. A name outside the table yields 0, which
// ends the conversion with an error.
unsigned codePageOf(const std::string& charset) {
  static const std::map<std::string, unsigned> pages = {
      {"GBK", 936},           {"GB18030", 54936},     {"BIG5", 950},
      {"SHIFT_JIS", 932},     {"EUC-JP", 20932},      {"ISO-2022-JP", 50220},
      {"EUC-KR", 949},        {"KOI8-R", 20866},      {"KOI8-U", 21866},
      {"IBM866", 866},        {"MACINTOSH", 10000},   {"WINDOWS-874", 874},
      {"WINDOWS-1250", 1250}, {"WINDOWS-1251", 1251}, {"WINDOWS-1252", 1252},
      {"WINDOWS-1253", 1253}, {"WINDOWS-1254", 1254}, {"WINDOWS-1255", 1255},
      {"WINDOWS-1256", 1256}, {"WINDOWS-1257", 1257}, {"WINDOWS-1258", 1258},
      {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},  {"ISO-8859-4", 28594},
      {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},
      {"ISO-8859-8", 28598},  {"ISO-8859-9", 28599},  {"ISO-8859-10", 28600},
      {"ISO-8859-11", 874},   {"ISO-8859-13", 28603}, {"ISO-8859-14", 28604},
      {"ISO-8859-15", 28605}, {"ISO-8859-16", 28606}};
  auto found = pages.find(charset);
  return found == pages.end() ? 0 : found->second;
}

}  // namespace

util::Result<std::string> convertToUtf8(std::string_view bytes, const std::string& charset) {
  unsigned page = codePageOf(charset);
  // 0 must not go further: MultiByteToWideChar would take it as CP_ACP, the system's default ANSI
  // page.
  if (page == 0) {
    return util::makeError("unsupported charset " + charset);
  }
  // MultiByteToWideChar fails on a length of 0, so empty input is answered here.
  if (bytes.empty()) {
    return std::string();
  }
  // Without MB_ERR_INVALID_CHARS undefined sequences come back as U+FFFD.
  int size = static_cast<int>(bytes.size());
  // Without an output buffer the call only returns the number of UTF-16 units needed.
  int wide = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  if (wide <= 0) {
    return util::makeError("convert from " + charset + " failed");
  }
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(page, 0, bytes.data(), size, text.data(), wide);
  std::string out = win::narrow(text);
  if (out.empty()) {
    return util::makeError("convert from " + charset + " failed");
  }
  return out;
}

}  // namespace platform
