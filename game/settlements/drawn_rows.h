// The rows of the game's model and texture tables that the drawing of buildings, temples, flags,
// stalls, chests and the settlements' decorations asks for, in one place so that the data checker
// can find what the demo answers for each of them (tools/datacheck).
#pragma once
#include <cstdint>

// The flag over an abode (model, pole, top) and its four cloths: kind 0 not full, kind 0 full,
// another kind not full, another kind full.
constexpr int32_t FLAG_MODEL_ROW = 40;
constexpr int32_t FLAG_POLE_MODEL_ROW = 41;
constexpr int32_t FLAG_TOP_MODEL_ROW = 42;
constexpr int32_t FLAG_FIRST_TEXTURE_ROW = 98;
constexpr int32_t FLAG_TEXTURE_ROWS = 4;
// The story temple's two extras and the settlement temple's big and small trees (two rows each).
constexpr int32_t STORY_TEMPLE_EXTRA_ROW = 1476;
constexpr int32_t SETTLEMENT_TREE_BIG_ROW = 1478;
constexpr int32_t SETTLEMENT_TREE_SMALL_ROW = 1480;
// A market stall's two passes.
constexpr int32_t STALL_MODEL_PASS_ZERO_ROW = 1486;
constexpr int32_t STALL_MODEL_PASS_ONE_ROW = 1487;
// The buried treasure by type 1..3 (any other type takes the last): chest, lid and mark.
struct ChestModelRows {
  int32_t chest, lid, mark;
};
constexpr ChestModelRows CHEST_MODEL_ROWS[] = {{1431, 1435, 1436}, {1446, 1447, 1448}, {1437, 1438, 1439}, {1449, 1450, 1451}};
constexpr int32_t CHEST_TYPES = static_cast<int32_t>(sizeof CHEST_MODEL_ROWS / sizeof CHEST_MODEL_ROWS[0]);

// The temple model lists (temple.cpp): list i is a block of consecutive rows from its first, main
// and pass 1, the two scaffolds when it has them, then its parts' two passes.
struct TempleListRows {
  int32_t first;
  bool scaffold;
  int32_t parts;
};
constexpr TempleListRows TEMPLE_LIST_ROWS[] = {
    {1400, true, 6},   // 0 the statues (kinds 0..2)
    {1416, true, 0},   // 1 fertility and healing
    {1420, false, 0},  // 2 speed
    {1422, false, 0},  // 3 exploration
    {1424, true, 0},   // 4 head
    {1320, true, 0},   // 5 ship
    {1300, true, 0},   // 6 rock circle 1
    {1304, true, 0},   // 7 rock circle 2
    {1440, true, 0},   // 8 rock circle 3
    {1308, true, 0},   // 9 shrine 1 x 1
    {1312, true, 0},   // 10 shrine 2 x 2
    {1316, true, 0},   // 11 shrine of land expansion
    {1324, true, 0},   // 12 settlement of size 1..4
    {1328, true, 0},   // 13 settlement of size 5..6
    {1332, true, 0},   // 14 settlement of size 7..9
    {1336, true, 0},   // 15 any other settlement
};
constexpr int32_t TEMPLE_LISTS = static_cast<int32_t>(sizeof TEMPLE_LIST_ROWS / sizeof TEMPLE_LIST_ROWS[0]);
// Rows a list holds.
constexpr int32_t TempleListRowCount(const TempleListRows& l) { return 2 + (l.scaffold ? 2 : 0) + 2 * l.parts; }
