// The whole game as a player runs it, for end-to-end tests: the loader program started headless on
// a folder of its own, watched through its output and its game log, and always ended by its pid.
//
// The instance folder is a temporary folder whose entries are symlinks to each entry of the demo
// data (the committed data/, then the data builder's output, then this build's game module), so
// the game reads the demo data while everything it writes (saves, "gameConfig.txt", its log,
// "Received/") lands in the instance. write() and append() give the instance files of its own
// (a setting override, a tunables file) in place of a symlink, never touching the shared data.
//
//   testsupport::GameInstance game;
//   game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,60\n");
//   ASSERT_TRUE(game.start({"VARNOK_STORE_SERVICE=127.0.0.1:1234"}));
//   ASSERT_TRUE(game.waitFor("checksum has succeeded", 60000)) << game.output() << game.log();
//   game.signal(SIGINT);
//   EXPECT_EQ(game.waitExit(20000), 0);
//
// Needs VARNOK_SOURCE_DIR, VARNOK_GENERATED_DATA_DIR, VARNOK_GAME_MODULE and VARNOK_LOADER_PROGRAM
// defined for the test program. One run at a time; start() again once a run has ended restarts the
// game on the same folder (a crash-and-restart test). Test thread only, apart from the watchdog.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/demo_data.h"
#include "support/temp_folder.h"

extern char** environ;

namespace testsupport {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GameInstance {
 public:
  static constexpr int kStillRunning = -1;

  // folderLength, when given, is the length of the game folder's path (padding folders under the
  // temporary one make it up), for tests of long paths.
  explicit GameInstance(size_t folderLength = 0) {
    namespace fs = std::filesystem;
    game_ = root_.path() + "/game";
    if (folderLength > game_.size()) {
      game_ = root_.path();
      // Each padding folder's name fits a file system's 255; none is left one character long.
      while (game_.size() < folderLength) {
        size_t part = std::min<size_t>(folderLength - game_.size() - 1, 200);
        if (folderLength - game_.size() - 1 - part == 1) --part;
        game_ += "/" + std::string(part, 'p');
      }
    }
    fs::create_directories(game_);
    linkEntries(VARNOK_SOURCE_DIR "/data");
    if (fs::path(VARNOK_GENERATED_DATA_DIR) != fs::path(VARNOK_SOURCE_DIR "/data")) linkEntries(VARNOK_GENERATED_DATA_DIR);
    link(VARNOK_GAME_MODULE, "varnok.z86");
    // The LAN beacon binds one fixed port: instances side by side leave it off, so they neither
    // clash there nor hear each other. A test of the beacon sets it again.
    append("zyr.qcf", "\nLanPresenceAddress = off\n");
  }

  // Whatever the outcome of the test, the game does not outlive it.
  ~GameInstance() {
    kill();
    stopWatchdog();
  }

  GameInstance(const GameInstance&) = delete;
  GameInstance& operator=(const GameInstance&) = delete;

  const std::string& folder() const { return game_; }
  std::string file(const std::string& name) const { return game_ + "/" + name; }

  // A file of the instance's own with this text (a symlink of that name is replaced, not followed).
  void write(const std::string& name, const std::string& text) const {
    unshare(name);
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Appends text to a file of the instance; a shared one (a symlink) becomes a copy of its own first.
  void append(const std::string& name, const std::string& text) const {
    const std::string before = ReadWholeFile(file(name));
    write(name, before + text);
  }

  // Starts the loader on the folder (also its working folder) with DISPLAY unset and this process's
  // environment plus env ("NAME=value" each, replacing a variable of that name). A watchdog ends the
  // run with SIGKILL after maxSeconds. False when a run is still going or the program did not start.
  bool start(const std::vector<std::string>& env = {}, int maxSeconds = 120) {
    if (pid_ > 0) return false;
    stopWatchdog();
    runNumber_++;
    timedOut_ = false;
    outputPath_ = root_.path() + "/output" + std::to_string(runNumber_) + ".txt";
    logOffsets_.clear();
    for (const auto& entry : std::filesystem::directory_iterator(game_))
      if (isGameLog(entry.path())) logOffsets_[entry.path().string()] = std::filesystem::file_size(entry.path());

    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      const std::string name = v.substr(0, v.find('='));
      bool replaced = name == "DISPLAY";
      for (const std::string& given : env) replaced = replaced || given.substr(0, given.find('=')) == name;
      if (!replaced) variables.push_back(v);
    }
    variables.insert(variables.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = VARNOK_LOADER_PROGRAM;
    std::vector<char*> argv = {program.data(), game_.data(), nullptr};

    if (!program_.empty()) program = program_;
    argv[0] = program.data();

    pid_t pid = -1;
    if (uid_ >= 0) {
      pid = spawnAsUser(program, argv, envp);
      if (pid < 0) return false;
    } else {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      posix_spawn_file_actions_addchdir_np(&actions, game_.c_str());
      // The game meets the signals as a player's shell hands them over, whatever this process
      // ignores: a test of the game's own handling must not pass on the test's.
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGXFSZ);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
      const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
      posix_spawnattr_destroy(&attributes);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pid_ = pid;
      watchdogStop_ = false;
    }
    watchdog_ = std::thread([this, maxSeconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, std::chrono::seconds(maxSeconds), [this] { return watchdogStop_; }) && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        timedOut_ = true;
      }
    });
    return true;
  }

  // The runs that follow start this copy of the loader program as this user, who takes its ids in
  // the child before the program starts (the test copies what the user must read and gives it
  // the folder). A child that cannot take them ends with 126 before the program runs.
  void runAs(const std::string& program, uid_t uid, gid_t gid) {
    program_ = program;
    uid_ = static_cast<int64_t>(uid);
    gid_ = gid;
  }

  pid_t pid() const { return pid_; }
  // Whether the last run was ended by the watchdog.
  bool timedOut() const { return timedOut_; }

  // This run's standard output and error.
  std::string output() const { return outputPath_.empty() ? "" : ReadWholeFile(outputPath_); }
  // This run's lines of the game log ("verbose_<day>.log", appended to by every run).
  std::string log() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(game_)) {
      if (!isGameLog(entry.path())) continue;
      const std::string all = ReadWholeFile(entry.path().string());
      const auto known = logOffsets_.find(entry.path().string());
      const size_t from = known == logOffsets_.end() || known->second > all.size() ? 0 : known->second;
      text += all.substr(from);
    }
    return text;
  }

  // Waits up to ms milliseconds for text in this run's output or game log; false when it did not
  // come, or the run ended without it. Reads only what was added since the last look.
  bool waitFor(const std::string& text, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::map<std::string, uintmax_t> seen;  // bytes of each file already searched
    const auto found = [&] {
      std::vector<std::string> files = {outputPath_};
      for (const auto& entry : std::filesystem::directory_iterator(game_))
        if (isGameLog(entry.path())) files.push_back(entry.path().string());
      for (const std::string& path : files) {
        uintmax_t from = seen.count(path) ? seen[path] : 0;
        if (!seen.count(path) && logOffsets_.count(path)) from = logOffsets_.at(path);
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        const uintmax_t size = static_cast<uintmax_t>(std::max<std::streamoff>(0, in.tellg()));
        if (from > size) from = 0;
        const uintmax_t start = from > text.size() ? from - text.size() : 0;
        std::string added(size - start, '\0');
        in.seekg(static_cast<std::streamoff>(start));
        in.read(added.data(), static_cast<std::streamsize>(added.size()));
        seen[path] = size;
        if (added.find(text) != std::string::npos) return true;
      }
      return false;
    };
    for (;;) {
      if (found()) return true;
      if (pid_ <= 0 || std::chrono::steady_clock::now() > deadline) return false;
      if (reap(false) != kStillRunning) return found();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Waits up to ms milliseconds for the run to end: its exit code, 128 + the signal's number when a
  // signal ended it, or kStillRunning.
  int waitExit(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int status = reap(false);
      if (status != kStillRunning || std::chrono::steady_clock::now() > deadline) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Ends the run at once with SIGKILL and reaps it; its status as waitExit gives it (or the status
  // of the last run when none is going).
  int kill() {
    signal(SIGKILL);
    return reap(true);
  }

 private:
  // Only a regular file: a pipe a test put in the log's place would hold the reading test.
  static bool isGameLog(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.rfind("verbose_", 0) == 0 && path.extension() == ".log" &&
           std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
  }

  void link(const std::string& target, const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(file(name), ec);
    std::filesystem::create_symlink(target, file(name));
  }
  // A folder that both the committed data and the builder's output hold (a sanitizer build keeps
  // its output apart) is merged entry by entry, so neither hides the other's files.
  // At the data folder's top the files a game run writes there are left out (IsRunOutput).
  static void linkInto(const std::filesystem::path& from, const std::filesystem::path& to, bool top = false) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(from)) {
      if (top && IsRunOutput(entry.path().filename().string())) continue;
      const fs::path dest = to / entry.path().filename();
      std::error_code ec;
      if (fs::is_directory(entry.path()) && fs::is_directory(dest)) {
        ownFolder(dest);
        linkInto(entry.path(), dest);
        continue;
      }
      fs::remove(dest, ec);
      fs::create_symlink(entry.path(), dest);
    }
  }
  // A linked folder becomes a folder of the instance's own whose entries link to the shared one's.
  static void ownFolder(const std::filesystem::path& at) {
    namespace fs = std::filesystem;
    if (!fs::is_symlink(at)) return;
    const fs::path shared = fs::canonical(at);
    fs::remove(at);
    fs::create_directory(at);
    for (const auto& entry : fs::directory_iterator(shared)) fs::create_symlink(entry.path(), at / entry.path().filename());
  }
  void linkEntries(const std::string& from) const {
    if (std::filesystem::is_directory(from)) linkInto(from, game_, true);
  }
  // Every linked folder on the way to the file becomes the instance's own, so a write below one
  // never reaches the shared data; a link in the file's own place is removed.
  void unshare(const std::string& name) const {
    namespace fs = std::filesystem;
    fs::path at = game_;
    const fs::path relative(name);
    for (auto part = relative.begin(); part != relative.end(); ++part) {
      at /= *part;
      if (std::next(part) == relative.end()) {
        if (fs::is_symlink(at)) fs::remove(at);
      } else {
        ownFolder(at);
      }
    }
  }

  // fork and exec, with only calls that are safe after a fork in a threaded process between them.
  pid_t spawnAsUser(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp) {
    const int output = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int input = ::open("/dev/null", O_RDONLY);
      if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) ::_exit(126);
      if (::chdir(game_.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 ||
          ::setresuid(static_cast<uid_t>(uid_), static_cast<uid_t>(uid_), static_cast<uid_t>(uid_)) != 0)
        ::_exit(126);
      ::signal(SIGXFSZ, SIG_DFL);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(output);
    return pid;
  }

  // The pid is given up under the lock before the child is reaped, so that the watchdog can never
  // signal a pid the system has handed to another process.
  int reap(bool block) {
    if (pid_ <= 0) return lastStatus_;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
        info.si_pid == 0)
      return kStillRunning;
    pid_t ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = pid_;
      pid_ = -1;
    }
    int status = 0;
    ::waitpid(ended, &status, 0);
    stopWatchdog();
    lastStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    return lastStatus_;
  }

  void stopWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      watchdogStop_ = true;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }

  TempFolder root_;
  std::string game_;
  std::string program_;  // runAs's copy of the loader program; empty for the build's
  int64_t uid_ = -1;     // runAs's user, -1 for this process's
  gid_t gid_ = 0;
  std::string outputPath_;
  std::map<std::string, uintmax_t> logOffsets_;
  int runNumber_ = 0;
  pid_t pid_ = -1;
  int lastStatus_ = kStillRunning;
  std::atomic<bool> timedOut_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool watchdogStop_ = true;
  std::thread watchdog_;
};

}  // namespace testsupport
