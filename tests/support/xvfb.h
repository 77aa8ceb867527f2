// A display for tests that need one: when DISPLAY is unset, starts Xvfb on a free display number
// (Xvfb picks it and reports it through -displayfd), points DISPLAY at it and stops it when the
// test program ends. With DISPLAY set, that display is used as it is. Call it from the test
// program's main thread: the server ends when the thread that started it does.
//
// The server starts with its allocator as a server that has been up for a while has it. A fresh
// one maps the buffer of each large request anew: every frame that a software GL puts through the
// socket (about 4 MB at 1280 x 720) grows a client's input buffer page fault by page fault and
// shrinks it again with a cross-core TLB flush, which more than doubled the drawn demo's frame time.
// Once such a server frees one large block its allocator raises the mapping threshold for good;
// these settings give that state from the start, so a first run measures what later runs do.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// XOpenDisplay, tried again for up to five seconds while a busy server refuses new clients.
inline Display* openDisplay() {
  for (int attempt = 0;; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    if (attempt == 250) return nullptr;
    ::usleep(20000);
  }
}

class XvfbServer {
 public:
  static XvfbServer& instance() {
    static XvfbServer server;
    return server;
  }

  bool ready() {
    if (tried_) return ready_;
    tried_ = true;
    holdGlDriver();
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
      ready_ = canConnect();
      return ready_;
    }
    ready_ = start();
    return ready_;
  }

  ~XvfbServer() { stop(); }

 private:
  static bool canConnect() {
    Display* d = openDisplay();
    if (!d) return false;
    XCloseDisplay(d);
    return true;
  }

  // The environment the server starts with: the test program's, with the allocator settings added
  // to any the caller gave (the later setting of a name wins).
  static std::vector<std::string> serverEnvironment() {
    static const char kHeapTunables[] =
        "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864";
    std::vector<std::string> environment;
    std::string tunables = "GLIBC_TUNABLES=";
    tunables += kHeapTunables;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0)
        tunables = std::string(*e) + (std::strlen(*e) > 15 ? ":" : "") + kHeapTunables;
      else
        environment.emplace_back(*e);
    }
    environment.push_back(tunables);
    return environment;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  // Servers that start at the same moment (test programs side by side, other builds' tests) can
  // claim one display number, and the loser ends without reporting one: such a start is tried
  // again.
  bool start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (startOnce()) return true;
      stop();
    }
    return false;
  }

  bool startOnce() {
    const char* program = "/usr/bin/Xvfb";
    struct stat st;
    if (::stat(program, &st) != 0) return false;
    // Made before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> environment = serverEnvironment();
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                          const_cast<char*>("-screen"), const_cast<char*>("0"),
                          const_cast<char*>("1280x1024x24"), const_cast<char*>("-nolisten"),
                          const_cast<char*>("tcp"), nullptr};
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    if (pid_ == 0) {
      // The server ends with the test program, even when that crashes, and holds none of its
      // output: a test runner waits for the output to close.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(fds[0]);
      if (fds[1] != 3) {
        ::dup2(fds[1], 3);
        ::close(fds[1]);
      }
      for (int fd = 4; fd < 1024; ++fd) ::close(fd);
      ::execve(program, argv, envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts connections. On a machine busy with other
    // builds and servers its start (the keymap's compile among it) has taken more than 40 seconds.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return canConnect();
  }

  // Mesa unloads its software driver when a program's last display connection ends, and the
  // blocks that driver keeps for the life of a process (tools/lsan.supp) then come from a module
  // the leak check can no longer name: no suppression matches them and a passing GL test program
  // fails at exit. Held open for good, the driver stays mapped and named to the end.
  static void holdGlDriver() {
#if defined(__SANITIZE_ADDRESS__)
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#endif
  }

  bool tried_ = false;
  bool ready_ = false;
  pid_t pid_ = -1;
};

inline bool ensureDisplay() { return XvfbServer::instance().ready(); }

}  // namespace testsupport
