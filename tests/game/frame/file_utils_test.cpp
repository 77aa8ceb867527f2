#include "frame/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/tunables.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "support/temp_folder.h"
#include "support/test_table.h"
#include "support/test_world.h"

namespace {

namespace fs = std::filesystem;

class FileUtils : public testsupport::GameTest {
 protected:
  // The stream closes on return, so the bytes are on disk before the helper under test opens the
  // file.
  void writeFile(const std::string& name, size_t bytes) {
    std::ofstream out(world().folder().file(name), std::ios::binary);
    // Neighbouring bytes differ by 7 modulo 256 (3, 10, 17, ...), so a dropped or shifted byte
    // shows when a copy is compared with its source.
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7 + 3));
  }
  bool isFolder(const std::string& name) { return fs::is_directory(world().folder().file(name)); }
};

// The file device with a disk that fills up after a budget of bytes.
zyrFn g_realWrite = nullptr;
// Bytes the disk still takes; fullDiskWrite counts it down and it never goes below zero from a
// positive start.
long g_writeBudget = 0;
// Passes on only as many bytes as the budget has room for. With a budget of 5000, a first request
// for 4096 bytes goes through whole and leaves 904; a second gets just those 904.
uint32_t fullDiskWrite(const void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  const long want = static_cast<long>(elementSize) * count;
  const long room = want < g_writeBudget ? want : g_writeBudget;
  g_writeBudget -= room;
  // Also keeps the division below from dividing by an element size of zero.
  if (room == 0 || elementSize == 0) return 0;
  auto real = reinterpret_cast<uint32_t (*)(const void*, uint32_t, uint32_t, zyrFile)>(g_realWrite);
  // Written as single bytes so that part of an element can still land, then turned back into whole
  // elements as fwrite counts them.
  return real(buffer, 1, static_cast<uint32_t>(room), file) / elementSize;
}

TEST_F(FileUtils, CopyFileCopiesInPiecesOrReportsEachFailureAndLeavesNoPartialCopy) {
  writeFile("source.bin", 10000);
  // 10000 bytes through a 4096-byte buffer make two full pieces and a last one of 1808.
  EXPECT_EQ(CopyFile("source.bin", "copy.bin", 4096), COPY_FILE_OK);
  EXPECT_EQ(world().readFile("copy.bin"), world().readFile("source.bin"));
  // The boundary case: the buffer is exactly as large as the file, with no remainder.
  EXPECT_EQ(CopyFile("source.bin", "exact.bin", 10000), COPY_FILE_OK);
  EXPECT_EQ(world().readFile("exact.bin").size(), 10000u);

  struct Case {
    const char* source;
    const char* destination;
    int bufferSize;
    int result;
  };
  // Each row has a single fault, so each result code can be tied to its cause.
  const Case cases[] = {
      {"missing.bin", "never.bin", 4096, COPY_FILE_NO_SOURCE},
      {"source.bin", "no/such/folder/never.bin", 4096, COPY_FILE_NO_DESTINATION},
      {"source.bin", "never.bin", 0, COPY_FILE_NO_BUFFER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyFile(c.source, c.destination, c.bufferSize), c.result) << c.destination;
    EXPECT_FALSE(world().hasFile(c.destination)) << c.destination;
  }
  EXPECT_EQ(world().readFile("source.bin").size(), 10000u);  // the source is never touched
}

TEST_F(FileUtils, CopyFileOntoAFullDiskIsAnErrorAndRemovesTheTruncatedCopy) {
  writeFile("state.bin", 10000);
  const int slot = QxAppBindIndexOf("zyrFileWrite");
  ASSERT_GE(slot, 0);
  // Must be read before the table is bound: afterwards the slot would hold fullDiskWrite, which
  // would then call itself without end.
  g_realWrite = QxAppBindList.entries[slot].bound;
  g_writeBudget = 5000;
  testsupport::TestTable table(false);
  table.set("zyrFileWrite", &fullDiskWrite);
  QxAppBindLoaderTable(table.table());
  EXPECT_EQ(CopyFile("state.bin", "stateBackup0001.bin", 4096), COPY_FILE_SHORT);
  QxAppBindList.entries[slot].bound = g_realWrite;
  EXPECT_EQ(g_writeBudget, 0);  // the disk did fill up
  // The file device keeps names in lower case.
  EXPECT_FALSE(world().hasFile("statebackup0001.bin"));
  EXPECT_EQ(world().readFile("state.bin").size(), 10000u);
}

// The game's writes in the data folder (a backup copy, a replacement's ".new" file, a debug file
// appended to) never go through a link to a file outside it: the file outside keeps its bytes and
// the game's name becomes a file of its own.
TEST_F(FileUtils, AWriteInPlaceOfALinkLeavesTheFileOutsideAsItWas) {
  writeFile("state.bin", 3000);
  testsupport::TempFolder outside;
  // Names as they stand on disk, in lower case, although two of the calls below use mixed case.
  const char* const names[] = {"statebackup0001.bin", "level.bin.new", "camerapositions.csv"};
  for (const char* name : names) {
    outside.write(name, "outside");
    fs::create_symlink(outside.file(name), world().folder().file(name));
  }
  EXPECT_EQ(CopyFile("state.bin", "stateBackup0001.bin", 4096), COPY_FILE_OK);
  qxcrt::FILE* replacement = StartReplacement("level.bin");
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(qxcrt::fwrite("level", 1, 5, replacement), 5u);
  // Before the rename takes it away, the ".new" name is the game's own file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(world().folder().file("level.bin.new"))));
  EXPECT_EQ(FinishReplacement(replacement, "level.bin", true), nullptr);
  AppendDebugFile("cameraPositions.csv", "%d\n", "a", 7);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::ifstream in(outside.file(name), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    // symlink_status looks at the name itself; status would follow a surviving link and report the
    // outside file as regular. A missing name passes too, because "level.bin.new" is gone after
    // the rename.
    const fs::file_status status = fs::symlink_status(world().folder().file(name));
    EXPECT_TRUE(!fs::exists(status) || fs::is_regular_file(status));
  }
  EXPECT_EQ(world().readFile("statebackup0001.bin"), world().readFile("state.bin"));
  EXPECT_EQ(world().readFile("level.bin"), "level");
  // Even in append mode the new file starts empty: "7" alone, not "outside" followed by it.
  EXPECT_EQ(world().readFile("camerapositions.csv"), "7\n");
}

TEST_F(FileUtils, MakeDirectoriesMakesEveryFolderButNotTheLastComponent) {
  MakeDirectories("a/b/c.txt");
  EXPECT_TRUE(isFolder("a"));
  EXPECT_TRUE(isFolder("a/b"));
  EXPECT_FALSE(fs::exists(world().folder().file("a/b/c.txt")));
  // Backslashes separate folders just as slashes do.
  MakeDirectories("p\\q\\r.txt");
  EXPECT_TRUE(isFolder("p/q"));
  MakeDirectories("ram://d//e/f.bin");
  EXPECT_TRUE(isFolder("d/e"));
  EXPECT_FALSE(fs::exists(world().folder().file("ram:")));
  MakeDirectories("a/b/again.txt");  // folders that exist already are no failure
  MakeDirectories(nullptr);
  EXPECT_TRUE(isFolder("a/b"));
}

TEST_F(FileUtils, AppendDebugFileWritesOnlyWhileLoggingIsOn) {
  AppendDebugFile("cameraPositions.csv", "%d,%d\n", "w", 1, 2);
  AppendDebugFile("cameraPositions.csv", "%d,%d\n", "a", 3, 4);
  EXPECT_EQ(world().readFile("camerapositions.csv"), "1,2\n3,4\n");
  SetConstant("LOGGING", 0.0f);
  AppendDebugFile("cameraPositions.csv", "%d\n", "a", 5);
  // Mode "w" would create the file, so its absence below shows that nothing was opened.
  AppendDebugFile("other.csv", "%d\n", "w", 5);
  EXPECT_EQ(world().readFile("camerapositions.csv"), "1,2\n3,4\n");
  EXPECT_FALSE(world().hasFile("other.csv"));
}

TEST_F(FileUtils, TrimWhitespaceAndCsvFields) {
  struct Trim {
    const char* text;
    const char* trimmed;
  };
  for (const Trim& c : std::vector<Trim>{{"  ab  ", "ab"}, {"   ", ""}, {"", ""}, {"\tx y\r\n", "x y"}, {"ab", "ab"}}) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    EXPECT_STREQ(TrimWhitespace(buffer), c.trimmed) << '"' << c.text << '"';
  }
  struct Field {
    const char* line;
    const char* field;
  };
  // A field ends at a comma, tab, newline or the end of the text, and may be empty.
  for (const Field& c : std::vector<Field>{
           {"a,b,c", "a"}, {"last\n", "last"}, {",x", ""}, {"\nx", ""}, {"whole", "whole"}, {"x\ty", "x"}}) {
    // Prefilled so that an empty field passes only if the terminator is really written.
    char buffer[32] = "garbage";
    CopyCsvField(buffer, c.line);
    EXPECT_STREQ(buffer, c.field) << c.line;
    char* copy = DupCsvField(c.line);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, c.field);
    // The caller owns the duplicate and returns it through qxcrt::free.
    qxcrt::free(copy);
  }
}

// The OS-exec extension as the loader would offer it, recording what it is asked to open.
std::vector<std::string> g_opened;
// The suffix makes a request to exit visible in the list, so the plain addresses expected later
// also prove that none was made.
int32_t recordExecute(const char* command, int32_t exitAfterwards) {
  g_opened.push_back(std::string(command) + (exitAfterwards ? " (exit)" : ""));
  return 0;
}
// Answers 0 only for the one extension it knows, and only if the target has room for a function
// pointer; other requests get 1.
int32_t offerOSExec(uint32_t hash, void* target, uint32_t size) {
  if (hash != zyrHashNameFolded("zyrOSExec") || size < sizeof(zyrFn)) return 1;
  static_cast<zyrFn*>(target)[0] = reinterpret_cast<zyrFn>(&recordExecute);
  return 0;
}

TEST_F(FileUtils, OpenUrlHandsOnlyPlainWebAddressesToTheDesktop) {
  EXPECT_EQ(OpenUrl("https://x.test/"), 1);  // no extension: failure, nothing opened
  testsupport::TestTable table(false);
  table.set("zyrExtGetHash", &offerOSExec);
  QxAppBindLoaderTable(table.table());
  QxCrtExtensionsReset();
  g_opened.clear();
  struct Case {
    const char* address;
    int result;
  };
  const Case cases[] = {
      {"https://x.test/", 0},
      {"HTTP://x.test/page?a=1&b=2", 0},  // never through a shell, so '&' is harmless
      {"https://x.test/`id`", 1},
      {"file:///etc/passwd", 1},
      {"https://x.test/;xterm", 1},
      {"https://x.test/ other", 1},
      {"https://x.test/\n", 1},
      {"javascript:alert(1)", 1},
      {"", 1},
      {nullptr, 1},
  };
  // A null address is replaced in the message, as streaming a null char pointer is undefined.
  for (const Case& c : cases) EXPECT_EQ(OpenUrl(c.address), c.result) << (c.address ? c.address : "(null)");
  // Comparing the whole list shows that refused addresses never reached the extension and accepted
  // ones arrived once, unchanged and in order.
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://x.test/", "HTTP://x.test/page?a=1&b=2"}));
}

}  // namespace
