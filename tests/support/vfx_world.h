// Effect scripts and the sequencer in the test world: scripts written into the data folder's
// "vfx/scripts", parsed from text under a test key, the log read back, and the blocks of a script
// at hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/game_log.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace testsupport {

class VfxWorld : public GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  void TearDown() override { LogClose(); }

  // Writes "vfx/scripts/<name>.txt" of the data folder.
  void writeScript(const std::string& name, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(world().folder().path()) / "vfx" / "scripts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".txt"), std::ios::binary) << text;
  }
  // The text parsed under one test key; the script's slot.
  int32_t parse(const std::string& text, const char* key = "test") {
    return ParseVfxScript(QxStringHash(key), text.c_str());
  }
  static const VfxScript& script(int32_t slot) {
    static const VfxScript none{};
    const VfxScript* s = GetVfxScript(slot);
    return s ? *s : none;
  }
  static const VfxBlock& block(int32_t slot, int32_t i) { return GetVfxScript(slot)->blocks[i]; }
  int logCount(const std::string& text) {
    LogFlush();
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  int printed(const std::string& text) const {
    int n = 0;
    for (const std::string& line : world_().debugLines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  const TestWorld& world_() const { return const_cast<VfxWorld*>(this)->world(); }
};

}  // namespace testsupport
