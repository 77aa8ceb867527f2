// The analytics collector as a program, for trying the game against it by hand:
//
//   varnok_analytics_collector [--port N] [--salt TEXT] [--rest-key TEXT] [--game-key TEXT]
//                              [--collect-id TEXT]... [--max-seconds N]
//
// It listens on 127.0.0.1 (port 46400 unless given) and prints one line a request: the service,
// its verdict and the status answered, then each accepted event on a line of its own. Point the
// game at it with the matching [ZYR] settings (AnalyticsCollectUrl = "http://127.0.0.1:46400", quoted,
// "AnalyticsCollectSalt", "AnalyticsCollectIdLive", ...). It ends after --max-seconds (default 600).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "collector.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: varnok_analytics_collector [--port N] [--salt TEXT] [--rest-key TEXT] [--game-key TEXT]\n"
               "       [--collect-id TEXT]... [--max-seconds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  collector::Options options;
  options.port = 46400;
  options.maxSeconds = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") options.port = static_cast<uint16_t>(std::atoi(value.c_str()));
    else if (arg == "--salt") options.salt = value;
    else if (arg == "--rest-key") options.restKey = value;
    else if (arg == "--game-key") options.gameKey = value;
    else if (arg == "--collect-id") options.collectIds.push_back(value);
    else if (arg == "--max-seconds") options.maxSeconds = std::atoi(value.c_str());
    else return usage();
  }
  collector::Collector c;
  if (!c.Start(options)) return 1;
  std::printf("listening on 127.0.0.1:%u\n", c.Port());
  std::fflush(stdout);
  size_t shown = 0, shownEvents = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto requests = c.Requests();
    for (; shown < requests.size(); ++shown)
      std::printf("%s %s %d\n", requests[shown].service.empty() ? "other" : requests[shown].service.c_str(),
                  requests[shown].verdict.c_str(), requests[shown].status);
    const auto events = c.Events();
    for (; shownEvents < events.size(); ++shownEvents) std::printf("  %s\n", events[shownEvents].c_str());
    std::fflush(stdout);
  }
  return 0;
}
