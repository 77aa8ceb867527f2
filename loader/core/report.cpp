#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace {
LoaderReportHook g_hook;
}

void loaderSetReportHook(LoaderReportHook hook) { g_hook = hook; }

void loaderError(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_hook) {
    g_hook(text);
    return;
  }
  std::fprintf(stderr, "An Error Has Occurred\n%s\n", text);
}
