// The files a level is started from, written from its land: the level's terrain picture (player 1's
// start cells in blue, player 2's in red; the heights shown in the other channels for a person
// looking at it), the streamed chunk files of the heights and of the tree and rock densities (in
// the game's own shipped form: packed, or sparse where that is no larger), player 1's start list
// and the water sources.
#pragma once
#include <string>

#include "land.h"

namespace databuild {

// level: the level's folder, such as "Homeworld": the picture is "<level>/<picture>", the stream
// files lie in "stream/<level>/". False when a file could not be written whole.
bool WriteLandFiles(const Land& land, const std::string& level, const std::string& picture);

// Makes the folders a file of the data folder lies in; false when one cannot be made.
bool MakeFolderOf(const std::string& path);
// A file of bytes through the engine's serialiser; false when it could not be written whole.
bool WriteBytes(const std::string& path, std::vector<uint8_t> bytes);

}  // namespace databuild
