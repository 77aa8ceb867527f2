// The GUI's level start and whether the game has started: play has started once the first level
// has been set up (the boot's level-start step) or a key has acted in the world. The influence
// override of the land (render/terrain_passes.cpp) shows the whole land lit until then.
// Application thread only; cleared with the game's state.
#pragma once

// The GUI's level-start step (boot step 18): the start of play.
void GuiLevelStart();
// A key acted in the world.
void NoteWorldKeyPress();
bool HasGameStarted();
