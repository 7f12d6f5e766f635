// The head of the report written when the C++ runtime terminates.

#include "platform/terminate_text.h"

#include <exception>

namespace platform {

std::string terminateReportHead() {
  std::string text = "fatal error: ";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      text += "uncaught exception of unknown type";
    }
  } else {
    text += "terminate called";
  }
  text += "\n\ncall stack:\n";
  return text;
}

}  // namespace platform
