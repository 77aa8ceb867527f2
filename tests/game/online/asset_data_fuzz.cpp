// Outside bytes as a file answer of the game server (message 18) to a pending request whose name
// also comes from the bytes: the first byte's low bit chooses a raw message body or one built from
// an answer name and contents, the next byte the pending name's length. Whatever the bytes, every
// file lands under "received/" in the data folder, no download is left behind, and a name that is
// not a plain relative one is never stored under.
// AssetDataFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_online_asset_data, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_runtime.h"
#include "loader_side.h"
#include "online/data_files.h"
#include "online/server_messages.h"
#include "online/transaction_record.h"

namespace {

using onlinefuzz::check;

// The data folder sits one level down, so that a file written beside it would be seen.
struct Folders {
  std::filesystem::path outer;
  std::filesystem::path data;
};
Folders g_folders;

void bindWithFiles() {
  if (onlinefuzz::g_bound) return;
  harness::resetModule();
  char pattern[] = "/tmp/varnok-asset-fuzz-XXXXXX";
  check(mkdtemp(pattern) != nullptr);
  g_folders.outer = pattern;
  g_folders.data = g_folders.outer / "data";
  std::filesystem::create_directories(g_folders.data);
  check(loaderside::startFiles(g_folders.data.string()));
  testsupport::TestTable table = harness::fakeTable();
  loaderside::addFileEntries(table);
  check(QxAppBindLoaderTable(table.table()) == nullptr);
  QxCrtStart();
  onlinefuzz::g_bound = true;
}

#ifndef VARNOK_FUZZ_ONLY
// Only the corpus replay ends: a fuzzer's run leaves by exiting.
void unbindWithFiles() {
  onlinefuzz::unbind();
  loaderside::stopFiles();
  std::error_code ignored;
  std::filesystem::remove_all(g_folders.outer, ignored);
}
#endif

std::string takeText(const uint8_t*& data, size_t& size) {
  const size_t n = size == 0 ? 0 : data[0] < size ? data[0] : size - 1;
  std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), n);
  const size_t used = size ? n + 1 : 0;
  data += used;
  size -= used;
  return text;
}

std::vector<uint8_t> builtBody(const std::string& answerName, const uint8_t* contents, size_t size) {
  MsgAssetData m;
  std::snprintf(m.assetName, sizeof m.assetName, "%s", answerName.c_str());
  m.found = true;
  m.hash = Sha1Hash64(contents, static_cast<int32_t>(size));
  m.contents.Set(contents, static_cast<uint32_t>(size), true);
  std::vector<uint8_t> body(BitStream::GetByteCount(CountServerMessageBits(m)) + 1, 0);
  BitStream w(body.data(), static_cast<uint32_t>(body.size()));
  check(WriteServerMessage(w, m));
  body.resize(w.GetByteCount());
  return body;
}

void checkFolders(bool safeName) {
  for (const auto& entry : std::filesystem::directory_iterator(g_folders.outer)) check(entry.path() == g_folders.data);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_folders.data)) {
    const std::string path = std::filesystem::relative(entry.path(), g_folders.data).string();
    check(path == "received" || path.rfind("received/", 0) == 0);
    check(path.find(ASSET_DOWNLOAD_SUFFIX) == std::string::npos);
    if (!safeName) check(!entry.is_regular_file());
  }
}

int assetDataFuzzOne(const uint8_t* data, size_t size) {
  bindWithFiles();
  if (size < 1 || size > 1 << 16) return 0;
  GameResetAll();
  const bool raw = (data[0] & 1) == 0;
  ++data;
  --size;
  const std::string pending = takeText(data, size);
  const bool safe = IsSafeAssetName(pending.c_str());
  char path[ASSET_PATH_SIZE];
  check(FormReceivedPath(pending.c_str(), path) == safe);
  std::vector<uint8_t> body;
  if (raw) {
    body.assign(data, data + size);
  } else {
    const std::string answerName = takeText(data, size);
    body = builtBody(answerName, data, size);
  }
  MarkAssetRequestPending(pending.c_str(), 0);
  BitStream reader(static_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  HandleAssetData(reader);
  // An answer that was stored took the pending mark with it.
  if (GetAssetAnswer() == ASSET_ANSWER_STORED) check(!IsAssetRequestPending() && safe);
  checkFolders(safe);
  std::error_code ignored;
  std::filesystem::remove_all(g_folders.data / "received", ignored);
  GameResetAll();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return assetDataFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(AssetDataFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_asset_data", assetDataFuzzOne), 0);
  unbindWithFiles();
}
#endif
