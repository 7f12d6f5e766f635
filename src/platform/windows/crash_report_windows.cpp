// Windows side of crash_report.h: unhandled exceptions (faults), uncaught C++ exceptions and
// abort().

#include "platform/windows/win32.h"
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/terminate_text.h"

namespace platform {

namespace {

// Writes to the standard-error handle as the system reports it now (the crash file once start-up
// has redirected it).
void writeStderrNow(std::string_view text) {
  win::writeHandle(::GetStdHandle(STD_ERROR_HANDLE), text);
}

const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "datatype misalignment";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "floating-point invalid operation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_IN_PAGE_ERROR:
      return "in-page error";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "integer overflow";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    default:
      return "exception";
  }
}

// One line per frame: index, address, module and offset in it, and the symbol when the module
// carries symbols the debug help library can read.
void writeFrames(const void* const* frames, size_t count) {
  HANDLE process = ::GetCurrentProcess();
  static bool symbolsReady = false;
  if (!symbolsReady) {
    ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    symbolsReady = ::SymInitialize(process, nullptr, TRUE) != FALSE;
  }
  for (size_t i = 0; i < count && frames[i] != nullptr; ++i) {
    DWORD64 addr = reinterpret_cast<DWORD64>(frames[i]);
    char line[768];
    int len = std::snprintf(line, sizeof line, "  #%02u 0x%016llx", static_cast<unsigned>(i),
                            static_cast<unsigned long long>(addr));
    HMODULE module = nullptr;
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t wname[MAX_PATH];
      DWORD n = ::GetModuleFileNameW(module, wname, MAX_PATH);
      std::string name = win::narrow(std::wstring_view(wname, n));
      size_t slash = name.find_last_of("\\/");
      if (slash != std::string::npos) {
        name = name.substr(slash + 1);
      }
      len += std::snprintf(
          line + len, sizeof line - static_cast<size_t>(len), " %s+0x%llx", name.c_str(),
          static_cast<unsigned long long>(addr - reinterpret_cast<DWORD64>(module)));
    }
    if (symbolsReady) {
      alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
      auto* sym = reinterpret_cast<SYMBOL_INFO*>(storage);
      std::memset(storage, 0, sizeof storage);
      sym->SizeOfStruct = sizeof(SYMBOL_INFO);
      sym->MaxNameLen = 255;
      DWORD64 displacement = 0;
      if (::SymFromAddr(process, addr, &displacement, sym)) {
        len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %s+0x%llx",
                             sym->Name, static_cast<unsigned long long>(displacement));
      }
    }
    if (len > static_cast<int>(sizeof line) - 2) {
      len = static_cast<int>(sizeof line) - 2;
    }
    line[len++] = '\n';
    writeStderrNow(std::string_view(line, static_cast<size_t>(len)));
  }
}

void writeCurrentStack() {
  void* frames[62];
  USHORT n = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  writeFrames(frames, n);
}

// The stack of the faulting thread at the fault, unwound from the context the system recorded.
void writeFaultStack(const CONTEXT* recorded) {
  CONTEXT ctx = *recorded;
  const void* frames[64];
  size_t count = 0;
  while (count < 64 && ctx.Rip != 0) {
    frames[count++] = reinterpret_cast<const void*>(ctx.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION fn = ::RtlLookupFunctionEntry(ctx.Rip, &imageBase, nullptr);
    if (fn == nullptr) {
      // A leaf function: the return address is on top of the stack.
      ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
      ctx.Rsp += 8;
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, ctx.Rip, fn, &ctx, &handlerData,
                         &establisher, nullptr);
    }
  }
  writeFrames(frames, count);
}

// The filter the C runtime installed before ours. It continues the exceptions the GCC unwinder
// raises to look for a C++ handler; when none is found, the unwinder calls std::terminate, whose
// handler reports the uncaught exception.
LPTOP_LEVEL_EXCEPTION_FILTER gRuntimeFilter = nullptr;

bool isGccUnwinderException(DWORD code) {
  // 'GCC' with 0x20, 0x21, 0x22 in the top byte: throw, unwind, forced unwind.
  return (code & 0x00FFFFFF) == 0x00474343 && (code >> 24) >= 0x20 && (code >> 24) <= 0x22;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  if (isGccUnwinderException(rec->ExceptionCode) &&
      (rec->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return gRuntimeFilter != nullptr ? gRuntimeFilter(info) : EXCEPTION_CONTINUE_EXECUTION;
  }
  if (rec->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    flushOutputAtFault();  // what the run printed and logged comes before the report
  }
  char line[256];
  int len = std::snprintf(
      line, sizeof line, "fatal error: %s (code 0x%08lx) at 0x%016llx",
      exceptionName(rec->ExceptionCode), static_cast<unsigned long>(rec->ExceptionCode),
      static_cast<unsigned long long>(reinterpret_cast<DWORD64>(rec->ExceptionAddress)));
  if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
    const char* op = rec->ExceptionInformation[0] == 0   ? "reading"
                     : rec->ExceptionInformation[0] == 8 ? "executing"
                                                         : "writing";
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), ", %s 0x%016llx", op,
                         static_cast<unsigned long long>(rec->ExceptionInformation[1]));
  }
  writeStderrNow(std::string_view(line, static_cast<size_t>(len)));
  writeStderrNow("\n\ncall stack:\n");
  writeFaultStack(info->ContextRecord);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception code, no dialog
}

void onTerminate() {
  flushOutputAtFault();  // what the run printed and logged comes before the report
  writeStderrNow(terminateReportHead());
  writeCurrentStack();
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

void onAbort(int) {
  writeStderrNow("fatal error: abort called\n\ncall stack:\n");
  writeCurrentStack();
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

}  // namespace

void installCrashReporter() {
  // Room on the stack for the report when the fault is a stack overflow.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(onUnhandledException);
  if (previous != onUnhandledException) {
    gRuntimeFilter = previous;
  }
  std::set_terminate(onTerminate);
  std::signal(SIGABRT, onAbort);
}

}  // namespace platform
