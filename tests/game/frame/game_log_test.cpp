// The game log on a TestWorld: the log file in the data folder, channel prefixes as they stand,
// lines continued across calls, refused channels, and the message filters that decide the verdict
// handed back to the loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frame/game_log.h"
#include "frame/log_repeat.h"
#include "support/test_world.h"
#include "support/unprivileged.h"

namespace {

class GameLog : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  std::string startLine() { return "LOG_START (" + std::to_string(world().utcMs() / 1000) + ")\n"; }
};

TEST_F(GameLog, OpensTheDaysFileForAppendingAndBeginsWithTheStartLine) {
  EXPECT_TRUE(LogIsOpen());
  LogPrint(LOG_FRAMEWORK, "first");
  LogClose();
  EXPECT_FALSE(LogIsOpen());
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  LogPrint(LOG_FRAMEWORK, "second");
  EXPECT_EQ(world().logText(), startLine() + "Framework: first\n" + startLine() + "Framework: second\n");
}

// A folder in the log's place opens as a stream that takes nothing: the game plays without a log
// and says so once, however often the log is opened again.
TEST_F(GameLog, AFolderInTheLogsPlaceIsSaidOnceAndTheGamePlaysWithoutALog) {
  LogClose();
  const uint64_t seconds = static_cast<uint64_t>(world().utcMs() / 1000);
  const std::string name = "verbose_" + std::to_string(seconds / 86400) + ".log";
  std::filesystem::remove(world().folder().file(name));
  std::filesystem::create_directory(world().folder().file(name));
  EXPECT_FALSE(LogOpen(seconds));
  EXPECT_FALSE(LogOpen(seconds));
  EXPECT_FALSE(LogIsOpen());
  LogPrint(LOG_FRAMEWORK, "nowhere");
  int said = 0;
  for (const std::string& line : world().debugLines())
    said += line.find("Varnok: " + name + " is a folder, not a log: the game plays without a log") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_TRUE(std::filesystem::is_directory(world().folder().file(name)));
}

// A log this user may not write (another user's, a start once made with sudo) stays as it is: the
// game plays without a log and says once why.
TEST_F(GameLog, ALogThisUserMayNotWriteStaysAndIsSaidOnceWithTheSystemsReason) {
  LogClose();
  const uint64_t seconds = static_cast<uint64_t>(world().utcMs() / 1000);
  const std::string name = "verbose_" + std::to_string(seconds / 86400) + ".log";
  const std::string path = world().folder().file(name);
  const auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  std::filesystem::permissions(path, std::filesystem::perms::none);
  {
    testsupport::Unprivileged unprivileged;
    EXPECT_FALSE(LogOpen(seconds));
    EXPECT_FALSE(LogOpen(seconds));
  }
  EXPECT_FALSE(LogIsOpen());
  int said = 0;
  for (const std::string& line : world().debugLines())
    said += line.find("Varnok: " + name + " cannot be written (Permission denied): the game plays "
                      "without a log") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::none);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_EQ(bytes(), before);
}

TEST_F(GameLog, WritesEachChannelsPrefixAsItStands) {
  EXPECT_GT(LogPrint(LOG_SCULPTING_INIT_STEP_CHOICE, "step %d", 3), 0);
  LogPrint(LOG_BURNING, "%s", "hot");
  LogPrint(LOG_SAVE_LOAD_CORRUPTION, "bad");
  LogPrint(LOG_CONFIG, "%.2f", 1.5);
  EXPECT_EQ(world().logText(), startLine() +
                                   "SculptingInitStepChoice: :step 3\n"
                                   "Burning :hot\n"
                                   "SaveLoadCorruption : bad\n"
                                   "Config: 1.50\n");
}

TEST_F(GameLog, ALineWithoutItsNewlineIsContinuedByTheNextPrint) {
  LogPrintNoNewline(LOG_FRAMEWORK, "Argument %i : \"%s\"", 0, "Varnok");
  LogPrint(LOG_INPUT, "more");
  EXPECT_EQ(world().logText(), startLine() + "Framework: Argument 0 : \"Varnok\"Input: more\n");
}

TEST_F(GameLog, AChannelOutsideTheTableIsRefusedAndWritesNothing) {
  for (int channel : {-1, LOG_CHANNEL_COUNT, 1000, -1000000}) {
    EXPECT_EQ(LogPrint(channel, "never"), 0) << channel;
    EXPECT_EQ(LogPrintNoNewline(channel, "never"), 0) << channel;
  }
  EXPECT_EQ(world().logText(), startLine());
}

TEST_F(GameLog, EveryLineIsOnDiskAsSoonAsItIsWritten) {
  LogPrint(LOG_VARNOK, "kept");
  // Read while the file is still open: nothing waits in a buffer.
  EXPECT_EQ(world().logText(), startLine() + "Varnok: kept\n");
}

// A line of a condition that lasts (a frame's line for two minutes at ten frames a second): the
// first is written, then a count line a minute counts the ones held back; once the condition is
// over the next line is written whole again.
TEST(GameLogRepeat, TheFirstLineIsWrittenThenOneCountLineAMinute) {
  LogRepeat repeat;
  std::vector<std::pair<int32_t, int32_t>> counts;  // (second, lines counted)
  int32_t writes = 0;
  for (int32_t tenth = 0; tenth <= 1300; ++tenth) {
    int32_t count = 0;
    switch (LogRepeatNext(repeat, 1000 + tenth / 10, &count)) {
      case LogRepeatStep::Write: ++writes; break;
      case LogRepeatStep::Count: counts.push_back({tenth / 10, count}); break;
      case LogRepeatStep::Quiet: break;
    }
  }
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(counts, (std::vector<std::pair<int32_t, int32_t>>{{60, 600}, {120, 600}}));
  LogRepeatEnd(repeat);
  int32_t count = 0;
  EXPECT_EQ(LogRepeatNext(repeat, 2000, &count), LogRepeatStep::Write) << "a new run";
  EXPECT_EQ(LogRepeatNext(repeat, 2000, &count), LogRepeatStep::Quiet);
}

TEST(GameLogClosed, WithNoLogFileNothingIsWrittenAndPrintAnswersZero) {
  testsupport::TestWorld world;
  EXPECT_FALSE(LogIsOpen());
  EXPECT_EQ(LogPrint(LOG_FRAMEWORK, "lost"), 0);
  EXPECT_EQ(LogPrintNoNewline(LOG_FRAMEWORK, "lost"), 0);
  LogFlush();
  EXPECT_FALSE(world.hasFile(world.logFileName()));
}

TEST(GameLogFilters, TheFirstMatchingFilterGivesItsVerdictAndNoMatchGivesThree) {
  testsupport::TestWorld world;
  ASSERT_TRUE(LogFilterAdd("posioning", 1));
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("QxAssert failure: heap posioning detected"), nullptr), 2);
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("Assertion Failed: something else"), nullptr), 3);
  EXPECT_EQ(LogFilterMatch(nullptr, nullptr), 3);
  // Added later, also matching: the earlier filter still decides.
  ASSERT_TRUE(LogFilterAdd("heap", 2));
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("heap posioning"), nullptr), 2);
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("heap only"), nullptr), 0);
}

TEST(GameLogFilters, VerdictIndicesMapThroughTheFixedTable) {
  testsupport::TestWorld world;
  const int expected[LOG_VERDICT_INDICES] = {2, 2, 0, 1, 3, 1};
  for (int index = 0; index < LOG_VERDICT_INDICES; ++index) {
    const std::string text = "report kind " + std::to_string(index) + ";";
    ASSERT_TRUE(LogFilterAdd(text.c_str(), index));
    EXPECT_EQ(LogFilterMatch(const_cast<char*>(("... " + text + " ...").c_str()), nullptr), expected[index])
        << index;
    EXPECT_EQ(LogVerdictOf(index), expected[index]);
  }
}

TEST(GameLogFilters, BadFiltersAreRefusedAndThe257thIsIgnored) {
  testsupport::TestWorld world;
  EXPECT_FALSE(LogFilterAdd(nullptr, 0));
  EXPECT_FALSE(LogFilterAdd("bad index", -1));
  EXPECT_FALSE(LogFilterAdd("bad index", LOG_VERDICT_INDICES));
  EXPECT_EQ(LogFilterCount(), 0);
  for (int i = 0; i < LOG_FILTER_MAX; ++i)
    ASSERT_TRUE(LogFilterAdd(("filter" + std::to_string(i) + "!").c_str(), 3));
  EXPECT_FALSE(LogFilterAdd("the last straw", 2));
  EXPECT_EQ(LogFilterCount(), LOG_FILTER_MAX);
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("the last straw"), nullptr), 3);
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("filter255!"), nullptr), 1);
}

}  // namespace
