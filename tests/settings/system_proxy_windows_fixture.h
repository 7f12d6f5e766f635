#pragma once

// The fixture of the system proxy lookup tests against the real WinHTTP settings: connection
// settings values written into the registry and put back as they were afterwards, and the
// lookup with the proxy variables unset.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winhttp_proxy.h"
#include "settings/system_proxy.h"

namespace settings {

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

inline void appendDword(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
}

inline void appendString(std::vector<BYTE>& out, const std::string& s) {
  appendDword(out, static_cast<DWORD>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// A connection settings value: version, change counter, flags, then the proxy string, the bypass
// list and the script URL, each as a byte count and its bytes; the rest (last detection result
// and the like) zero.
inline std::vector<BYTE> connectionSettings(DWORD version, DWORD counter, DWORD flags,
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
inline std::vector<BYTE> userSettings(DWORD flags, const std::string& proxy,
                                      const std::string& bypass, const std::string& script = "") {
  return connectionSettings(userSettingsVersion, 5, flags, proxy, bypass, script);
}

// The machine-wide WinHTTP default as "netsh winhttp set proxy" stores it.
inline std::vector<BYTE> winHttpSettings(DWORD flags, const std::string& proxy,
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
    ProxyLookupDeps deps =
        systemProxyLookupDeps([this](const std::string& rest) { diagnostics.push_back(rest); });
    return lookupSystemProxy("http", target, deps);
  }

  std::vector<std::string> diagnostics;
};

inline std::string describe(const std::optional<SystemProxy>& p) {
  return p ? p->host + ":" + std::to_string(p->port) : "none";
}

}  // namespace settings
