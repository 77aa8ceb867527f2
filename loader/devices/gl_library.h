// The GL ES and EGL libraries: loaded by name at run time on the first call that needs them, with
// every GL ES and EGL function of the function table resolved by name into a slot. The table's
// GL entries call through their slot; a slot that is still empty loads the libraries first.
//
// "SysGlesVersion" 2 (the default) loads "libGLESv2.so.2" with "libGLESv1_CM.so.1" as the extra
// library; any other value loads "libGLESv1_CM.so.1" with "libGLESv2.so.2" as the extra one; the
// EGL library is "libEGL.so.1". "SimulGles1Lib1", "SimulGles1Lib2" and "SimulGles1Lib3" replace
// the GL ES, EGL and extra library names whole. Functions that the chosen GL ES version lacks get
// a function that answers 0.
//
// Settings read: [ZYR] SysGlesVersion, SimulGles1Lib1, SimulGles1Lib2, SimulGles1Lib3.
#pragma once
#include <cstdint>
#include <type_traits>

#include "zyr/zyr_table.h"

// The slot of each GL ES and EGL entry: its position in the function table.
enum GlEntry : int {
#define ZYR_GL_ENTRY(name) GL_ENTRY_##name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
  GL_ENTRY_COUNT
};
static_assert(GL_ENTRY_COUNT == static_cast<int>(ZYR_TABLE_GL_ENTRIES), "one slot per GL entry");

// Which GL ES versions have a name: bit 3 (8) OpenGL ES 2.0, the low three bits OpenGL ES 1.x.
// 0 for the three OES entries that are always the zero function.
enum : uint8_t { GL_VERSION_ES1 = 1, GL_VERSION_ES2 = 8, GL_VERSION_BOTH = 9 };
uint8_t glEntryVersionMask(int entry);

enum GlLibraryKind : int { GL_LIBRARY_GLES = 0, GL_LIBRARY_EGL = 1, GL_LIBRARY_EXTRA = 2 };
constexpr int GL_LIBRARY_PATH_SIZE = 256;

// The library name of that kind for the current settings, in one shared 256-byte buffer.
const char* glLibraryPath(int which);
// Whether the GL ES 2.0 library set is in use ("SysGlesVersion" 2).
bool glesVersion2InUse();

// One load attempt: releases what an earlier attempt held, loads the GL ES and EGL libraries
// (and the extra one when it can) and fills every slot. 0 on success; 1 when the GL ES or the EGL
// library cannot be loaded, reported on the first attempt after a reset only.
int glLoadAndResolve();
// Attempts since the last reset (GL stop resets it).
int glLoadAttempts();
void glLoadAttemptsReset();
// Releases the libraries and empties every slot (end of the process, tests).
void glLibrariesRelease();

// Looks a name up in the GL ES library, then the EGL library, then under the decorated names
// "_name@n" (n = 0, 4, ... 36) in both. Null when none has it.
void* glResolveName(void* gles, void* egl, const char* name);

// The slot of an entry, loading the libraries first when it is empty and no load has succeeded
// since the last reset. A load that fails ends the process with exit code -1, as a GL call without
// its library cannot go on; a function neither library has stays null.
zyrFn glEntrySlot(int entry);

// Runs fn(context) where a GL ES or EGL library call must run: on the GL library stack when the
// caller is on its small application stack without stack switching, in place otherwise.
void glRunOnLibraryStack(void (*fn)(void*), void* context);

template <typename L>
void glInvokeClosure(void* closure) {
  (*static_cast<L*>(closure))();
}

// Calls a library function through glRunOnLibraryStack with the arguments as given.
template <typename R, typename... A, typename... B>
R glLibraryCall(R (*fn)(A...), B... args) {
  if constexpr (std::is_void_v<R>) {
    auto call = [&] { fn(args...); };
    glRunOnLibraryStack(&glInvokeClosure<decltype(call)>, &call);
  } else {
    R result{};
    auto call = [&] { result = fn(args...); };
    glRunOnLibraryStack(&glInvokeClosure<decltype(call)>, &call);
    return result;
  }
}
