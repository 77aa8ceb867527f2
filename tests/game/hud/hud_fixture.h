// The HUD in the test world: one manager as the game's HUD (gFrame.Hud), the engine's movie player
// playing a movie text file written into the world's data folder, and frames that update the HUD
// and then draw it, so that the reactions the game's invokes queued reach the manager.
#pragma once
#include <string>
#include <vector>

#include "flash/scaleform_player.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/svc_hud.h"
#include "hud/hud_manager.h"
#include "hud/hud_tunables.h"
#include "support/test_world.h"

namespace hudtest {

// The hand-shake of the shipped movie, with one clip a panel.
inline const char* kHandshakeMovie = R"(movie 1
stage 1280 720
clip root.mov_Gems x=20 y=10 w=200 h=60 colour=3366cc
clip root.mov_Store x=300 y=100 w=400 h=300 colour=333333
on advance call=OBJ_HUD string=Register clip=root
on advance call=OBJ_Gems string=Register clip=root.mov_Gems
on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete
)";

class HudTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    gFrame.Hud = &hud;
  }
  void TearDown() override {
    gFrame.Hud = nullptr;
    delete player;
    for (CQxScaleformPlayer* p : earlier) delete p;
  }

  // Loads the movie as GameMain does; false when the player refused it.
  bool load(const std::string& text = kHandshakeMovie) {
    world().folder().write("hud.swf", text);
    // A test that loads again keeps the earlier movie alive to its end: the HUD's panels may still
    // hold values of it.
    if (player) earlier.push_back(player);
    player = new CQxScaleformPlayer();
    hud.InitMovie(player, "hud.swf");
    return player->GetMovie() != nullptr;
  }
  movie::Movie* movie() const { return player ? player->GetMovie() : nullptr; }

  // One frame of dt seconds: the HUD's update, then the movie drawn on the clock moved on by dt.
  void frame(float dt) {
    UpdateHud(&hud, dt);
    world().advance(dt * 1000.0);
    if (player) RenderHud(player);
  }

  // How often the movie was asked to invoke the function on a clip.
  int invoked(const char* function, const char* target = "root") const {
    int n = 0;
    if (movie())
      for (const movie::MovieCall& c : movie()->GetCallLog())
        n += c.op == "Invoke" && c.name == function && c.target == target;
    return n;
  }
  bool logged(const std::string& line) const { return world_().logText().find(line) != std::string::npos; }
  // Whether the clip and every clip above it are visible: only then does a player see it, and only
  // then does a click reach its buttons.
  bool shown(const std::string& path) const {
    for (std::string at = path; !at.empty();) {
      movie::Value clip, visible;
      if (!movie() || !movie()->GetVariable(&clip, at.c_str()) || !clip.GetMember("visible", &visible) ||
          !visible.GetBool())
        return false;
      const size_t dot = at.rfind('.');
      at = dot == std::string::npos ? "" : at.substr(0, dot);
    }
    return true;
  }
  // The manager through the layout hand-shake of the loaded movie.
  void throughLayout() {
    frame(1.0f);  // "StartLoadStep", and the movie answers "Load_Complete" as it is drawn
    frame(1.0f);  // "SetupLayout"
    ASSERT_TRUE(hud.layoutReady);
  }

  HudManager hud;
  CQxScaleformPlayer* player = nullptr;
  std::vector<CQxScaleformPlayer*> earlier;  // players a later load replaced

 private:
  testsupport::TestWorld& world_() const { return const_cast<HudTest*>(this)->world(); }
};

}  // namespace hudtest
