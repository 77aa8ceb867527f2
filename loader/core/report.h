// The loader's error report: serious loader errors go here. The text is offered to the
// application's Debug error callback and otherwise shown in the error dialog (the headless form
// on standard error when there is no display); see debug.h.
#pragma once
#include <cstdarg>

// Formats the report (printf rules, at most 2,047 characters; a null or empty format reports
// "Error") and shows it with button set 0. Returns the dialog's answer (0 to continue).
// Callers that want to stop in a debugger call debugBreakIfAttached afterwards.
int loaderError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int loaderErrorV(const char* format, va_list args);

// Lets a test see every report instead of the display; null restores the display.
using LoaderReportHook = void (*)(const char* text);
void loaderSetReportHook(LoaderReportHook hook);
