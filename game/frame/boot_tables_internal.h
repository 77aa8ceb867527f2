// Shared by the boot data's files: a table registered from a list of columns, and the per-map
// records and pointers.
#pragma once
#include <cstddef>
#include <cstdint>

struct ColumnSpec {
  const char* name;
  size_t offset;  // of the cell within a row
  int kind;
};

// One column of a row record: COL(Row, field, "Name", CELL_FLOAT).
#define COL(Row, field, name, kind) \
  ColumnSpec { name, offsetof(Row, field), kind }

// A table over rows of the given stride with the listed columns; its index.
int RegisterSpecTable(const char* name, void* rows, size_t stride, int capacity, const ColumnSpec* columns, int count,
                      int32_t* loaded, int layout, int32_t* rowCount);

// Empties what the boot data keeps of each map; a story mission's recorded results stay.
void ClearMapInfo();
// Points the current per-map, follower balance and house value pointers at a map's rows and a
// mode's tables.
void PointAtMapTables(int map, int mode);
