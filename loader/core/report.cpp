// The loader error report: see report.h.
#include "report.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "entries.h"

namespace {

// Formats a loader error into one bounded text, keeps a copy of the last one, then hands it to the
// installed hook or, without one, to the Debug error display.
constexpr int kReportMax = 2048;  // characters of a report, terminator included

char g_report[kReportMax];  // the last report
pthread_mutex_t g_reportLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<LoaderReportHook> g_hook;

}  // namespace

void loaderSetReportHook(LoaderReportHook hook) { g_hook.store(hook); }

int loaderErrorV(const char* format, va_list args) {
  // Formatted on the stack before the lock is taken, so reports from several threads cannot mix
  // their text.
  char text[kReportMax];
  if (!format || !*format) std::snprintf(text, sizeof text, "Error");
  else std::vsnprintf(text, sizeof text, format, args);
  pthread_mutex_lock(&g_reportLock);
  std::memcpy(g_report, text, sizeof text);
  pthread_mutex_unlock(&g_reportLock);
  // The lock is already released here, so a hook may itself report an error.
  if (LoaderReportHook hook = g_hook.load()) {
    hook(text);
    return 0;
  }
  return zyrDebugErrorShow(0, text);
}

int loaderError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = loaderErrorV(format, args);
  va_end(args);
  return result;
}
