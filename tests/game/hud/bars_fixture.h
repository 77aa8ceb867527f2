// The always-present HUD panels on the shipped HUD movie: the movie registers every panel at its
// first advance, and the tests then drive one panel's updates themselves, so that no visibility
// mode of the manager gets in the way. A world record holds the match and the player level.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/world.h"
#include "hud_fixture.h"

namespace hudtest {

inline std::string shippedHudMovie() {
  std::ifstream in(VARNOK_SOURCE_DIR "/data/scaleform/hud.swf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BarsTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(load(shippedHudMovie()));
    frame(0.0f);  // the first advance registers the panels
  }
  void TearDown() override {
    WorldDestroy();
    HudTest::TearDown();
  }

  // The arguments of every invoke of the function on the clip, in order ("0.75", "\"text\"").
  std::vector<std::string> invokes(const char* function, const std::string& target) const {
    std::vector<std::string> out;
    for (const movie::MovieCall& c : movie()->GetCallLog())
      if (c.op == "Invoke" && c.name == function && target == c.target.c_str()) out.push_back(c.args.c_str());
    return out;
  }
  // The functions invoked on the clip since the mark, in order.
  std::vector<std::string> invokedSince(size_t mark, const std::string& target) const {
    std::vector<std::string> out;
    const auto& log = movie()->GetCallLog();
    for (size_t i = mark; i < log.size(); ++i)
      if (log[i].op == "Invoke" && target == log[i].target.c_str()) out.push_back(log[i].name.c_str());
    return out;
  }
  size_t mark() const { return movie()->GetCallLog().size(); }
  // The text last set on the field.
  std::string textOf(const std::string& path) const {
    std::string last;
    for (const movie::MovieCall& c : movie()->GetCallLog())
      if (c.op == "SetText" && path == c.target.c_str()) last = c.args.c_str();
    return last;
  }
  void call(const char* object, std::initializer_list<movie::Value> args) {
    hud.OnFlashCallback(movie(), object, args.begin(), static_cast<uint32_t>(args.size()));
  }
};

}  // namespace hudtest
