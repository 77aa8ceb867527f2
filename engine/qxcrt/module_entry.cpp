#include "qxcrt/module.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/sockets.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr int32_t kPropertyExitCode = 15;
constexpr size_t kSettingMax = 256;  // the system layer copies at most 255 characters

struct ModuleState {
  bool attached;     // from the end of the attach until the exit
  bool detachOwed;   // the start-up ran and its quick exit is still owed at unload
  void* instance;
  void* reserved;
  int32_t initLock;  // runtime locks of the thread extension, 0 = none
  int32_t fdLock;
  int32_t socketLock;
  char argv0[kSettingMax];
};
constinit ModuleState g_module{};

// At unload the runtime owes its quick exit, which has no handlers here, and gives back what it
// kept on heap 7 (keys, per-thread values, descriptor paths): no module code runs after this, and
// the loader's heaps and table outlive the module.
void QxCrtDetach() {
  QxCrtThreadsReset();
  QxCrtFilesReset();
  QxCrtSocketsReset();
  // The engine modules above the runtime (the HTTP client's look-up queue) forget theirs.
  qxcrt::ResetRun();
}

// The library's load and unload notices. Loading only records: the runtime starts on the
// application's stack, after binding, never at load time.
__attribute__((constructor)) void moduleLoaded() { QxAppDllEntry(&g_module, 1, nullptr); }
__attribute__((destructor)) void moduleUnloaded() { QxAppDllEntry(&g_module, 0, nullptr); }

}  // namespace

extern "C" {
const unsigned char _QxAppVersionMajor = ZYR_VERSION_MAJOR;
const unsigned char _QxAppVersionMinor = ZYR_VERSION_MINOR;

const char* _QxAppEntry(zyrFunctionTable* table) {
  if (table) return QxAppBindLoaderTable(table);
  QxAppRunModule();
  return nullptr;
}
}

int QxAppDllEntry(void* instance, uint32_t reason, void* reserved) {
  g_module.instance = instance;
  g_module.reserved = reserved;
  if (reason == 0 && g_module.detachOwed) {
    QxCrtDetach();
    g_module.detachOwed = false;
  }
  return 1;
}

void QxCrtStart() {
  if (QxCrtThreadExtAvailable()) {
    g_module.initLock = qxcrt::zyrThreadLockCreate();
    g_module.fdLock = qxcrt::zyrThreadLockCreate();
    g_module.socketLock = qxcrt::zyrThreadLockCreate();
  }
  QxCrtThreadsStart();
  QxCrtStreamsStart();
  QxCrtThreadAllocator();
}

void QxCrtStop() {
  for (int32_t* lock : {&g_module.initLock, &g_module.fdLock, &g_module.socketLock}) {
    if (*lock) qxcrt::zyrThreadLockDestroy(*lock);
    *lock = 0;
  }
  // Streams still open are forgotten, not closed: the loader closes what the application left.
  QxCrtStreamsClear();
  QxCrtDefaultMallocRelease();
}

int32_t QxCrtInitLock() { return g_module.initLock; }
int32_t QxCrtFdLock() { return g_module.fdLock; }
int32_t QxCrtSocketLock() { return g_module.socketLock; }

void QxCrtAttach() {
  QxCrtStart();
  g_module.attached = false;
  qxcrt::StartupRun();
  g_module.attached = true;
  g_module.detachOwed = true;
}

void QxCrtExit(int result) {
  // The exit code goes to the loader before any handler runs, so a handler that fails or leaves
  // cannot lose it.
  zyrDeviceSetInt(kPropertyExitCode, result);
  QxCrtStop();
  g_module.attached = false;
  qxcrt::ExitRun();
}

bool QxCrtIsAttached() { return g_module.attached; }

char* QxAppReadArgument(int index) {
  char key[16];
  std::snprintf(key, sizeof key, "argv[%d]", index);
  char value[kSettingMax] = "";
  if (zyrConfigGetString("commandline", key, value) != 0) return nullptr;
  value[kSettingMax - 1] = 0;
  return qxcrt::strdup(value);
}

int QxAppRunMain() {
  char caption[kSettingMax] = "";
  std::strcpy(g_module.argv0, "ZYR");
  if (zyrConfigGetString("zyr", "SysAppCaption", caption) == 0) {
    caption[kSettingMax - 1] = 0;
    std::strcpy(g_module.argv0, caption);
  }
  char* argv[QX_APP_ARGUMENTS_MAX + 2] = {g_module.argv0};
  int argc = 1;
  while (argc <= QX_APP_ARGUMENTS_MAX) {
    char* argument = QxAppReadArgument(argc);
    if (!argument) break;
    argv[argc++] = argument;
  }
  argv[argc] = nullptr;
  const int result = GameMain(argc, argv);
  for (int i = 1; i < argc; ++i) qxcrt::free(argv[i]);
  return result;
}

void QxAppRunModule() {
  QxCrtAttach();
  const int result = QxAppRunMain();
  QxCrtExit(result);
}
