// Runs the engine runtime in-process: a test table of recording fakes is bound as the loader's,
// and the test plays the game's main function.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qxcrt/bind.h"
#include "qxcrt/module.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/sockets.h"
#include "qxcrt/startup.h"
#include "support/test_table.h"

namespace harness {

inline std::vector<std::string> g_events;       // calls in order
inline std::vector<std::string> g_output;       // lines of the debugger output
inline std::map<std::string, std::string> g_settings;  // "group/key" -> value
inline std::vector<std::string> g_settingReads;
inline std::function<int(int, char**)> g_game;
inline int g_allocations;
inline int g_frees;

inline void outputString(const char* text) { g_output.emplace_back(text ? text : "(null)"); }

inline int32_t configGetString(const char* group, const char* key, char* out) {
  g_settingReads.push_back(std::string(group) + "/" + key);
  auto it = g_settings.find(std::string(group) + "/" + key);
  if (it == g_settings.end()) return 1;
  std::snprintf(out, 256, "%s", it->second.c_str());
  return 0;
}

inline int32_t deviceSetInt(int32_t property, int32_t value) {
  g_events.push_back("SetInt " + std::to_string(property) + " " + std::to_string(value));
  return 0;
}

inline void deviceExit(int32_t code) { g_events.push_back("Exit " + std::to_string(code)); }

inline void* mallocBase(size_t size) {
  ++g_allocations;
  return std::malloc(size);
}
inline void* reallocBase(void* pointer, size_t size) { return std::realloc(pointer, size); }
inline void freeBase(void* pointer) {
  if (pointer) ++g_frees;
  std::free(pointer);
}

inline int32_t debugErrorShow(int32_t buttons, const char* text) {
  g_events.push_back(std::string("ErrorShow ") + text);
  return 0;
}

// No extension unless a test offers one.
inline int32_t extGetHash(uint32_t hash, void* target, uint32_t size) { return 1; }

inline int32_t debugAssertShow(int32_t type, const char* text) {
  g_events.push_back(std::string("AssertShow ") + text);
  return 0;
}

// Forgets every binding and what the runtime kept from an earlier run. What the runtime holds is
// released first, through the functions it was allocated with.
inline void resetModule() {
  QxCrtThreadsReset();
  QxCrtFilesReset();
  QxCrtSocketsReset();
  qxcrt::ResetRun();  // the engine modules linked into the test (the HTTP client's queue)
  QxCrtArenaReset();
  QxCrtExtensionsReset();
  for (QxAppBindEntry& entry : QxAppBindList.entries) entry.bound = nullptr;
  QxAppUnboundReportReset();
  QxCrtConsoleReset();
  g_events.clear();
  g_output.clear();
  g_settings.clear();
  // The game's LAN beacon binds one fixed port on its own: only the tests of the beacon turn it on.
  g_settings["ZYR/LanPresenceAddress"] = "off";
  g_settingReads.clear();
  g_game = nullptr;
  g_allocations = g_frees = 0;
}

// The table of recording fakes; a test may replace or remove entries before binding it.
inline testsupport::TestTable fakeTable() {
  testsupport::TestTable table;
  table.set("zyrDebugOutputString", &outputString)
      .set("zyrConfigGetString", &configGetString)
      .set("zyrDeviceSetInt", &deviceSetInt)
      .set("zyrDeviceExit", &deviceExit)
      .set("zyrMallocBase", &mallocBase)
      .set("zyrReallocBase", &reallocBase)
      .set("zyrFreeBase", &freeBase)
      .set("zyrDebugErrorShow", &debugErrorShow)
      .set("zyrDebugAssertShow", &debugAssertShow)
      .set("zyrExtGetHash", &extGetHash);
  return table;
}

}  // namespace harness
