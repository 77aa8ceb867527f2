// The indexes of the card and commandment rows of the boot tables, rebuilt by the level start and
// by the per-frame update when the tables are read again (app/world_update.h).
//
// Application thread only.
#pragma once
#include <cstdint>

void RebuildCardIndex();
// The boot table row of the card, -1 when the index has none.
int32_t FindCardRow(uint32_t cardHash);
// The first row of the type ("noData" finds the rows without one), -1 when none.
int32_t FindCommandmentRow(const char* type);
