// A data table's shape is said once for its file, as a player meets it: the whole game on a copy
// of the shipped data with one balance file changed. Rows past a table's room (one, a hundred
// thousand, or the pieces of a 1 MB line) are one report naming the file, the run's stderr stays
// small and the first save comes about as soon as on the unaltered data; a column a file lacks is
// named; for a home-world table it ends the start with 1 before any save, the saves left as they
// were. The shipped data say none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "game/e2e/saves_file.h"
#include "save/md5.h"
#include "support/game_instance.h"

namespace {

using e2e::CountOf;
using e2e::Md5Of;
using testsupport::GameInstance;

constexpr char kHouseValues[] = "balancefiles_b1.4/desktop/balance/housevalues.csv";
constexpr char kBalance[] = "balancefiles_b1.4/desktop/balance/balance.csv";
constexpr char kHud[] = "balancefiles_b1.4/desktop/gui/hud.csv";
constexpr size_t kStderrLimit = 16 * 1024;

// The lines of a text, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The text without the comma-separated field at this index on each line.
std::string withoutField(const std::string& text, size_t field) {
  std::string out;
  for (const std::string& whole : linesOf(text)) {
    const size_t bodyEnd = whole.find_first_of("\r\n");
    const std::string body = whole.substr(0, bodyEnd), end = bodyEnd == std::string::npos ? "" : whole.substr(bodyEnd);
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t comma = body.find(',', at);
      fields.push_back(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (field < fields.size()) fields.erase(fields.begin() + static_cast<long>(field));
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    out += line + end;
  }
  return out;
}

using Clock = std::chrono::steady_clock;

// Starts the game and gives the time to its first save, or -1 s when none came.
std::chrono::milliseconds timeToFirstSave(GameInstance& game) {
  const auto began = Clock::now();
  if (!game.start({}, 600) || !game.waitFor("SAVING: NamesV1", 300000)) return std::chrono::milliseconds(-1);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
}

struct TooManyCase {
  const char* name;
  std::string (*change)(const std::string& shipped);
  const char* report;  // the one overflow report's text
  const char* said;    // a line said once, or null
};
void PrintTo(const TooManyCase& c, std::ostream* os) { *os << c.name; }

// The shipped rows repeated until the file has this many.
std::string rowsUpTo(const std::string& shipped, size_t rows) {
  const std::vector<std::string> lines = linesOf(shipped);
  std::string out = lines[0];
  for (size_t i = 0; i < rows; ++i) out += lines[1 + i % (lines.size() - 1)];
  return out;
}

class TooManyRows : public ::testing::TestWithParam<TooManyCase> {};

TEST_P(TooManyRows, AreOneReportForTheFileAndTheGamePlaysOnAsSoonAsEver) {
  const TooManyCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  const auto unaltered = timeToFirstSave(game);
  ASSERT_GT(unaltered.count(), 0) << game.output() << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();

  game.write(kHouseValues, c.change(testsupport::ReadWholeFile(game.file(kHouseValues))));
  const auto altered = timeToFirstSave(game);
  ASSERT_GT(altered.count(), 0) << game.output().substr(0, 4000) << game.log().substr(0, 4000);
  EXPECT_LT(altered, unaltered * 2 + std::chrono::seconds(2));
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output().substr(0, 4000);
  const std::string output = game.output();
  EXPECT_EQ(CountOf(output, "busted"), 1u) << output.substr(0, 4000);
  EXPECT_EQ(CountOf(output, c.report), 1u) << output.substr(0, 4000);
  if (c.said) {
    EXPECT_EQ(CountOf(output, c.said), 1u) << output.substr(0, 4000);
  }
  EXPECT_LT(output.size(), kStderrLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TooManyRows,
    ::testing::Values(
        TooManyCase{"OneRowPastTheRoom", [](const std::string& s) { return rowsUpTo(s, 33); },
                    "busted - BalanceFiles_b1.4/Desktop/Balance/HouseValues.csv has 33 rows; the table takes 32; the "
                    "rest are left out",
                    nullptr},
        TooManyCase{"AHundredThousandRows", [](const std::string& s) { return rowsUpTo(s, 100000); },
                    "HouseValues.csv has 100000 rows; the table takes 32", nullptr},
        TooManyCase{"AMegabyteLine",
                    [](const std::string& s) {
                      std::vector<std::string> lines = linesOf(s);
                      lines[3].insert(lines[3].size() - 1, "," + std::string(1 << 20, '7'));
                      std::string out;
                      for (const std::string& line : lines) out += line;
                      return out;
                    },
                    "HouseValues.csv has ", ": line 4 is longer than 2,045 characters; its rest was read as further rows"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table that the home world does not need: the column is named once and the game plays on.
TEST(TableShapeOnTheWholeGame, AColumnMissingFromATableIsNamedAndTheShippedDataSayNothing) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  for (const char* line : {"busted", "names no column", "is longer than 2,045 characters", "gave no rows"})
    EXPECT_EQ(game.output().find(line), std::string::npos) << line << "\n" << game.output();

  const std::string hud = testsupport::ReadWholeFile(game.file(kHud));
  const std::string header = linesOf(hud)[0];
  const std::string first = header.substr(0, header.find_first_of(",\r\n"));
  game.write(kHud, withoutField(hud, 0));
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  EXPECT_EQ(CountOf(game.output(), "names no column '" + first + "' of the table 'Hud Config'"), 1u) << game.output();
}

// A home-world balance table without a column: the world is not begun under a zeroed rule.
struct HomeCase {
  const char* name;
  const char* file;
  const char* column;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class HomeTableMissingAColumn : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeTableMissingAColumn, EndsTheStartWithOneBeforeAnySaveAndTheSavesStay) {
  const HomeCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  const std::string current = Md5Of(game.file("state.bin")), back = Md5Of(game.file("state.back"));
  const std::string shipped = testsupport::ReadWholeFile(game.file(c.file));
  std::string changed;
  if (std::string(c.file) == kBalance) {
    // One column a line: the line that names it goes.
    for (const std::string& line : linesOf(shipped))
      if (line.rfind(std::string(c.column) + ",", 0) != 0) changed += line;
  } else {
    const std::string header = linesOf(shipped)[0];
    const size_t at = header.find(c.column);
    ASSERT_NE(at, std::string::npos);
    changed = withoutField(shipped, static_cast<size_t>(std::count(header.begin(), header.begin() + static_cast<long>(at), ',')));
  }
  ASSERT_NE(changed, shipped);
  game.write(c.file, changed);

  ASSERT_TRUE(game.start({}, 300));
  EXPECT_EQ(game.waitExit(240000), 1) << game.output() << game.log();
  const std::string output = game.output();
  EXPECT_NE(output.find(std::string("which names no column '") + c.column + "'; the saved world is left as it is"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("An Error Has Occurred\nVarnok cannot start: the home world needs "), std::string::npos)
      << "the error report (a dialog on a display) says it too\n" << output;
  EXPECT_EQ(game.log().find("SAVING: "), std::string::npos);
  // Only the clock is read before the tables; no chunk of the world was loaded.
  EXPECT_EQ(game.log().find("Loading key: NamesV1"), std::string::npos);
  EXPECT_EQ(game.log().find("Loading key: housesv12"), std::string::npos);
  EXPECT_EQ(Md5Of(game.file("state.bin")), current);
  EXPECT_EQ(Md5Of(game.file("state.back")), back);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeTableMissingAColumn,
                         ::testing::Values(HomeCase{"HouseValuesBaseSize", kHouseValues, "Base size"},
                                           HomeCase{"BalanceVisionRadius", kBalance, "Vision radius"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
