#include "orders/reply_kind.h"

#include <charconv>

#include "market/buy_order.h"
#include "market/lenient_json.h"
#include "util/ascii.h"

namespace orders {
namespace {

const market::JsonValue* member(const market::JsonValue& object, std::string_view name) {
  if (object.kind != market::JsonValue::Kind::Object) {
    return nullptr;
  }
  for (const auto& [key, value] : object.members) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

// The first object of a body, read from its first "{" when that comes before any "[".
std::optional<market::JsonValue> firstObject(std::string_view body) {
  const std::size_t start = body.find_first_of("{[");
  if (start == std::string_view::npos || body[start] != '{') {
    return std::nullopt;
  }
  return market::readLeadingValue(body.substr(start));
}

std::optional<std::int64_t> integer(const market::JsonValue* value) {
  if (value == nullptr || value->kind != market::JsonValue::Kind::Number) {
    return std::nullopt;
  }
  std::int64_t out = 0;
  const std::string& text = value->text;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

// A confirmation id: a non-empty text, or a number written as decimal digits (kept as text, for
// ids beyond 2^63).
std::string confirmationIdOf(const market::JsonValue& object) {
  const market::JsonValue* confirmation = member(object, "confirmation");
  const market::JsonValue* id =
      confirmation == nullptr ? nullptr : member(*confirmation, "confirmation_id");
  if (id == nullptr || id->text.empty()) {
    return {};
  }
  if (id->kind == market::JsonValue::Kind::String) {
    return id->text;
  }
  if (id->kind != market::JsonValue::Kind::Number) {
    return {};
  }
  for (char c : id->text) {
    if (!util::isAsciiDigit(c)) {
      return {};
    }
  }
  return id->text;
}

bool isTrue(const market::JsonValue* value) {
  return value != nullptr && value->kind == market::JsonValue::Kind::Bool && value->text == "true";
}

}  // namespace

ReplyInfo classifyReply(const market::Reply& reply) {
  ReplyInfo info;
  if (reply.error) {
    if (!reply.sent) {
      info.kind = reply.error->kind == util::ErrorKind::aborted ? ReplyKind::aborted
                                                                : ReplyKind::networkFailure;
    } else {
      info.kind = ReplyKind::unclear;
    }
    return info;
  }
  if (reply.loginRedirect) {
    info.kind = ReplyKind::sessionExpired;
    return info;
  }
  const std::optional<market::JsonValue> object = firstObject(reply.body);
  if (object) {
    info.success = integer(member(*object, "success"));
    if (isTrue(member(*object, "need_confirmation"))) {
      info.confirmationId = confirmationIdOf(*object);
      if (!info.confirmationId.empty()) {
        info.kind = ReplyKind::needsConfirmation;
        return info;
      }
    }
  }
  const auto success = info.success.value_or(0);
  if (market::orderAccepted(reply.body)) {
    info.kind = ReplyKind::accepted;
  } else if (reply.status == statusTooManyRequests || success == successTooManyPending) {
    info.kind = ReplyKind::rateLimited;
  } else if (util::trimAscii(reply.body) == "[]") {
    info.kind = ReplyKind::sessionMismatch;
  } else if (reply.body.find(loggedOutMarker) != std::string::npos) {
    info.kind = ReplyKind::sessionExpired;
  } else if ((reply.status >= 500 && reply.status <= 599) || success == successNoAnswer ||
             success == successNoAnswerToo || success == successTimeout) {
    info.kind = ReplyKind::unclear;
  } else if (success == successActiveOrder) {
    info.kind = ReplyKind::activeOrderExists;
  } else {
    info.kind = ReplyKind::refused;
  }
  return info;
}

std::string replyText(const market::Reply& reply) {
  if (reply.error) {
    return "网络错误: " + reply.error->text;
  }
  if (reply.loginRedirect && reply.body.empty()) {
    return "重定向到登录页（HTTP " + std::to_string(reply.status) + "，来自 " + reply.finalUrl +
           "）";
  }
  if (reply.body.empty() && (reply.status < 200 || reply.status > 299)) {
    return "HTTP " + std::to_string(reply.status);
  }
  return reply.body;
}

}  // namespace orders
