/*
 * Builds a test world on the heap for a 1280 x 720 screen; the caller owns it until stopGameWorld.
 */
#include "live_feed_world.h"

#include "frame/frame_state.h"
#include "support/test_world.h"

namespace inputtest {

struct GameWorld {
  testsupport::TestWorld world;
};

GameWorld* startGameWorld() {
  auto* w = new GameWorld();
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  w->world.advance(5000);
  return w;
}

// Null is allowed, since delete ignores it.
void stopGameWorld(GameWorld* world) { delete world; }

}  // namespace inputtest
