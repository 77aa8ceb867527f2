// The boot: the game services started after the saved state is read, the numbered boot steps that
// build the world over the first frames, and the game's shutdown.
#pragma once

void InitGameServices();
void PrepareBoot();
void ShutdownGame();
