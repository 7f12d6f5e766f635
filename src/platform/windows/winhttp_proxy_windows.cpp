#include "platform/winhttp_proxy.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr wchar_t kAgent[] = L"buyorders";

// WinHTTP's own error codes; their messages live in winhttp.dll, not in the system table.
constexpr DWORD kWinHttpErrorFirst = 12000;
constexpr DWORD kWinHttpErrorLast = 12999;

std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') {
    return {};
  }
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));  // without the terminating NUL
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) {
    return {};
  }
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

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
  std::string text = narrow(buffer);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The message for an error code: US English when the system has it, else its default language;
// "winapi error #<code>" when there is none.
std::string errorText(DWORD code) {
  if (code < kWinHttpErrorFirst || code > kWinHttpErrorLast) {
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

void closeHandle(HINTERNET handle, const ProxyCleanupNotice& notice) {
  if (!WinHttpCloseHandle(handle) && notice) {
    notice("Failed to close handle \"" + std::to_string(reinterpret_cast<std::uintptr_t>(handle)) +
           "\": " + errorText(GetLastError()));
  }
}

// A session for one query: no proxy of its own, fixed agent name and timeouts.
util::Result<HINTERNET> openSession(const ProxyCleanupNotice& notice) {
  HINTERNET session = WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    return util::makeError(errorText(GetLastError()));
  }
  if (!WinHttpSetTimeouts(session, 5000, 5000, 20000, 20000)) {
    std::string text = errorText(GetLastError());
    closeHandle(session, notice);
    return util::makeError(text);
  }
  return session;
}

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
  out.autoConfigUrl = narrow(config.lpszAutoConfigUrl);
  out.proxy = narrow(config.lpszProxy);
  out.proxyBypass = narrow(config.lpszProxyBypass);
  freeStrings({config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass},
              "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG", notice);
  return out;
}

util::Result<std::optional<ProxyInfo>> proxyForUrl(const std::string& targetUrl,
                                                   const std::string& autoConfigUrl,
                                                   const ProxyCleanupNotice& notice) {
  auto session = openSession(notice);
  if (!session) {
    return session.error();
  }
  const std::wstring target = widen(targetUrl);
  const std::wstring script = widen(autoConfigUrl);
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

  WINHTTP_PROXY_INFO info{};
  BOOL ok = WinHttpGetProxyForUrl(session.value(), target.c_str(), &options, &info);
  DWORD code = ok ? 0 : GetLastError();
  closeHandle(session.value(), notice);
  if (!ok) {
    return util::makeError(errorText(code));
  }
  ProxyInfo result;
  result.proxy = narrow(info.lpszProxy);
  result.proxyBypass = narrow(info.lpszProxyBypass);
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
    out.proxy = narrow(info.lpszProxy);
  }
  out.proxyBypass = narrow(info.lpszProxyBypass);
  freeStrings({info.lpszProxy, info.lpszProxyBypass}, "WINHTTP_PROXY_INFO", notice);
  return out;
}

}  // namespace platform
