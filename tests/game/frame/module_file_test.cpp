// The built game module as a file: what it exports, that it binds and runs from a table it is
// handed, that it defines no symbol of the host's C or C++ runtime, and that the loader program
// runs it on the demo data folder's settings until a quit request and then exits with 0.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gx/gx.h"
#include "support/demo_data.h"
#include "support/temp_folder.h"
#include "support/test_table.h"

extern char** environ;

namespace {

using EntryFn = const char* (*)(zyrFunctionTable*);

class GameModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(VARNOK_GAME_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = reinterpret_cast<EntryFn>(dlsym(library_, "_QxAppEntry"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (library_) dlclose(library_);
  }
  void* library_ = nullptr;
  EntryFn entry_ = nullptr;
};

TEST_F(GameModuleFile, ExportsVersion4Point36AndWarnsOfNamesTheTableLacks) {
  const auto* major = static_cast<const unsigned char*>(dlsym(library_, "_QxAppVersionMajor"));
  const auto* minor = static_cast<const unsigned char*>(dlsym(library_, "_QxAppVersionMinor"));
  ASSERT_NE(major, nullptr);
  ASSERT_NE(minor, nullptr);
  EXPECT_EQ(*major, 4);
  EXPECT_EQ(*minor, 36);
  EXPECT_EQ(dlsym(library_, "GameMain"), nullptr);
  EXPECT_EQ(dlsym(library_, "glClear"), nullptr);

  testsupport::TestTable lacking;
  lacking.remove("zyrFileRead").remove("glDrawElements").remove("eglSwapBuffers");
  const char* warning = entry_(lacking.table());
  ASSERT_NE(warning, nullptr);
  EXPECT_STREQ(warning,
               "Warning: Couldn't bind the following functions (not exported by the loader). Crash is "
               "likely.:\neglSwapBuffers\nglDrawElements\nzyrFileRead\n");
  testsupport::TestTable full;
  EXPECT_EQ(entry_(full.table()), nullptr);
}

std::vector<std::string> g_lines;
std::vector<std::string> g_calls;
int g_yields;

void outputString(const char* text) { g_lines.emplace_back(text); }
int32_t configGetString(const char* group, const char* key, char* out) {
  const std::string name = std::string(group) + "/" + key;
  const char* value = name == "zyr/SysAppCaption"         ? "Varnok"
                      : name == "commandline/argv[1]" ? "+connect_lobby"
                      : name == "commandline/argv[2]" ? "77"
                                                       : nullptr;
  if (!value) return 1;
  std::strcpy(out, value);
  return 0;
}
int32_t deviceSetInt(int32_t property, int32_t value) {
  g_calls.push_back("SetInt " + std::to_string(property) + " " + std::to_string(value));
  return 0;
}
// The loading screen presents five frames while the boot tables load; then one frame of the loop.
constexpr int kStartUpYields = 5;
bool checkQuitRequest() { return g_yields >= kStartUpYields + 1; }
int64_t deviceYield(int32_t ms) { return ++g_yields; }
void* mallocBase(size_t size) { return std::malloc(size); }
void* reallocBase(void* p, size_t size) { return std::realloc(p, size); }
void freeBase(void* p) { std::free(p); }
// No extension is offered: each look-up leaves the loader's "not found" (4) in the extension's
// error slot, which a read clears.
uint32_t g_extError = 0;
int32_t extGetHash(uint32_t, void*, uint32_t) {
  g_extError = 4;
  return 1;
}
uint32_t extGetError() {
  const uint32_t error = g_extError;
  g_extError = 0;
  return error;
}

TEST_F(GameModuleFile, RunsGameMainWithItsCommandlineSettingsAndHandsBackTheResult) {
  g_lines.clear();
  g_calls.clear();
  g_yields = 0;
  testsupport::TestTable table;
  table.set("zyrDebugOutputString", &outputString)
      .set("zyrConfigGetString", &configGetString)
      .set("zyrDeviceSetInt", &deviceSetInt)
      .set("zyrDeviceCheckQuitRequest", &checkQuitRequest)
      .set("zyrDeviceYield", &deviceYield)
      .set("zyrMallocBase", &mallocBase)
      .set("zyrReallocBase", &reallocBase)
      .set("zyrFreeBase", &freeBase)
      .set("zyrExtGetHash", &extGetHash)
      .set("zyrExtGetError", &extGetError);
  ASSERT_EQ(entry_(table.table()), nullptr);
  EXPECT_EQ(entry_(nullptr), nullptr);
  // The arguments go to the game's log, which this table cannot open; the console has that said
  // once, the balance
  // folder's line, the one notice of each extension this table does not offer (the store's too:
  // its client is not there to say why it is off), the start's report that the data folder cannot be
  // written (this table offers no files), the report of key bindings the table has no file for,
  // the movie player's two attempts at the HUD movie, which this table has no files for either,
  // the game server link's goodbye at shutdown and the run's use of the data cache.
  const std::string noMovie = "Movie file \"Scaleform/hud.swf\" could not be opened";
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back().rfind("Gx: data cache peak use ", 0), 0u) << g_lines.back();
  g_lines.pop_back();
  // Without files every boot table is named as giving no rows, and the first home-world balance
  // table ends the start (which this table lets go on, having no exit of its own).
  size_t named = 0, refused = 0;
  std::erase_if(g_lines, [&](const std::string& line) {
    const bool table = line.rfind("Varnok: the data file ", 0) == 0 && line.find(" gave no rows to the table '") != std::string::npos;
    const bool start = line.rfind("Varnok cannot start: the home world needs ", 0) == 0;
    named += table;
    refused += start;
    return table || start;
  });
  EXPECT_GT(named, 20u);
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"Varnok: verbose_0.log cannot be written (the system gave no reason): "
                                               "the game plays without a log",
                                               "Sockets balance BalanceFiles_b1.4",
                                               "error loading extension: Vantlet",
                                               "Varnok cannot save the world: temporarysavefile.bin cannot be "
                                               "created in the data folder: the system gave no reason. The last save "
                                               "stands.",
                                               "ERROR: keyboard.txt gave no key binding (it is missing, empty or "
                                               "names no action and key): the keys do nothing",
                                               "error loading extension: QxWwise",
                                               noMovie, noMovie, "error loading extension: zyrWindow",
                                               "Sending Goodbye"}));
  EXPECT_EQ(g_yields, kStartUpYields + 1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"SetInt 15 0"});
}

// ---- symbols -------------------------------------------------------------------------------------

std::set<std::string> definedSymbols(const std::string& file, bool dynamicOnly) {
  std::set<std::string> names;
  const std::string command =
      std::string("nm --defined-only ") + (dynamicOnly ? "-D " : "") + "'" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (!(in >> address >> type >> name)) continue;
    const size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

// The host runtime libraries this process has loaded.
std::vector<std::string> hostRuntimeLibraries() {
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        for (const char* name : {"/libc.so", "/libstdc++.so", "/libm.so", "/libgcc_s.so"})
          if (path.find(name) != std::string::npos) static_cast<std::vector<std::string>*>(out)->push_back(path);
        return 0;
      },
      &paths);
  return paths;
}

TEST(GameModuleSymbols, TheModuleDefinesNoSymbolOfTheHostCOrCxxRuntime) {
  std::set<std::string> host;
  for (const std::string& library : hostRuntimeLibraries()) {
    const auto names = definedSymbols(library, true);
    host.insert(names.begin(), names.end());
  }
  // The check means something only if the lists hold what the rule is about.
  for (const char* name : {"malloc", "free", "fopen", "read", "printf", "exit", "kill", "pthread_create",
                           "socket", "select", "rand", "time", "_Znwm", "_ZdlPv"})
    ASSERT_EQ(host.count(name), 1u) << name << " not found in the host runtime's lists";

  const std::set<std::string> module = definedSymbols(VARNOK_GAME_MODULE, false);
  ASSERT_GT(module.count("_QxAppEntry"), 0u);
  std::vector<std::string> clashes;
  for (const std::string& name : module)
    if (host.count(name)) clashes.push_back(name);
  EXPECT_TRUE(clashes.empty()) << "defined by the module: " << ::testing::PrintToString(clashes);
}

// ---- the loader program running the game ---------------------------------------------------------------

struct ProgramRun {
  int status = -1;
  std::string output;
};

bool catchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1)) & 1;
    }
  return false;
}

// Whether the process runs the program (a wrapper's child runs the wrapper's own code, with its
// signal handlers, until it executes the program).
bool runs(pid_t pid, const std::string& program) {
  char target[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  char wanted[4096];
  return realpath(program.c_str(), wanted) && std::strcmp(target, wanted) == 0;
}

// The first child of a process (the loader under a wrapper), or -1.
pid_t firstChild(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

struct RunOptions {
  bool sendTerm = false;
  bool underTimeout = false;    // run as "timeout 120 loader folder" and signal the wrapper
  int repeatAfterMs = -1;       // >= 0: signal the game itself again this long after the first
                                // (the wrapper ignores the signal once it has passed it on)
  bool headless = false;        // without DISPLAY in the environment
};

// Runs the loader on a data folder; with sendTerm, sends SIGTERM once the game catches it. Never
// waits for a person: a run that takes a minute is killed.
ProgramRun runLoader(const std::string& folder, const RunOptions& options) {
  ProgramRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string wrapper = "/usr/bin/timeout", limit = "120";
  std::string program = VARNOK_LOADER_PROGRAM;
  std::string data = folder;
  char* direct[] = {program.data(), data.data(), nullptr};
  char* wrapped[] = {wrapper.data(), limit.data(), program.data(), data.data(), nullptr};
  char** argv = options.underTimeout ? wrapped : direct;
  pid_t pid = -1;
  // Headless: the environment without DISPLAY.
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    if (!options.headless || std::strncmp(*e, "DISPLAY=", 8) != 0) environment.push_back(*e);
  environment.push_back(nullptr);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  auto sentAt = start;
  int sent = 0;
  pid_t signalled = -1;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
    }
    const pid_t game = options.underTimeout ? firstChild(pid) : pid;
    if (options.sendTerm && sent == 0 && game > 0 && runs(game, program) && catchesSigterm(game) &&
        kill(pid, SIGTERM) == 0) {
      sent = 1;
      signalled = game;
      sentAt = std::chrono::steady_clock::now();
    }
    if (sent == 1 && options.repeatAfterMs >= 0 &&
        std::chrono::steady_clock::now() - sentAt >= std::chrono::milliseconds(options.repeatAfterMs) &&
        kill(signalled, SIGTERM) == 0)
      sent = 2;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

ProgramRun runLoader(const std::string& folder, bool sendTerm) {
  RunOptions options;
  options.sendTerm = sendTerm;
  return runLoader(folder, options);
}

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = std::string(VARNOK_SOURCE_DIR) + "/data/";
    // The home world's balance tables, without which the start ends before the world is read.
    std::filesystem::copy(source + "balancefiles_b1.4", data_.file("balancefiles_b1.4"),
                          std::filesystem::copy_options::recursive);
    data_.copyIn(source + "zyr.qcf", "zyr.qcf");
    data_.copyIn(source + "app.qcf", "app.qcf");
    data_.copyIn(VARNOK_GAME_MODULE, "varnok.z86");
    // The HUD movie: a game that cannot load it reports the error, which ends an unattended run.
    std::filesystem::create_directories(data_.file("scaleform"));
    data_.copyIn(source + "scaleform/hud.swf", "scaleform/hud.swf");
    // The sound banks and their WAVs, so the sound engine beside the loader starts as on data/.
    std::filesystem::copy(source + "soundbanks", data_.file("soundbanks"), std::filesystem::copy_options::recursive);
    // A build that keeps its made files apart has the WAVs there.
    const std::filesystem::path made = std::filesystem::path(VARNOK_GENERATED_DATA_DIR) / "soundbanks";
    if (std::filesystem::exists(made))
      std::filesystem::copy(made, data_.file("soundbanks"),
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  void expectCleanExit(const ProgramRun& run) {
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.output.find("Couldn't bind"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("An Error Has Occurred"), std::string::npos) << run.output;
    // The store extension starts only beside a store service, which these runs do not have.
    EXPECT_EQ(run.output.find("error loading extension: QxWwise"), std::string::npos) << "the sound engine is found";
    EXPECT_EQ(run.output.find("Sound engine: "), std::string::npos) << run.output;
  }
  testsupport::TempFolder data_;
};

TEST_F(GameRun, OnTheDemoSettingsTheGameRunsUntilItsRunTimeEndsAndTheLoaderExitsWithZero) {
  std::ofstream(data_.file("app.qcf"), std::ios::app) << "\n[ZYR]\nSysQuitAfterTime = 300\n";
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = runLoader(data_.path(), false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  expectCleanExit(run);
}

TEST_F(GameRun, SigtermEndsTheGameAndTheLoaderExitsWithZero) {
  expectCleanExit(runLoader(data_.path(), true));
}

// A wrapper that stops its process group (timeout) delivers the signal to the game twice: that
// is one quit request, which the game answers by ending with 0, every time.
TEST_F(GameRun, StoppingTheTimeoutWrapperEndsTheGameWithZeroEveryTime) {
  RunOptions options;
  options.sendTerm = true;
  options.underTimeout = true;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    expectCleanExit(runLoader(data_.path(), options));
  }
}

// A game that never looks at its quit request is still ended by a signal that comes later.
TEST_F(GameRun, ASignalTwoSecondsLaterEndsAGameThatIgnoresTheQuit) {
  std::remove(data_.file("varnok.z86").c_str());
  data_.copyIn(std::string(VARNOK_FIXTURE_DIR) + "/app_ignore_quit.z86", "varnok.z86");
  RunOptions options;
  options.sendTerm = true;
  options.underTimeout = true;
  options.repeatAfterMs = 2000;
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = runLoader(data_.path(), options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50)) << run.output;
  // timeout passes the game's end on: killed by the signal, or 128 + its number.
  const bool ended = WIFSIGNALED(run.status) ? WTERMSIG(run.status) == SIGTERM
                                             : WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGTERM;
  EXPECT_TRUE(ended) << "status " << run.status << "\n" << run.output;
}

// The game's own log of a run in folder (the last "verbose_*.log" there), empty when it wrote none.
std::string verboseLog(const testsupport::TempFolder& folder) {
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("verbose_", 0) == 0 && name.size() > 12 && name.substr(name.size() - 4) == ".log") {
      std::ifstream in(entry.path(), std::ios::binary);
      log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return log;
}

// The demo data folder with its built files and this build's module, for a run of a module fresh
// from its load, as the shipped game runs it.
void copyDemo(testsupport::TempFolder& data) {
  const auto all = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
  // Without what a developer's run of the demo left in data/: its save would be loaded, and its
  // log read here as this run's.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/data")) {
    if (testsupport::IsRunOutput(entry.path().filename().string())) continue;
    std::filesystem::copy(entry.path(), std::filesystem::path(data.path()) / entry.path().filename(), all);
  }
  if (std::filesystem::path(VARNOK_GENERATED_DATA_DIR) != std::filesystem::path(VARNOK_SOURCE_DIR) / "data")
    std::filesystem::copy(VARNOK_GENERATED_DATA_DIR, data.path(), all);
  data.copyIn(VARNOK_GAME_MODULE, "varnok.z86");
}

// The loader on the folder with no display, for this many milliseconds of run time.
ProgramRun runHeadless(testsupport::TempFolder& data, int milliseconds) {
  std::ofstream(data.file("app.qcf"), std::ios::app) << "\n[ZYR]\nSysQuitAfterTime = " << milliseconds << "\n";
  RunOptions options;
  options.headless = true;
  return runLoader(data.path(), options);
}

// The whole demo data folder, run with no display: the game starts, logs its start and runs frames
// until the run time ends.
TEST(HeadlessDemoRun, TheGameLogsItsStartAndTheLoaderExitsWithZero) {
  testsupport::TempFolder data;
  copyDemo(data);
  const ProgramRun run = runHeadless(data, 500);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  const std::string log = verboseLog(data);
  for (const char* text : {"LOG_START (", "Framework: Argument 0 :", "Framework: OS WINDOWS", "Framework: Class "})
    EXPECT_NE(log.find(text), std::string::npos) << text << " not in the log:\n" << log << "\n" << run.output;
  // With nothing to draw on, the graphics module's report is expected: logged, never an error.
  EXPECT_NE(log.find(std::string("Framework: ") + kQxGxNoHardwareMessage + "\n"), std::string::npos) << log;
  EXPECT_EQ(run.output.find("An Error Has Occurred"), std::string::npos) << run.output;
}

// Its boot still reads the resource tables, so the effect scripts of the boot and the manifest find
// every technique they name.
TEST(HeadlessDemoRun, TheBootFindsEveryTechniqueTheEffectScriptsName) {
  testsupport::TempFolder data;
  copyDemo(data);
  const ProgramRun run = runHeadless(data, 6000);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("Manifest read VFX/Scripts/SMO_ChimneySmokeRibbon.txt"), std::string::npos)
      << "the boot read the whole manifest\n" << run.output;
  EXPECT_EQ(run.output.find("unable to find shader"), std::string::npos) << run.output;
  // The level start reads the colour picture (its road rows are echoed as it goes): a first
  // scheme of 0 is not taken for one already loaded, which left the land without colours.
  EXPECT_NE(run.output.find("G.roadColour "), std::string::npos) << run.output;
}

// A module fresh from its load starts every game state from its reset, as the tests do: its
// tunables come from the balance folder's "config.csv", the file the demo authors, not from a
// "config.csv" at the data folder's root. A name no tunable has is logged, which shows which file
// was read.
TEST(HeadlessDemoRun, AFreshModuleReadsItsTunablesFromTheBalanceFolderAsTheTestsDo) {
  testsupport::TempFolder data;
  copyDemo(data);
  std::ofstream(data.file("balancefiles_b1.4/config.csv"), std::ios::app) << "\nInTheBalanceFolder,1\n";
  std::ofstream(data.file("config.csv"), std::ios::binary) << "AtTheRoot,1\n";
  const ProgramRun run = runHeadless(data, 500);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  const std::string log = verboseLog(data);
  EXPECT_NE(log.find("Unregistered variable found in config file (InTheBalanceFolder)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(AtTheRoot)"), std::string::npos) << "the root's file is not read\n" << log;
}

}  // namespace
