// Binding the loader's function table: the module keeps one record for each system-layer name it
// may call (the bind list, in byte order of the names) and fills each record's slot from the
// table entry whose name hash matches. The call stubs jump through these slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_table.h"

// Every name of the loader's table except the extension kit's.
constexpr int QX_APP_BIND_COUNT = static_cast<int>(ZYR_TABLE_ENTRIES - ZYR_TABLE_EDK_ENTRIES);

struct QxAppBindEntry {
  const char* name;
  QxAppBindEntry* next;  // chain of one hash bucket, only meaningful during binding
  zyrFn bound;           // null until a table offers the name
  uint32_t hash;         // filled during binding
};
// The call stubs address the slots by these numbers.
static_assert(offsetof(QxAppBindEntry, bound) == 16 && sizeof(QxAppBindEntry) == 32,
              "layout the call stubs rely on");

struct QxAppBindTable {
  QxAppBindEntry entries[QX_APP_BIND_COUNT];
};

extern "C" {
extern QxAppBindTable QxAppBindList;
// The warning of the latest binding that left names unbound; valid for the life of the module.
extern char QxAppBindWarning[];
}

// djb2: h = 5381, h = h * 33 + byte, case-sensitive.
uint32_t QxAppHashFunctionName(const char* name);
// Exclusive-or of the four bytes of a hash: 0 to 255.
uint32_t QxAppHashBucket(uint32_t hash);

// Binds every name the table offers and returns null when all are bound, else the warning text
// ("Warning: Couldn't bind the following functions ..." and the unbound names, one a line, in list
// order). Reads only the table's count, hashes and functions. Binding again only adds or replaces
// slots; a name the new table lacks keeps what it had.
const char* QxAppBindLoaderTable(const zyrFunctionTable* table);

// Position of a name in the bind list, or -1.
int QxAppBindIndexOf(const char* name);

// A stub whose slot is empty reports its name once through the debugger output (when that entry
// is bound) and returns the entry's failure value. Clears the reported marks (for a new run).
void QxAppUnboundReportReset();
