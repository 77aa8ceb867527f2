// Outside text as CSV table lines: the bytes are cut into lines and fed to a parent table and then
// to a child of it (the first byte chooses record or column layout), and every line also goes
// through the one-cell override. Nothing may be written outside the two tables' rows, whose text
// cells are narrow on purpose.
// CsvTableFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_frame_csv_table, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/data_tables.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"

namespace {

struct Row {
  float f;
  int8_t i8;
  int16_t i16;
  int32_t i32;
  uint32_t hash;
  uint32_t nameHash;
  char* string;
  char text[6];
};

constexpr int kRows = 3;
constexpr uint8_t kGuard = 0x5A;

struct Guarded {
  uint8_t before[64];
  Row rows[kRows];
  uint8_t after[64];
};

Guarded g_parent;
Guarded g_child;
testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
}

void guard(Guarded& g) {
  std::memset(&g, 0, sizeof g);
  std::memset(g.before, kGuard, sizeof g.before);
  std::memset(g.after, kGuard, sizeof g.after);
}

bool intact(const Guarded& g) {
  for (int i = 0; i < 64; ++i)
    if (g.before[i] != kGuard || g.after[i] != kGuard) return false;
  return true;
}

int makeTable(const char* name, Guarded& g, int layout, bool full, int32_t* rowCount) {
  const int t = RegisterTable(name, sizeof(Row), kRows, 8, nullptr, layout, rowCount);
  Row& r = g.rows[0];
  AddTableColumn(t, "f", &r.f, CELL_FLOAT);
  AddTableColumn(t, "text", r.text, CELL_TEXT, sizeof r.text);
  AddTableColumn(t, "string", &r.string, CELL_STRING);
  if (!full) return t;
  AddTableColumn(t, "i8", &r.i8, CELL_INT8);
  AddTableColumn(t, "i16", &r.i16, CELL_INT16);
  AddTableColumn(t, "i32", &r.i32, CELL_INT32);
  AddTableColumn(t, "hash", &r.hash, CELL_HASH);
  AddTableColumn(t, "name", &r.nameHash, CELL_NAME_HASH);
  return t;
}

int csvTableFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  GameResetAll();
  if (size == 0) return 0;
  const int layout = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  guard(g_parent);
  guard(g_child);
  int32_t parentRows = 0;
  int32_t childRows = 0;
  const int parent = makeTable("P", g_parent, layout, false, &parentRows);
  const int child = makeTable("C", g_child, layout, true, &childRows);
  SetTableParent(child, parent);

  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start) + "\n");
    start = end + 1;
  }
  // The parent's file is read first, as the boot registers them.
  for (int table : {parent, child}) {
    SetCurrentTable(table);
    for (size_t i = 0; i < lines.size(); ++i) TableLineHandler(static_cast<int>(i), lines[i].c_str());
  }
  for (const std::string& line : lines) {
    int32_t old = 0;
    void* cell = nullptr;
    SetTableCellFromLine(line.c_str(), &old, &cell);
    check(cell == nullptr || (cell >= static_cast<void*>(&g_parent.rows[0]) && cell < static_cast<void*>(g_parent.after)) ||
          (cell >= static_cast<void*>(&g_child.rows[0]) && cell < static_cast<void*>(g_child.after)));
  }
  check(intact(g_parent) && intact(g_child));
  check(parentRows >= 0 && parentRows <= kRows && childRows >= 0 && childRows <= kRows);
  for (const Guarded* g : {&g_parent, &g_child})
    for (const Row& r : g->rows) check(std::memchr(r.text, 0, sizeof r.text) != nullptr);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return csvTableFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(CsvTableFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_csv_table", csvTableFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
