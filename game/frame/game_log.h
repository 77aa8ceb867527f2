// The game's log: every game module reports through LogPrint on one of 49 numbered channels, each
// with a fixed prefix; lines go to the one log file that GameMain opens ("verbose_<day>.log",
// appended to) and are flushed as they are written, so a crash loses nothing already logged. With
// no log file open nothing is written. A message filter list decides the verdict that the game's
// debug callback (LogFilterMatch) hands back to the loader for an engine error report.
#pragma once
#include <cstdint>

// Channel numbers: the index of a prefix in LogChannels.
enum LogChannel : int {
  LOG_CONFIG = 0,
  LOG_UTIL = 1,
  LOG_DEBUG_SERVER = 2,
  LOG_CRITICAL_SECTION = 3,
  LOG_FRAMEWORK = 4,
  LOG_VARNOK = 5,
  LOG_BELIEF_UTIL = 6,
  LOG_RESOURCE_MANAGER = 7,
  LOG_CAMERA = 8,
  LOG_SPHERE_TREE = 9,
  LOG_SAVE_LOAD = 10,
  LOG_POOL = 11,
  LOG_PLOT = 12,
  LOG_INPUT = 13,
  LOG_TERRAIN = 14,
  LOG_FOLLOWER = 15,
  LOG_NAVIGATION = 16,
  LOG_FOLLOWER_GROUP = 17,
  LOG_FOLLOWER_CTR = 18,
  LOG_PARTICLES = 19,
  LOG_SEQUENCER = 20,
  LOG_SPATIAL_PARTITIONER = 21,
  LOG_VISULISER = 22,
  LOG_SOUND = 23,
  LOG_ANALYTICS = 24,
  LOG_CLAN = 25,
  LOG_NETWORK = 26,
  LOG_HUD = 27,
  LOG_FLASH = 28,
  LOG_SCULPTING = 29,
  LOG_SCULPTING_INIT_VERT_CHOICE = 30,
  LOG_HOUSE = 31,
  LOG_SCULPTING_VFX = 32,
  LOG_SCULPTING_AUDIO = 33,
  LOG_SMART_SCULPTING = 34,
  LOG_TRANSACTIONS = 35,
  LOG_SCULPTING_TARGET_VERTS = 36,
  LOG_ELASTIC = 37,
  LOG_INPUT_RAY_CASTING = 38,
  LOG_TERRAIN_GEN = 39,
  LOG_SCULPTING_INIT_STEP_CHOICE = 40,
  LOG_SETTLEMENTS = 41,
  LOG_SCULPTING_ELASTIC_PAN = 42,
  LOG_BURNING = 43,
  LOG_SWAMP = 44,
  LOG_STEAM = 45,
  LOG_SCULPT_RAISE_PRIORITISE = 46,
  LOG_FOLLOWER_NAME = 47,
  LOG_SAVE_LOAD_CORRUPTION = 48,
};
constexpr int LOG_CHANNEL_COUNT = 49;

// The prefix written before each line of a channel, exactly as it stands (some end in " :" or
// ": :").
extern const char* const LogChannels[LOG_CHANNEL_COUNT];

constexpr int LOG_FILTER_MAX = 256;  // message filters; a further one is ignored
constexpr int LOG_VERDICT_INDICES = 6;
// The verdict that a filter's verdict index stands for: 2, 2, 0, 1, 3, 1. A verdict of 0 makes the
// loader suppress an error report; any other lets it show the report as usual.
int LogVerdictOf(int verdictIndex);
constexpr int LOG_VERDICT_NO_MATCH = 3;

// Writes the channel's prefix, the formatted text and a newline to the log file and flushes it.
// The characters written, or 0 when no log file is open or the channel is not one of the 49 (a
// channel number is never used as an index unchecked).
int LogPrint(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same without the newline: the next LogPrint continues the line.
int LogPrintNoNewline(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a line of a data file that its reader drops. While a file is read (a
// LogDroppedLineCount lives), the first LOG_DROPPED_LINES_REPORTED of its dropped lines are logged
// and the rest counted, in one line at the end of the read ("%s: %d further lines dropped"), so
// that a damaged file of millions of lines cannot flood the log; otherwise every report is logged.
constexpr int32_t LOG_DROPPED_LINES_REPORTED = 20;
void LogDroppedLine(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The read of one file, by its name (kept, not copied). A reader may read another file meanwhile:
// the outer read's count is put back after it.
struct LogDroppedLineCount {
  explicit LogDroppedLineCount(const char* fileName);
  ~LogDroppedLineCount();
  LogDroppedLineCount(const LogDroppedLineCount&) = delete;
  LogDroppedLineCount& operator=(const LogDroppedLineCount&) = delete;
  const char* outerFile;
  int32_t outerLines;
  int32_t outerChannel;
};

// Appends a copy of the text with the verdict of the index while the list holds fewer than 256;
// false when the list is full, the index is not 0 to 5, the text is null or no memory is left.
bool LogFilterAdd(const char* text, int verdictIndex);
// The loader's debug callback: the verdict of the first filter (in the order added) whose text
// occurs in the report text (system data), else 3. The user data is not used.
int32_t LogFilterMatch(void* reportText, void* userData);
int LogFilterCount();

// The log file of a run: opened for appending as "verbose_<seconds / 86400>.log" in the working
// folder, beginning with "LOG_START (<seconds>)". A file that cannot be opened is no error:
// logging then goes nowhere. False in that case.
bool LogOpen(uint64_t secondsSince1970);
bool LogIsOpen();
void LogFlush();
void LogClose();
// Closes the log and gives back its message filters, at shutdown.
void FreeGameLog();
