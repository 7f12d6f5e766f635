// Windows side of winhttp_proxy.h.

#include "platform/windows/win32.h"
#include "platform/winhttp_proxy.h"
// winhttp.h needs windows.h first.
#include <winhttp.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/system.h"

namespace platform {
namespace {

constexpr wchar_t agentName[] = L"buyorders";

// WinHTTP's own error codes; their messages live in winhttp.dll, not in the system table.
constexpr DWORD winHttpErrorFirst = 12000;
constexpr DWORD winHttpErrorLast = 12999;

std::string winHttpMessage(DWORD code, DWORD language) {
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  if (module == nullptr) {
    return {};
  }
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      module, code, language, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) {
    return {};
  }
  win::LocalMemory<wchar_t> owned(buffer);
  std::string text = win::narrowTerminated(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The message for an error code: US English when the system has it, else its default language;
// "winapi error #<code>" when there is none.
std::string errorText(DWORD code) {
  if (code < winHttpErrorFirst || code > winHttpErrorLast) {
    return systemMessage(static_cast<int>(code));
  }
  std::string text = winHttpMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) {
    text = winHttpMessage(code, 0);
  }
  return text.empty() ? "winapi error #" + std::to_string(code) : text;
}

// Frees the strings WinHTTP allocated in one returned structure; a failure is reported once.
void freeStrings(std::initializer_list<LPWSTR> strings, const char* kind,
                 const ProxyCleanupNotice& notice) {
  std::string failure;
  for (LPWSTR s : strings) {
    if (s != nullptr && GlobalFree(s) != nullptr && failure.empty()) {
      failure = errorText(GetLastError());
    }
  }
  if (!failure.empty() && notice) {
    notice(std::string("Failed to free struct \"") + kind + "\": " + failure);
  }
}

// A WinHTTP session for one query, closed when it goes out of scope; a failure to close goes to
// the notice.
class Session {
 public:
  Session(HINTERNET handle, const ProxyCleanupNotice& notice) : handle_(handle), notice_(notice) {}
  ~Session() {
    if (handle_ != nullptr && !WinHttpCloseHandle(handle_) && notice_) {
      notice_("Failed to close handle \"" +
              std::to_string(reinterpret_cast<std::uintptr_t>(handle_)) +
              "\": " + errorText(GetLastError()));
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
  const ProxyCleanupNotice& notice_;
};

}  // namespace

bool systemProxySettingsAvailable() {
  return true;
}

util::Result<UserProxyConfig> currentUserProxyConfig(const ProxyCleanupNotice& notice) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    return util::makeError(errorText(GetLastError()));
  }
  UserProxyConfig out;
  out.autoDetect = config.fAutoDetect != FALSE;
  out.autoConfigUrl = win::narrowTerminated(config.lpszAutoConfigUrl);
  out.proxy = win::narrowTerminated(config.lpszProxy);
  out.proxyBypass = win::narrowTerminated(config.lpszProxyBypass);
  freeStrings({config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass},
              "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG", notice);
  return out;
}

util::Result<std::optional<ProxyInfo>> proxyForUrl(const std::string& targetUrl,
                                                   const std::string& autoConfigUrl,
                                                   const ProxyCleanupNotice& notice) {
  WINHTTP_PROXY_INFO info{};
  {
    // A session for this query alone: no proxy of its own, fixed agent name and timeouts.
    Session session(WinHttpOpen(agentName, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0),
                    notice);
    if (session.get() == nullptr) {
      return util::makeError(errorText(GetLastError()));
    }
    if (!WinHttpSetTimeouts(session.get(), 5000, 5000, 20000, 20000)) {
      return util::makeError(errorText(GetLastError()));
    }
    const std::wstring target = win::widen(targetUrl);
    const std::wstring script = win::widen(autoConfigUrl);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoConfigUrl.empty()) {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.c_str();
    }
    // Credentials of the logged-on user go to a script server that asks for them.
    options.fAutoLogonIfChallenged = TRUE;
    if (!WinHttpGetProxyForUrl(session.get(), target.c_str(), &options, &info)) {
      return util::makeError(errorText(GetLastError()));
    }
  }
  ProxyInfo result;
  result.proxy = win::narrowTerminated(info.lpszProxy);
  result.proxyBypass = win::narrowTerminated(info.lpszProxyBypass);
  const DWORD access = info.dwAccessType;
  freeStrings({info.lpszProxy, info.lpszProxyBypass}, "WINHTTP_PROXY_INFO", notice);
  if (access == WINHTTP_ACCESS_TYPE_NO_PROXY || result.proxy.empty()) {
    return std::optional<ProxyInfo>();  // no proxy applies to the target
  }
  return std::optional<ProxyInfo>(std::move(result));
}

util::Result<ProxyInfo> defaultProxyConfig(const ProxyCleanupNotice& notice) {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) {
    return util::makeError(errorText(GetLastError()));
  }
  ProxyInfo out;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY) {
    out.proxy = win::narrowTerminated(info.lpszProxy);
  }
  out.proxyBypass = win::narrowTerminated(info.lpszProxyBypass);
  freeStrings({info.lpszProxy, info.lpszProxyBypass}, "WINHTTP_PROXY_INFO", notice);
  return out;
}

}  // namespace platform
