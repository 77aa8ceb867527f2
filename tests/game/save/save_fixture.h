// The save file's tests: save files made byte by byte, loaders that record what they are handed,
// savers with known blocks, and a world whose file entries can be given faults.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_faults.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "save/md5.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "support/test_world.h"

namespace savetest {

using Chunks = std::vector<std::pair<std::string, std::string>>;

inline std::string word(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string nameField(const std::string& name) {
  std::string field = name;
  field.resize(SAVE_CHUNK_NAME_SIZE, '\0');
  return field;
}

inline std::string record(const std::string& name, const std::string& data) {
  return nameField(name) + word(static_cast<uint32_t>(data.size())) + data;
}

inline std::string header(uint32_t version = SAVE_FILE_VERSION, uint32_t reserved = 0) {
  return word(version) + word(reserved);
}

inline std::string digestOf(const std::string& bytes) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(bytes.data(), bytes.size());
  md5.Final();
  return std::string(reinterpret_cast<const char*>(md5.digest), MD5_DIGEST_BYTES);
}

// A whole save of the chunks, with the digest of their data.
inline std::string saveOf(const Chunks& chunks) {
  std::string body, hashed;
  for (const auto& [name, data] : chunks) {
    body += record(name, data);
    hashed += data;
  }
  return header() + body + record("", digestOf(hashed));
}

// The list a writer puts last before the end record: each record's name with its NUL, then its length.
inline std::string recordListOf(const Chunks& chunks) {
  std::string list;
  for (const auto& [name, data] : chunks) list += name + '\0' + word(static_cast<uint32_t>(data.size()));
  return list;
}

// A whole save of the chunks as the writer makes it: their list of records follows them.
inline std::string writtenSaveOf(const Chunks& chunks) {
  Chunks all = chunks;
  all.emplace_back(SAVE_RECORD_LIST_CHUNK, recordListOf(chunks));
  return saveOf(all);
}

// What the loaders were handed, in order.
struct Loaded {
  std::string chunk;
  std::string bytes;
  bool operator==(const Loaded&) const = default;
};
inline std::vector<Loaded> g_loaded;

inline const char* const kLoaderNames[] = {"alpha", "empty", "broken", "dup", "counter", "bulk"};
template <int N>
void recordLoader(int32_t length, const uint8_t* data) {
  g_loaded.push_back({kLoaderNames[N], std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))});
}
// A second loader for a name: its calls are marked.
inline void secondLoader(int32_t length, const uint8_t* data) {
  g_loaded.push_back({"second", std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))});
}

inline uint8_t* blockOf(const std::string& bytes) {
  auto* block = static_cast<uint8_t*>(qxcrt::malloc(bytes.size() ? bytes.size() : 1));
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}
inline uint8_t* alphaSaver(int32_t* length) {
  *length = 5;
  return blockOf("ALPHA");
}
inline uint8_t* emptySaver(int32_t* length) {
  *length = 0;
  return nullptr;
}
inline uint8_t* brokenSaver(int32_t*) { return nullptr; }

// The save counter's chunk, as the names chunk keeps it: the value, then one more.
inline uint8_t* counterSaver(int32_t* length) {
  const uint32_t count = GetSaveCounter();
  SetSaveCounter(count + 1);
  *length = 4;
  return blockOf(word(count));
}
inline uint32_t counterIn(const std::string& bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  return v;
}

class SaveTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    g_loaded.clear();
    filefaults::bindOverWorld();
    harness::g_events.clear();
  }
  void TearDown() override {
    filefaults::disarm();
    filefaults::setStepHook(nullptr);
    filefaults::skipDiskSync(false);
    LogClose();
    WorldDestroy();
    g_loaded.clear();
  }

  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(world().folder().file(name), std::ios::binary) << bytes;
  }
  std::string file(const std::string& name) { return world().readFile(name); }
  bool has(const std::string& name) { return world().hasFile(name); }
  void removeFile(const std::string& name) { std::filesystem::remove(world().folder().file(name)); }
  std::string log() { return world().logText(); }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
  // What the game printed on stderr (and its other console lines).
  std::string console() {
    std::string text;
    for (const std::string& line : world().debugLines()) text += line;
    return text;
  }
  // The reports the game made through the loader's error display.
  std::vector<std::string> errorReports() {
    std::vector<std::string> reports;
    for (const std::string& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0) reports.push_back(event.substr(10));
    return reports;
  }
  // 1 when the save's reader claimed the key of a damaged save (a key is claimed once).
  int hackClaims() {
    const uint32_t key = HashStringId(SAVE_HACKED_KEY);
    int n = 0;
    for (uint32_t i = 0; i < GetClaimedKeyCount(); ++i) n += GetClaimedKeyAt(i) == key;
    return n;
  }
  // The loaders of the recording set, registered under their own names.
  void registerRecordingLoaders() {
    RegisterChunkLoader("alpha", recordLoader<0>);
    RegisterChunkLoader("empty", recordLoader<1>);
    RegisterChunkLoader("broken", recordLoader<2>);
    RegisterChunkLoader("dup", recordLoader<3>);
    RegisterChunkLoader("counter", recordLoader<4>);
    RegisterChunkLoader("bulk", recordLoader<5>);
  }
  // A follower in the pool, so that the follower links step shows itself in the fakes.
  void addFollower() { ASSERT_NE(G->followers.Allocate(), nullptr); }
  bool followerLinksRan() { return world().fakes().calls("FollowerActionCode") > 0; }
};

}  // namespace savetest
