// The pieces of a file read by lines, shared by both systems' readers.

#include "platform/file_lines.h"

namespace platform {

util::Error FileLines::tooLarge() const {
  return util::makeError(util::ErrorKind::tooLarge,
                         "read " + path_ + ": larger than " + std::to_string(maxBytes_) + " bytes");
}

util::Status FileLines::add(std::string_view piece) {
  total_ += piece.size();
  if (total_ > maxBytes_) {
    return tooLarge();
  }
  for (size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
    line_.append(piece.substr(0, end));
    if (util::Status handed = onLine_(line_, true); !handed) {
      return handed;
    }
    line_.clear();
    piece.remove_prefix(end + 1);
  }
  line_.append(piece);
  return {};
}

util::Status FileLines::finish() {
  if (!line_.empty()) {
    return onLine_(line_, false);
  }
  return {};
}

}  // namespace platform
