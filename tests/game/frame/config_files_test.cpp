// The registry of data files: where a file is read from (balance folder, sub-folder, name alone,
// "received/"), reloads by last-write time, texts in memory, pushed files and their notes, the
// 513th registration, and what a missing file does with no server and with a quiet one (fetching
// from a live server is tested with the online code, against the game-server peer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/loading_screen.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "frame/tunables.h"
#include "online/server_link.h"
#include "online/store_pump.h"
#include "support/font_file.h"
#include "support/test_world.h"
#include "support/unprivileged.h"

// Serves two purposes here: a sample tunable that config lines can set by name, and the switch
// that makes DrawConfigDebug empty the push notes and set it back to 0.
extern float ClearConfigDebug;

namespace {

// What recordLine collected. It is a global because the loader takes a plain function pointer,
// which cannot carry a capture, so SetUp must empty it before each test.
std::vector<std::string> g_lines;

// Keeps the index the loader passed and the line exactly as it came, line end included, so the
// expectations also pin down numbering and whether a "\n" is handed on.
int recordLine(int index, const char* line) {
  g_lines.push_back(std::to_string(index) + ":" + line);
  return 0;
}

class ConfigFiles : public testsupport::GameTest {
 protected:
  void SetUp() override {
    g_lines.clear();
    // Every path in these tests that starts with "BalanceFiles_b1.4/" depends on this name; a test
    // that wants another folder changes it before it registers a file.
    std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  }

  // Binary mode keeps "\r" and "\n" as the test wrote them. The stream is a temporary, so the file
  // is closed, and complete, before the next statement loads it.
  void write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = world().folder().file(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Moves a file's last-write time by seconds.
  void touch(const std::string& name, int seconds) {
    const std::filesystem::path path = world().folder().file(name);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
  }
  // Counts the events that begin with "ErrorShow"; rfind from position 0 matches only at the
  // start, so the word further along an event does not count.
  int errorShows() const {
    int n = 0;
    for (const std::string& e : harness::g_events) n += e.rfind("ErrorShow", 0) == 0;
    return n;
  }
};

TEST_F(ConfigFiles, ABalanceFileIsReadFromTheBalanceFolderAndItsSubFolder) {
  write("BalanceFiles_b1.4/Desktop/Balance/config.csv", "# a comment\nA,1\n\n\r\nB,2\n");
  EXPECT_EQ(RegisterConfigFile("Balance/config.csv", "Desktop/", -1, &recordLine, -1), 1);
  EXPECT_STREQ(GetConfigFile(0)->path, "BalanceFiles_b1.4/Desktop/Balance/config.csv");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:A,1\n", "1:B,2\n"}));
}

TEST_F(ConfigFiles, WithoutABalanceFolderNameTheDefaultFolderIsUsedAndALeadingSlashIsDropped) {
  gFrame.BalanceFolderName[0] = 0;
  write("BalanceFiles/Desktop/InitialWorldSetup/x.csv", "x\n");
  // The slash has to go before the parts are joined, or the path would hold
  // "Desktop//InitialWorldSetup".
  RegisterConfigFile("/InitialWorldSetup/x.csv", "Desktop/", -1, &recordLine, -1);
  EXPECT_STREQ(GetConfigFile(0)->path, "BalanceFiles/Desktop/InitialWorldSetup/x.csv");
  EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(ConfigFiles, WithTheBalanceFolderOffAFileIsReadFromItsNameAloneAndItsSubFolderIgnored) {
  write("keyboard.txt", "K,1\n");
  SetUseBalanceFolder(0);
  RegisterConfigFile("keyboard.txt", "Desktop/", -1, &recordLine, -1);
  // The path is built at registration, so turning the folder on again does not alter the stored
  // "keyboard.txt".
  SetUseBalanceFolder(1);
  EXPECT_STREQ(GetConfigFile(0)->path, "keyboard.txt");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:K,1\n"}));
}

TEST_F(ConfigFiles, ATableFileFillsItsTableSetsTheLoadedFlagAndRecordsTheParent) {
  int32_t loaded = 0;
  float cells[2] = {};
  // The arguments after the name are the distance between rows in bytes, the room in rows and in
  // columns, the flag set by a load, the layout and an optional row counter.
  const int t = RegisterTable("Speeds", sizeof(float), 2, 1, &loaded, TABLE_LAYOUT_RECORDS, nullptr);
  // A column is given by the address of its cell in row 0. Row 1 lies one row size further on,
  // here sizeof(float), which is why 2.5 arrives in cells[1].
  AddTableColumn(t, "Speed", cells, CELL_FLOAT);
  write("BalanceFiles_b1.4/Desktop/speeds.csv", "Speed\n1.5\n2.5\n");
  EXPECT_EQ(RegisterConfigFile("speeds.csv", "Desktop/", t, nullptr, 7), 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_FLOAT_EQ(cells[1], 2.5f);
  EXPECT_EQ(GetTableParent(t), 7);
  // This call finds the table by its name and takes the parent by name too. With a null parent
  // name, the 7 recorded above is replaced by -1, no parent.
  EXPECT_EQ(RegisterTableFile("speeds.csv", "Desktop/", "Speeds", nullptr), 1);
  EXPECT_EQ(GetTableParent(t), -1);
}

TEST_F(ConfigFiles, WithoutATableOrHandlerLinesGoToTheTunables) {
  // The name must already be known as a tunable, as a line naming an unknown one is dropped and
  // changes nothing.
  AutoRegConstant* record = FindConstant("ClearConfigDebug");
  ASSERT_NE(record, nullptr);
  // Fields after the value do no harm: the first one is taken and the two further zeros leave the
  // result at 0.
  write("BalanceFiles_b1.4/config.csv", "ClearConfigDebug,0,0,0\n");
  RegisterConfigFile("config.csv", nullptr, -1, nullptr, -1);
  EXPECT_EQ(ClearConfigDebug, 0.0f);
  write("BalanceFiles_b1.4/config2.csv", "ClearConfigDebug,3\n");
  RegisterConfigFile("config2.csv", nullptr, -1, nullptr, -1);
  EXPECT_EQ(ClearConfigDebug, 3.0f);
}

// A damaged tunables file of many lines cannot flood the log (a 5 MB one wrote 20 MB): the first
// 20 lines a read drops are logged, then one line counts the rest; the good lines still apply.
TEST_F(ConfigFiles, ADamagedTunablesFileLogsTwentyDroppedLinesAndCountsTheRest) {
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  std::string text;
  // Each round adds two lines that are dropped for different reasons, an unknown name and a value
  // that is no number. That makes 600 dropped lines, and both kinds fall within the first 20.
  for (int i = 0; i < 300; ++i) text += "Junk" + std::to_string(i) + ",1\nClearConfigDebug,nan\n";
  // Stands behind all the damaged lines, so it shows that reading goes on after the logging of
  // single lines has stopped.
  text += "ClearConfigDebug,4\n";
  write("BalanceFiles_b1.4/config.csv", text);
  RegisterConfigFile("config.csv", nullptr, -1, nullptr, -1);
  // Closed before the text is read back, so that the log is complete when the reports are counted.
  LogClose();
  const std::string log = world().logText();
  size_t reports = 0;
  // Counts the reports by their "###" mark. The closing line that gives the 580 (600 dropped less
  // 20 logged) carries no such mark, or the count would be 21.
  for (size_t at = log.find("###"); at != std::string::npos; at = log.find("###", at + 1)) ++reports;
  EXPECT_EQ(reports, 20u) << log;
  EXPECT_NE(log.find("### Unregistered variable found in config file (Junk0)"), std::string::npos);
  EXPECT_NE(log.find("### Tunable ClearConfigDebug refuses the value nan"), std::string::npos);
  EXPECT_NE(log.find("BalanceFiles_b1.4/config.csv: 580 further lines dropped"), std::string::npos) << log;
  EXPECT_EQ(ClearConfigDebug, 4.0f);
}

TEST_F(ConfigFiles, AnUnchangedFileIsNotReadAgainAndANewerOneIs) {
  write("BalanceFiles_b1.4/Desktop/a.csv", "one\n");
  RegisterConfigFile("a.csv", "Desktop/", -1, &recordLine, -1);
  ConfigFile* file = GetConfigFile(GetLastConfigFileIndex());
  // Registration has already read "one", so the list is emptied to make sure that whatever appears
  // next comes from the Load calls below.
  g_lines.clear();
  EXPECT_EQ(file->Load(), 0);
  EXPECT_TRUE(g_lines.empty());
  write("BalanceFiles_b1.4/Desktop/a.csv", "two\n");
  // The two writes can be so close together that the file system gives them the same time. Moving
  // the second 5 seconds on makes it newer for certain.
  touch("BalanceFiles_b1.4/Desktop/a.csv", 5);
  EXPECT_EQ(file->Load(), 1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:two\n"}));
}

TEST_F(ConfigFiles, The513thFileIsRefusedWithAMessage) {
  // Registering a file that does not exist still returns 1 and takes a slot, and the same name
  // takes a new slot each time, so one name is enough to fill the registry.
  for (int i = 0; i < MAX_CONFIG_FILES; ++i) ASSERT_EQ(RegisterConfigFile("none.csv", nullptr, -1, &recordLine, -1), 1);
  EXPECT_EQ(RegisterConfigFile("none.csv", nullptr, -1, &recordLine, -1), 0);
  EXPECT_TRUE(world().saw("Too many config files registered"));
  // The refused call leaves the registry as it was: the last index is still that of the last file
  // accepted.
  EXPECT_EQ(GetLastConfigFileIndex(), MAX_CONFIG_FILES - 1);
}

TEST_F(ConfigFiles, ANameTooLongForItsBufferReadsNothingRatherThanAnotherFile) {
  // The file bears the first 127 characters of the 140 registered below, the name that cutting to
  // a 128-byte buffer would give. If the loader cut the name, it would find this file and record
  // "cut".
  write("BalanceFiles_b1.4/Desktop/" + std::string(127, 'n'), "cut\n");
  // The overlong name is treated like a missing file: the registration counts, returns 1 and
  // delivers no lines.
  EXPECT_EQ(RegisterConfigFile(std::string(140, 'n').c_str(), "Desktop/", -1, &recordLine, -1), 1);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ConfigFiles, SetTableFileNamePointsTheTablesFileElsewhereForTheNextLoad) {
  int32_t loaded = 0;
  int32_t cells[1] = {};
  const int t = RegisterTable("T", 4, 1, 1, &loaded, TABLE_LAYOUT_RECORDS, nullptr);
  AddTableColumn(t, "V", cells, CELL_INT32);
  write("BalanceFiles_b1.4/Desktop/m1/t.csv", "V\n1\n");
  write("BalanceFiles_b1.4/Desktop/m2/t.csv", "V\n2\n");
  RegisterConfigFile("m1/t.csv", "Desktop/", t, nullptr, -1);
  EXPECT_EQ(cells[0], 1);
  SetTableFileName(t, "m2/t.csv");
  EXPECT_EQ(cells[0], 1);  // not read here
  GetConfigFile(0)->stamp = 0;
  GetConfigFile(0)->Load();
  EXPECT_EQ(cells[0], 2);
}

TEST_F(ConfigFiles, ALoadFromTextSkipsCommentsAndRunsOfLineEndsAndCutsLongLines) {
  // No such file exists, so this only creates entry 0, through which the text is then loaded.
  RegisterConfigFile("mem.csv", "Desktop/", -1, &recordLine, -1);
  g_lines.clear();
  const std::string longLine(CONFIG_LINE_MAX + 10, 'z');
  // The run "\r\n\r\n" ends one line, not several, and a lone "\r" ends one too. The last line is
  // 10 characters over the limit, so it arrives as two lines with their own indexes, and each
  // piece is given a "\n".
  EXPECT_EQ(GetConfigFile(0)->LoadFromText(("a\r\n\r\n# no\nb\r" + longLine).c_str()), 1);
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0], "0:a\n");
  EXPECT_EQ(g_lines[1], "1:b\n");
  EXPECT_EQ(g_lines[2], "2:" + std::string(CONFIG_LINE_MAX, 'z') + "\n");
  EXPECT_EQ(g_lines[3], "3:" + std::string(10, 'z') + "\n");
}

// ---- pushes ---------------------------------------------------------------------------------------

TEST_F(ConfigFiles, APushInAnyCaseAndWithBackslashesMatchesTheRegisteredFile) {
  int32_t loaded = 0;
  // The table has no columns and is there for its loaded flag alone; the lines go to the handler
  // registered with the file.
  const int t = RegisterTable("Unused", 4, 1, 1, &loaded, TABLE_LAYOUT_RECORDS, nullptr);
  // Same folder, same handler, but no table: if the push were matched to this entry, the loaded
  // flag would stay 0.
  RegisterConfigFile("Balance/other.csv", "Desktop/", -1, &recordLine, -1);
  RegisterConfigFile("Balance/config.csv", "Desktop/", t, &recordLine, -1);
  loaded = 0;
  g_lines.clear();
  // The fallback is the same handler as the registered one, so the lines alone do not tell a match
  // from a miss. The loaded flag and the notRegistered value of 0 do.
  ApplyPushedFile("DESKTOP\\Balance\\CONFIG.csv", "X,1\nY,2", &recordLine);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:X,1\n", "1:Y,2\n"}));
  EXPECT_EQ(loaded, 1);
  int notRegistered = -1;
  // The note drops the leading "DESKTOP\" but otherwise keeps the sender's spelling, capitals and
  // backslash included; only the matching ignores them.
  EXPECT_STREQ(GetConfigPush(0, &notRegistered), "Balance\\CONFIG.csv");
  EXPECT_EQ(notRegistered, 0);
}

TEST_F(ConfigFiles, AnUnmatchedPushIsNotedAndItsLinesGoToTheFallback) {
  RegisterConfigFile("Balance/config.csv", "Desktop/", -1, nullptr, -1);
  ApplyPushedFile("Desktop/GUI/unknown.csv", "# c\nP,1\r\nQ,2\n", &recordLine);
  // Lines given to the fallback come without their line end, unlike those a registered file's
  // handler gets, which end in "\n".
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:P,1", "1:Q,2"}));
  int notRegistered = -1;
  EXPECT_STREQ(GetConfigPush(0, &notRegistered), "GUI/unknown.csv");
  EXPECT_EQ(notRegistered, 1);
  // Only pushes under "Desktop/" are noted; long ones keep their last 118 characters.
  ApplyPushedFile("Other/x.csv", "", nullptr);
  EXPECT_STREQ(GetConfigPush(0, nullptr), "GUI/unknown.csv");
  // 138 characters follow "Desktop/", 20 more than a note holds, so exactly the 20 leading a's are
  // lost.
  const std::string tail = std::string(20, 'a') + std::string(118, 'b');
  NoteConfigPush(("Desktop/" + tail).c_str(), 0);
  EXPECT_EQ(std::string(GetConfigPush(0, nullptr)), std::string(118, 'b'));
}

TEST_F(ConfigFiles, TheOverlayDrawsNewestFirstInColumnsOf72AndClearingEmptiesIt) {
  gFrame.ScreenWidth = 1000;
  gFrame.ScreenHeight = 700;
  std::ofstream(world().folder().file("thin.font"), std::ios::binary) << testsupport::SampleFontFile().bytes();
  gFrame.ThinFont = CreateBitmapFont("thin.font", 1.0f);
  // The last note, f79, is the newest and so becomes entry 0. It is also the one noted as not
  // registered, which the colour check relies on.
  for (int i = 0; i < 80; ++i) NoteConfigPush(("Desktop/f" + std::to_string(i)).c_str(), i == 79);
  ResetQuadBatch();
  DrawConfigDebug();
  // Entry n is "n:text", newest first; each glyph is a quad 0.4 x 10.5 pixels wide and the pen moves
  // 1 pixel beyond it.
  std::vector<int> starts;
  int glyphs = 0;
  // Finds the number of the first glyph of each entry. Entry 0 is "1:f79", five glyphs, so entry 1
  // starts at glyph 5, and the final sum must equal the quads drawn.
  for (int i = 0; i < 80; ++i) {
    starts.push_back(glyphs);
    glyphs += static_cast<int>((std::to_string(i + 1) + ":f" + std::to_string(79 - i)).size());
  }
  ASSERT_EQ(GetQuadBatchCounts().quads, glyphs);
  // An entry's pen and baseline: its first glyph's corner, 0.4 x 20 pixels above the baseline.
  auto pen = [&](int entry) {
    // A quad has four vertices, so the first corner of glyph g is vertex 4 * g.
    const QuadVertex& v = GetQuadVertices()[4 * starts[entry]];
    // Turns clip coordinates back into pixels. Both axes are scaled by half the width, 500, and
    // the 700-pixel height sits centred in that 1000-pixel square, hence the (1000 - 700) / 2 =
    // 150 taken off. The 8 is the 0.4 x 20 from corner to baseline.
    return std::vector<float>{(v.x + 1) * 500, (v.y + 1) * 500 - 150 + 8};
  };
  auto colour = [&](int entry) { return GetQuadVertices()[4 * starts[entry]].colour; };
  auto near = [](std::vector<float> a, std::vector<float> b) {
    return std::abs(a[0] - b[0]) < 1e-3f && std::abs(a[1] - b[1]) < 1e-3f;
  };
  EXPECT_TRUE(near(pen(0), {20, 80}));
  EXPECT_EQ(colour(0), 0xff0000ffu);
  EXPECT_EQ(colour(1), 0xff002000u);
  // Rows are 14 pixels apart, so the last entry of the column lies at 80 + 994 = 1074, below the
  // 700-pixel screen. A column is filled by count, not by height.
  EXPECT_TRUE(near(pen(71), {20, 80 + 14 * 71}));
  // The next column: the widest text of the first ("10:f70", 6 x 5.2 drawn) plus 2% of the screen,
  // cut to a whole pixel.
  EXPECT_TRUE(near(pen(72), {71, 80}));
  // A value other than 0 acts once: the next draw forgets the notes, draws nothing and sets the
  // tunable back to 0.
  ClearConfigDebug = 1;
  ResetQuadBatch();
  DrawConfigDebug();
  EXPECT_EQ(ClearConfigDebug, 0.0f);
  EXPECT_EQ(GetQuadBatchCounts().quads, 0);
  EXPECT_EQ(GetConfigPush(0, nullptr), nullptr);
  DestroyBitmapFont(gFrame.ThinFont);
  gFrame.ThinFont = nullptr;
}

// ---- missing files and the server -----------------------------------------------------------------

TEST_F(ConfigFiles, WithNoServerAMissingFileIsAbsentAtOnce) {
  const int64_t before = world().wholeMs();
  // With no server to ask, a missing file is no failure: the call returns 1, without lines, a wait
  // or an error report.
  EXPECT_EQ(RegisterConfigFile("GUI/missing.csv", "Desktop/", -1, &recordLine, -1), 1);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(world().wholeMs(), before);
  EXPECT_EQ(world().fakes().calls("RequestAsset"), 0);
  EXPECT_EQ(errorShows(), 0);
}

TEST_F(ConfigFiles, AFileTheDataFolderLacksIsReadFromReceived) {
  // Below "received/" the whole path is repeated, balance folder and sub-folder included.
  write("received/BalanceFiles_b1.4/Desktop/GUI/seeded.csv", "S,1\n");
  EXPECT_EQ(RegisterConfigFile("GUI/seeded.csv", "Desktop/", -1, &recordLine, -1), 1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:S,1\n"}));
}

// A first start keeps the link's "stay offline" flag until a server says otherwise, so the link
// idles until something needs it: the fetch of the server's "config.csv" must ask, or it would
// wait for a connection that never starts and give up.
TEST_F(ConfigFiles, AFetchThatWaitsForTheLinkAsksItToConnect) {
  write("test-ca.pem", "-----BEGIN CERTIFICATE-----\n");  // read at start; checked only in a handshake
  world().setSetting("ZYR", "GameServerHost", "localhost");
  world().setSetting("ZYR", "GameServerPort", "1");
  world().setSetting("ZYR", "GameServerCaFile", "test-ca.pem");
  StartGameServerLink();
  ASSERT_TRUE(GameServerStayOffline());
  GameServerUpdate(false);
  ASSERT_EQ(GetGameServerLinkState(), LINK_IDLE) << "nothing needs the server yet";
  std::vector<LinkState> seen;
  // The wait for the link calls SteamUpdate in each round. The hook uses that to run the link,
  // note its state and move the test clock on by 2 seconds, so the wait reaches its limit without
  // real time passing.
  world().fakes().onCall("SteamUpdate", [&] {
    GameServerUpdate(false);
    seen.push_back(GetGameServerLinkState());
    world().advance(2000);
  });
  // With the balance folder off, the name stays plain "config.csv", the file whose fetch is tested
  // here.
  SetUseBalanceFolder(0);
  EXPECT_EQ(RegisterConfigFile("config.csv", nullptr, -1, &recordLine, -1), 0) << "no server answered";
  SetUseBalanceFolder(1);
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.front(), LINK_IDLE) << "the first pump of the wait starts a connect";
}

TEST_F(ConfigFiles, AServerThatGoesQuietBeforeLoggingInFailsTheLoad) {
  RestoreServerFlags(0);  // data files are fetched, not taken as they stand
  world().setSetting("ZYR", "GameServerHost", "localhost");  // without a CA file it never connects
  StartGameServerLink();
  // Silent for more than 10 seconds of frames (a single stall would count as contact).
  for (int i = 0; i < 11; ++i) {
    world().advance(1000);
    GameServerUpdate(false);
  }
  EXPECT_EQ(RegisterConfigFile("GUI/f.csv", "Desktop/", -1, &recordLine, -1), 0);
  // The link is already known to be quiet, so the load gives up after a single round and does not
  // wait out its time.
  EXPECT_EQ(world().fakes().calls("SteamUpdate"), 1);
  EXPECT_TRUE(g_lines.empty());
}


// ---- a table's shape, said once for its file ------------------------------------------------------

// A table of two rows and two columns, in either layout, and what its file makes the game say.
struct ShapeCase {
  const char* name;
  int layout;
  std::string text;       // the file
  bool withParent;        // a parent table that has both columns
  const char* report;     // the one error report, or null for none
  const char* said;       // a line on stderr, once, or null
};
// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Makes a header and then rows that hold their own number in both columns: recordRows(2) gives
// "Speed,Count", "0,0" and "1,1".
std::string recordRows(int rows) {
  std::string text = "Speed,Count\n";
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + "," + std::to_string(i) + "\n";
  return text;
}

// Inherits the folder set-up of ConfigFiles and adds the case parameter. The cells are members
// because the tables keep their addresses while the test body runs.
class TableShape : public ConfigFiles, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  std::string console() {
    std::string text;
    for (const std::string& line : world().debugLines()) text += line;
    return text;
  }
  static int countIn(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  int reportsWith(const std::string& text) const {
    int n = 0;
    for (const std::string& e : harness::g_events) n += e.rfind("ErrorShow", 0) == 0 && e.find(text) != std::string::npos;
    return n;
  }
  float speeds_[2] = {};
  int32_t counts_[2] = {};
  float parentSpeeds_[2] = {};
  int32_t parentCounts_[2] = {};
};

TEST_P(TableShape, IsSaidOnceForTheFileNamingItAndWhatItLacks) {
  const ShapeCase& c = GetParam();
  int parent = -1;
  // The parent takes the same columns and the same layout. A column the file lacks but the parent
  // has is not reported.
  if (c.withParent) {
    parent = RegisterTable("Base", sizeof(float), 2, 2, nullptr, c.layout, nullptr);
    AddTableColumn(parent, "Speed", parentSpeeds_, CELL_FLOAT);
    AddTableColumn(parent, "Count", parentCounts_, CELL_INT32);
  }
  const int t = RegisterTable("Shape", sizeof(float), 2, 2, nullptr, c.layout, nullptr);
  AddTableColumn(t, "Speed", speeds_, CELL_FLOAT);
  AddTableColumn(t, "Count", counts_, CELL_INT32);
  write("BalanceFiles_b1.4/Desktop/shape.csv", c.text);
  // Surplus rows or a missing column do not fail the load; the return value is 1 in every case,
  // and only the messages differ.
  EXPECT_EQ(RegisterConfigFile("shape.csv", "Desktop/", t, nullptr, parent), 1);
  EXPECT_EQ(errorShows(), c.report ? 1 : 0);
  if (c.report) {
    EXPECT_EQ(reportsWith(c.report), 1) << (harness::g_events.empty() ? "" : harness::g_events.back());
  }
  const std::string said = console();
  if (c.said) {
    EXPECT_EQ(countIn(said, c.said), 1) << said;
  } else {
    // Checks for the common beginning of the console messages, so that no message of this kind
    // slips through in a case that expects none.
    EXPECT_EQ(said.find("Varnok: the data file"), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableShape,
    ::testing::Values(
        ShapeCase{"Whole", TABLE_LAYOUT_RECORDS, recordRows(2), false, nullptr, nullptr},
        ShapeCase{"OneRowPast", TABLE_LAYOUT_RECORDS, recordRows(3), false,
                  "Table 'Shape' busted - BalanceFiles_b1.4/Desktop/shape.csv has 3 rows; the table takes 2; the rest "
                  "are left out",
                  nullptr},
        ShapeCase{"AThousandRowsPast", TABLE_LAYOUT_RECORDS, recordRows(1002), false,
                  "shape.csv has 1002 rows; the table takes 2", nullptr},
        ShapeCase{"FieldsPastTheRoom", TABLE_LAYOUT_COLUMNS, "Speed,1,2,3,4\nCount,1,2\n", false,
                  "shape.csv has 4 rows; the table takes 2", nullptr},
        ShapeCase{"ColumnMissingFromTheHeader", TABLE_LAYOUT_RECORDS, "Speed\n0\n1\n", false, nullptr,
                  "Varnok: the data file BalanceFiles_b1.4/Desktop/shape.csv names no column 'Count' of the table "
                  "'Shape': its cells are 0"},
        ShapeCase{"ColumnNamedByNoLine", TABLE_LAYOUT_COLUMNS, "Speed,1,2\n", false, nullptr,
                  "names no column 'Count' of the table 'Shape'"},
        ShapeCase{"ColumnTheParentHas", TABLE_LAYOUT_RECORDS, "Speed\n0\n1\n", true, nullptr, nullptr},
        ShapeCase{"ALineLongerThanTheBuffer", TABLE_LAYOUT_RECORDS,
                  "Speed,Count\n0,0\n1," + std::string(3000, '7') + "\n", false, "shape.csv has 3 rows",
                  "Varnok: the data file BalanceFiles_b1.4/Desktop/shape.csv: line 3 is longer than 2,045 "
                  "characters; its rest was read as further rows"}),
    [](const auto& info) { return std::string(info.param.name); });

// A home-world table that lacks a column ends the start as one without rows does: the world would
// be played, and saved, under a zeroed rule.
TEST_F(ConfigFiles, AHomeWorldTableLackingAColumnEndsTheStartNamingTheFileAndTheColumn) {
  float speeds[2] = {};
  int32_t counts[2] = {};
  const int t = RegisterTable("Home", sizeof(float), 2, 2, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  AddTableColumn(t, "Speed", speeds, CELL_FLOAT);
  AddTableColumn(t, "Base size", counts, CELL_INT32);
  write("BalanceFiles_b1.4/Desktop/home.csv", "Speed\n1\n2\n");
  RegisterRequiredTableFile("home.csv", "Desktop/", t, -1);
  // The harness notes the exit as an event and the call returns, so the test can go on to check
  // what was said.
  EXPECT_NE(std::find(harness::g_events.begin(), harness::g_events.end(), "Exit 1"), harness::g_events.end());
  std::string said;
  for (const std::string& line : world().debugLines()) said += line;
  EXPECT_NE(said.find("Varnok cannot start: the home world needs BalanceFiles_b1.4/Desktop/home.csv, which names no "
                      "column 'Base size'; the saved world is left as it is."),
            std::string::npos)
      << said;
}

// A home-world table this user may not read is there, not missing: the start ends saying so and
// what to do, not that the data folder is incomplete.
TEST_F(ConfigFiles, AHomeWorldTableThisUserMayNotReadEndsTheStartSayingItCannotBeRead) {
  int32_t counts[2] = {};
  const int t = RegisterTable("Home", sizeof(int32_t), 2, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  AddTableColumn(t, "Base size", counts, CELL_INT32);
  write("BalanceFiles_b1.4/Desktop/home.csv", "Base size\n1\n2\n");
  const std::filesystem::path path = world().folder().file("BalanceFiles_b1.4/Desktop/home.csv");
  // Takes away every permission but leaves the file in place, so the loader meets a refused open,
  // not an absent file.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  {
    // Permission bits do not stop a superuser from reading, so the load runs within this guard's
    // scope, which ends before the permissions are restored.
    testsupport::Unprivileged unprivileged;
    RegisterRequiredTableFile("home.csv", "Desktop/", t, -1);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(std::find(harness::g_events.begin(), harness::g_events.end(), "Exit 1"), harness::g_events.end());
  std::string said;
  for (const std::string& line : world().debugLines()) said += line;
  EXPECT_NE(said.find("Varnok: the data file BalanceFiles_b1.4/Desktop/home.csv cannot be read by this user "
                      "(Permission denied): the table 'Home' has no rows"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Varnok cannot start: the home world needs BalanceFiles_b1.4/Desktop/home.csv, which cannot be "
                      "read by this user (Permission denied); the saved world is left as it is. Give the game's user "
                      "read access to the data folder's files."),
            std::string::npos)
      << said;
  // The word must not appear anywhere in the output, as it would send the user looking for a file
  // that is there.
  EXPECT_EQ(said.find("missing"), std::string::npos) << said;
  EXPECT_EQ(counts[0], 0);
}

}  // namespace
