/*
 * Writes the game's log, one file per day, and sorts report texts by a list of filters. Every
 * message passes through writeLine, which drops it while no log is open, so callers may log before
 * LogOpen or after LogClose. A LogDroppedLineCount object placed around the reading of a data file
 * limits how many complaints about that file are written and adds the rest up in one closing line.
 * The stream, the filters and the current count share one record, g_log, which a reset empties.
 */
#include "frame/game_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/file_utils.h"
#include "frame/game_reset.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"

// Indexed by channel number, so the order must match the channel constants; the text is written as
// it stands in front of each message.
const char* const LogChannels[LOG_CHANNEL_COUNT] = {
    "Config: ",
    "Util: ",
    "DebugServer: ",
    "CriticalSection: ",
    "Framework: ",
    "Varnok: ",
    "BeliefUtil: ",
    "ResourceManager: ",
    "Camera: ",
    "SphereTree: ",
    "SaveLoad: ",
    "Pool: ",
    "Plot: ",
    "Input: ",
    "Terrain: ",
    "Follower: ",
    "Navigation: ",
    "FollowerGroup: ",
    "FollowerCtr: ",
    "Particles: ",
    "Sequencer: ",
    "SpatialPartitioner: ",
    "Visuliser: ",
    "Sound: ",
    "Analytics: ",
    "Clan: ",
    "Network: ",
    "Hud: ",
    "Flash: ",
    "Sculpting: ",
    "SculptingInitVertChoice: ",
    "House: ",
    "Sculpting VFX: ",
    "Sculpting Audio: ",
    "SMART Sculpting: ",
    "Transactions: ",
    "SculptingTargetVerts: ",
    "Elastic: ",
    "InputRayCasting: ",
    "TerrainGen: ",
    "SculptingInitStepChoice: :",
    "Settlements: :",
    "SculptingElasticPan :",
    "Burning :",
    "Swamp :",
    "Steam: ",
    "SculptRaisePrioritise: ",
    "FollowerName: ",
    "SaveLoadCorruption : ",
};

namespace {

// Turns the verdict index a filter is added with into the verdict it returns: index 0 and 1 give
// 2, index 2 gives 0, index 3 and 5 give 1, index 4 gives 3.
constexpr int kVerdicts[LOG_VERDICT_INDICES] = {2, 2, 0, 1, 3, 1};

struct LogFilter {
  char* text;  // the list's own copy
  int32_t verdict;
};

struct GameLogState {
  qxcrt::FILE* file;
  int filterCount;
  LogFilter filters[LOG_FILTER_MAX];
  // The data file being read, while one is, and its dropped lines so far.
  const char* droppedFile;
  // Counts each dropped line, including those past the limit that are not written.
  int32_t droppedLines;
  int32_t droppedChannel;
  bool toldNoLog;  // a folder in the log's place was said
};
constinit GameLogState g_log{};

// Returns the characters written, prefix and line end included, or 0 without an open log or for a
// channel outside the table.
int writeLine(int channel, const char* format, va_list args, bool newline) {
  if (!g_log.file || channel < 0 || channel >= LOG_CHANNEL_COUNT) return 0;
  int written = qxcrt::fprintf(g_log.file, "%s", LogChannels[channel]);
  const int text = qxcrt::vfprintf(g_log.file, format, args);
  if (text > 0) written += text;
  if (newline && qxcrt::fputs("\n", g_log.file) >= 0) ++written;
  // Flushed after each message, so the last lines before a crash reach the file.
  qxcrt::fflush(g_log.file);
  return written;
}

// The filter texts are the list's own copies and are freed before the record is overwritten; after
// that nothing would point to them. It also clears toldNoLog, so a later failed LogOpen speaks up
// again.
void resetGameLog() {
  LogClose();
  for (int i = 0; i < g_log.filterCount; ++i) qxcrt::free(g_log.filters[i].text);
  g_log = GameLogState{};
}
GAME_RESET_HOOK(GameLog, resetGameLog);

}  // namespace

int LogVerdictOf(int verdictIndex) {
  return verdictIndex >= 0 && verdictIndex < LOG_VERDICT_INDICES ? kVerdicts[verdictIndex] : LOG_VERDICT_NO_MATCH;
}

int LogPrint(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = writeLine(channel, format, args, true);
  va_end(args);
  return written;
}

void LogDroppedLine(int channel, const char* format, ...) {
  // Counting happens only inside a LogDroppedLineCount; outside one, each line is written. The
  // channel is noted before the limit is tested, so the closing line goes to the channel of the
  // last dropped line.
  if (g_log.droppedFile) {
    g_log.droppedChannel = channel;
    if (++g_log.droppedLines > LOG_DROPPED_LINES_REPORTED) return;
  }
  va_list args;
  va_start(args, format);
  writeLine(channel, format, args, true);
  va_end(args);
}

// Saves the count in progress before starting its own at 0, so one data file may be read in the
// middle of another. The name is kept as a pointer and must outlive this object; a null name
// becomes an empty text because a null droppedFile means that nothing is being counted.
LogDroppedLineCount::LogDroppedLineCount(const char* fileName)
    : outerFile(g_log.droppedFile), outerLines(g_log.droppedLines), outerChannel(g_log.droppedChannel) {
  g_log.droppedFile = fileName ? fileName : "";
  g_log.droppedLines = 0;
}

LogDroppedLineCount::~LogDroppedLineCount() {
  // Lines up to the limit were already written, so only the excess is reported: 5 more than the
  // limit gives "5 further lines dropped", and a count at or below it gives no line.
  const int32_t unreported = g_log.droppedLines - LOG_DROPPED_LINES_REPORTED;
  if (unreported > 0) LogPrint(g_log.droppedChannel, "%s: %d further lines dropped", g_log.droppedFile, unreported);
  g_log.droppedFile = outerFile;
  g_log.droppedLines = outerLines;
  // Puts the outer count back as the constructor found it, which works because nested objects end
  // in the reverse order of their start.
  g_log.droppedChannel = outerChannel;
}

int LogPrintNoNewline(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = writeLine(channel, format, args, false);
  va_end(args);
  return written;
}

// False leaves the list unchanged: for a null text, an index out of range, a full list or no
// memory for the copy. The caller keeps its own text.
bool LogFilterAdd(const char* text, int verdictIndex) {
  if (!text || verdictIndex < 0 || verdictIndex >= LOG_VERDICT_INDICES) return false;
  if (g_log.filterCount >= LOG_FILTER_MAX) return false;
  char* copy = qxcrt::strdup(text);
  if (!copy) return false;
  g_log.filters[g_log.filterCount++] = LogFilter{copy, kVerdicts[verdictIndex]};
  return true;
}

int32_t LogFilterMatch(void* reportText, void*) {
  const char* report = static_cast<const char*>(reportText);
  if (!report) return LOG_VERDICT_NO_MATCH;
  // Tried in the order they were added, and the first text found anywhere in the report decides,
  // so a narrow filter must be added before a broader one that would also match.
  for (int i = 0; i < g_log.filterCount; ++i)
    if (std::strstr(report, g_log.filters[i].text)) return g_log.filters[i].verdict;
  return LOG_VERDICT_NO_MATCH;
}

int LogFilterCount() { return g_log.filterCount; }

// An earlier log is closed first, even if the new one then cannot be opened. On false no log is
// open and the Log functions simply write nothing.
bool LogOpen(uint64_t secondsSince1970) {
  LogClose();
  char name[40];
  // Whole days since 1970 name the file: 1,000,000 seconds divided by 86,400 gives
  // "verbose_11.log". Runs on the same day share a file, which is why it is opened for appending
  // and each run begins with a LOG_START line.
  std::snprintf(name, sizeof name, "verbose_%u.log", static_cast<unsigned>(secondsSince1970 / 86400));
  // A folder opens as a stream that takes no bytes: the game plays without a log, and says so once.
  struct qxcrt::stat record;
  if (qxcrt::stat(name, &record) == 0 && record.st_mode == qxcrt::QXCRT_S_IFDIR) {
    if (!g_log.toldNoLog)
      qxcrt::fprintf(qxcrt::stderr, "Varnok: %s is a folder, not a log: the game plays without a log\n", name);
    g_log.toldNoLog = true;
    return false;
  }
  g_log.file = qxcrt::fopen(name, "a");
  if (!g_log.file) {
    // Another user's log that this user may not write stays as it is (as does a read-only folder).
    const char* why = OpenFailureReason();
    if (!g_log.toldNoLog)
      qxcrt::fprintf(qxcrt::stderr, "Varnok: %s cannot be written (%s): the game plays without a log\n",
                     name, why ? why : "the system gave no reason");
    g_log.toldNoLog = true;
    return false;
  }
  qxcrt::fprintf(g_log.file, "LOG_START (%u)\n", static_cast<unsigned>(secondsSince1970));
  qxcrt::fflush(g_log.file);
  return true;
}

bool LogIsOpen() { return g_log.file != nullptr; }

void LogFlush() {
  if (g_log.file) qxcrt::fflush(g_log.file);
}

// May be called again without harm: the pointer is cleared after the close, so the stream is not
// closed twice and later messages are dropped.
void LogClose() {
  if (!g_log.file) return;
  qxcrt::fclose(g_log.file);
  g_log.file = nullptr;
}

void FreeGameLog() { resetGameLog(); }
