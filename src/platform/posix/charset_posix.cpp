// POSIX side of charset.h: iconv.

#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <type_traits>

#include "platform/charset.h"

namespace platform {
namespace {

// The iconv name of a canonical name where the two differ: the larger sets that browsers use
// under these labels.
std::string iconvName(const std::string& charset) {
  static const std::map<std::string, std::string> names = {{"SHIFT_JIS", "CP932"},
                                                           {"EUC-KR", "CP949"},
                                                           {"WINDOWS-874", "CP874"},
                                                           {"MACINTOSH", "MACINTOSH"},
                                                           {"IBM866", "CP866"}};
  auto found = names.find(charset);
  return found == names.end() ? charset : found->second;
}

// A conversion descriptor that closes itself.
struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

util::Result<std::string> convertToUtf8(std::string_view bytes, const std::string& charset) {
  iconv_t opened = iconv_open("UTF-8", iconvName(charset).c_str());
  if (opened == reinterpret_cast<iconv_t>(-1)) {
    return util::makeError("unsupported charset " + charset);
  }
  IconvHandle cd(opened);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  bool flushing = false;
  while (true) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft)
                        : iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) {
      if (flushing) {
        break;
      }
      flushing = true;
      continue;
    }
    if (errno == E2BIG) {
      continue;
    }
    if (errno == EILSEQ || errno == EINVAL) {
      // An undefined or cut-off sequence: one replacement character, then on with the next byte.
      out += "\xEF\xBF\xBD";
      if (inLeft > 0) {
        ++in;
        --inLeft;
      }
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    return util::makeError("convert from " + charset + " failed");
  }
  return out;
}

}  // namespace platform
