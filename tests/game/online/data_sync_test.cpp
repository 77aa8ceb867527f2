// Data files fetched from the game-server peer over the live link: what is fetched and when, that a
// fetched file arrives whole whatever its size, and that every kind of bad answer (an unsafe or
// foreign name, a wrong hash, an error, a connection dropped mid-file) leaves the copy in use as it
// was and writes nothing outside "Received/".
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/config_files.h"
#include "frame/frame_state.h"
#include "frame/svc_online.h"
#include "link_fixture.h"
#include "online/data_files.h"

namespace {

using linktest::LinkTest;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

gsp::Bytes bytesOf(const std::string& text) { return gsp::Bytes(text.begin(), text.end()); }

class DataSync : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    besideBefore_ = besideState();
  }

  // Whatever stands beside the data folder under the name "x" (a traversal's target), as a text.
  std::string besideState() const {
    const std::filesystem::path x = std::filesystem::path(folder_.path()).parent_path() / "x";
    std::error_code error;
    if (!std::filesystem::exists(x, error)) return "none";
    return std::to_string(std::filesystem::last_write_time(x, error).time_since_epoch().count());
  }

  // Logs in to a peer that serves the files and has announced them.
  void serve(const std::vector<std::pair<std::string, std::string>>& files, const char* localAssets = "false") {
    startPeer({{"off", "true"}, {"ass", localAssets}});
    for (const auto& [name, text] : files) peer_.SetFile(name, bytesOf(text));
    ASSERT_TRUE(logIn());
    if (files.empty()) return;
    peer_.SendHashList();
    ASSERT_TRUE(pumpUntil([&] { return ServerAssetHashCount() == files.size(); }));
  }

  static bool fetch(const std::string& name) {
    const std::string received = ASSET_RECEIVED_FOLDER + name;
    return FetchDataFileFromServer(name.c_str(), received.c_str());
  }

  std::filesystem::path local(const std::string& name) const { return folder_.file(lower("received/" + name)); }
  void writeLocal(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(local(name).parent_path());
    std::ofstream(local(name), std::ios::binary) << bytes;
  }
  std::string readLocal(const std::string& name) const {
    std::ifstream in(local(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Every file of the data folder but the log lies under "received/", and none is a download left
  // behind.
  void expectNothingOutsideReceived() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = std::filesystem::relative(entry.path(), folder_.path()).string();
      if (path.rfind("verbose_", 0) == 0) continue;
      EXPECT_EQ(path.rfind("received/", 0), 0u) << path;
      EXPECT_EQ(path.find(ASSET_DOWNLOAD_SUFFIX), std::string::npos) << path;
    }
    EXPECT_EQ(besideState(), besideBefore_);
  }
  std::string besideBefore_;

  int errorShows() const {
    int n = 0;
    for (const std::string& e : harness::g_events) n += e.rfind("ErrorShow", 0) == 0;
    return n;
  }
  int peerSaw(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : peer_.Log()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(DataSync, AMissingFileIsFetchedWholeWhateverItsSize) {
  std::string large(200 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : large) c = static_cast<char>(random());
  serve({{"Balance/small.csv", "A,1\nB,2\n"}, {"Balance/empty.csv", ""}, {"Balance/large.bin", large}});
  for (const std::string name : {"Balance/small.csv", "Balance/empty.csv", "Balance/large.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fetch(name));
    ASSERT_TRUE(std::filesystem::exists(local(name)));
  }
  EXPECT_EQ(readLocal("Balance/small.csv"), "A,1\nB,2\n");
  EXPECT_EQ(std::filesystem::file_size(local("Balance/empty.csv")), 0u);
  EXPECT_EQ(readLocal("Balance/large.bin"), large);
  EXPECT_EQ(HashFile64(lower("received/Balance/empty.csv").c_str()), 0x0D4B6B5EEEA339DAull);
  EXPECT_TRUE(printed("Network: getting file Balance/large.bin"));
  EXPECT_EQ(peerSaw("ASSET_HASH"), 0);  // nothing local to compare
  expectNothingOutsideReceived();
}

TEST_F(DataSync, ADifferingCopyIsFetchedAgainAndAnEqualOneLeftAlone) {
  serve({{"GUI/f.csv", "NEW,1\n"}, {"GUI/same.csv", "SAME,1\n"}});
  writeLocal("GUI/f.csv", "OLD,1\n");
  writeLocal("GUI/same.csv", "SAME,1\n");
  EXPECT_TRUE(fetch("GUI/same.csv"));
  EXPECT_EQ(peerSaw("ASSET_"), 0);
  EXPECT_TRUE(fetch("GUI/f.csv"));
  EXPECT_EQ(readLocal("GUI/f.csv"), "NEW,1\n");
  EXPECT_TRUE(printed("hashes don't match"));
  EXPECT_EQ(peerSaw("ASSET_HASH GUI/f.csv"), 1);
  EXPECT_EQ(peerSaw("ASSET_GET GUI/f.csv"), 1);
  EXPECT_EQ(errorShows(), 0);
  expectNothingOutsideReceived();
}

TEST_F(DataSync, WithLocalDataOnlyAMissingConfigIsFetched) {
  serve({{"config.csv", "C,1\n"}, {"GUI/f.csv", "F,1\n"}}, "true");
  ASSERT_TRUE(UseLocalAssets());
  EXPECT_TRUE(fetch("GUI/f.csv"));
  EXPECT_FALSE(std::filesystem::exists(local("GUI/f.csv")));
  EXPECT_TRUE(fetch("config.csv"));
  EXPECT_EQ(readLocal("config.csv"), "C,1\n");
  // Once it is there, not even config.csv is compared.
  peer_.SetFile("config.csv", bytesOf("C,2\n"));
  EXPECT_TRUE(fetch("config.csv"));
  EXPECT_EQ(readLocal("config.csv"), "C,1\n");
  EXPECT_EQ(peerSaw("ASSET_GET"), 1);
  EXPECT_EQ(peerSaw("ASSET_HASH"), 0);
}

std::vector<std::string> g_lines;
int recordLine(int index, const char* line) {
  g_lines.push_back(std::to_string(index) + ":" + line);
  return 0;
}

TEST_F(DataSync, ARegisteredFileTheDataFolderLacksIsFetchedAndRead) {
  serve({{"BalanceFiles_b1.4/Desktop/GUI/f.csv", "# comment\nF,1\nG,2\n"}});
  std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  g_lines.clear();
  EXPECT_EQ(RegisterConfigFile("GUI/f.csv", "Desktop/", -1, &recordLine, -1), 1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:F,1\n", "1:G,2\n"}));
  EXPECT_TRUE(std::filesystem::exists(local("BalanceFiles_b1.4/Desktop/GUI/f.csv")));
}

TEST_F(DataSync, AHashListWithFewerHashesThanNamesIsRefusedAndTheLastOneKept) {
  serve({{"GUI/f.csv", "F,1\n"}});
  const uint64_t listed = GetServerAssetHash("GUI/f.csv");
  peer_.Send(gsp::HashListBody({"GUI/f.csv", "GUI/g.csv"}, {1}));
  ASSERT_TRUE(pumpUntil([&] { return printed("Dropping a malformed message 259"); }));
  EXPECT_EQ(GetServerAssetHash("GUI/f.csv"), listed);
  EXPECT_EQ(ServerAssetHashCount(), 1u);
  EXPECT_TRUE(IsGameServerConnected());
}

TEST_F(DataSync, AFileTheServersListLacksIsNotAskedFor) {
  serve({{"GUI/f.csv", "F,1\n"}});
  EXPECT_TRUE(fetch("GUI/other.csv"));
  EXPECT_EQ(peerSaw("ASSET_"), 0);
}

// Names that could reach outside "Received/": never asked for, and an answer under such a name,
// even one a request was pending for, writes nothing.
TEST_F(DataSync, AnUnsafeNameIsNeverAskedForNorStored) {
  serve({});
  const std::string tooLong = std::string(250, 'n') + ".csv";
  for (const std::string name : {"../x", "/x", "a\\b", "C:x", "a//b", tooLong.c_str()}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fetch(name));
    MarkAssetRequestPending(name.c_str(), 0);
    peer_.Send(gsp::AssetDataBody(name, true, gsp::FileHash64(bytesOf("EVIL\n")), bytesOf("EVIL\n")));
    const int before = printedCount("Asset not written");
    ASSERT_TRUE(pumpUntil([&] { return printedCount("Asset not written") > before; }));
    ClearAssetRequestPending();
  }
  EXPECT_EQ(peerSaw("ASSET_"), 0);
  expectNothingOutsideReceived();
}

// Each bad answer to a file the server announced anew: the copy in use is kept as it was.
struct BadAnswer {
  const char* title;
  gsp::FileFault fault;
  const char* printedLine;
  int errorShows;
};

class DataSyncFaults : public DataSync, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(DataSyncFaults, KeepTheCopyInUse) {
  const BadAnswer& c = GetParam();
  harness::g_settings["ZYR/DataFileFetchSeconds"] = "3";
  serve({{"GUI/f.csv", "NEW,1\n"}, {"GUI/g.csv", "G,1\n"}});
  writeLocal("GUI/f.csv", "OLD,1\n");
  peer_.SetFileFault(c.fault, "GUI/g.csv");
  EXPECT_TRUE(fetch("GUI/f.csv"));
  EXPECT_EQ(readLocal("GUI/f.csv"), "OLD,1\n");
  EXPECT_FALSE(std::filesystem::exists(local("GUI/g.csv")));
  EXPECT_TRUE(printed(c.printedLine));
  EXPECT_EQ(errorShows(), c.errorShows);
  EXPECT_FALSE(IsAssetRequestPending());
  expectNothingOutsideReceived();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DataSyncFaults,
    ::testing::Values(BadAnswer{"WrongHash", gsp::FileFault::WrongHash, "hashes still don't match", 1},
                      BadAnswer{"OtherName", gsp::FileFault::OtherName, "Network: no file GUI/f.csv in time", 0},
                      BadAnswer{"ErrorAnswer", gsp::FileFault::ErrorAnswer, "file doesn't exist according to server",
                                0},
                      BadAnswer{"DropMidFile", gsp::FileFault::DropMidFile, "Network: no file GUI/f.csv in time", 0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(DataSync, AFileTheServerDoesNotHaveIsReportedMissing) {
  serve({{"GUI/g.csv", "G,1\n"}});
  harness::g_settings["ZYR/DataFileFetchSeconds"] = "3";
  // Announced, but gone by the time it is asked for.
  peer_.SetFileFault(gsp::FileFault::ErrorAnswer);
  EXPECT_TRUE(fetch("GUI/g.csv"));
  EXPECT_TRUE(printed("Asset request failed. Asset doesn't exist"));
  EXPECT_FALSE(std::filesystem::exists(local("GUI/g.csv")));
  EXPECT_FALSE(printed("in time"));
}

TEST_F(DataSync, AfterAConnectionDroppedMidFileTheRequestIsMadeAgainAndTheFileArrives) {
  serve({{"GUI/f.csv", "NEW,1\n"}});
  writeLocal("GUI/f.csv", "OLD,1\n");
  peer_.SetFileFault(gsp::FileFault::DropMidFile);
  // Once the first answer has been cut, the server answers whole again.
  bool cleared = false;
  std::thread clearer([&] {
    if (peer_.WaitFor("closed", 20000)) peer_.SetFileFault(gsp::FileFault::None);
    cleared = true;
  });
  EXPECT_TRUE(fetch("GUI/f.csv"));
  clearer.join();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(readLocal("GUI/f.csv"), "NEW,1\n");
  EXPECT_GE(peer_.Accepted(), 2);
  EXPECT_GE(peerSaw("ASSET_GET GUI/f.csv"), 2);
  expectNothingOutsideReceived();
}

}  // namespace
