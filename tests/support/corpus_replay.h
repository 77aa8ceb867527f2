// Replays a fuzz target's saved inputs as an ordinary test, so that every input that once found a
// fault keeps being run by the normal and sanitizer builds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

using FuzzOne = int (*)(const uint8_t* data, size_t size);

// Feeds every file of tests/fuzz/corpus/<name>/ to one, in turn; returns how many it fed, so that a
// test can tell an empty or misnamed corpus from one that ran clean.
inline int replayCorpus(const char* name, FuzzOne one) {
  const std::filesystem::path folder = std::filesystem::path(VARNOK_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  return files;
}

}  // namespace testsupport
