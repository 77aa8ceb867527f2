// A save file as a test reads it from outside the game: whether it is whole (header, records that
// end exactly at the file's end, an end record whose digest is the MD5 of every chunk's data), the
// save counter its "NamesV1" chunk holds, each chunk's length, and whether the writer's list of
// records ("RecordListV1", not a chunk of the world) is there.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "save/md5.h"
#include "support/game_instance.h"

namespace e2e {

struct SaveFileView {
  bool exists = false;
  bool whole = false;
  std::string digest;  // the end record's digest as 32 lower-case hexadecimal digits (whole files)
  int64_t counter = -1;  // the number of the save ("NamesV1"), -1 without one
  std::map<std::string, int32_t> chunkLengths;  // the world's chunks: the list is not one
  bool listed = false;

  int32_t length(const std::string& chunk) const {
    const auto found = chunkLengths.find(chunk);
    return found == chunkLengths.end() ? -1 : found->second;
  }
};

// How often the piece stands in the text.
inline size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The MD5 of a file's bytes, as 32 lower-case hexadecimal digits.
inline std::string Md5Of(const std::string& path) {
  const std::string bytes = testsupport::ReadWholeFile(path);
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(bytes.data(), bytes.size());
  md5.Final();
  return md5.hex;
}

inline SaveFileView ReadSaveFileView(const std::string& path) {
  SaveFileView view;
  const std::string bytes = testsupport::ReadWholeFile(path);
  view.exists = !bytes.empty();
  const auto u32At = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 8 || u32At(0) != 22 || u32At(4) != 0) return view;
  Md5Context md5;
  Md5Start(&md5);
  size_t at = 8;
  bool ended = false;
  while (at < bytes.size()) {
    if (ended || bytes.size() - at < 64) return view;  // a record after the end, or one cut short
    const std::string name(bytes.data() + at, strnlen(bytes.data() + at, 60));
    const int32_t length = static_cast<int32_t>(u32At(at + 60));
    at += 64;
    if (length < 0 || bytes.size() - at < static_cast<size_t>(length)) return view;
    const char* data = bytes.data() + at;
    at += static_cast<size_t>(length);
    if (!name.empty()) {
      md5.Update(data, static_cast<size_t>(length));
      if (name == "RecordListV1") {
        view.listed = true;
        continue;
      }
      view.chunkLengths[name] = length;
      if (name == "NamesV1" && length >= 16) {
        uint32_t sizes[2];  // the two names' lengths, after the format word
        std::memcpy(sizes, data + 4, 8);
        const uint64_t counterAt = 12ull + sizes[0] + sizes[1];
        if (counterAt + 4 <= static_cast<uint64_t>(length)) {
          uint32_t counter = 0;
          std::memcpy(&counter, data + counterAt, 4);
          view.counter = counter;
        }
      }
      continue;
    }
    if (length != 16) return view;
    md5.Final();
    if (std::memcmp(md5.digest, data, 16) != 0) return view;
    view.digest = md5.hex;
    ended = true;
  }
  view.whole = ended;
  return view;
}

// Rewrites one chunk of a whole save through edit (which may change its bytes, not its length) and
// writes the end record's digest anew, as the game would have written that save. False when the
// file is not a whole save or holds no such chunk.
template <typename Edit>
bool EditSaveChunk(const std::string& path, const std::string& chunk, Edit edit) {
  std::string bytes = testsupport::ReadWholeFile(path);
  if (!ReadSaveFileView(path).whole) return false;
  Md5Context md5;
  Md5Start(&md5);
  bool edited = false;
  for (size_t at = 8; at + 64 <= bytes.size();) {
    const std::string name(bytes.data() + at, strnlen(bytes.data() + at, 60));
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 60, 4);
    at += 64;
    if (name.empty()) {
      md5.Final();
      std::memcpy(bytes.data() + at, md5.digest, 16);
      break;
    }
    std::string data = bytes.substr(at, static_cast<size_t>(length));
    if (name == chunk) {
      edit(data);
      if (data.size() != static_cast<size_t>(length)) return false;
      bytes.replace(at, data.size(), data);
      edited = true;
    }
    md5.Update(data.data(), data.size());
    at += static_cast<size_t>(length);
  }
  if (!edited) return false;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return ReadSaveFileView(path).whole;
}

// Bits of the server flags' word in the save's time chunk ("timev4": UTC time u64, play time i32,
// then the flags u64, whose low word holds these).
constexpr uint32_t kServerFlagStayOffline = 0x20;
constexpr uint32_t kServerFlagOfflineTolerated = 0x800;

// Marks a whole save's server flags as a returning player's, as a save written after a login to a
// server that keeps the link up holds them: the link connects at once (a first start connects only
// when a purchase or a data file needs the server) and offline play is tolerated until the server
// says otherwise.
inline ::testing::AssertionResult MarkReturningPlayer(const std::string& save) {
  const bool edited = EditSaveChunk(save, "timev4", [](std::string& data) {
    uint32_t flags = 0;
    std::memcpy(&flags, data.data() + 12, 4);
    flags = (flags & ~kServerFlagStayOffline) | kServerFlagOfflineTolerated;
    std::memcpy(data.data() + 12, &flags, 4);
  });
  if (!edited) return ::testing::AssertionFailure() << "the save's time chunk could not be changed";
  return ::testing::AssertionSuccess();
}

// Plays the home world once, offline, until its first autosave, quits it cleanly and marks the
// save as a returning player's. The instance's tunables save every 2 s of play.
inline ::testing::AssertionResult MakeReturningPlayerSave(testsupport::GameInstance& game) {
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  if (!game.start({}, 120)) return ::testing::AssertionFailure() << "the game did not start";
  if (!game.waitFor("SAVING: NamesV1", 90000)) return ::testing::AssertionFailure() << "no save\n" << game.output();
  game.signal(SIGINT);
  if (game.waitExit(60000) != 0) return ::testing::AssertionFailure() << "no clean quit\n" << game.output();
  return MarkReturningPlayer(game.file("state.bin"));
}

// Plays the home world until it has saved, then quits it as a player does.
inline ::testing::AssertionResult PlayUntilSavedAndQuit(testsupport::GameInstance& game) {
  if (!game.start({}, 300)) return ::testing::AssertionFailure() << "the game did not start";
  if (!game.waitFor("SAVING: NamesV1", 240000))
    return ::testing::AssertionFailure() << "no save\n" << game.output() << game.log();
  game.signal(SIGINT);
  if (const int code = game.waitExit(120000); code != 0)
    return ::testing::AssertionFailure() << "no clean quit (" << code << ")\n" << game.output();
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
