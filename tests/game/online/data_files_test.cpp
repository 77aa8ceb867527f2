// Data files the server holds, on their own: file hashes, the server's list of names and hashes,
// the names a file may be asked for and stored under, and the folders of a received file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "online/data_files.h"
#include "online/server_messages.h"
#include "support/test_world.h"

namespace {

class DataFiles : public testsupport::GameTest {
 protected:
  void SetUp() override { LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)); }
  void TearDown() override { LogClose(); }

  void write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = world().folder().file(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  bool isFolder(const std::string& name) { return std::filesystem::is_directory(world().folder().file(name)); }

  // Hands the link's handler a hash list as the server sends it.
  static bool receiveList(const std::vector<std::string>& names, const std::vector<uint64_t>& hashes) {
    MsgAssetHashList list;
    for (const std::string& n : names) {
      ServerName name{};
      std::snprintf(name.text, sizeof name.text, "%s", n.c_str());
      list.names.push_back(name);
    }
    for (uint64_t h : hashes) list.hashes.push_back(h);
    std::vector<uint8_t> body(BitStream::GetByteCount(CountServerMessageBits(list)) + 1, 0);
    BitStream w(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_TRUE(WriteServerMessage(w, list));
    BitStream r(static_cast<const uint8_t*>(body.data()), w.GetByteCount());
    return HandleAssetHashList(r);
  }
};

TEST_F(DataFiles, AFileHashesToTheFirstEightBytesOfItsDigest) {
  write("abc.txt", "abc");
  write("empty.txt", "");
  EXPECT_EQ(HashFile64("abc.txt"), 0x6A810647363E99A9ull);
  EXPECT_EQ(HashFile64("empty.txt"), 0x0D4B6B5EEEA339DAull);
  EXPECT_EQ(HashFile64("missing.txt"), 0u);
  EXPECT_EQ(HashFile64(nullptr), 0u);
}

TEST_F(DataFiles, TheServersListAnswersForTheNamesItHolds) {
  EXPECT_EQ(GetServerAssetHash("a.csv"), ASSET_HASH_NO_LIST);
  EXPECT_TRUE(HasServerAssetHash("a.csv"));  // nothing known yet: anything may be asked for

  // A name listed twice keeps its later hash; a hash past the names belongs to none.
  ASSERT_TRUE(receiveList({"a.csv", "b/c.csv", "a.csv"}, {1, 2, 3, 4}));
  EXPECT_EQ(GetServerAssetHash("a.csv"), 3u);
  EXPECT_EQ(GetServerAssetHash("b/c.csv"), 2u);
  EXPECT_EQ(GetServerAssetHash("d.csv"), ASSET_HASH_NONE);
  EXPECT_FALSE(HasServerAssetHash("d.csv"));
  EXPECT_TRUE(HasServerAssetHash("b/c.csv"));

  // Each list replaces the last whole; one with fewer hashes than names is refused, the old kept.
  EXPECT_FALSE(receiveList({"x.csv", "y.csv"}, {9}));
  EXPECT_EQ(GetServerAssetHash("a.csv"), 3u);
  EXPECT_EQ(ServerAssetHashCount(), 3u);
  ASSERT_TRUE(receiveList({"x.csv"}, {9}));
  EXPECT_EQ(GetServerAssetHash("a.csv"), ASSET_HASH_NONE);
  EXPECT_EQ(GetServerAssetHash("x.csv"), 9u);
  // An empty list is as good as none.
  ASSERT_TRUE(receiveList({}, {}));
  EXPECT_EQ(GetServerAssetHash("x.csv"), ASSET_HASH_NO_LIST);
}

TEST_F(DataFiles, AHashAnswerCountsOnlyForTheFileLastAskedAbout) {
  auto answer = [](const char* name, bool error, uint64_t hash) {
    MsgAssetHashAnswer m;
    std::snprintf(m.assetName, sizeof m.assetName, "%s", name);
    m.error = error;
    m.errorCode = 404;
    m.hash = hash;
    std::vector<uint8_t> body(BitStream::GetByteCount(CountServerMessageBits(m)) + 1, 0);
    BitStream w(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_TRUE(WriteServerMessage(w, m));
    BitStream r(static_cast<const uint8_t*>(body.data()), w.GetByteCount());
    return HandleAssetHashAnswer(r);
  };
  ASSERT_TRUE(RequestAssetHash("b.csv"));
  ASSERT_TRUE(RequestAssetHash("a.csv"));
  // A late answer about the file asked about before is not this file's hash.
  EXPECT_TRUE(answer("b.csv", false, 0x1234));
  EXPECT_EQ(GetLastAssetHash(), 0u);
  EXPECT_TRUE(answer("a.csv", false, 0x5678));
  EXPECT_EQ(GetLastAssetHash(), 0x5678u);
  EXPECT_TRUE(world().saw("RECEIVED HASH : 0000000000005678"));
  ClearLastAssetHash();
  EXPECT_TRUE(answer("a.csv", true, 0));
  EXPECT_EQ(GetLastAssetHash(), ASSET_HASH_NONE);
  EXPECT_TRUE(world().saw("Asset hash has come down for a.csv ERROR : 404"));
}

TEST_F(DataFiles, OnlyPlainRelativeNamesMayBeAskedForAndStored) {
  const std::string longest(ASSET_PATH_SIZE - sizeof ASSET_RECEIVED_FOLDER - sizeof ASSET_DOWNLOAD_SUFFIX + 1, 'n');
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"config.csv", true},
      {"BalanceFiles_b1.4/Desktop/GUI/f.csv", true},
      {"a-b_c/...d", true},
      {longest, true},
      {longest + "n", false},  // "Received/<name>.download" would not fit
      {"", false},
      {"../x", false},
      {"a/../x", false},
      {"a/..", false},
      {"/x", false},
      {"a\\b", false},
      {"C:x", false},
      {"a//b", false},
      {"a/", false},
      {"a b", false},
      {"a\nb", false},
      {"\xc3\xa9.csv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char path[ASSET_PATH_SIZE];
    EXPECT_EQ(IsSafeAssetName(c.name.c_str()), c.safe);
    EXPECT_EQ(FormReceivedPath(c.name.c_str(), path), c.safe);
    if (c.safe) {
      EXPECT_EQ(std::string(path), "Received/" + c.name);
    }
    // Nothing that is refused goes out.
    EXPECT_EQ(RequestAsset(c.name.c_str()), c.safe);
  }
  EXPECT_FALSE(IsSafeAssetName(nullptr));
}

TEST_F(DataFiles, AssetFoldersAreMadeAlongThePathAndExistingOnesAreNoFailure) {
  EXPECT_TRUE(MakeAssetDirectories("Received/a/b.csv"));
  EXPECT_TRUE(isFolder("received"));
  EXPECT_TRUE(isFolder("received/a"));
  EXPECT_FALSE(std::filesystem::exists(world().folder().file("received/a/b.csv")));
  EXPECT_TRUE(MakeAssetDirectories("Received/a/c/d.csv"));
  EXPECT_TRUE(isFolder("received/a/c"));

  EXPECT_FALSE(MakeAssetDirectories("nofolder.csv"));
  EXPECT_TRUE(world().saw("Invalid asset path."));
  // A folder that cannot be made: the read-only drive.
  EXPECT_FALSE(MakeAssetDirectories("rom://a/b.csv"));
  EXPECT_TRUE(world().saw("Failed to make directory"));
}

}  // namespace
