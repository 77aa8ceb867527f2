// The multiplayer panels in the test world: the demo HUD movie's multiplayer clips (settings,
// small panels, results) with the load hand-shake, a world record with a few maps, and helpers
// that send the panels' commands and read what the game did to the movie.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame/world.h"
#include "hud/hub_lobby.h"
#include "hud_fixture.h"

namespace hudtest {

// The demo movie's lines of the three multiplayer clips, behind the hand-shake; without the
// panels' own registrations when asked.
inline std::string multiplayerMovie(bool registrations = true) {
  std::ifstream in(VARNOK_SOURCE_DIR "/data/scaleform/hud.swf", std::ios::binary);
  std::string out =
      "movie 1\nstage 1280 720\non advance call=OBJ_HUD string=Register clip=root\n"
      "on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete\n";
  std::string line;
  while (std::getline(in, line))
    if (line.find("mov_MP") != std::string::npos &&
        (registrations || line.rfind("on advance call=OBJ_MP", 0) != 0))
      out += line + "\n";
  return out;
}

class MultiplayerHudTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ASSERT_TRUE(WorldCreate());
  }
  // A mission record of that kind (1 story, 2 multiplayer) and mode.
  static void mission(int32_t id, const char* name, int32_t kind, int32_t mode) {
    MapInfo& m = G->mapInfo[id];
    m.present = 1;
    m.missionType = kind;
    m.mode = mode;
    std::snprintf(m.name, MAP_NAME_SIZE, "%s", name);
  }
  // The movie loaded and its panels registered (the registrations arrive at the first draw).
  void loadPanels() {
    ASSERT_TRUE(load(multiplayerMovie()));
    frame(0.0f);
  }
  void send(const char* object, const char* command) {
    const movie::Value args[] = {movie::Value(command)};
    hud.OnFlashCallback(movie(), object, args, 1);
  }
  // Sets a member of a clip of the movie, by its path below the root.
  void setMember(const char* path, const char* name, const movie::Value& value) {
    movie::Value clip;
    ASSERT_TRUE(movie()->GetVariable(&clip, path)) << path;
    ASSERT_TRUE(clip.SetMember(name, value));
  }
  // The arguments of every call of that operation and name since the mark, in order.
  std::vector<std::string> calls(const char* op, const char* name, size_t from = 0) const {
    std::vector<std::string> out;
    if (!movie()) return out;
    const auto& log = movie()->GetCallLog();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].op == op && log[i].name == name) out.push_back(std::string(log[i].args.c_str()));
    return out;
  }
  size_t mark() const { return movie() ? movie()->GetCallLog().size() : 0; }
  // The text a field of the movie shows.
  std::string text(const char* path) const {
    movie::Value field, value;
    if (!movie() || !movie()->GetVariable(&field, path) || !field.GetText(&value)) return "(none)";
    return value.GetString();
  }
};

}  // namespace hudtest
