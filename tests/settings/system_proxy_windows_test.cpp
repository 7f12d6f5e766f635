// The system proxy lookup against the real WinHTTP settings (run under Wine in the cross build):
// the current user's Internet settings and the machine-wide WinHTTP default, written into the
// registry by the test and put back as they were afterwards.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/winhttp_proxy.h"
#include "settings/system_proxy.h"

namespace settings {
namespace {

constexpr wchar_t connectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Flags of a connection settings value.
constexpr DWORD flagDirect = 1;
constexpr DWORD flagUseProxy = 2;
constexpr DWORD flagUseScript = 4;
constexpr DWORD flagAutoDetect = 8;

// The first DWORD of a connection settings value: the Internet settings' and WinHTTP's own.
constexpr DWORD userSettingsVersion = 0x46;
constexpr DWORD winHttpSettingsVersion = 0x18;

void appendDword(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
}

void appendString(std::vector<BYTE>& out, const std::string& s) {
  appendDword(out, static_cast<DWORD>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// A connection settings value: version, change counter, flags, then the proxy string, the bypass
// list and the script URL, each as a byte count and its bytes; the rest (last detection result
// and the like) zero.
std::vector<BYTE> connectionSettings(DWORD version, DWORD counter, DWORD flags,
                                     const std::string& proxy, const std::string& bypass,
                                     const std::string& script = "") {
  std::vector<BYTE> out;
  appendDword(out, version);
  appendDword(out, counter);
  appendDword(out, flags);
  appendString(out, proxy);
  appendString(out, bypass);
  appendString(out, script);
  out.resize(out.size() + 32, 0);
  return out;
}

// The user's Internet settings as the browser's settings dialog stores them.
std::vector<BYTE> userSettings(DWORD flags, const std::string& proxy, const std::string& bypass,
                               const std::string& script = "") {
  return connectionSettings(userSettingsVersion, 5, flags, proxy, bypass, script);
}

// The machine-wide WinHTTP default as "netsh winhttp set proxy" stores it.
std::vector<BYTE> winHttpSettings(DWORD flags, const std::string& proxy,
                                  const std::string& bypass) {
  return connectionSettings(winHttpSettingsVersion, 0, flags, proxy, bypass);
}

// One binary value under the Connections key of `root`, set for the lifetime of the object (or
// removed, with nullopt); the previous value, or its absence, is put back afterwards, and a key
// the object created is removed again.
class ConnectionsValue {
 public:
  ConnectionsValue(HKEY root, const wchar_t* name, const std::optional<std::vector<BYTE>>& data)
      : root_(root), name_(name) {
    DWORD disposition = 0;
    LSTATUS rc = RegCreateKeyExW(root, connectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                 &key_, &disposition);
    if (rc != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot open the Connections key: " << rc;
      key_ = nullptr;
      return;
    }
    createdKey_ = disposition == REG_CREATED_NEW_KEY;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name_.c_str(), nullptr, &oldType_, nullptr, &size) ==
        ERROR_SUCCESS) {
      std::vector<BYTE> old(size);
      if (RegQueryValueExW(key_, name_.c_str(), nullptr, &oldType_, old.data(), &size) ==
          ERROR_SUCCESS) {
        old.resize(size);
        old_ = std::move(old);
      }
    }
    if (data) {
      rc = RegSetValueExW(key_, name_.c_str(), 0, REG_BINARY, data->data(),
                          static_cast<DWORD>(data->size()));
    } else {
      rc = RegDeleteValueW(key_, name_.c_str());
      if (rc == ERROR_FILE_NOT_FOUND) {
        rc = ERROR_SUCCESS;
      }
    }
    EXPECT_EQ(rc, ERROR_SUCCESS) << "cannot change the registry value";
  }

  ~ConnectionsValue() {
    if (key_ == nullptr) {
      return;
    }
    LSTATUS rc = old_ ? RegSetValueExW(key_, name_.c_str(), 0, oldType_, old_->data(),
                                       static_cast<DWORD>(old_->size()))
                      : RegDeleteValueW(key_, name_.c_str());
    EXPECT_TRUE(rc == ERROR_SUCCESS || (!old_ && rc == ERROR_FILE_NOT_FOUND))
        << "cannot restore the registry value: " << rc;
    RegCloseKey(key_);
    if (createdKey_) {
      RegDeleteKeyW(root_, connectionsKey);
    }
  }

  ConnectionsValue(const ConnectionsValue&) = delete;
  ConnectionsValue& operator=(const ConnectionsValue&) = delete;

 private:
  HKEY root_;
  std::wstring name_;
  HKEY key_ = nullptr;
  bool createdKey_ = false;
  DWORD oldType_ = REG_BINARY;
  std::optional<std::vector<BYTE>> old_;
};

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

// The user's settings and the WinHTTP default for one test.
struct SystemSettings {
  SystemSettings(const std::optional<std::vector<BYTE>>& user,
                 const std::optional<std::vector<BYTE>>& machine)
      : userValue(HKEY_CURRENT_USER, L"DefaultConnectionSettings", user),
        machineValue(HKEY_LOCAL_MACHINE, L"WinHttpSettings", machine) {}

  ConnectionsValue userValue;
  ConnectionsValue machineValue;
};

// A process variable unset for the lifetime of the object, restored afterwards.
class UnsetVariable {
 public:
  explicit UnsetVariable(const wchar_t* name) : name_(name) {
    DWORD need = GetEnvironmentVariableW(name, nullptr, 0);
    if (need > 0) {
      std::wstring value(need, L'\0');
      DWORD n = GetEnvironmentVariableW(name, value.data(), need);
      value.resize(n);
      old_ = std::move(value);
    }
    SetEnvironmentVariableW(name, nullptr);
  }
  ~UnsetVariable() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  UnsetVariable(const UnsetVariable&) = delete;
  UnsetVariable& operator=(const UnsetVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// No proxy variables, so that the lookup goes on to the system settings.
class SystemProxyLookup : public ::testing::Test {
 protected:
  UnsetVariable httpProxy_{L"HTTP_PROXY"};
  UnsetVariable httpProxyLower_{L"http_proxy"};
  UnsetVariable noProxy_{L"NO_PROXY"};
  UnsetVariable noProxyLower_{L"no_proxy"};

  // The real lookup, its diagnostic lines collected in `diagnostics`.
  std::optional<SystemProxy> lookup(const std::string& target = std::string(proxyProbeUrl)) {
    ProxyLookupDeps deps = systemProxyLookupDeps();
    deps.diagnostic = [this](const std::string& rest) { diagnostics.push_back(rest); };
    return lookupSystemProxy("http", target, deps);
  }

  std::vector<std::string> diagnostics;
};

std::string describe(const std::optional<SystemProxy>& p) {
  return p ? p->host + ":" + std::to_string(p->port) : "none";
}

// --- What WinHTTP reads from the registry ------------------------------------------------------

TEST_F(SystemProxyLookup, UserSettingsAsWinHttpReportsThem) {
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> value;
    platform::UserProxyConfig want;
  } cases[] = {
      {"static proxy",
       userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129",
                    "*.example.com;<local>"),
       {false, "", "http=p1:3128;https=p2:3129", "*.example.com;<local>"}},
      {"proxy written but switched off",
       userSettings(flagDirect, "p1:3128", "*.example.com"),
       {false, "", "", ""}},
      {"script and detection",
       userSettings(flagDirect | flagUseScript | flagAutoDetect, "", "",
                    "http://127.0.0.1:9/proxy.pac"),
       {true, "http://127.0.0.1:9/proxy.pac", "", ""}},
      {"everything at once",
       userSettings(flagUseProxy | flagUseScript | flagAutoDetect, "p1:3128", "<local>",
                    "http://127.0.0.1:9/proxy.pac"),
       {true, "http://127.0.0.1:9/proxy.pac", "p1:3128", "<local>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(c.value, std::nullopt);
    std::vector<std::string> notices;
    auto config =
        platform::currentUserProxyConfig([&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(config.ok()) << config.error().text;
    EXPECT_EQ(config->autoDetect, c.want.autoDetect);
    EXPECT_EQ(config->autoConfigUrl, c.want.autoConfigUrl);
    EXPECT_EQ(config->proxy, c.want.proxy);
    EXPECT_EQ(config->proxyBypass, c.want.proxyBypass);
    EXPECT_TRUE(notices.empty()) << notices.front();
  }
}

TEST_F(SystemProxyLookup, WinHttpDefaultAsWinHttpReportsIt) {
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> value;
    const char* proxy;
    const char* bypass;
  } cases[] = {
      {"named proxy", winHttpSettings(flagUseProxy, "http=q1:8080;https=q2:8081", "<local>"),
       "http=q1:8080;https=q2:8081", "<local>"},
      {"no value", std::nullopt, "", ""},
      {"direct, proxy switched off", winHttpSettings(flagDirect, "q1:8080", ""), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(std::nullopt, c.value);
    std::vector<std::string> notices;
    auto info = platform::defaultProxyConfig([&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(info.ok()) << info.error().text;
    EXPECT_EQ(info->proxy, c.proxy);
    EXPECT_EQ(info->proxyBypass, c.bypass);
    EXPECT_TRUE(notices.empty()) << notices.front();
  }
}

// --- The lookup over both sources --------------------------------------------------------------

TEST_F(SystemProxyLookup, ChoosesFromUserSettingsThenWinHttpDefault) {
  const auto machineProxy = winHttpSettings(flagUseProxy, "q1:8080", "");
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> user;
    std::optional<std::vector<BYTE>> machine;
    std::optional<SystemProxy> want;
  } cases[] = {
      {"static proxy for http",
       userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129", ""), machineProxy,
       SystemProxy{"p1", 3128}},
      {"the last of several entries", userSettings(flagUseProxy, "p1:3128;p2:3129", ""),
       std::nullopt, SystemProxy{"p2", 3129}},
      {"a bare host gets port 8443", userSettings(flagUseProxy, "p1", ""), std::nullopt,
       SystemProxy{"p1", 8443}},
      {"bypass list not matching", userSettings(flagUseProxy, "p1:3128", "*.example.com;<local>"),
       machineProxy, SystemProxy{"p1", 3128}},
      {"bypass list matching: none, default not consulted",
       userSettings(flagUseProxy, "p1:3128", "<local>;*.bing.com"), machineProxy, std::nullopt},
      {"bypass item matching the subdomain", userSettings(flagUseProxy, "p1:3128", "bing.com"),
       machineProxy, std::nullopt},
      {"no entry for http: the default",
       userSettings(flagUseProxy, "HTTP=p1:3128;https=p2:3129", ""), machineProxy,
       SystemProxy{"q1", 8080}},
      {"proxy switched off: the default", userSettings(flagDirect, "p1:3128", ""), machineProxy,
       SystemProxy{"q1", 8080}},
      {"proxy switched off, no default", userSettings(flagDirect, "p1:3128", ""), std::nullopt,
       std::nullopt},
      {"default for http among others", userSettings(flagDirect, "", ""),
       winHttpSettings(flagUseProxy, "https=q2:8081;http=q1:8080", ""), SystemProxy{"q1", 8080}},
      {"default bypass list matching", userSettings(flagDirect, "", ""),
       winHttpSettings(flagUseProxy, "q1:8080", "*.bing.com"), std::nullopt},
      {"default switched off", userSettings(flagDirect, "", ""),
       winHttpSettings(flagDirect, "q1:8080", ""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(c.user, c.machine);
    diagnostics.clear();
    EXPECT_EQ(describe(lookup()), describe(c.want));
    for (const std::string& line : diagnostics) {
      ADD_FAILURE() << "unexpected diagnostic: " << line;
    }
  }
}

TEST_F(SystemProxyLookup, PlainCallReadsTheUserSettings) {
  SystemSettings settings(userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129", ""),
                          std::nullopt);
  EXPECT_EQ(lookupSystemProxy("http", "https://www.bing.com"), (SystemProxy{"p1", 3128}));
}

TEST_F(SystemProxyLookup, ProxyVariableComesFirst) {
  SystemSettings settings(userSettings(flagUseProxy, "p1:3128", ""), std::nullopt);
  SetEnvironmentVariableW(L"HTTP_PROXY", L"http://e1:1080");
  EXPECT_EQ(describe(lookup()), "e1:1080");
  // A bypass variable matching the target: the user's settings answer.
  SetEnvironmentVariableW(L"NO_PROXY", L"bing.com");
  EXPECT_EQ(describe(lookup()), "p1:3128");
}

TEST_F(SystemProxyLookup, UnparseableEntrySkippedWithDiagnostic) {
  SystemSettings settings(userSettings(flagUseProxy, "p1:3128;p2:abc", ""), std::nullopt);
  EXPECT_EQ(describe(lookup()), "p1:3128");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], "Failed to parse proxy URL \"p2:abc\"");
}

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
