// The level's start files beside its streamed terrain: one start list per player ("p1Start",
// "p2Start", ...: the cells where the player's first followers and totem go) and the level's water
// sources ("waterSources": where rivers spring and how strongly). The level editor exports a
// whole streamed level with them; loading a level reads them back into the world record.
//
// Both files are little-endian: a signed 32-bit count, then the start cells (signed 32-bit,
// y x 1,024 + x), or 12-byte water records (x, y, amount as floats). They are outside data, so a
// count is held to what the file holds (and a start list to its 256 cells), a negative count
// reads nothing, and cells or sources off the map (or not numbers) are left out with a log line.
//
// Application thread only.
#pragma once
#include <cstdint>

// Reads the start lists of players 1..the player count and the water sources from the stream
// folder: a missing file leaves its list as it was. True when any start list was read.
bool LoadLevelStartData();
// Writes them, each in one step; 1 when every file was written whole, 0 when one could not be (a
// failed file is left as it was, and logged).
int SaveLevelStartData();
// The same on a given folder ("stream/<level>/", ending in '/').
bool LoadLevelStartDataFrom(const char* folder);
int SaveLevelStartDataTo(const char* folder);
// Appends a water source to the world's list (growing it); false, with nothing kept, when no
// memory is left or the source is off the map or not a number.
struct LevelWaterSource;
bool AppendLevelWaterSource(const LevelWaterSource& source);
// Writes the five layers of every streamed chunk whose first block is loaded, then the start files,
// each in one step (beside itself, then over the old file). True when every file was written; a
// failure leaves each failed file as it was and tells the editor's user through the error report.
bool SaveStreamedLevel();
