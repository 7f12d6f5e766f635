// The system proxy lookup against the real WinHTTP settings (run under Wine in the cross build): a
// configuration script served on 127.0.0.1, and automatic detection.

#include <atomic>
#include <string>
#include <thread>

#include "system_proxy_windows_fixture.h"

namespace settings {
namespace {

// Serves one configuration script over HTTP on 127.0.0.1 to every request, until destroyed.
// Winsock is loaded at run time, so that the test needs no library beyond those of the lookup.
class ScriptServer {
 public:
  explicit ScriptServer(std::string script) : script_(std::move(script)) {
    ws2_ = LoadLibraryW(L"ws2_32.dll");
    if (ws2_ == nullptr || !load(startup_, "WSAStartup") || !load(socket_, "socket") ||
        !load(bind_, "bind") || !load(listen_, "listen") || !load(getsockname_, "getsockname") ||
        !load(accept_, "accept") || !load(recv_, "recv") || !load(send_, "send") ||
        !load(close_, "closesocket")) {
      ADD_FAILURE() << "cannot load winsock";
      return;
    }
    WSADATA data;
    if (startup_(MAKEWORD(2, 2), &data) != 0) {
      ADD_FAILURE() << "WSAStartup failed";
      return;
    }
    listener_ = socket_(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.S_un.S_un_b = {127, 0, 0, 1};
    int size = sizeof addr;
    if (listener_ == INVALID_SOCKET ||
        bind_(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen_(listener_, 4) != 0 ||
        getsockname_(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    const auto* port = reinterpret_cast<const unsigned char*>(&addr.sin_port);  // network order
    port_ = port[0] << 8 | port[1];
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptServer() {
    if (listener_ != INVALID_SOCKET) {
      close_(listener_);  // ends the blocked accept
    }
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }
  int requests() const { return requests_; }

 private:
  template <typename Fn>
  bool load(Fn& fn, const char* name) {
    FARPROC p = GetProcAddress(ws2_, name);
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
    return p != nullptr;
  }

  void serve() {
    while (true) {
      SOCKET client = accept_(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) {
        return;
      }
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = recv_(client, buf, sizeof buf, 0);
        if (n <= 0) {
          break;
        }
        request.append(buf, static_cast<size_t>(n));
      }
      ++requests_;
      std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
          "Content-Length: " +
          std::to_string(script_.size()) + "\r\nConnection: close\r\n\r\n" + script_;
      send_(client, reply.data(), static_cast<int>(reply.size()), 0);
      close_(client);
    }
  }

  std::string script_;
  HMODULE ws2_ = nullptr;
  int(WSAAPI* startup_)(WORD, LPWSADATA) = nullptr;
  SOCKET(WSAAPI* socket_)(int, int, int) = nullptr;
  int(WSAAPI* bind_)(SOCKET, const sockaddr*, int) = nullptr;
  int(WSAAPI* listen_)(SOCKET, int) = nullptr;
  int(WSAAPI* getsockname_)(SOCKET, sockaddr*, int*) = nullptr;
  SOCKET(WSAAPI* accept_)(SOCKET, sockaddr*, int*) = nullptr;
  int(WSAAPI* recv_)(SOCKET, char*, int, int) = nullptr;
  int(WSAAPI* send_)(SOCKET, const char*, int, int) = nullptr;
  int(WSAAPI* close_)(SOCKET) = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A configuration script served on 127.0.0.1: its answer for the target wins over the static proxy.
TEST_F(SystemProxyLookup, ScriptAnswerWinsOverStaticProxy) {
  struct {
    const char* name;
    const char* answer;
    std::optional<SystemProxy> want;
  } cases[] = {
      {"one proxy", "PROXY s1:8081", SystemProxy{"s1", 8081}},
      {"direct: the static proxy", "DIRECT", SystemProxy{"p1", 3128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(std::string("function FindProxyForURL(url, host) {\n"
                                    "  if (host == \"www.bing.com\") return \"") +
                        c.answer + "\";\n  return \"PROXY wrong:1\";\n}\n");
    SystemSettings settings(userSettings(flagUseProxy | flagUseScript, "p1:3128", "", server.url()),
                            std::nullopt);
    diagnostics.clear();
    EXPECT_EQ(describe(lookup()), describe(c.want));
    EXPECT_GE(server.requests(), 1);
    // Wine hands back the script's answer in memory that GlobalFree does not own (Windows
    // allocates it with GlobalAlloc, as documented): the cleanup notice shows then, and only it.
    for (const std::string& line : diagnostics) {
      EXPECT_EQ(line.rfind("[autoconfig] Failed to free struct \"WINHTTP_PROXY_INFO\": ", 0), 0u)
          << line;
    }
  }
}

// A script that cannot be fetched: a diagnostic naming the script, then the static proxy.
TEST_F(SystemProxyLookup, ScriptThatCannotBeFetchedFallsBackToStaticProxy) {
  const std::string script = "http://127.0.0.1:9/proxy.pac";
  SystemSettings settings(userSettings(flagUseProxy | flagUseScript, "p1:3128", "", script),
                          winHttpSettings(flagUseProxy, "q1:8080", ""));
  EXPECT_EQ(describe(lookup()), "p1:3128");
  ASSERT_EQ(diagnostics.size(), 1u);
  const std::string prefix = "[autoconfig] No proxy discovered via AutoConfigUrl, " + script + ": ";
  EXPECT_EQ(diagnostics[0].substr(0, prefix.size()), prefix);
  EXPECT_GT(diagnostics[0].size(), prefix.size()) << "no reason given";
}

// Automatic detection finds no discovery service here; whatever it answers, the lookup goes on to
// the static proxy, and with none set, to the WinHTTP default. (Without any user value at all the
// system reports detection switched on.)
TEST_F(SystemProxyLookup, DetectionFindingNothingGoesOn) {
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> user;
    std::optional<SystemProxy> want;
  } cases[] = {
      {"detection and static proxy", userSettings(flagUseProxy | flagAutoDetect, "p1:3128", ""),
       SystemProxy{"p1", 3128}},
      {"detection only", userSettings(flagDirect | flagAutoDetect, "", ""),
       SystemProxy{"q1", 8080}},
      {"no user value", std::nullopt, SystemProxy{"q1", 8080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(c.user, winHttpSettings(flagUseProxy, "q1:8080", ""));
    diagnostics.clear();
    EXPECT_EQ(describe(lookup()), describe(c.want));
    for (const std::string& line : diagnostics) {
      EXPECT_EQ(line.rfind("[autodetect] No proxy discovered via AutoDetect: ", 0), 0u) << line;
    }
  }
}

}  // namespace
}  // namespace settings
