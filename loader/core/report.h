// The loader's error report: serious loader errors go here. Until the error dialog exists, the
// report is written to standard error (the headless form: the run goes on).
#pragma once

void loaderError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lets a test see every report; null restores the plain form.
using LoaderReportHook = void (*)(const char* text);
void loaderSetReportHook(LoaderReportHook hook);
