/*
 * Turns a Land into the files a level starts from. WriteLandFiles draws the terrain picture first,
 * then cuts each layer into chunks, encodes them, and ends with the start lists and the water
 * sources. It stops at the first failure, and files written before that stay on disk. The binary
 * files go through WriteBytes, which uses the one global QxSerial, so a file has to be closed
 * before the next is opened.
 */
#include "land_files.h"

#include <cstdio>
#include <cstring>

#include "image/bitmap.h"
#include "render/terrain_chunk_codec.h"
#include "util/serial.h"

namespace databuild {

namespace {

// Appends v lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One chunk's 128 x 128 values of a layer, row-major.
std::vector<uint8_t> chunkValues(const std::vector<uint8_t>& layer, int cx, int cy) {
  std::vector<uint8_t> values(static_cast<size_t>(CHUNK_SIZE) * CHUNK_SIZE);
  // A chunk's rows lie MAP_SIZE bytes apart in the layer, so each is copied alone. With cx 1, cy 2
  // and y 3 the source starts at 259 * MAP_SIZE + 128.
  for (int y = 0; y < CHUNK_SIZE; ++y)
    std::memcpy(values.data() + static_cast<size_t>(y) * CHUNK_SIZE,
                layer.data() + static_cast<size_t>(cy * CHUNK_SIZE + y) * MAP_SIZE + cx * CHUNK_SIZE, CHUNK_SIZE);
  return values;
}

// The form the game's own writer ships: packed, or sparse when that is no larger.
std::vector<uint8_t> shippedChunk(const std::vector<uint8_t>& values) {
  // The encoder needs room for the largest file; the size it returns then trims the buffer to the
  // bytes to be written.
  std::vector<uint8_t> out(TERRAIN_FILE_MAX);
  out.resize(EncodeTerrainChunkFile(values.data(), out.data()));
  return out;
}

bool writePicture(const Land& land, const std::string& path) {
  CQxBitmap image;
  image.SetFormat(CQxBitmap::ABGR_8888);  // bytes R, G, B, A
  image.SetWidth(MAP_SIZE);
  image.SetHeight(MAP_SIZE);
  image.SetBuffers(nullptr, 0, nullptr);
  if (!image.m_texels) return false;
  for (int y = 0; y < MAP_SIZE; ++y) {
    uint8_t* row = image.m_texels + static_cast<size_t>(y) * image.m_pitch;
    for (int x = 0; x < MAP_SIZE; ++x) {
      // Red and blue stay below 128 except where they mark start cells.
      const uint8_t h = land.height[static_cast<size_t>(y) * MAP_SIZE + x];
      uint8_t* texel = row + x * 4;
      // A height of 40 gives red 80, green 160 and blue 80.
      texel[0] = static_cast<uint8_t>(h * 2);
      texel[1] = static_cast<uint8_t>(h * 4);
      texel[2] = static_cast<uint8_t>(h * 2);
      texel[3] = 255;
    }
  }
  // A cell is row * MAP_SIZE + column and must lie on the map. This runs after the heights, which
  // would otherwise overwrite the 255 in blue.
  for (int32_t cell : land.startCells) image.m_texels[static_cast<size_t>(cell / MAP_SIZE) * image.m_pitch + (cell % MAP_SIZE) * 4 + 2] = 255;
  return MakeFolderOf(path) && image.SavePng(path.c_str());
}

}  // namespace

bool MakeFolderOf(const std::string& path) {
  // A path without a slash has no folder to make and succeeds.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || QxFileMakeDirs(path.substr(0, slash).c_str()) == 0;
}

bool WriteBytes(const std::string& path, std::vector<uint8_t> bytes) {
  if (!MakeFolderOf(path)) return false;
  QxSerialFileOpen(path.c_str(), 0);
  if (!QxSerial.handle) return false;
  // Empty input skips the write and still succeeds, as 0 bytes were asked for.
  const uint32_t written = bytes.empty() ? 0 : QxSerialU8(bytes.data(), static_cast<int>(bytes.size()));
  QxSerialClose();
  return written == bytes.size();
}

bool WriteLandFiles(const Land& land, const std::string& level, const std::string& picture) {
  if (!writePicture(land, level + "/" + picture)) return false;
  const std::string stream = "stream/" + level + "/";
  static const struct {
    const char* name;
    const std::vector<uint8_t> Land::*layer;
  } kLayers[] = {{"terrain", &Land::height}, {"tree", &Land::trees}, {"rock", &Land::rocks}, {"gem", &Land::gems}};
  for (int cy = 0; cy < CHUNKS; ++cy)
    for (int cx = 0; cx < CHUNKS; ++cx)
      for (const auto& kind : kLayers) {
        char name[64];
        // Column before row, in hexadecimal: cx 1 and cy 2 of the trees give "tree_0102".
        std::snprintf(name, sizeof name, "%s_%02X%02X", kind.name, cx, cy);
        const std::vector<uint8_t> values = chunkValues(land.*kind.layer, cx, cy);
        if (!WriteBytes(stream + name, shippedChunk(values))) return false;
      }
  const std::vector<int32_t>* lists[] = {&land.startCells, &land.rivalStartCells};
  for (int player = 1; player <= 2; ++player) {
    const std::vector<int32_t>& cells = *lists[player - 1];
    if (player > 1 && cells.empty()) break;  // a land of one player has one list
    std::vector<uint8_t> start;
    // The count leads the cells, so an empty list for player 1 still makes a four-byte file.
    put32(start, static_cast<uint32_t>(cells.size()));
    for (int32_t cell : cells) put32(start, static_cast<uint32_t>(cell));
    if (!WriteBytes(stream + "p" + std::to_string(player) + "Start", start)) return false;
  }
  std::vector<uint8_t> water;
  put32(water, static_cast<uint32_t>(land.springs.size()));
  for (const WaterSpring& s : land.springs)
    for (float f : {s.x, s.y, s.amount}) {
      uint32_t bits;
      // Copies the float's bit pattern; a cast to an integer would drop the fraction.
      std::memcpy(&bits, &f, 4);
      put32(water, bits);
    }
  return WriteBytes(stream + "waterSources", water);
}

}  // namespace databuild
