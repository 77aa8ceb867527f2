// CSV data tables: most balance and content data is written straight from CSV files into fixed
// arrays of the code that owns it. The owner registers a DataTable over its rows and names each
// column with the address of its cell in row 0 and the cell's kind; the file registry
// (config_files.h) then hands the file's lines to TableLineHandler. A table may name a parent
// whose cells fill its own empty cells, so per-mode and per-map tables list only what differs.
//
//   int t = RegisterTable("Hud Config", sizeof(HudRow), 1, 3, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
//   AddTableColumn(t, "Core Size", &hud[0].coreSize, CELL_FLOAT);
//   AddTableColumn(t, "Title", hud[0].title, CELL_TEXT, sizeof hud[0].title);
//
// Every write stays inside the owner's storage: rows at or past the capacity are reported and
// dropped, text cells are bounded by the width their owner gives, and the row count an owner
// reads never exceeds its capacity.
//
// Application thread only; no lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_TABLES = 512;
constexpr int TABLE_HEADER_FIELDS = 512;  // fields of a header line past this have no column

enum TableLayout : int32_t {
  TABLE_LAYOUT_RECORDS = 0,  // a header line of column names, then one record per line
  TABLE_LAYOUT_COLUMNS = 1,  // one column per line: its name, then row 0, row 1, ...
};

enum CellKind : int32_t {
  CELL_FLOAT = 0,      // 32-bit float from decimal text
  CELL_INT8 = 1,       // decimal integer, low 8 bits
  CELL_INT16 = 2,      // low 16 bits
  CELL_INT32 = 3,      // low 32 bits
  CELL_HASH = 4,       // one-at-a-time hash of the text
  CELL_NAME_HASH = 5,  // the engine's name hash of the text
  CELL_STRING = 6,     // pointer to a heap copy of the text
  CELL_TEXT = 7,       // the text itself, cut to the cell's width
};

struct DataTableColumn {
  char* name;
  uint8_t* base;         // the cell of row 0; row r is at base + r * rowStride
  int32_t kind;
  int32_t textCapacity;  // CELL_TEXT: bytes of the cell, its terminating zero included
};

struct DataTable {
  char* name;
  int32_t layout;
  int32_t rowStride;  // bytes from a row's cell to the next row's cell of the same column
  int32_t rowCapacity;
  int32_t columnCapacity;
  int32_t columnCount;
  DataTableColumn* columns;
  int32_t* loadedFlag;  // set to 1 whenever the table's file has been read; may be null
  int32_t* rowCount;    // receives the rows read, at most rowCapacity; may be null
  int32_t cellsTaken;   // cells its files' lines have filled, over the run
  int32_t columnsMissing;  // columns the last file read for it did not name (EndTableFile)
};

// The new table's index; -1 past MAX_TABLES (reported "Registering too many tables, increase
// MAX_TABLES."), and a column added to -1 is ignored.
int RegisterTable(const char* name, int rowStride, int rowCapacity, int columnCapacity, int32_t* loadedFlag,
                  int layout, int32_t* rowCount);
// Appends a column. More columns than the table's capacity, or a text column without a width, is a
// programming error: reported and the application stops.
void AddTableColumn(int tableIndex, const char* columnName, void* baseAddress, int kind, int textCapacity = 0);
// The first table of exactly that name (case-sensitive); -1 when none or name is null.
int FindTable(const char* name);
// The first column named as text after its leading blanks and tabs (case-sensitive); -1 when none.
int FindTableColumn(const DataTable* table, const char* text);
DataTable* GetTable(int tableIndex);  // null for an index that names no table
int GetTableCount();
// Gives back every registered table's record and kept text, at shutdown.
void FreeDataTables();

// The parent whose cells fill a table's empty cells (-1 none); set when the table's file is
// registered.
void SetTableParent(int tableIndex, int parentTable);
int GetTableParent(int tableIndex);
// The table the next TableLineHandler lines go to; each file load sets it.
void SetCurrentTable(int tableIndex);
int GetCurrentTable();
// Sets the table's loaded flag to 1 when it has one.
void MarkTableLoaded(int tableIndex);
// The cells the table's file lines have filled so far (0 for no table): a read that leaves it as it
// was took no row.
int32_t GetTableCellsTaken(int tableIndex);

// A file's lines for a table come between these two, so that its shape is said once for the file
// rather than at every field: rows past the table's room ("<path> has 33 rows; the table takes 32;
// the rest are left out", through the error report) and each column of the table that neither the
// file nor the table's parent names (on stderr and in the log; its cells stay 0). EndTableFile gives
// the number of such columns, also kept as the table's columnsMissing. Outside a bracket a row past
// the room is reported for each line.
void BeginTableFile(int tableIndex, const char* path);
int EndTableFile();
// The first missing column of the last file read for the table, or null.
const char* GetTableMissingColumn(int tableIndex);

// The file registry's handler for a file with a table: parses one line into the current table.
// lineIndex counts the lines handled before in this file (0 is the header of layout 0). -1 when the
// line was abandoned, else 0.
int TableLineHandler(int lineIndex, const char* line);

// One cell from "table,column,row,value" (row counted from 1; empty fields skipped). Unknown table
// or column, a row outside 1..capacity or fewer than four fields change nothing. For float,
// integer and hash cells *outCell receives the cell and *outValue its 32 bits from before, so the
// caller can undo; for the other kinds *outCell is null. Either out may be null.
void SetTableCellFromLine(const char* line, int32_t* outValue, void** outCell);

// Turns each backslash followed by "n" into a carriage return, closing the gap, in place; the text.
char* ConvertEscapedNewlines(char* text);

// A zeroed heap block kept until the game's state is reset; null when no memory is left.
void* KeepBlock(size_t size);
// A heap copy of the first length bytes of text, kept until the game's state is reset: table
// strings and the boot data's texts live as long as the run and are never freed one by one.
// Null when no memory is left.
char* KeepTextCopy(const char* text, size_t length);
char* KeepText(const char* text);
// Frees every kept block and text now, as the reset of the game's state does, for a caller that
// runs a handler over many inputs between two resets (the fuzzers) and holds no pointer into them.
void FreeKeptBlocks();
