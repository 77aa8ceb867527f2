// CSV data tables: record lines under a header and column lines, every cell kind, parent tables
// filling empty cells, rows past the capacity, lines and texts too long for their storage, and the
// one-cell override lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/data_tables.h"
#include "frame/hashes.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

// Counts the logged events that hold the text, not its occurrences: an event with the text twice
// adds 1, and an empty text would match every event.
int countEvents(const std::string& text) {
  int n = 0;
  for (const std::string& e : harness::g_events) n += e.find(text) != std::string::npos;
  return n;
}

// Tables get sizeof(Row) as their stride and the addresses of row 0's fields as their columns, so
// the loader reaches a field of row n at that address plus n * 24 bytes (4 + 4 + 16, with no
// padding).
struct Row {
  float speed;
  int32_t count;
  char title[16];
};

// Storage with guard bytes on both sides, so that a write past the rows shows.
struct Guarded {
  uint8_t before[32];
  Row rows[2];
  // At 32 bytes this is wider than one 24-byte Row, so a whole row written at index 2 lands in it
  // and not in whatever follows the struct.
  uint8_t after[32];
};

// Differs from the zeroes the rows start with, so a stray write of zeroes shows as well.
constexpr uint8_t kGuard = 0xA5;

class DataTables : public testsupport::GameTest {
 protected:
  void SetUp() override {
    // The whole struct is cleared first and the guards are painted after; the other way round the
    // clearing would wipe them. Only store_ gets guards, parent_ stays all zero.
    std::memset(&store_, 0, sizeof store_);
    std::memset(store_.before, kGuard, sizeof store_.before);
    std::memset(store_.after, kGuard, sizeof store_.after);
  }

  // Registers room for two rows and three columns over the given store. The order of the
  // AddTableColumn calls gives the column indices: Speed 0, Count 1, Title 2. Only the text column
  // passes a size, because a text has to be cut to its cell. The table keeps addresses into the
  // store, so the store must outlive every line fed to it.
  int rowTable(const char* name, Guarded& store, int32_t* rows = nullptr, int32_t* loaded = nullptr,
               int layout = TABLE_LAYOUT_RECORDS) {
    const int t = RegisterTable(name, sizeof(Row), 2, 3, loaded, layout, rows);
    AddTableColumn(t, "Speed", &store.rows[0].speed, CELL_FLOAT);
    AddTableColumn(t, "Count", &store.rows[0].count, CELL_INT32);
    AddTableColumn(t, "Title", store.rows[0].title, CELL_TEXT, sizeof store.rows[0].title);
    return t;
  }

  // Numbers the lines from 0 on each call, so in the record layout the first text is the header
  // and text n goes to row n - 1. The table is made current first because the line handler takes
  // no table argument.
  static void feed(int table, std::initializer_list<const char*> lines) {
    SetCurrentTable(table);
    int index = 0;
    for (const char* line : lines) TableLineHandler(index++, line);
  }

  // Looks at store_ alone; it says nothing about writes around parent_.
  bool guardsIntact() const {
    for (uint8_t b : store_.before)
      if (b != kGuard) return false;
    for (uint8_t b : store_.after)
      if (b != kGuard) return false;
    return true;
  }

  Guarded store_{};
  Guarded parent_{};
};

TEST_F(DataTables, AHeaderAndTwoRecordLinesFillRowsZeroAndOneAndCountTwo) {
  int32_t rows = -1;
  const int t = rowTable("Units", store_, &rows);
  // The two records end differently, in LF and in CR LF, and neither ending may stay in the last
  // field: the title must be "beta", not "beta\r".
  feed(t, {"Speed,Count,Title\n", "1.5,7,alpha\n", "-2,9,beta\r\n"});
  EXPECT_EQ(rows, 2);
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 1.5f);
  EXPECT_EQ(store_.rows[0].count, 7);
  EXPECT_STREQ(store_.rows[0].title, "alpha");
  EXPECT_FLOAT_EQ(store_.rows[1].speed, -2.0f);
  EXPECT_EQ(store_.rows[1].count, 9);
  EXPECT_STREQ(store_.rows[1].title, "beta");
}

TEST_F(DataTables, HeaderOrderDecidesTheColumnAndUnknownNamesAreSkipped) {
  const int t = rowTable("Units", store_);
  // Field 0 maps to Title, field 1 to nothing and field 2 to Count, whose leading tab is skipped.
  // So 99 is dropped without shifting the 4 that follows it. Speed is not in the header and keeps
  // its zero.
  feed(t, {"  Title,Unknown,\tCount\n", "gamma,99,4\n"});
  EXPECT_STREQ(store_.rows[0].title, "gamma");
  EXPECT_EQ(store_.rows[0].count, 4);
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 0.0f);
}

TEST_F(DataTables, AQuotedFieldKeepsItsCommaAndLosesItsQuotesAndEscapedNewlinesBecomeReturns) {
  const int t = rowTable("Units", store_);
  // The second record holds a backslash and the letter n, two characters that become a single
  // carriage return. If the comma inside the first record's quotes were taken as a separator, the
  // 3 would fall past the Count field.
  feed(t, {"Title,Count\n", "\"Up, up\",3\n", "\"a\\nb\",4\n"});
  EXPECT_STREQ(store_.rows[0].title, "Up, up");
  EXPECT_EQ(store_.rows[0].count, 3);
  EXPECT_STREQ(store_.rows[1].title, "a\rb");
  EXPECT_EQ(store_.rows[1].count, 4);
}

TEST_F(DataTables, EmptyCellsTakeTheParentsCellAndColumnsTheParentLacksGiveNothing) {
  // The parent has Speed and Title but no Count.
  const int p = RegisterTable("Base", sizeof(Row), 2, 2, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  AddTableColumn(p, "Speed", &parent_.rows[0].speed, CELL_FLOAT);
  AddTableColumn(p, "Title", parent_.rows[0].title, CELL_TEXT, sizeof parent_.rows[0].title);
  // The parent is loaded before the child, whose empty cells copy what the parent's cells hold
  // while the child's line is read. Title is column 1 here but column 2 in the child, so the cell
  // has to be matched by name and not by index.
  feed(p, {"Speed,Title\n", "4.5,inherited\n", "6,second\n"});

  // A value that is not zero, so the 0 expected below proves that the empty field was written and
  // not just left alone.
  store_.rows[0].count = 77;
  const int t = rowTable("Mode1", store_);
  SetTableParent(t, p);
  feed(t, {"Speed,Count,Title\n", ",,\n", "9,,own\n"});
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 4.5f);
  EXPECT_STREQ(store_.rows[0].title, "inherited");
  EXPECT_EQ(store_.rows[0].count, 0);  // no parent column: the empty field is stored as 0
  EXPECT_FLOAT_EQ(store_.rows[1].speed, 9.0f);
  EXPECT_STREQ(store_.rows[1].title, "own");
}

TEST_F(DataTables, ARowAtTheCapacityIsReportedAndDroppedAndTheCountStopsAtTheCapacity) {
  int32_t rows = 0;
  const int t = rowTable("Small", store_, &rows);
  feed(t, {"Count\n", "1\n", "2\n", "3\n"});
  EXPECT_EQ(store_.rows[0].count, 1);
  EXPECT_EQ(store_.rows[1].count, 2);
  EXPECT_EQ(countEvents("Table 'Small' busted - not enough rows (2)"), 1);
  EXPECT_EQ(rows, 2);  // an owner looping over the count stays inside its rows
  EXPECT_TRUE(guardsIntact());
}

TEST_F(DataTables, OverlongLinesAndTextsStayInsideTheirStorage) {
  const int t = rowTable("Wide", store_);
  // Makes 600 fields, Title and then 599 times Count. Count field i stands at position i + 1 and
  // carries the value i, so the last of 512 mapped fields, position 511, carries 510.
  std::string header = "Title";
  for (int i = 0; i < 599; ++i) header += ",Count";
  std::string record = std::string(5000, 'x');
  for (int i = 0; i < 599; ++i) record += "," + std::to_string(i);
  feed(t, {header.c_str(), record.c_str()});
  // The 5000 characters are cut to 15, which leaves the sixteenth byte for the terminator.
  EXPECT_EQ(std::strlen(store_.rows[0].title), sizeof store_.rows[0].title - 1);
  // Only the first 512 fields have a column; the last Count among them wins.
  EXPECT_EQ(store_.rows[0].count, 510);
  EXPECT_TRUE(guardsIntact());
}

TEST_F(DataTables, AHeaderReadForAnotherTableMapsNoColumnOfThisOne) {
  const int wide = rowTable("Wide", parent_);
  const int narrow = RegisterTable("Narrow", sizeof(Row), 2, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  AddTableColumn(narrow, "Count", &store_.rows[0].count, CELL_INT32);
  // Only the wide table reads a header. If its map were still used for the narrow table, field 0
  // would go to column 0, which is Count there, and store 1; fields 1 and 2 would point past the
  // narrow table's single column.
  feed(wide, {"Speed,Count,Title\n"});
  SetCurrentTable(narrow);
  // Line index 1 makes this a record line although the narrow table has had no header.
  TableLineHandler(1, "1,2,3\n");
  EXPECT_EQ(store_.rows[0].count, 0);
  EXPECT_TRUE(guardsIntact());
}

struct KindCase {
  const char* title;
  int kind;
  const char* text;
  uint32_t expected;  // the cell's low 32 bits (texts: compared as text)
};

// GoogleTest finds this by the argument's type and prints a failing case by its title instead of
// as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.title; }

class CellKinds : public DataTables, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CellKinds, StoreTheirText) {
  struct Cells {
    uint32_t word;
    char* string;
    char text[8];
  } cells[1];
  // The fill shows two things: that a cell expected to be 0 was really written, and that a narrow
  // cell leaves the bytes beside it alone.
  std::memset(cells, 0xEE, sizeof cells);
  const KindCase& c = GetParam();
  const int t = RegisterTable("Kinds", sizeof(Cells), 1, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  void* base = c.kind == CELL_STRING ? static_cast<void*>(&cells[0].string)
               : c.kind == CELL_TEXT ? static_cast<void*>(cells[0].text)
                                     : static_cast<void*>(&cells[0].word);
  AddTableColumn(t, "V", base, c.kind, c.kind == CELL_TEXT ? 8 : 0);
  // The temporary string lives until the end of the full expression, so the pointer is good for
  // the whole feed call.
  feed(t, {"V\n", (std::string(c.text) + "\n").c_str()});
  if (c.kind == CELL_STRING) {
    ASSERT_NE(cells[0].string, nullptr);
    EXPECT_STREQ(cells[0].string, c.text);
  } else if (c.kind == CELL_TEXT) {
    // Eight bytes hold seven characters and the terminator: "abcdefghij" is kept as "abcdefg".
    EXPECT_EQ(std::string(cells[0].text), std::string(c.text).substr(0, 7));
  } else {
    // Narrow kinds write only the low bytes of the word, which on a little-endian machine come
    // first in memory. For Int8, 300 is 0x12C, the cell keeps 0x2C and the word reads 0xEEEEEE2C.
    uint32_t mask = c.kind == CELL_INT8 ? 0xFFu : c.kind == CELL_INT16 ? 0xFFFFu : 0xFFFFFFFFu;
    EXPECT_EQ(cells[0].word & mask, c.expected & mask);
    if (mask != 0xFFFFFFFFu) {
      EXPECT_EQ(cells[0].word & ~mask, 0xEEEEEEEEu & ~mask);  // the bytes beside it stay
    }
  }
}

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules;
// 0.25f gives 0x3E800000.
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The closing lambda turns each title into the test's name, so titles must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellKinds,
    ::testing::Values(KindCase{"Float", CELL_FLOAT, "0.25", floatBits(0.25f)},
                      KindCase{"FloatThatDoesNotParse", CELL_FLOAT, "abc", 0},
                      KindCase{"EmptyFloat", CELL_FLOAT, "", 0},
                      KindCase{"Int8KeepsItsLowByte", CELL_INT8, "300", 300 & 0xFF},
                      KindCase{"Int16", CELL_INT16, "-2", 0xFFFE},
                      KindCase{"Int32", CELL_INT32, "-123456", static_cast<uint32_t>(-123456)},
                      KindCase{"Hash", CELL_HASH, "GENERIC_GEM", HashStringId("GENERIC_GEM")},
                      KindCase{"EmptyHashIsZero", CELL_HASH, "", 0},
                      KindCase{"NameHash", CELL_NAME_HASH, "Temple", QxStringHash("Temple")},
                      KindCase{"EmptyNameHashIsZero", CELL_NAME_HASH, "", 0},
                      KindCase{"String", CELL_STRING, "a longer heap text", 0},
                      KindCase{"TextCutToItsCell", CELL_TEXT, "abcdefghij", 0}),
    [](const auto& info) { return std::string(info.param.title); });

// ---- layout 1 -------------------------------------------------------------------------------------

TEST_F(DataTables, ColumnLinesFillRowsAndIgnoreUnknownColumns) {
  int32_t rows = 0;
  const int t = rowTable("Balance0", store_, &rows, nullptr, TABLE_LAYOUT_COLUMNS);
  SetCurrentTable(t);
  EXPECT_EQ(TableLineHandler(0, "Speed,1.5,2.5\n"), 0);
  EXPECT_EQ(TableLineHandler(1, "Nothing,5,6\n"), -1);
  // The 5 would be row 2 and is reported and dropped, yet the line still counts as read and
  // returns 0.
  EXPECT_EQ(TableLineHandler(2, "Count,3,4,5\n"), 0);
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 1.5f);
  EXPECT_FLOAT_EQ(store_.rows[1].speed, 2.5f);
  EXPECT_EQ(store_.rows[0].count, 3);
  EXPECT_EQ(store_.rows[1].count, 4);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(countEvents("Table 'Balance0' busted - not enough rows (2)"), 1);
  EXPECT_TRUE(guardsIntact());
}

TEST_F(DataTables, AnEmptyColumnValueCopiesTheParentAndAParentWithoutTheColumnAbandonsTheLine) {
  const int p = RegisterTable("Balance", sizeof(Row), 2, 1, nullptr, TABLE_LAYOUT_COLUMNS, nullptr);
  AddTableColumn(p, "Speed", &parent_.rows[0].speed, CELL_FLOAT);
  SetCurrentTable(p);
  TableLineHandler(0, "Speed,10,20\n");

  const int t = rowTable("Balance1", store_, nullptr, nullptr, TABLE_LAYOUT_COLUMNS);
  SetTableParent(t, p);
  SetCurrentTable(t);
  EXPECT_EQ(TableLineHandler(0, "Speed,,7\n"), 0);
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 10.0f);
  EXPECT_FLOAT_EQ(store_.rows[1].speed, 7.0f);
  // Unlike the record layout, which stores 0 when the parent lacks the column, this one gives up
  // at the empty field and returns -1. The 5 stored before it stays.
  EXPECT_EQ(TableLineHandler(1, "Count,5,,9\n"), -1);
  EXPECT_EQ(store_.rows[0].count, 5);
  EXPECT_EQ(store_.rows[1].count, 0);  // abandoned at the empty field
}

TEST_F(DataTables, ATableThatIsItsOwnParentKeepsItsValueForEmptyCells) {
  const int t = rowTable("Battle Belief Score0", store_, nullptr, nullptr, TABLE_LAYOUT_COLUMNS);
  SetTableParent(t, t);
  SetCurrentTable(t);
  TableLineHandler(0, "Speed,3,4\n");
  // The empty value copies row 0's cell onto itself, so the 3 from the line before survives.
  TableLineHandler(1, "Speed,,8\n");
  EXPECT_FLOAT_EQ(store_.rows[0].speed, 3.0f);
  EXPECT_FLOAT_EQ(store_.rows[1].speed, 8.0f);
}

// ---- one cell -------------------------------------------------------------------------------------

TEST_F(DataTables, ACellLineSetsOneCellAndReportsTheOldValueOfAFloatCell) {
  const int t = rowTable("Units0", store_);
  store_.rows[1].speed = 2.5f;
  int32_t old = 0;
  void* cell = nullptr;
  // The fields are table, column, row and value, and the row counts from 1: row 2 is rows[1].
  SetTableCellFromLine("Units0,Speed,2,7.25\n", &old, &cell);
  EXPECT_FLOAT_EQ(store_.rows[1].speed, 7.25f);
  EXPECT_EQ(cell, &store_.rows[1].speed);
  // The old value comes back as the float's raw bits in an integer, not converted to 2.
  EXPECT_EQ(static_cast<uint32_t>(old), floatBits(2.5f));
  (void)t;
}

TEST_F(DataTables, CellLinesOutsideTheTableChangeNothing) {
  rowTable("Units0", store_);
  // The snapshot includes the guards, and Guarded has no padding, so comparing raw bytes is exact.
  const Guarded before = store_;
  for (const char* line : {"Units0,Speed,0,1", "Units0,Speed,3,1", "Units0,Speed,-4,1", "Nope,Speed,1,1",
                           "Units0,Nope,1,1", "Units0,Speed,1", "units0,Speed,1,1"}) {
    // Starts as a non-null address that is never read through, to show that a refused line clears
    // the caller's pointer.
    void* cell = reinterpret_cast<void*>(1);
    SetTableCellFromLine(line, nullptr, &cell);
    EXPECT_EQ(cell, nullptr) << line;
  }
  EXPECT_EQ(std::memcmp(&before, &store_, sizeof store_), 0);
}

TEST_F(DataTables, ATextCellLineIsStoredButGivesNoUndo) {
  rowTable("Units0", store_);
  void* cell = reinterpret_cast<void*>(1);
  // Empty fields are skipped here, so the leading and the doubled comma shift nothing, and the
  // field after the value is dropped.
  SetTableCellFromLine(",Units0,,Title,1,renamed,ignored", nullptr, &cell);
  EXPECT_STREQ(store_.rows[0].title, "renamed");
  EXPECT_EQ(cell, nullptr);
}

// ---- the registry ---------------------------------------------------------------------------------

TEST_F(DataTables, TablesAreFoundByExactNameAndColumnsAfterLeadingBlanks) {
  const int a = rowTable("Units", store_);
  const int b = rowTable("Units", parent_);
  // A second table may take the same name and gets its own index, but the lookup gives the first
  // one.
  EXPECT_EQ(FindTable("Units"), a);
  EXPECT_NE(a, b);
  EXPECT_EQ(FindTable("units"), -1);
  EXPECT_EQ(FindTable(nullptr), -1);
  EXPECT_EQ(FindTableColumn(GetTable(a), " \t Count"), 1);
  // Only blanks in front are skipped; a trailing blank makes it another name.
  EXPECT_EQ(FindTableColumn(GetTable(a), "Count "), -1);
}

TEST_F(DataTables, The513thTableIsReportedAndItsColumnsAndLinesAreIgnored) {
  float cell = 0;
  // Each index must equal i, so the test needs a registry that is empty when it starts.
  for (int i = 0; i < MAX_TABLES; ++i)
    ASSERT_EQ(RegisterTable("T", 4, 1, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr), i);
  EXPECT_EQ(RegisterTable("Extra", 4, 1, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr), -1);
  EXPECT_EQ(countEvents("Registering too many tables, increase MAX_TABLES."), 1);
  // The failed registration's -1 may be passed on unchecked: it adds no column, selects no table,
  // and the line handler then answers -1.
  AddTableColumn(-1, "V", &cell, CELL_FLOAT);
  SetCurrentTable(-1);
  EXPECT_EQ(TableLineHandler(0, "V\n"), -1);
  EXPECT_EQ(GetTableCount(), MAX_TABLES);
}

TEST_F(DataTables, KeptTextsAreCopiesThatOutliveTheirSource) {
  std::string source = "one two";
  char* kept = KeepTextCopy(source.c_str(), 3);
  // The new text is as long as the old one and can overwrite the same buffer, so a kept pointer
  // into the source would no longer read "one".
  source.assign("changed");
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept, "one");
  EXPECT_STREQ(KeepText(nullptr), "");
}

}  // namespace
