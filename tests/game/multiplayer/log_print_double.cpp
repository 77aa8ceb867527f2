// The game log as the session's tests read it: each line goes to the console output, the
// "Network: " channel with its prefix, so that the tests find what the session logged without the
// game's log file.
#include <cstdarg>
#include <cstdio>

#include "frame/game_log.h"
#include "qxcrt/qxcrt.h"

int LogPrint(int channel, const char* format, ...) {
  if (channel < 0 || channel >= LOG_CHANNEL_COUNT) return 0;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return qxcrt::printf("%s%s\n", channel == LOG_NETWORK ? "Network: " : "", text);
}
