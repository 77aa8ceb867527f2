#include "qxcrt/bind.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The loader's names in table order: EGL, GL ES, the system layer's own, then the extension kit's.
constexpr const char* kTableNames[] = {
#define ZYR_GL_ENTRY(name) #name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) #name,
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};
static_assert(std::size(kTableNames) == ZYR_TABLE_ENTRIES, "one name per table entry");

constexpr bool isKitName(const char* name) {
  const char* prefix = "zyrEdk";
  for (; *prefix; ++prefix, ++name)
    if (*name != *prefix) return false;
  return true;
}

constexpr bool byteOrderLess(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// The bind list is the table's names without the kit's, which come last, and it is in byte order.
constexpr bool bindListInOrder() {
  for (int i = 0; i < QX_APP_BIND_COUNT; ++i) {
    if (isKitName(kTableNames[i])) return false;
    if (i > 0 && !byteOrderLess(kTableNames[i - 1], kTableNames[i])) return false;
  }
  for (size_t i = QX_APP_BIND_COUNT; i < std::size(kTableNames); ++i)
    if (!isKitName(kTableNames[i])) return false;
  return true;
}
static_assert(bindListInOrder(), "the bind list is the table less the kit, in byte order");

constexpr int indexOf(const char* name) {
  for (int i = 0; i < QX_APP_BIND_COUNT; ++i)
    if (!byteOrderLess(kTableNames[i], name) && !byteOrderLess(name, kTableNames[i])) return i;
  return -1;
}
constexpr int kOutputIndex = indexOf("zyrDebugOutputString");
static_assert(kOutputIndex >= 0);

constexpr QxAppBindTable makeBindList() {
  QxAppBindTable list{};
  for (int i = 0; i < QX_APP_BIND_COUNT; ++i) list.entries[i] = {kTableNames[i], nullptr, nullptr, 0};
  return list;
}

constexpr char kWarningHeader[] =
    "Warning: Couldn't bind the following functions (not exported by the loader). Crash is likely.:\n";
constexpr size_t kNamesMax = 511;         // the names text never exceeds this
constexpr size_t kWarningNamesMax = 767;  // of which the warning takes at most this much

struct BindState {
  std::atomic<bool> reported[QX_APP_BIND_COUNT];
};
BindState g_bind;

// Appends as much of text as fits below the limit.
void appendCut(char* buffer, size_t* length, size_t limit, const char* text) {
  while (*text && *length < limit) buffer[(*length)++] = *text++;
  buffer[*length] = 0;
}

}  // namespace

extern "C" {
constinit QxAppBindTable QxAppBindList = makeBindList();
char QxAppBindWarning[sizeof kWarningHeader + kWarningNamesMax];
}

uint32_t QxAppHashFunctionName(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 33u + *p;
  return h;
}

uint32_t QxAppHashBucket(uint32_t hash) {
  return (hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24)) & 0xffu;
}

const char* QxAppBindLoaderTable(const zyrFunctionTable* table) {
  QxAppBindEntry* buckets[256] = {};
  // Each chain runs from the entry latest in list order to the earliest.
  for (QxAppBindEntry& entry : QxAppBindList.entries) {
    entry.hash = QxAppHashFunctionName(entry.name);
    QxAppBindEntry*& head = buckets[QxAppHashBucket(entry.hash)];
    entry.next = head;
    head = &entry;
  }
  const uint32_t count = (table && table->hashes && table->functions) ? table->count : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t hash = table->hashes[i];
    for (QxAppBindEntry* entry = buckets[QxAppHashBucket(hash)]; entry; entry = entry->next) {
      if (entry->hash != hash) continue;
      entry->bound = table->functions[i];
      break;
    }
  }

  char names[kNamesMax + 1] = "";
  size_t length = 0;
  for (const QxAppBindEntry& entry : QxAppBindList.entries) {
    if (entry.bound) continue;
    appendCut(names, &length, kNamesMax, entry.name);
    appendCut(names, &length, kNamesMax, "\n");
  }
  if (length == 0) return nullptr;
  size_t warningLength = 0;
  appendCut(QxAppBindWarning, &warningLength, sizeof kWarningHeader - 1, kWarningHeader);
  appendCut(QxAppBindWarning, &warningLength, sizeof QxAppBindWarning - 1, names);
  return QxAppBindWarning;
}

int QxAppBindIndexOf(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < QX_APP_BIND_COUNT; ++i)
    if (std::strcmp(QxAppBindList.entries[i].name, name) == 0) return i;
  return -1;
}

void QxAppUnboundReportReset() {
  for (std::atomic<bool>& mark : g_bind.reported) mark.store(false);
}

// Reached from a call stub whose slot is empty (stubs.cpp).
extern "C" void QxAppReportUnbound(int index) {
  if (index < 0 || index >= QX_APP_BIND_COUNT || g_bind.reported[index].exchange(true)) return;
  // The report itself must not go through a stub, which could be empty as well.
  auto output = reinterpret_cast<void (*)(const char*)>(QxAppBindList.entries[kOutputIndex].bound);
  if (!output) return;
  char line[128];
  std::snprintf(line, sizeof line, "%s called, but the loader does not export it\n",
                QxAppBindList.entries[index].name);
  output(line);
}
