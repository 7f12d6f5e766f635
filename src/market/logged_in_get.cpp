// The GET of a page or API only a logged-in session reads, with the logged-out marker checked.

#include "market/logged_in_get.h"

#include "market/site.h"

namespace market {
namespace {

util::Error loggedOut(std::string_view failure, std::string_view how) {
  return util::makeError(util::ErrorKind::notLoggedIn,
                         std::string(failure) + ": " + std::string(how) + "（登录已失效）");
}

}  // namespace

util::Result<Reply> getLoggedIn(
    Session& session, const std::string& url, std::string_view failure,
    const std::vector<std::pair<std::string_view, std::string_view>>& headers,
    std::chrono::milliseconds limit) {
  Request request = session.newRequest();
  request.setTimeLimit(limit);
  request.setHeader("referer", std::string(communityBaseUrl) + "/market/");
  for (const auto& [name, value] : headers) {
    request.setHeader(name, value);
  }
  Reply reply = request.get(url);
  if (reply.error) {
    return util::makeError(reply.error->kind, std::string(failure) + ": " + reply.error->text);
  }
  if (reply.loginRedirect) {
    return loggedOut(failure, "重定向到登录页");
  }
  if (reply.body.find(loggedOutMarker) != std::string::npos) {
    return loggedOut(failure, "回复是登录页");
  }
  return reply;
}

}  // namespace market
