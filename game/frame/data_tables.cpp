#include "frame/data_tables.h"

#include <cstdlib>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "qxcrt/qxcrt.h"
#include "util/hash.h"

namespace {

constexpr int kCellLineMax = 2048;  // an override line longer than this is cut
constexpr int kOverrideFields = 4;

// A kept block begins with the link to the block kept before it; what it keeps follows, aligned
// for any record.
struct alignas(16) KeptText {
  KeptText* previous;
};

struct DataTableState {
  DataTable* tables[MAX_TABLES];
  int32_t parentTable[MAX_TABLES];
  int32_t count;
  int32_t currentTable;
  // Header map of the last header line read: per field, this table's column and the parent's.
  int16_t headerColumn[TABLE_HEADER_FIELDS];
  int16_t headerParentColumn[TABLE_HEADER_FIELDS];
  int32_t headerFieldCount;
  int32_t headerTable;  // the table whose header the map holds
  KeptText* keptTexts;
  // The file being read for a table (BeginTableFile to EndTableFile): the rows it gave, past the
  // room too, and which of the table's columns it named, one byte a column.
  int32_t fileTable;  // -1 outside a bracket
  char filePath[256];
  int32_t fileRows;
  uint8_t* columnsNamed;
  int32_t columnsNamedCount;
  int32_t fileCellsBefore;
  int16_t firstMissing[MAX_TABLES];  // each table's first column its last file did not name, -1 none
};
DataTableState g_tables{};

void freeTable(DataTable* table) {
  for (int c = 0; c < table->columnCount; ++c) qxcrt::free(table->columns[c].name);
  qxcrt::free(table->columns);
  qxcrt::free(table->name);
  qxcrt::free(table);
}

void freeKept() {
  for (KeptText* kept = g_tables.keptTexts; kept;) {
    KeptText* previous = kept->previous;
    qxcrt::free(kept);
    kept = previous;
  }
  g_tables.keptTexts = nullptr;
}

void resetDataTables() {
  for (int i = 0; i < g_tables.count; ++i) freeTable(g_tables.tables[i]);
  freeKept();
  qxcrt::free(g_tables.columnsNamed);
  g_tables = DataTableState{};
  g_tables.currentTable = -1;
  g_tables.headerTable = -1;
  g_tables.fileTable = -1;
}
GAME_RESET_HOOK(DataTables, resetDataTables);

uint8_t* cellOf(const DataTable* table, const DataTableColumn& column, int row) {
  return column.base + static_cast<ptrdiff_t>(row) * table->rowStride;
}

// Bytes a kind's cell takes; text cells their own width.
size_t cellBytes(const DataTableColumn& column) {
  switch (column.kind) {
    case CELL_INT8:
      return 1;
    case CELL_INT16:
      return 2;
    case CELL_STRING:
      return sizeof(char*);
    case CELL_TEXT:
      return static_cast<size_t>(column.textCapacity);
    default:
      return 4;
  }
}

void storeText(uint8_t* cell, int capacity, const char* text) {
  qxcrt::strlcpy(reinterpret_cast<char*>(cell), text, static_cast<size_t>(capacity));
}

int32_t parseInteger(const char* text) {
  // atoi's rules, but an out-of-range value keeps its low 32 bits instead of being undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

// Stores a field into a cell by the column's kind; an empty text gives 0 or an empty text.
void storeField(uint8_t* cell, const DataTableColumn& column, const char* text) {
  switch (column.kind) {
    case CELL_FLOAT: {
      const float value = static_cast<float>(std::strtod(text, nullptr));
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_INT8: {
      const auto value = static_cast<uint8_t>(parseInteger(text));
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_INT16: {
      const auto value = static_cast<uint16_t>(parseInteger(text));
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_INT32: {
      const int32_t value = parseInteger(text);
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_HASH: {
      const uint32_t value = text[0] ? HashStringId(text) : 0;
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_NAME_HASH: {
      const uint32_t value = text[0] ? QxStringHash(text) : 0;
      std::memcpy(cell, &value, sizeof value);
      break;
    }
    case CELL_STRING: {
      char* copy = KeepText(text);
      std::memcpy(cell, &copy, sizeof copy);
      break;
    }
    case CELL_TEXT:
      storeText(cell, column.textCapacity, text);
      break;
    default:
      break;
  }
}

// Copies the parent's cell of the row into this table's cell. Cells of different kinds are not
// copied (bytes of one kind read as another could run past a text cell): the field counts as
// empty instead.
void copyParentCell(const DataTable* table, const DataTableColumn& column, const DataTable* parent,
                    const DataTableColumn& parentColumn, int row) {
  uint8_t* cell = cellOf(table, column, row);
  if (parentColumn.kind != column.kind || row >= parent->rowCapacity) {
    storeField(cell, column, "");
    return;
  }
  const uint8_t* from = cellOf(parent, parentColumn, row);
  if (from == cell) return;
  if (column.kind == CELL_TEXT) {
    // The parent's text is terminated inside its own width, which every write keeps.
    size_t length = strnlen(reinterpret_cast<const char*>(from), static_cast<size_t>(parentColumn.textCapacity));
    if (length >= static_cast<size_t>(column.textCapacity)) length = static_cast<size_t>(column.textCapacity) - 1;
    std::memcpy(cell, from, length);
    cell[length] = 0;
    return;
  }
  std::memmove(cell, from, cellBytes(column));
}

bool inFileOf(const DataTable* table) {
  return g_tables.fileTable >= 0 && g_tables.tables[g_tables.fileTable] == table;
}

// A row past the room: within a file's bracket it is counted and said once at its end (one report
// a field of every extra row was a dialog each to click away); outside one, said for the line.
// True when the line's report is due now.
bool rowPastRoom(const DataTable* table, int row) {
  if (!inFileOf(table)) return true;
  if (row + 1 > g_tables.fileRows) g_tables.fileRows = row + 1;
  return false;
}

void reportBusted(const DataTable* table) {
  QxCrtErrorShow("Table '%s' busted - not enough rows (%d)\n", table->name, table->rowCapacity);
}

void noteRows(const DataTable* table, int rows) {
  if (inFileOf(table) && rows > g_tables.fileRows) g_tables.fileRows = rows;
}

void noteColumnNamed(const DataTable* table, int column) {
  if (inFileOf(table) && column >= 0 && column < g_tables.columnsNamedCount) g_tables.columnsNamed[column] = 1;
}

// Cuts a line into fields in place: at the separators (and at '\r', '\n' and the end, which end
// the line). Layout 0 keeps commas inside double quotes. The number of fields, at most maxFields;
// the rest of a longer line is left out.
int splitFields(char* line, bool quotes, char** fields, int maxFields) {
  int count = 0;
  char* p = line;
  bool inQuotes = false;
  while (count < maxFields) {
    fields[count++] = p;
    while (*p && *p != '\r' && *p != '\n' && (*p != ',' || inQuotes)) {
      if (quotes && *p == '"') inQuotes = !inQuotes;
      ++p;
    }
    if (*p != ',') {
      *p = 0;
      break;
    }
    *p++ = 0;
  }
  return count;
}

// Drops one leading and one trailing double quote and turns each "\n" into a carriage return.
char* unquote(char* field) {
  if (*field == '"') ++field;
  const size_t length = std::strlen(field);
  if (length > 0 && field[length - 1] == '"') field[length - 1] = 0;
  return ConvertEscapedNewlines(field);
}

int findColumnExact(const DataTable* table, const char* name) {
  for (int c = 0; c < table->columnCount; ++c)
    if (std::strcmp(table->columns[c].name, name) == 0) return c;
  return -1;
}

// A writable copy of the line: the handler's line is the caller's.
struct LineCopy {
  char* text = nullptr;
  explicit LineCopy(const char* line) { text = qxcrt::strdup(line ? line : ""); }
  ~LineCopy() { qxcrt::free(text); }
  LineCopy(const LineCopy&) = delete;
  LineCopy& operator=(const LineCopy&) = delete;
};

void setRowCount(DataTable* table, int rows) {
  if (table->rowCount) *table->rowCount = rows < table->rowCapacity ? rows : table->rowCapacity;
}

int handleRecordLine(DataTable* table, const DataTable* parent, int lineIndex, char* line) {
  char* fields[TABLE_HEADER_FIELDS];
  const int fieldCount = splitFields(line, true, fields, TABLE_HEADER_FIELDS);
  if (lineIndex == 0) {
    g_tables.headerTable = g_tables.currentTable;
    g_tables.headerFieldCount = fieldCount;
    for (int f = 0; f < TABLE_HEADER_FIELDS; ++f) {
      g_tables.headerColumn[f] = -1;
      g_tables.headerParentColumn[f] = -1;
    }
  }
  const int row = lineIndex - 1;
  if (lineIndex > 0) noteRows(table, lineIndex);
  bool reported = false;
  for (int f = 0; f < fieldCount; ++f) {
    setRowCount(table, lineIndex);
    if (row >= table->rowCapacity) {
      if (!reported && rowPastRoom(table, row)) reportBusted(table);
      reported = true;
      continue;
    }
    char* text = unquote(fields[f]);
    if (lineIndex == 0) {
      g_tables.headerColumn[f] = static_cast<int16_t>(FindTableColumn(table, text));
      noteColumnNamed(table, g_tables.headerColumn[f]);
      if (parent) g_tables.headerParentColumn[f] = static_cast<int16_t>(FindTableColumn(parent, text));
      continue;
    }
    // A header read for another table maps nothing here.
    if (g_tables.headerTable != g_tables.currentTable || f >= g_tables.headerFieldCount ||
        g_tables.headerColumn[f] < 0)
      continue;
    const DataTableColumn& column = table->columns[g_tables.headerColumn[f]];
    const int parentColumn = g_tables.headerParentColumn[f];
    if (static_cast<unsigned char>(text[0]) < 32 && parent && parentColumn >= 0)
      copyParentCell(table, column, parent, parent->columns[parentColumn], row);
    else
      storeField(cellOf(table, column, row), column, text);
    ++table->cellsTaken;
  }
  return 0;
}

int handleColumnLine(DataTable* table, const DataTable* parent, char* line) {
  char* fields[TABLE_HEADER_FIELDS];
  const int fieldCount = splitFields(line, false, fields, TABLE_HEADER_FIELDS);
  const int c = FindTableColumn(table, fields[0]);
  if (c < 0) return -1;
  noteColumnNamed(table, c);
  noteRows(table, fieldCount - 1);
  const DataTableColumn& column = table->columns[c];
  bool reported = false;
  for (int k = 1; k < fieldCount; ++k) {
    const int row = k - 1;
    if (row >= table->rowCapacity) {
      if (!reported && rowPastRoom(table, row)) reportBusted(table);
      reported = true;
      continue;
    }
    if (fields[k][0] == 0 && parent) {
      const int parentColumn = FindTableColumn(parent, fields[0]);
      if (parentColumn < 0) return -1;
      copyParentCell(table, column, parent, parent->columns[parentColumn], row);
      ++table->cellsTaken;
      continue;
    }
    if (table->rowCount && *table->rowCount < k) setRowCount(table, k);
    storeField(cellOf(table, column, row), column, fields[k]);
    ++table->cellsTaken;
  }
  return 0;
}

}  // namespace

int RegisterTable(const char* name, int rowStride, int rowCapacity, int columnCapacity, int32_t* loadedFlag,
                  int layout, int32_t* rowCount) {
  if (g_tables.count >= MAX_TABLES) {
    QxCrtErrorShow("Registering too many tables, increase MAX_TABLES.");
    return -1;
  }
  auto* table = static_cast<DataTable*>(qxcrt::calloc(1, sizeof(DataTable)));
  auto* columns = static_cast<DataTableColumn*>(
      qxcrt::calloc(columnCapacity > 0 ? static_cast<size_t>(columnCapacity) : 1, sizeof(DataTableColumn)));
  char* copy = qxcrt::strdup(name ? name : "");
  if (!table || !columns || !copy) {
    qxcrt::free(table);
    qxcrt::free(columns);
    qxcrt::free(copy);
    QxCrtErrorShow("No memory for table %s", name ? name : "");
    return -1;
  }
  table->name = copy;
  table->layout = layout;
  table->rowStride = rowStride;
  table->rowCapacity = rowCapacity > 0 ? rowCapacity : 0;
  table->columnCapacity = columnCapacity > 0 ? columnCapacity : 0;
  table->columns = columns;
  table->loadedFlag = loadedFlag;
  table->rowCount = rowCount;
  const int index = g_tables.count++;
  g_tables.tables[index] = table;
  g_tables.parentTable[index] = -1;
  return index;
}

void AddTableColumn(int tableIndex, const char* columnName, void* baseAddress, int kind, int textCapacity) {
  DataTable* table = GetTable(tableIndex);
  if (!table) return;
  const char* name = columnName ? columnName : "";
  if (table->columnCount >= table->columnCapacity) {
    QxCrtErrorShow("Attempting to add too many columns to table %s (%s %d)\nCritical error, must be fixed\n",
                   table->name, name, table->columnCount);
    qxcrt::abort();
    return;
  }
  if (kind < CELL_FLOAT || kind > CELL_TEXT || (kind == CELL_TEXT && textCapacity <= 0)) {
    QxCrtErrorShow("Column %s of table %s has kind %d without a width\nCritical error, must be fixed\n", name,
                   table->name, kind);
    qxcrt::abort();
    return;
  }
  DataTableColumn& column = table->columns[table->columnCount];
  column.name = qxcrt::strdup(name);
  if (!column.name) return;
  column.base = static_cast<uint8_t*>(baseAddress);
  column.kind = kind;
  column.textCapacity = textCapacity;
  ++table->columnCount;
}

int FindTable(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < g_tables.count; ++i)
    if (std::strcmp(g_tables.tables[i]->name, name) == 0) return i;
  return -1;
}

int FindTableColumn(const DataTable* table, const char* text) {
  if (!table || !text) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  return findColumnExact(table, text);
}

DataTable* GetTable(int tableIndex) {
  return tableIndex >= 0 && tableIndex < g_tables.count ? g_tables.tables[tableIndex] : nullptr;
}

int GetTableCount() { return g_tables.count; }

int32_t GetTableCellsTaken(int tableIndex) {
  const DataTable* table = GetTable(tableIndex);
  return table ? table->cellsTaken : 0;
}

void SetTableParent(int tableIndex, int parentTable) {
  if (GetTable(tableIndex)) g_tables.parentTable[tableIndex] = parentTable;
}

int GetTableParent(int tableIndex) { return GetTable(tableIndex) ? g_tables.parentTable[tableIndex] : -1; }

void SetCurrentTable(int tableIndex) { g_tables.currentTable = tableIndex; }

int GetCurrentTable() { return g_tables.currentTable; }

void MarkTableLoaded(int tableIndex) {
  DataTable* table = GetTable(tableIndex);
  if (table && table->loadedFlag) *table->loadedFlag = 1;
}

void BeginTableFile(int tableIndex, const char* path) {
  DataTable* table = GetTable(tableIndex);
  g_tables.fileTable = -1;
  if (!table) return;
  qxcrt::free(g_tables.columnsNamed);
  g_tables.columnsNamedCount = table->columnCount;
  g_tables.columnsNamed = static_cast<uint8_t*>(qxcrt::calloc(table->columnCount > 0 ? static_cast<size_t>(table->columnCount) : 1, 1));
  if (!g_tables.columnsNamed) return;
  g_tables.fileTable = tableIndex;
  g_tables.fileRows = 0;
  g_tables.fileCellsBefore = table->cellsTaken;
  qxcrt::strlcpy(g_tables.filePath, path ? path : "?", sizeof g_tables.filePath);
}

int EndTableFile() {
  if (g_tables.fileTable < 0) return 0;
  const int index = g_tables.fileTable;
  DataTable* table = g_tables.tables[index];
  const DataTable* parent = GetTable(g_tables.parentTable[index]);
  const char* path = g_tables.filePath;
  g_tables.fileTable = -1;
  if (g_tables.fileRows > table->rowCapacity)
    QxCrtErrorShow("Table '%s' busted - %s has %d rows; the table takes %d; the rest are left out\n", table->name,
                   path, g_tables.fileRows, table->rowCapacity);
  // A file that gave no cell at all is said by its loader; a parent's column fills the child's.
  table->columnsMissing = 0;
  g_tables.firstMissing[index] = -1;
  if (table->cellsTaken == g_tables.fileCellsBefore) return 0;
  for (int c = 0; c < table->columnCount; ++c) {
    const char* name = table->columns[c].name;
    if (g_tables.columnsNamed[c] || (parent && FindTableColumn(parent, name) >= 0)) continue;
    if (table->columnsMissing++ == 0) g_tables.firstMissing[index] = static_cast<int16_t>(c);
    qxcrt::fprintf(qxcrt::stderr, "Varnok: the data file %s names no column '%s' of the table '%s': its cells are 0\n",
                   path, name, table->name);
    LogPrint(LOG_CONFIG, "ERROR: the data file %s names no column '%s' of the table '%s'", path, name, table->name);
  }
  return table->columnsMissing;
}

const char* GetTableMissingColumn(int tableIndex) {
  const DataTable* table = GetTable(tableIndex);
  if (!table || table->columnsMissing == 0 || g_tables.firstMissing[tableIndex] < 0) return nullptr;
  return table->columns[g_tables.firstMissing[tableIndex]].name;
}

int TableLineHandler(int lineIndex, const char* line) {
  DataTable* table = GetTable(g_tables.currentTable);
  if (!table || !line) return -1;
  const DataTable* parent = GetTable(g_tables.parentTable[g_tables.currentTable]);
  LineCopy copy(line);
  if (!copy.text) return -1;
  if (table->layout == TABLE_LAYOUT_COLUMNS) return handleColumnLine(table, parent, copy.text);
  return handleRecordLine(table, parent, lineIndex, copy.text);
}

void SetTableCellFromLine(const char* line, int32_t* outValue, void** outCell) {
  if (outCell) *outCell = nullptr;
  if (!line) return;
  char copy[kCellLineMax];
  qxcrt::strlcpy(copy, line, sizeof copy);
  char* fields[kOverrideFields];
  int count = 0;
  for (char* p = copy; *p && count < kOverrideFields;) {
    if (*p == ',') {
      ++p;
      continue;
    }
    fields[count++] = p;
    p += std::strcspn(p, ",\r\n");
    if (*p == 0) break;
    const bool lineEnd = *p != ',';
    *p++ = 0;
    if (lineEnd) break;
  }
  if (count < kOverrideFields) return;
  DataTable* table = GetTable(FindTable(fields[0]));
  const int c = FindTableColumn(table, fields[1]);
  if (c < 0) return;
  const int row = parseInteger(fields[2]) - 1;
  if (row < 0 || row >= table->rowCapacity) return;
  const DataTableColumn& column = table->columns[c];
  uint8_t* cell = cellOf(table, column, row);
  const bool undoable = column.kind == CELL_FLOAT || column.kind == CELL_INT32 || column.kind == CELL_HASH ||
                        column.kind == CELL_NAME_HASH;
  int32_t before = 0;
  // Only four-byte cells are read back: a narrower cell at the end of its owner's array has no
  // four bytes to read.
  if (undoable) std::memcpy(&before, cell, sizeof before);
  storeField(cell, column, fields[3]);
  if (!undoable) return;
  if (outCell) *outCell = cell;
  if (outValue) *outValue = before;
}

char* ConvertEscapedNewlines(char* text) {
  if (!text) return text;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\r';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
  return text;
}

void FreeKeptBlocks() { freeKept(); }

void* KeepBlock(size_t size) {
  auto* kept = static_cast<KeptText*>(qxcrt::calloc(1, sizeof(KeptText) + size + 1));
  if (!kept) return nullptr;
  kept->previous = g_tables.keptTexts;
  g_tables.keptTexts = kept;
  return kept + 1;
}

char* KeepTextCopy(const char* text, size_t length) {
  auto* copy = static_cast<char*>(KeepBlock(length));
  if (copy && length) std::memcpy(copy, text, length);
  return copy;
}

char* KeepText(const char* text) { return KeepTextCopy(text ? text : "", text ? std::strlen(text) : 0); }

void FreeDataTables() { resetDataTables(); }
