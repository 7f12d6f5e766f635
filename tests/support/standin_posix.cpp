#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "support/certificates.h"
#include "support/process.h"
#include "support/standin.h"
#include "util/ascii.h"

namespace testsupport {
namespace {

// A small JSON reader for the stand-in's own log lines (well-formed by construction).
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;
  double number = 0;
  bool flag = false;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A missing name gives a shared Null value whose text is "", number 0 and flag false, so callers
  // can read a field without first testing that it is there.
  const Json& operator[](const std::string& name) const {
    static const Json none;
    auto found = members.find(name);
    return found == members.end() ? none : found->second;
  }
};

// Writes the code point in one to four bytes. For 0xE9 the top bits give 0xC0 | 3 and the low six
// give 0x80 | 0x29, so the bytes are C3 A9.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class JsonReader {
 public:
  // Only a reference is kept, so the text must outlive the reader. A temporary string is fine when
  // value() is called in the same expression, as logLines() does.
  explicit JsonReader(const std::string& text) : t_(text) {}

  // Reads one value at p_ and leaves p_ just past it; the object and array branches call it
  // recursively and rely on that. Empty text gives Null.
  Json value() {
    blanks();
    Json v;
    if (p_ >= t_.size()) {
      return v;
    }
    char c = t_[p_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++p_;
      blanks();
      while (p_ < t_.size() && t_[p_] != '}') {
        blanks();
        std::string name = string();
        blanks();
        ++p_;  // ':'
        v.members[name] = value();
        blanks();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
        }
        blanks();
      }
      ++p_;
    } else if (c == '[') {
      v.kind = Json::Kind::Array;
      ++p_;
      blanks();
      while (p_ < t_.size() && t_[p_] != ']') {
        v.items.push_back(value());
        blanks();
        if (p_ < t_.size() && t_[p_] == ',') {
          ++p_;
        }
        blanks();
      }
      ++p_;
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
    } else if (c == 't' || c == 'f') {
      v.kind = Json::Kind::Bool;
      v.flag = c == 't';
      p_ += v.flag ? 4 : 5;
    } else if (c == 'n') {
      p_ += 4;
    } else {
      v.kind = Json::Kind::Number;
      size_t used = 0;
      // stod stops at the first character that is not part of the number and reports the length it
      // used, which moves p_ on to the comma or bracket.
      v.number = std::stod(t_.substr(p_), &used);
      p_ += used;
    }
    return v;
  }

 private:
  void blanks() {
    while (p_ < t_.size() &&
           (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) {
      ++p_;
    }
  }

  // Expects p_ on the opening quote and leaves it after the closing one.
  std::string string() {
    std::string out;
    ++p_;
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      char e = t_[p_++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          unsigned long cp = std::stoul(t_.substr(p_, 4), nullptr, 16);
          p_ += 4;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(p_, 2, "\\u") == 0) {
            unsigned long low = std::stoul(t_.substr(p_ + 2, 4), nullptr, 16);
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          out.push_back(e);
          break;
      }
    }
    ++p_;
    return out;
  }

  const std::string& t_;
  size_t p_ = 0;
};

// Node hands header bytes over as Latin-1 characters; the log holds them in UTF-8.
std::string latin1Bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size()) {
      // The lead bytes C2 and C3 cover exactly U+0080 to U+00FF. C3 A9 becomes (3 << 6) | 0x29 =
      // E9, the single byte that was on the wire.
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    size_t v = alphabet.find(c);
    if (v == std::string::npos) {
      continue;
    }
    // Each character adds six bits, and a byte leaves as soon as eight are waiting. "TQ==" gives
    // 19 and 16, so bits is 1232 with count 12; 1232 >> 4 is 77, "M". The padding is not in the
    // alphabet and is skipped, and the four bits left over are dropped.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

double nowSeconds() {
  // The monotonic clock does not jump when the system time is set, so the deadlines built on it
  // hold.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every complete line of the stand-in's log.
std::vector<Json> logLines(const ScratchDir& dir) {
  std::vector<Json> out;
  std::string log = dir.read("log.jsonl");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // Text without a newline may be a line the child is still writing, so it waits for a later
    // call.
    if (end == std::string::npos) {
      break;
    }
    out.push_back(JsonReader(log.substr(start, end - start)).value());
    start = end + 1;
  }
  return out;
}

std::string decimal(double number) {
  // Whole numbers are written without a point or exponent, so 145.0 gives "145" and
  // createdOrders() can read it back with atoll.
  if (number == static_cast<double>(static_cast<long long>(number))) {
    return std::to_string(static_cast<long long>(number));
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%.17g", number);
  return buf;
}

}  // namespace

std::vector<std::string> LoggedRequest::values(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (util::equalsIgnoreAsciiCase(n, name)) {
      out.push_back(v);
    }
  }
  return out;
}

StandIn::StandIn(StandInOptions options) {
  failure_ = makeCertificates(dir_);
  if (!failure_.empty()) {
    return;
  }
  dir_.write("script.json", "{}");
  dir_.write("log.jsonl", "");
  int out[2];
  // With O_CLOEXEC both pipe ends close in the child at execv. The copy dup2 puts on descriptor 1
  // does not inherit the flag and stays open as Node's output.
  if (pipe2(out, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {
      "node",       std::string(BUYORDERS_SOURCE_DIR) + "/tools/standin/standin.js",
      "--cert",     dir_.file("leaf.pem"),
      "--key",      dir_.file("leaf.key"),
      "--script",   dir_.file("script.json"),
      "--log",      dir_.file("log.jsonl"),
      "--alpn",     options.alpn,
      "--lifetime", std::to_string(options.lifetimeSeconds)};
  if (options.proxy) {
    args.push_back("--proxy");
  }
  if (!options.stateFile.empty()) {
    args.push_back("--state");
    args.push_back(options.stateFile);
  }
  std::string errPath = dir_.file("stderr.txt");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) {
      dup2(err, 2);
    }
    std::vector<char*> cargs;
    for (auto& a : args) {
      cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    execv("/usr/bin/node", cargs.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing that the
    // child copied from the test process; the parent then sees the pipe close without a line.
    _exit(127);
  }
  // While the parent held its own write end, read would not report end of file if the child died,
  // and the loop would wait out the full 20 seconds.
  close(out[1]);
  pid_ = pid;
  // The first line of its output names the ports.
  std::string line;
  double deadline = nowSeconds() + 20;
  while (line.find('\n') == std::string::npos) {
    int left = static_cast<int>((deadline - nowSeconds()) * 1000);
    if (left <= 0) {
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    // A timeout or an interrupted call goes back to the top, where the time left is worked out
    // again.
    if (poll(&fd, 1, left) <= 0) {
      continue;
    }
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  Json announce = JsonReader(line).value();
  port_ = static_cast<int>(announce["port"].number);
  proxyPort_ = static_cast<int>(announce["proxyPort"].number);
  // No output, a closed pipe and an announcement without "port" all arrive here as 0. What the
  // child wrote to stderr goes into the message.
  if (port_ <= 0) {
    failure_ = "the stand-in did not start: " + line + dir_.read("stderr.txt");
    stop();
  }
}

StandIn::~StandIn() {
  // Runs before dir_ is destroyed, so the child has ended by the time its files are removed.
  stop();
}

void StandIn::stop() {
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  double deadline = nowSeconds() + 5;
  int status = 0;
  // waitpid gives 0 while the child still runs. It gets five seconds to obey SIGTERM; after
  // SIGKILL the blocking wait collects it, so no zombie stays behind.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (nowSeconds() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  // Makes a second stop() do nothing; the system may give the old number to another process.
  pid_ = -1;
}

std::string StandIn::connectTo() const {
  return "steamcommunity.com:443:127.0.0.1:" + std::to_string(port_);
}

void StandIn::script(const std::string& json) const {
  // Written aside and renamed, so the stand-in never reads half a script.
  dir_.write("script.json.new", json);
  // Both names are in one directory, so the rename replaces the old script in a single step.
  std::rename(dir_.file("script.json.new").c_str(), dir_.file("script.json").c_str());
}

std::vector<LoggedRequest> StandIn::requests() const {
  std::vector<LoggedRequest> out;
  for (const Json& j : logLines(dir_)) {
    // The log mixes two kinds of line: those with an "event" member belong to marketEvents(), the
    // others are requests.
    if (j["event"].kind != Json::Kind::Null) {
      continue;
    }
    LoggedRequest r;
    r.proxy = j["proxy"].flag;
    r.seq = static_cast<int>(j["seq"].kind == Json::Kind::Number ? j["seq"].number : -1);
    r.connection = static_cast<int>(j["connection"].number);
    r.timeMs = j["timeMs"].number;
    r.alpn = j["alpn"].text;
    r.httpVersion = j["httpVersion"].text;
    r.method = j["method"].text;
    r.url = j["url"].text;
    r.requestLine = j["requestLine"].text;
    for (const Json& pair : j["rawHeaders"].items) {
      if (pair.items.size() == 2) {
        r.headers.emplace_back(pair.items[0].text, latin1Bytes(pair.items[1].text));
      }
    }
    r.body = base64Decode(j["body"].text);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<LoggedRequest> StandIn::marketRequests() const {
  std::vector<LoggedRequest> out;
  for (LoggedRequest& r : requests()) {
    if (!r.proxy) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::vector<MarketEvent> StandIn::marketEvents() const {
  std::vector<MarketEvent> out;
  for (const Json& j : logLines(dir_)) {
    if (j["event"].kind != Json::Kind::String) {
      continue;
    }
    MarketEvent e;
    e.event = j["event"].text;
    e.requestSeq = static_cast<int>(j["requestSeq"].number);
    e.timeMs = j["timeMs"].number;
    for (const auto& [name, value] : j.members) {
      if (name == "event" || name == "requestSeq" || name == "timeMs") {
        continue;
      }
      switch (value.kind) {
        case Json::Kind::String:
          e.fields[name] = value.text;
          break;
        case Json::Kind::Number:
          e.fields[name] = decimal(value.number);
          break;
        case Json::Kind::Bool:
          e.fields[name] = value.flag ? "true" : "false";
          break;
        default:
          e.fields[name] = "";
          break;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<CreatedOrder> StandIn::createdOrders() const {
  std::vector<CreatedOrder> out;
  for (MarketEvent& e : marketEvents()) {
    if (e.event != "created") {
      continue;
    }
    CreatedOrder o;
    // A field the event lacks reads as "", which atoll turns into 0.
    o.buyOrderId = e.fields["buy_orderid"];
    o.hashName = e.fields["hash_name"];
    o.price = std::atoll(e.fields["price"].c_str());
    o.priceTotal = std::atoll(e.fields["price_total"].c_str());
    o.quantity = std::atoll(e.fields["quantity"].c_str());
    o.confirmationId = e.fields["confirmation_id"];
    o.kind = e.fields["kind"];
    o.told = e.fields["told"] == "true";
    o.requestSeq = e.requestSeq;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace testsupport
