#include "loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_stack.h"
#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "drives.h"
#include "debug.h"
#include "devices/capture.h"
#include "devices/pause_hooks.h"
#include "devices/sound.h"
#include "devices/splash.h"
#include "devices/surface.h"
#include "environment.h"
#include "heap.h"
#include "thread_core.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "instance_lock.h"
#include "paths.h"
#include "report.h"
#include "subsystems.h"
#include "table.h"

bool g_outOfMemory;
bool g_appRunning;

namespace {

// Everything that belongs to the application being run; cleared once at start and at the end.
struct CurrentApp {
  AppRecord* app;
  zyrFunctionTable table;
  ExecStack exec;
  int runCount;
  void* entryAddress;  // for crash reports
};
CurrentApp g_current;

char* heapCopy(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

bool endsWith(const char* s, const char* suffix) {
  size_t a = std::strlen(s), b = std::strlen(suffix);
  return a >= b && std::strcmp(s + a - b, suffix) == 0;
}

const char* lastPathPart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') part = p + 1;
  return part;
}

void afterStartup(int startupResult) {
  if (startupResult != 0 && g_outOfMemory) {
    memoryShortageReport();
    g_outOfMemory = false;
  }
  tableWrap(&g_current.table);
  deviceSetState(DEVICE_RUNNING);
}

bool startWindowExtensionOnce() {
  // A look-up with no target only starts the extension; its start must not recurse.
  static bool inProgress = false;
  if (inProgress) return true;
  inProgress = true;
  const bool started = zyrExtGetHash(zyrHashNameFolded("zyrWindow"), nullptr, 0) == 0;
  inProgress = false;
  return started;
}

AppModuleOpener g_openModule = ::dlopen;

int appModuleLoad(const char* pushedPath) {
  char path[EXEC_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", pushedPath);
  if (::access(path, R_OK) != 0) {
    if (char* zyr = std::strstr(path, ".zyr")) std::strcpy(zyr, ".z86");
  }
  // dlopen searches the library path for names without a '/'; a module is always a file here.
  std::string openPath = std::strchr(path, '/') ? path : std::string("./") + path;
  char damaged[EXEC_PATH_MAX + 128];
  if (!appModuleFileWhole(openPath.c_str(), damaged, sizeof damaged)) {
    loaderError("Couldn't load .z86 file: %s. Error %s", path, damaged);
    return 1;
  }
  // The splash covers the load itself; a module that cannot be loaded takes its screen with it, so
  // no splash shows for a game that never runs.
  zyrISplashScreen* splash = splashAppCreate();
  splashQueuePush(splash);
  void* library = g_openModule(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    splashQueueDrop(splash);
    loaderError("Couldn't load .z86 file: %s. Error %s", path, why ? why : "");
    return 1;
  }
  AppVersion& version = appVersion();
  version = {};
  if (auto* major = static_cast<const uint8_t*>(::dlsym(library, "_QxAppVersionMajor")))
    version.major = *major;
  if (auto* minor = static_cast<const uint8_t*>(::dlsym(library, "_QxAppVersionMinor")))
    version.minor = *minor;
  version.architecture = ARCH_X86;
  appVersionCheck();
  splashQueueCheck();
  g_current.app = static_cast<AppRecord*>(std::calloc(1, sizeof(AppRecord)));
  g_current.app->library = library;
  std::snprintf(g_current.app->path, sizeof g_current.app->path, "%s", pushedPath);
  return 0;
}

// The application's stack: "SysStackSize" bytes rounded up to whole pages. A size no stack can
// have (negative, or past 32 bits, which the integer reading would wrap to another size) is
// refused with a report naming the setting, never rounded to a size nobody asked for.
bool appStackSize(size_t* out) {
  constexpr int64_t kDefault = 32768;
  constexpr int64_t kSmallest = 16384;
  constexpr int64_t kLargest = int64_t{1} << 30;
  char text[CONFIG_VALUE_MAX];
  int64_t size = kDefault;
  if (configFind("ZYR", "SysStackSize", text) == 0 &&
      !configIntegerInRange("SysStackSize", text, kSmallest, kLargest, &size))
    return false;
  *out = static_cast<size_t>((size + 4095) & ~int64_t{4095});
  return true;
}

// The window's size: a negative or huge one (past 32 bits it would wrap) opens a window nobody
// asked for, so it is refused before the window opens, as a size setting is.
bool windowSizeSettingsValid() {
  constexpr int64_t kLargestSide = 16384;
  for (const char* key : {"WinWidth", "WinHeight"}) {
    char text[CONFIG_VALUE_MAX];
    int64_t side = 0;
    if (configFind("ZYR", key, text) == 0 && !configIntegerInRange(key, text, 1, kLargestSide, &side)) return false;
  }
  return true;
}

int appModuleRun() {
  size_t stackSize = 0;
  if (!appStackSize(&stackSize)) return 1;
  auto entry = reinterpret_cast<AppEntryFn>(::dlsym(g_current.app->library, "_QxAppEntry"));
  if (!entry) {
    loaderError("Entry point (%s) in ZYR X86 DLL not found\nPlease check your build environment "
                "for this application\n",
                "_QxAppEntry");
    return 1;
  }
  ++g_current.runCount;
  g_current.entryAddress = reinterpret_cast<void*>(entry);
  surfaceClear(0);
  zyrDeviceYield(1);
  if (const char* text = entry(&g_current.table)) loaderError("%s", text);
  captureRunStart();
  deviceRunStart();
  errorRecordingPush();
  g_appRunning = true;
  const int lockDepth = loaderLockReleaseAll();
  const int ran = appStackRun(entry, stackSize);
  loaderLockRestore(lockDepth);
  threadsWaitForEnd();
  soundOutputStop();
  deviceRunEnd();
  captureRunEnd();
  g_appRunning = false;
  errorRecordingPop();
  return ran;
}

void appModuleUnload() {
  if (!g_current.app) return;
  ::dlclose(g_current.app->library);
  std::free(g_current.app);
  g_current.app = nullptr;
}

}  // namespace

ExecStack& execStack() { return g_current.exec; }

void appModuleSetOpener(AppModuleOpener opener) { g_openModule = opener ? opener : ::dlopen; }

bool appModuleFileWhole(const char* path, char* why, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the library loader says why it cannot open it
  struct stat st {};
  Elf64_Ehdr header{};
  bool whole = true;
  uint64_t expected = 0;
  if (::fstat(fd, &st) == 0 && ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
      header.e_phentsize == sizeof(Elf64_Phdr)) {
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    expected = header.e_phoff > fileSize ? header.e_phoff : header.e_phoff + tableSize;
    std::vector<Elf64_Phdr> table(header.e_phnum);
    if (header.e_phoff > fileSize || expected > fileSize ||
        ::pread(fd, table.data(), tableSize, static_cast<off_t>(header.e_phoff)) != static_cast<ssize_t>(tableSize)) {
      whole = false;
    } else {
      for (const Elf64_Phdr& segment : table) {
        if (segment.p_type != PT_LOAD) continue;
        // A segment whose end passes 2^64 lies in no file.
        const uint64_t end = segment.p_offset + segment.p_filesz;
        if (end < segment.p_offset) expected = UINT64_MAX;
        else expected = std::max(expected, end);
      }
      whole = expected <= fileSize;
    }
    if (!whole)
      std::snprintf(why, size, "the game module %s is damaged or incomplete (%llu bytes, %llu expected)", path,
                    static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(expected));
  }
  ::close(fd);
  return whole;
}

AppRecord* currentApp() { return g_current.app; }
zyrFunctionTable& currentTable() { return g_current.table; }

void appVersionCheck() {
  const AppVersion& v = appVersion();
  if (configGetBool("SysAppVersionPermitNewer", false) || dataFileExists("ignore_version_mismatch") ||
      v.major == 1)
    return;
  const char* why = nullptr;
  if (v.major != ZYR_VERSION_MAJOR) why = "Major versions are different";
  else if (v.minor > ZYR_VERSION_MINOR) why = "Game minor version number is greater";
  if (why)
    loaderError("Game ZYR version %d.%d.%d is incompatible with loader ZYR version %d.%d.%d\n(%s)\n"
                "There may be unexpected behaviour\n",
                v.major, v.minor, 0, ZYR_VERSION_MAJOR, ZYR_VERSION_MINOR, 0, why);
  if (v.architecture > 13) loaderError("Unknown processor architecture %d in game binary", v.architecture);
}

int appMemoryCheck() {
  const int32_t freeKb = deviceFreeMemoryKb();
  if (freeKb == -1) return 0;
  const int required = configGetIntDefault("MemRequiredToRunApp", 65536) / 1024;
  if (freeKb >= required || configGetBool("MemTooSmallSkipCheck", false)) return 0;
  memoryShortageReport();
  return 1;
}

void memoryShortageReport() {
  char text[CONFIG_VALUE_MAX] =
      "Insufficient memory to start application. Not enough memory to begin loading zyr file.";
  configGetStringDefault("MemTooSmallToLoadApp", text);
  loaderError("%s", text);
}

int appModuleFind(char* out, size_t size) {
  static const char* const kSections[] = {"ZYR", "Loader"};
  static const char* const kKeyX86[] = {"gameExecutablex86"};
  static const char* const kKey[] = {"gameExecutable"};
  char name[CONFIG_VALUE_MAX] = "";
  bool named = configGetStringAlternatives(kSections, 2, kKeyX86, 1, name) == 0;
  if (!named && configGetStringAlternatives(kSections, 2, kKey, 1, name) == 0) {
    named = true;
    if (char* zyr = std::strstr(name, ".zyr")) *zyr = 0;
  }
  if (named) {
    if (!std::strchr(lastPathPart(name), '.') && std::strlen(name) + 4 < sizeof name)
      std::strcat(name, ".z86");
    if (dataFileExists(name)) {
      std::snprintf(out, size, "%s", name);
      return 0;
    }
    // The dialog alone is not seen by a script or a terminal, and closing it may end the process.
    std::fprintf(stderr, "Loader: the game module %s is not in the data folder\n", name);
    loaderError("The executable specified in the QCF (%s) could not be found.  Searching data "
                "folder for executable.",
                name);
  }
  std::vector<std::string> names = dataFolderList();
  std::sort(names.begin(), names.end());
  bool found = false;
  for (const std::string& candidate : names) {
    if (candidate.size() <= 4 || candidate.size() > 127 || !endsWith(candidate.c_str(), ".z86"))
      continue;
    if (found) {
      loaderError("Multiple executable files found.\nPlease use QCF file setting [ZYR] "
                  "GameExecutable=x in app.qcf to specify which to load");
      break;
    }
    std::snprintf(out, size, "%s", candidate.c_str());
    found = true;
  }
  if (found) return 0;
  std::fprintf(stderr, "Loader: no game module (a .z86 file) is in the data folder\n");
  loaderError("No executable to load. Place an executable (%s) file in your data directory or use "
              "the QCF file setting [ZYR] GameExecutable=x",
              ".z86");
  return 1;
}

int execPushModule(const char* name, const char* dataFolderText, const char* prepend,
                   const char* append) {
  char drivePath[EXEC_PATH_MAX + 8];  // room for "raw://" before a running module's path
  if (name) {
    std::snprintf(drivePath, sizeof drivePath, "%s", name);
    if (!std::strchr(lastPathPart(drivePath), '.') && std::strlen(drivePath) < 124)
      std::strcat(drivePath, ".z86");
  } else {
    if (!g_current.app) return 1;
    const char* running = g_current.app->path;
    if (std::strncmp(running, "raw://", 6) == 0)
      std::snprintf(drivePath, sizeof drivePath, "%s", running);
    else
      std::snprintf(drivePath, sizeof drivePath, "raw://%s", running);
  }
  char native[EXEC_PATH_MAX + 64];
  if (!drivePathToNative(drivePath, native, sizeof native)) return 1;

  char folder[EXEC_DATA_FOLDER_MAX] = "";
  if (dataFolderText) {
    std::snprintf(folder, sizeof folder, "%s", dataFolderText);
  } else if (name && std::strncmp(name, "raw://", 6) != 0) {
    // Folder part of the name, repeated separators collapsed.
    const char* end = lastPathPart(drivePath);
    size_t n = 0;
    for (const char* p = drivePath; p < end && n + 1 < sizeof folder; ++p) {
      const bool sep = *p == '/' || *p == '\\';
      if (sep && n > 0 && (folder[n - 1] == '/')) continue;
      folder[n++] = sep ? '/' : *p;
    }
    while (n > 0 && folder[n - 1] == '/') --n;
    folder[n] = 0;
  }

  ExecStack& stack = g_current.exec;
  const size_t nativeLength = std::strlen(native);
  if (stack.count >= EXEC_STACK_MAX || nativeLength >= EXEC_PATH_MAX) {
    errorSetDetail("Exec Stack is Full.");
    errorSet(ZYR_DEV_DEVICE, ZYR_ERR_TOO_MANY, ZYR_PRI_FAILURE);
    return 1;
  }
  for (int i = stack.count; i > 0; --i) stack.entries[i] = stack.entries[i - 1];
  ExecEntry& e = stack.entries[0];
  std::memcpy(e.path, native, nativeLength + 1);
  std::snprintf(e.dataFolder, sizeof e.dataFolder, "%.127s", folder);
  e.prepend = heapCopy(prepend);
  e.append = heapCopy(append);
  ++stack.count;
  return 0;
}

void execPop() {
  ExecStack& stack = g_current.exec;
  if (stack.count == 0) return;
  std::free(stack.entries[0].prepend);
  std::free(stack.entries[0].append);
  for (int i = 0; i + 1 < stack.count; ++i) stack.entries[i] = stack.entries[i + 1];
  --stack.count;
  stack.entries[stack.count] = {};
}

int loaderStartup(const char* dataFolderText) {
  if (subsystemsStart(SUBSYS_EARLY_MASK) != 0) return 1;
  startWindowExtensionOnce();
  if (dataFolderText && *dataFolderText) dataFolderSet(dataFolderText);
  if (g_outOfMemory) return 1;
  // Too long a folder would start with names the drives refuse: no settings, fonts, log or save.
  char tooLong[EXEC_PATH_MAX + 512];
  if (!dataFolderHoldsNames(tooLong, sizeof tooLong) || !dataFolderExists(tooLong, sizeof tooLong)) {
    loaderError("%s", tooLong);
    return 1;
  }
  // Every application after the first has its entry on the exec stack: its texts wrap the files.
  const ExecStack& stack = g_current.exec;
  const bool queued = g_current.runCount > 0 && stack.count > 0;
  configReadFiles(queued ? stack.entries[0].prepend : nullptr,
                  queued ? stack.entries[0].append : nullptr);
  if (appMemoryCheck() != 0 || !windowSizeSettingsValid()) return 1;
  if (tempDriveSetup() == 0) fileMountTmpDrive(tempDrivePath());
  debugReadSettings();
  fileMountExtraDrives();
  // The writable folder is settled now; a game already running on it keeps it to itself.
  if (const char* writable = fileDriveRoot(FILE_DRIVE_RAM); !instanceLockTake(writable)) {
    loaderError("Another game is already running on the folder %s. This one ends, so that neither damages the "
                "other's saves.",
                writable);
    return 1;
  }
  surfaceDeviceStart();
  extLoadModules();
  stackSettingsRead();
  tableEvaluateThunkRule();
  devicesInstallPauseHooks();
  if (subsystemsStart(SUBSYS_ALL_BUT_MEMORY) != 0) return 1;
  debugReadSettings();
  splashStartupChance();
  return 0;
}

void loaderStopAll() {
  deviceSetState(DEVICE_QUITTING);
  fileRemoveUserFileSystems();
  callbacksFreeAll();
  soundRecordStop();
  subsystemsStop(0xFFFFFFFFu);
  tableFree(&g_current.table);
}

int loaderRunLoop() {
  ExecStack& stack = g_current.exec;
  if (stack.count == 0) {
    loaderStopAll();
    return 0;
  }
  // The last application's code, and 1 once an application could not be started, so that a script
  // sees the failure.
  int exitCode = 1;
  bool firstPass = true;
  while (stack.count > 0) {
    if (!firstPass) {
      const int result = loaderStartup(stack.entries[0].dataFolder);
      afterStartup(result);
      if (result != 0) {
        loaderStopAll();
        return 1;
      }
    }
    firstPass = false;
    if (appModuleLoad(stack.entries[0].path) != 0) {
      exitCode = 1;
      loaderStopAll();
      execPop();
      continue;
    }
    splashShowLoop();
    execPop();
    if (subsystemsStart(SUBSYS_MEMORY) != 0) {
      exitCode = 1;
      if (g_outOfMemory) {
        memoryShortageReport();
        g_outOfMemory = false;
      }
    } else {
      AppResults& results = appResults();
      results.previousExitCode = results.exitCode;
      results.previousExceptionCode = results.exceptionCode;
      results.exitCode = 0;
      results.exceptionCode = 0;
      exitCode = appModuleRun() == 0 ? results.exitCode : 1;
    }
    appModuleUnload();
    loaderStopAll();
  }
  return exitCode;
}

int loaderMain(int argc, char** argv) {
  static bool cleared = false;
  if (!cleared) {
    g_current = {};
    cleared = true;
  }
  if (loaderHeapStart() != 0) return 1;
  // A file-size limit fails the write that passes it (EFBIG), as a full disk does, so the
  // application says it cannot save instead of being killed in the middle of a save.
  ::signal(SIGXFSZ, SIG_IGN);
  // The application breaks into a debugger when a tracer is attached, but a tracer need not be a
  // debugger (strace passes the trap on): a trap nobody takes returns here and the run goes on. A
  // tracer still sees the signal first, so a debugger stops at the break as before. (An ignored
  // trap would not do: the system delivers a trap instruction's signal whatever its disposition.)
  struct sigaction trap {};
  trap.sa_handler = [](int) {};
  sigemptyset(&trap.sa_mask);
  trap.sa_flags = SA_RESTART;
  ::sigaction(SIGTRAP, &trap, nullptr);
  const char* folder = argc > 1 ? argv[1] : nullptr;
  if (folder) dataFolderSet(folder);
  const int result = loaderStartup(nullptr);
  afterStartup(result);
  char name[CONFIG_VALUE_MAX];
  if (result != 0 || appModuleFind(name, sizeof name) != 0 ||
      execPushModule(name, nullptr, nullptr, nullptr) != 0) {
    loaderStopAll();
    while (g_current.exec.count > 0) execPop();
    g_current = {};
    cleared = false;
    instanceLockRelease();
    tempDriveRemove();
    loaderHeapStop();
    zeroGlobalsReset();
    return 1;
  }
  const int exitCode = loaderRunLoop();
  while (g_current.exec.count > 0) execPop();
  g_current = {};
  cleared = false;
  instanceLockRelease();
  tempDriveRemove();
  loaderHeapStop();
  zeroGlobalsReset();
  return exitCode;
}
