// The relay program: serves its services on 127.0.0.1 until its time bound, a quit control, the end
// of its control input or SIGTERM/SIGINT.
//
//   varnok_relay [--<service>-port N] [--store-lobby-seed N] [--max-seconds N] [--test-controls]
//
// It prints "<service> listening on 127.0.0.1:<port>" for each service, then "ready". With
// --test-controls it reads control lines from standard input ("<service> <control> ...", or
// "quit") and answers each with one line, "ok ..." or "error ..."; the end of that input ends the
// program, so a relay started by a test never outlives it. Every run ends after --max-seconds
// (default 3600, at most 86400).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "relay_service.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool parseNumber(const char* text, long low, long high, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "relay: %s\nusage: varnok_relay [--<service>-port N] [--store-lobby-seed N] [--max-seconds N] "
               "[--test-controls]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<RelayService>> services = MakeRelayServices();
  std::vector<long> ports;
  for (const auto& s : services) ports.push_back(s->defaultPort());
  long maxSeconds = 3600;
  bool controls = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-controls") {
      controls = true;
      continue;
    }
    if (arg == "--max-seconds") {
      if (i + 1 >= argc || !parseNumber(argv[++i], 1, 86400, &maxSeconds))
        return usage("--max-seconds takes a number of seconds from 1 to 86400");
      continue;
    }
    bool known = false;
    for (size_t k = 0; k < services.size() && !known; ++k) {
      const std::string prefix = std::string("--") + services[k]->name() + "-";
      if (arg.rfind(prefix, 0) != 0) continue;
      known = true;
      if (arg == prefix + "port") {
        if (i + 1 >= argc || !parseNumber(argv[++i], 0, 65535, &ports[k]))
          return usage((arg + " takes a port from 0 to 65535").c_str());
        continue;
      }
      std::string why;
      if (i + 1 >= argc || !services[k]->option(arg.substr(prefix.size()), argv[++i], &why))
        return usage(why.empty() ? (arg + " takes a value").c_str() : why.c_str());
    }
    if (!known) return usage(("unknown argument " + arg).c_str());
  }

  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  for (size_t k = 0; k < services.size(); ++k) {
    if (!services[k]->start(static_cast<uint16_t>(ports[k]))) return 1;
    std::printf("%s listening on 127.0.0.1:%u\n", services[k]->name(), services[k]->port());
  }
  std::printf("ready\n");
  std::fflush(stdout);

  const int64_t deadline = nowMs() + maxSeconds * 1000;
  std::string pending;  // control input up to its next newline
  int exitCode = 0;
  while (!g_stop) {
    const int64_t now = nowMs();
    if (now >= deadline) {
      std::printf("time limit reached\n");
      break;
    }
    std::vector<pollfd> entries;
    if (controls) entries.push_back({0, POLLIN, 0});
    std::vector<size_t> firsts;
    for (const auto& s : services) {
      firsts.push_back(entries.size());
      s->collect(&entries, now);
    }
    const int64_t left = deadline - now;
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(left < 50 ? left : 50));
    if (ready < 0 && errno != EINTR) {
      std::perror("relay: poll");
      exitCode = 1;
      break;
    }
    const int64_t after = nowMs();
    for (size_t k = 0; k < services.size(); ++k) {
      const size_t end = k + 1 < services.size() ? firsts[k + 1] : entries.size();
      services[k]->handle(entries.data() + firsts[k], end - firsts[k], after);
    }
    if (!controls || !(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;

    char buffer[1024];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got <= 0) break;  // whoever started the relay has gone
    pending.append(buffer, static_cast<size_t>(got));
    if (pending.size() > 65536) {
      std::printf("error control line too long\n");
      pending.clear();
    }
    size_t newline;
    bool quit = false;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::istringstream line(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      std::vector<std::string> words;
      for (std::string w; line >> w;) words.push_back(w);
      if (words.empty()) continue;
      if (words[0] == "quit") {
        quit = true;
        break;
      }
      std::string reply = "no such service " + words[0];
      bool done = false;
      for (const auto& s : services)
        if (words[0] == s->name()) {
          done = s->control(std::vector<std::string>(words.begin() + 1, words.end()), after, &reply);
          break;
        }
      std::printf("%s %s\n", done ? "ok" : "error", reply.c_str());
    }
    if (quit) break;
  }
  for (const auto& s : services) s->stop();
  std::fflush(stdout);
  return exitCode;
}
