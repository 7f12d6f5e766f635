// Windows side of the test process runner: CreateProcessW with pipes for the three standard
// handles, an edited copy of the environment, and a timeout.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwctype>
#include <map>
#include <thread>

#include "support/process.h"

namespace testsupport {
namespace {

// Converts UTF-8 in two calls: the first, without a buffer, returns the length and the second
// fills the string. Empty text returns early because the API rejects a length of zero.
std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One argument quoted the way the C runtime splits a command line again.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Backslashes are literal unless a quote follows, so they are counted until the next character
  // is known. Before a quote, n of them become 2n + 1: one backslash and a quote come out as three
  // backslashes and the quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper(std::wstring s) {
  for (wchar_t& c : s) {
    c = static_cast<wchar_t>(std::towupper(c));
  }
  return s;
}

// The current environment with `changes` applied (names compared without regard to case), as the
// double-NUL-terminated block CreateProcessW takes.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  // Keying by upper-case name lets a change to "Path" replace an inherited "PATH", and leaves the
  // finished block sorted by that name.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // upper name -> name, value
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // Searching from index 1 splits "=C:=C:\dir" into the name "=C:" and the value "C:\dir".
    size_t eq = entry.find(L'=', 1);  // "=C:=C:\dir" entries start with '='
    if (eq == std::wstring::npos) {
      continue;
    }
    std::wstring name = entry.substr(0, eq);
    vars[upper(name)] = {name, entry.substr(eq + 1)};
  }
  if (block != nullptr) {
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    std::wstring wname = widen(name);
    if (value) {
      vars[upper(wname)] = {wname, widen(*value)};
    } else {
      vars.erase(upper(wname));
    }
  }
  std::wstring out;
  for (const auto& [key, entry] : vars) {
    out += entry.first + L"=" + entry.second;
    out += L'\0';
  }
  // Each entry already ends in a NUL; this extra one ends the block.
  out += L'\0';
  return out;
}

// Turns "/b/t" into "Z:\b\t". An empty path stays empty, and other paths only have their slashes
// changed.
std::string windowsPath(std::string path) {
  // A Unix path recorded by a cross build names the Wine drive that maps the Unix root.
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
  }
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

// Reads until the pipe fails or yields nothing, which happens once the last write handle is
// closed. Each call runs on its own thread and is the sole writer of its string until joined.
void drain(HANDLE pipe, std::string* out) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    out->append(buf, n);
  }
}

}  // namespace

std::string binaryPath(const std::string& name) {
  std::string path = windowsPath(std::string(BUYORDERS_BINARY_DIR) + "/" + name);
  size_t slash = path.find_last_of('\\');
  // The dot is looked for only from the last separator on, so a dot in a directory name does not
  // stop "buyorders" from becoming "buyorders.exe".
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) {
    path += ".exe";
  }
  return path;
}

// Two threads drain the output while this one feeds the input and waits, so a child that prints a
// lot cannot block on a full pipe. If a pipe cannot be created, the status stays -1.
ProcessResult runProcess(const ProcessSpec& spec) {
  ProcessResult result;
  // The child can use the standard handles only if they are inheritable. The parent's ends lose
  // the flag again below: a child that inherited the write end of its own input would never see it
  // end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 1 << 20)) {
    return result;
  }
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return result;
  }
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    for (HANDLE h : {inRead, inWrite, outRead, outWrite}) {
      CloseHandle(h);
    }
    return result;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::vector<std::string> args =
      spec.argv.empty() ? std::vector<std::string>{spec.program} : spec.argv;
  std::wstring commandLine;
  for (const std::string& a : args) {
    if (!commandLine.empty()) {
      commandLine += L' ';
    }
    appendQuoted(commandLine, widen(a));
  }
  std::wstring env = environmentBlock(spec.env);
  std::wstring program = widen(windowsPath(spec.program));
  std::wstring workDir = widen(windowsPath(spec.workDir));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it. The
  // Unicode flag is required for a wide-character environment block.
  BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, env.data(),
                                spec.workDir.empty() ? nullptr : workDir.c_str(), &si, &pi);
  // These copies must go before the readers are joined, since an open write handle here would keep
  // ReadFile waiting for ever.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    result.exitStatus = 127;
    result.err = "CreateProcessW failed: error " + std::to_string(GetLastError());
    for (HANDLE h : {inWrite, outRead, errRead}) {
      CloseHandle(h);
    }
    return result;
  }
  // Only the process handle is needed later, for the wait and the exit code.
  CloseHandle(pi.hThread);

  std::thread outReader(drain, outRead, &result.out);
  std::thread errReader(drain, errRead, &result.err);
  // Feed the input (small in every test) and close it, so the child sees the end of input.
  DWORD written = 0;
  size_t off = 0;
  while (off < spec.input.size() &&
         WriteFile(inWrite, spec.input.data() + off, static_cast<DWORD>(spec.input.size() - off),
                   &written, nullptr) &&
         written > 0) {
    off += written;
  }
  CloseHandle(inWrite);

  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(spec.timeoutSeconds) * 1000) !=
      WAIT_OBJECT_0) {
    // 137 is 128 + 9, the status the POSIX runner gives for a killed child. Termination is
    // asynchronous, so the second wait makes sure the process has ended before its exit code is
    // read.
    TerminateProcess(pi.hProcess, 137);
    WaitForSingleObject(pi.hProcess, INFINITE);
    result.timedOut = true;
  }
  // The readers write into `result` and use the pipe handles, so both must finish before the
  // handles are closed and the result is returned.
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  result.exitStatus = static_cast<int>(code);
  return result;
}

}  // namespace testsupport
