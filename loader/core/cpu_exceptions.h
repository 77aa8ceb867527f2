// CPU exceptions of application code. The application's main function and the entry of every
// application thread run inside a guard: signal handlers for SIGSEGV, SIGBUS, SIGFPE and SIGILL on
// an alternate stack. The handler only records the fault and rewrites the interrupted context so
// that the thread resumes in the loader's crash landing, on a stack of its own (the faulting stack
// may be exhausted). There, as ordinary code, the loader composes the crash text, writes the crash
// log, shows the report and ends the application with the fault as its exit code; the run loop
// then goes on with the next application.
//
// Made safe: no memory image of the process is written unless [ZYR] "SysCrashCoreFile" asks for
// one (it would hold every secret the process has seen), and the crash log lands in the writable
// data folder readable by its owner only (mode 0600).
//
// Settings read: [ZYR] SysHandleCpuExceptions (default on), SysCrashCoreFile (default off), both as
// a guard begins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app_stack.h"

// What went wrong, as the report tells it.
enum CpuExceptionKind : int {
  CPU_EXCEPTION_OTHER = 0,
  CPU_EXCEPTION_MEMORY = 1,        // bad memory access; the accessed address is known
  CPU_EXCEPTION_FLOAT_DIVIDE = 2,  // floating-point division by zero
  CPU_EXCEPTION_ILLEGAL = 3,       // illegal instruction
};

// The exception code byte of the running application for each kind (device property 23 of the
// application after it); 0 for the kind with no code of its own.
constexpr uint8_t EXCEPTION_CODE_MEMORY = 11;
constexpr uint8_t EXCEPTION_CODE_FLOAT = 8;
constexpr uint8_t EXCEPTION_CODE_ILLEGAL = 4;

// The kind of a fault signal with its si_code.
int cpuExceptionKindOf(int signal, int signalCode);

// Calls entry(nullptr) inside the guard; the application's start runs the main function this way.
// Remembers the entry's address for the reports.
void guardedCall(AppEntryFn entry);
// The guard of the calling thread is over: the application stack was left without returning
// through guardedCall (an exit or a crash). Faults from here on are no longer the application's.
void guardedCallLeft();

// Application threads: a start record for function(userData), and the thread function that runs
// it inside the guard (it frees the record). Free the record yourself only when the thread could
// not be started.
using GuardedThreadFn = int32_t (*)(void* userData);
void* guardedThreadStartRecord(GuardedThreadFn function, void* userData);
int32_t guardedThreadEntry(void* startRecord);
void guardedThreadStartRecordFree(void* startRecord);

// The report of a fault: composes the crash text, writes it to the debugger output and, when the
// loader handles exceptions, writes the crash log, shows the text (unless a quit-after-time
// deadline is set) and ends the faulting application thread, or the process when no application
// runs. Returns only when the loader does not handle it (a debugger is attached, or
// "SysHandleCpuExceptions" is off).
void crashReport(int kind, const void* instruction, const void* accessed, const char* backtrace);

// The text alone, at most size - 1 characters (2,047 in a report); the exception code the
// application ends with goes to code.
void crashTextCompose(char* out, size_t size, int kind, const void* instruction, const void* accessed,
                      const char* backtrace, uint8_t* code);

// Writes "crashlog-<milliseconds>.txt" into the writable data folder (mode 0600, replacing a file
// of that name, never following a link); the native path goes to pathOut when given. False when
// the file cannot be opened (the log is then skipped).
bool crashLogWrite(const char* text, char* pathOut = nullptr, size_t pathSize = 0);

// The memory image asked for with "SysCrashCoreFile": a forked copy of the process ends with a core
// file, written where the system puts core files, with the data folder as its working folder.
// Always 0; problems are reported.
int crashDumpWrite(const void* faultInformation);

// The entry address the reports measure from (the running application's), or null.
const void* crashAppEntryAddress();
