// The game's side of the live-feed test: a test world bound to the game's slots, made in a source of
// its own because the game's declarations of the system layer and the loader's own cannot meet in
// one file.
#pragma once

namespace inputtest {

struct GameWorld;
GameWorld* startGameWorld();
void stopGameWorld(GameWorld* world);

}  // namespace inputtest
