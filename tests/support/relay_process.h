// The relay program (tools/relay) as a child process of a test: started on free ports of
// 127.0.0.1 with its test controls on, bounded in time, and ended when the object goes.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class RelayProcess {
 public:
  // Starts the program and waits (up to 10 s) for its "ready" line. ok() tells whether it came.
  // extra: further arguments (fixed ports of a restart, the store's lobby seed).
  explicit RelayProcess(const char* program, int maxSeconds = 300, const std::vector<std::string>& extra = {}) {
    // The control input is a socket, so that writing to a relay that has ended raises no SIGPIPE.
    int toChild[2], fromChild[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string seconds = std::to_string(maxSeconds);
    // Both services take free ports: tests run side by side, and a fixed port would collide.
    std::vector<std::string> args = {program,           "--room-port",    "0",    "--store-port", "0",
                                     "--test-controls", "--max-seconds", seconds};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    for (;;) {
      std::string line;
      if (!readLine(&line, 10000)) return;
      const std::string marker = "room listening on 127.0.0.1:";
      if (line.rfind(marker, 0) == 0) roomPort_ = static_cast<uint16_t>(std::atoi(line.c_str() + marker.size()));
      const std::string store = "store listening on 127.0.0.1:";
      if (line.rfind(store, 0) == 0) storePort_ = static_cast<uint16_t>(std::atoi(line.c_str() + store.size()));
      if (line == "ready") break;
    }
    ready_ = roomPort_ != 0;
  }

  ~RelayProcess() {
    if (input_ >= 0) {
      const char quit[] = "quit\n";
      (void)!::send(input_, quit, sizeof quit - 1, MSG_NOSIGNAL);
      ::close(input_);
    }
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (output_ >= 0) ::close(output_);
  }

  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool ok() const { return ready_; }
  pid_t pid() const { return pid_; }
  uint16_t roomPort() const { return roomPort_; }
  std::string roomAddress() const { return "127.0.0.1:" + std::to_string(roomPort_); }
  // The store service's address (empty when the relay did not say it listens).
  std::string storeAddress() const { return storePort_ ? "127.0.0.1:" + std::to_string(storePort_) : ""; }
  uint16_t storePort() const { return storePort_; }
  // The program's resident memory in KiB (VmRSS), or -1.
  long residentKiB() const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
  }

  // Waits up to ms milliseconds for the program to end by itself; whether it did.
  bool waitExit(int ms) {
    if (pid_ <= 0) return false;
    int status = 0;
    for (int waited = 0; waited <= ms; waited += 10) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Sends one control line and returns the relay's answer ("ok ..." or "error ..."), or "" when
  // none came within five seconds.
  std::string control(const std::string& line) {
    const std::string text = line + "\n";
    if (::send(input_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
    std::string answer;
    while (readLine(&answer, 5000))
      if (answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0) return answer;
    return "";
  }

 private:
  bool readLine(std::string* line, int ms) {
    line->clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        *line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[512];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffered_.append(chunk, static_cast<size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  uint16_t roomPort_ = 0;
  uint16_t storePort_ = 0;
  bool ready_ = false;
  std::string buffered_;
};

}  // namespace testsupport
