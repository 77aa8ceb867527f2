// The home world's land, made from its text description: column heights in terrain steps, the tree
// and rock densities, the player's start cells and the water springs. The description is a list of
// shapes applied in order, one a line ('#' starts a comment):
//   sea H                                every column starts at height H
//   land CX CY RX RY H [WOBBLE LOBES PHASE]
//                                        an ellipse (its rim wobbling by the fraction WOBBLE with
//                                        LOBES bulges) raised to at least H
//   block X0 Y0 X1 Y1 H                  a rectangle (ends exclusive) raised to at least H: sheer
//                                        sides make cliffs
//   start CX CY R                        player 1's start cells: the disc of radius R
//   rival CX CY R                        player 2's start cells (a match's other side), the same way
//   trees CX CY RX RY D                  tree density D (0-255) at the centre, falling to 0 at the rim
//   rocks CX CY RX RY D                  rock density, the same way
//   spring X Y AMOUNT                    a water source
//   gems CX CY RX RY                     buried gems in the ellipse, at the surface of the land as it
//                                        stands when every shape is applied (the sea floor gets none)
// Heights are 0 to 63; the sea covers 19 and below. Every start cell must lie on land above the sea,
// and player 1 has 1 to 256 of them, so a level started from these files always has a start; the
// rival's list may be empty (the home world has one player) and holds at most 256.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

constexpr int MAP_SIZE = 1024;
constexpr int CHUNK_SIZE = 128;  // columns of one streamed chunk file each way
constexpr int CHUNKS = MAP_SIZE / CHUNK_SIZE;
constexpr int SEA_LEVEL = 19;
constexpr int MAX_HEIGHT = 63;
constexpr int MAX_START_CELLS = 256;

struct WaterSpring {
  float x, y, amount;
};

struct Land {
  std::vector<uint8_t> height;  // MAP_SIZE x MAP_SIZE, row-major: y x MAP_SIZE + x
  std::vector<uint8_t> trees;
  std::vector<uint8_t> rocks;
  std::vector<uint8_t> gems;  // the level the gems lie at, 0 where there are none
  std::vector<int32_t> startCells;  // y x MAP_SIZE + x, in row order
  std::vector<int32_t> rivalStartCells;
  std::vector<WaterSpring> springs;
};

// False, with "line N: ..." in error, when the description has a fault; land is then unchanged.
bool ParseLand(const std::string& text, Land& land, std::string& error);

}  // namespace databuild
