// File queries, path operations, directory lists and user file systems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "file_test_support.h"

namespace {

using filetest::FileDeviceTest;
using filetest::MemoryFs;
using filetest::nativeExists;
using filetest::readNative;
using ::testing::HasSubstr;

// Drains a list by calling zyrFileListNext until it returns something other than 0, so the list is
// at its end afterwards and the device's last error is the one that final call left. The handle is
// not closed here: the caller still owns it.
std::vector<std::string> listAll(zyrFileList list) {
  std::vector<std::string> names;
  char name[128];
  while (zyrFileListNext(list, name, sizeof name) == 0) names.emplace_back(name);
  return names;
}

// ---- Directory lists --------------------------------------------------------------------------

TEST_F(FileDeviceTest, FolderInRomAndRamListsSortedAndUnique) {
  mountRom();
  rom_.write("Levels/b.lvl", "");
  rom_.write("Levels/a.lvl", "");
  rom_.write("Levels/Z.lvl", "");
  ram_.write("levels/b.lvl", "");
  ram_.write("levels/c.lvl", "");
  std::filesystem::create_directories(ram_.file("levels/sub"));
  zyrFileList list = zyrFileListDirectory("levels");
  ASSERT_NE(list, nullptr) << lastText();
  EXPECT_EQ(listAll(list), (std::vector<std::string>{"a.lvl", "b.lvl", "c.lvl", "sub", "z.lvl"}));
  // This must directly follow listAll, whose last zyrFileListNext call is what set the code.
  // Reaching the end is recorded as an error of its own, and asking again keeps returning 1.
  EXPECT_EQ(zyrFileGetError(), static_cast<uint32_t>(ZYR_FILE_ERR_NO_MORE));
  char name[16];
  EXPECT_EQ(zyrFileListNext(list, name, sizeof name), 1);
  EXPECT_EQ(zyrFileListClose(list), 0);
  // A closed handle is recognised as stale: closing it twice gives 1 and an error text.
  EXPECT_EQ(zyrFileListClose(list), 1);
  EXPECT_THAT(lastText(), HasSubstr("Invalid zyrFileList handle"));
}

TEST_F(FileDeviceTest, ListWithoutPathGivesTheDrivesButNotRaw) {
  testsupport::TempFolder tmp;
  fileMountTmpDrive(tmp.path().c_str());
  zyrFileList list = zyrFileListDirectory(nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(listAll(list), (std::vector<std::string>{"ram://", "tmp://"}));
  zyrFileListClose(list);
}

TEST_F(FileDeviceTest, ListFailuresAndTheFifthList) {
  EXPECT_EQ(zyrFileListDirectory("absent"), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  // An empty path is not the same as a null one: null lists the drives, while an empty string is
  // refused as an invalid path.
  EXPECT_EQ(zyrFileListDirectory(""), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_INVALID_PATH);
  ram_.write("x/one", "");
  zyrFileList lists[4];
  // The loop variable is a reference, so the assignment inside the assertion stores each handle in
  // the array for the calls below. Four lists may be open at once, which these four use up.
  for (auto& l : lists) ASSERT_NE(l = zyrFileListDirectory("x"), nullptr);
  EXPECT_EQ(zyrFileListDirectory("x"), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_TOO_MANY);
  EXPECT_THAT(lastText(), HasSubstr("Too many open directory list handles"));
  char name[2];
  // A failed call must not use up an entry. The folder holds just "one", so the next call can
  // return it only if this one left the list where it was. In a two-byte buffer the name becomes
  // "o" and its terminator.
  EXPECT_EQ(zyrFileListNext(lists[0], nullptr, 4), 1);
  EXPECT_THAT(lastText(), HasSubstr("Null ptr"));
  EXPECT_EQ(zyrFileListNext(lists[0], name, sizeof name), 0);
  EXPECT_STREQ(name, "o") << "cut to the buffer";
  for (auto l : lists) EXPECT_EQ(zyrFileListClose(l), 0);
  EXPECT_NE(zyrFileListDirectory("x"), nullptr) << "lists are free again";
}

TEST_F(FileDeviceTest, ListIsASnapshot) {
  ram_.write("snap/a", "");
  zyrFileList list = zyrFileListDirectory("snap");
  // The second file is written after the list was opened but before its first entry is read. It
  // would show up if the list read the folder as it went along.
  ram_.write("snap/b", "");
  EXPECT_EQ(listAll(list), std::vector<std::string>{"a"});
  zyrFileListClose(list);
}

// ---- Properties -------------------------------------------------------------------------------

TEST_F(FileDeviceTest, FilePropertiesOfFilesAndFolders) {
  ram_.write("props/file.bin", std::string(1234, 'x'));
  // The number picks the property. As the checks show, 0 asks for a file, 1 for a folder, 2 for a
  // file served by a user file system, 3 whether it can be written, 4 for the size in bytes and 5
  // for a time in milliseconds since 1970.
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 0), 1);
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 1), 0);
  EXPECT_EQ(zyrFileGetFileInt("props", 0), 0);
  EXPECT_EQ(zyrFileGetFileInt("props", 1), 1);
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 2), 0);
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 3), 1);
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 4), 1234);
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // The file was written moments ago, so its time must lie within a minute (60000 ms) of now.
  // Millisecond counts of this size fit a double exactly, so the conversion loses nothing.
  EXPECT_NEAR(static_cast<double>(zyrFileGetFileInt("props/file.bin", 5)), static_cast<double>(now), 60000.0);
  EXPECT_GT(zyrFileGetFileInt("props", 6), 0);
  EXPECT_GE(zyrFileGetFileInt("props", 8), zyrFileGetFileInt("props", 6));
  EXPECT_EQ(zyrFileGetFileInt("raw:///no/such/file", 0), 0) << "raw:// answers only for its files";

  EXPECT_EQ(zyrFileGetFileInt("absent", 3), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  // lastCode clears the error it reads, so the code checked after this call comes from this call
  // and not from the one before.
  EXPECT_EQ(zyrFileGetFileInt("absent", 4), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(zyrFileGetLastWriteTime("absent"), -1);
  // Property 7 belongs to zyrFileGetFileString, where it gives the drive name. The integer query
  // refuses it as a bad parameter.
  EXPECT_EQ(zyrFileGetFileInt("props/file.bin", 7), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_EQ(zyrFileGetFileInt(nullptr, 0), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
}

TEST_F(FileDeviceTest, WritablePropertyCopiesARomOnlyFileIntoRam) {
  mountRom();
  rom_.write("cfg/only.ini", "rom");
  EXPECT_EQ(zyrFileGetFileInt("cfg/only.ini", 3), 1);
  EXPECT_EQ(readNative(ram_.file("cfg/only.ini")), "rom");
  EXPECT_EQ(zyrFileGetFileInt("rom://cfg/only.ini", 3), 0) << "rom:// itself is read-only";
}

TEST_F(FileDeviceTest, DriveNameAndNativePathStrings) {
  ram_.write("Strings/Name.TXT", "n");
  char out[FILE_ROOT_SIZE];
  EXPECT_STREQ(zyrFileGetFileString("strings/name.txt", 7, out, sizeof out), "ram://");
  // Property 9 gives the native path in the case it has on disk, although the query was in lower
  // case. Code that opens the result natively depends on that.
  EXPECT_STREQ(zyrFileGetFileString("strings/name.txt", 9, out, sizeof out), ram_.file("Strings/Name.TXT").c_str());
  EXPECT_STREQ(zyrFileGetFileString("strings", 9, out, sizeof out), ram_.file("Strings").c_str());

  char small[12];
  // The marker bytes show how far the call writes. With a size of 8, seven characters and the
  // terminator fill indexes 0 to 7, so index 8 must still hold '#'.
  std::memset(small, '#', sizeof small);
  char* result = zyrFileGetFileString("strings/name.txt", 9, small, 8);
  ASSERT_EQ(result, small);
  EXPECT_EQ(std::string(small), ram_.file("Strings/Name.TXT").substr(0, 7));
  EXPECT_EQ(small[8], '#') << "nothing beyond the size the caller gave";

  zyrFileUserSystem table = MemoryFs::table(false);
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://u.txt"] = "u";
  EXPECT_STREQ(zyrFileGetFileString("user://u.txt", 7, out, sizeof out), "user");

  EXPECT_EQ(zyrFileGetFileString("absent", 9, out, sizeof out), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(zyrFileGetFileString("strings", 8, out, sizeof out), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_EQ(zyrFileGetFileString("strings", 7, nullptr, 4), nullptr);
  EXPECT_THAT(lastText(), HasSubstr("NULL ptr"));
}

TEST_F(FileDeviceTest, DeviceIntegersAndFreeSpace) {
  EXPECT_EQ(zyrFileGetInt(1), 0);
  mountRom();
  EXPECT_EQ(zyrFileGetInt(1), 1);
  EXPECT_GT(zyrFileGetInt(2), 0);
  EXPECT_GT(zyrFileGetInt(3), 0);
  EXPECT_LE(zyrFileGetInt(3), zyrFileGetInt(2));
  EXPECT_EQ(zyrFileGetInt(4), -1);
  EXPECT_EQ(zyrFileSetInt(1, 1), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_GT(zyrFileGetFree(FILE_DRIVE_RAM), 0);
  EXPECT_EQ(zyrFileGetFree(FILE_DRIVE_RST), 0);
  // An unknown drive number gives 0, the same value that a failed query gives in the next test, so
  // the number alone does not tell a caller what happened.
  EXPECT_EQ(zyrFileGetFree(99), 0);
}

TEST_F(FileDeviceTest, FailedSpaceQueryGivesTheFailureValueWithAnError) {
  testsupport::TempFolder tmp;
  const std::string gone = tmp.path() + "/gone";
  std::filesystem::create_directories(gone);
  ASSERT_EQ(fileMountTmpDrive(gone.c_str()), 0);
  // The folder is removed only after the mount has succeeded. The drive therefore stays mounted on
  // a path that is gone, and it is the space query that fails.
  std::filesystem::remove(gone);
  EXPECT_EQ(zyrFileGetFree(FILE_DRIVE_TMP), 0);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);

  zyrFileUserSystem table = MemoryFs::table(true);
  // The size of a user file is the position after seeking to its end, so a tell function that
  // fails makes the size fail although opening and seeking work. The lambda captures nothing,
  // which lets it convert to the plain function pointer the table holds.
  table.tellFn = [](void*) -> int32_t { return -1; };
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://sized"] = "abc";
  EXPECT_EQ(fileSizeByPath("user://sized", false), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);
}

// ---- Path operations --------------------------------------------------------------------------

struct RenameCase {
  const char* name;
  const char* from;
  const char* to;
  int32_t result;
  uint32_t code;
  // Part of the expected error text. Use an empty string for no check: the test reads the first
  // character, so this must not be null.
  const char* detail;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as the struct. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

// Two files, a folder and a second native drive to move them between.
class PathMoves : public FileDeviceTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because zyrVFSAddDrive needs the device to be running.
    FileDeviceTest::SetUp();
    ram_.write("a.txt", "a");
    ram_.write("b.txt", "b");
    ram_.write("folder/inner.txt", "i");
    extra_.write("e.txt", "e");
    ASSERT_EQ(zyrVFSAddDrive(extra_.path().c_str(), "ext://"), 0);
  }
  testsupport::TempFolder extra_;
};

class Rename : public PathMoves, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, Cases) {
  const RenameCase& c = GetParam();
  EXPECT_EQ(zyrFileRename(c.from, c.to), c.result);
  EXPECT_EQ(lastCode(), c.code);
  if (*c.detail) {
    EXPECT_THAT(lastText(), HasSubstr(c.detail));
  }
}

// Paths ignore case, so A.TXT is a.txt itself and renaming succeeds without change. An existing
// target is refused rather than replaced, whether file or folder. A folder as the source counts as
// not found: this call moves files.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rename,
    ::testing::Values(RenameCase{"OntoItself", "a.txt", "A.TXT", 0, 0, ""},
                      RenameCase{"OntoAFile", "a.txt", "b.txt", 1, ZYR_FILE_ERR_EXISTS, ""},
                      RenameCase{"OntoAFolder", "a.txt", "folder", 1, ZYR_FILE_ERR_EXISTS, ""},
                      RenameCase{"AFolder", "folder", "other", 1, ZYR_FILE_ERR_NOT_FOUND, ""},
                      RenameCase{"Missing", "none.txt", "other", 1, ZYR_FILE_ERR_NOT_FOUND, ""},
                      RenameCase{"AcrossDrives", "ram://a.txt", "ext://moved.txt", 1, ZYR_FILE_ERR_ACCESS,
                                 "Cannot rename across drives"},
                      RenameCase{"IntoAFolder", "a.txt", "folder/moved.txt", 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDeviceTest, RenameMovesTheFileAndFlushesOpenWritesFirst) {
  zyrFile f = zyrFileOpen("pending.txt", "wb");
  ASSERT_EQ(zyrFileWrite("cached", 1, 6, f), 6u);
  EXPECT_EQ(zyrFileRename("pending.txt", "done.txt"), 0) << lastText();
  // The six bytes were written through a handle that is still open, so they can be read natively
  // here only if the rename flushed that handle first.
  EXPECT_EQ(readNative(ram_.file("done.txt")), "cached");
  EXPECT_FALSE(nativeExists(ram_.file("pending.txt")));
  zyrFileClose(f);
}

// Replacing keeps the target's name bound at every instant: the old file until the new one takes it.
struct ReplaceCase {
  const char* name;
  const char* from;
  const char* to;
  int32_t result;
  uint32_t code;
  const char* targetAfter;  // the target's bytes afterwards; null: no such file
  const char* said = nullptr;  // the failure's text holds this, with the reason callers pass on
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceCases : public PathMoves, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceCases, Cases) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(zyrFileReplace(c.from, c.to), c.result);
  EXPECT_EQ(lastCode(), c.code) << lastText();
  if (c.said) {
    EXPECT_THAT(lastText(), HasSubstr(c.said));
  }
  if (c.targetAfter) {
    EXPECT_EQ(readNative(ram_.file(c.to)), c.targetAfter);
  }
  // Holds for failed cases and for OntoItself, where nothing may have changed. The two real moves
  // are left out: after OntoAFile, for example, a.txt is gone and b.txt holds "a".
  if (c.result != 0 || !c.targetAfter) {
    EXPECT_EQ(readNative(ram_.file("a.txt")), "a") << "the source stays unless it moved";
    EXPECT_EQ(readNative(ram_.file("b.txt")), "b");
  }
}

// Unlike zyrFileRename, an existing file is replaced. Folders fail on either side with the access
// code, where the rename reports "exists" or "not found", and the text after " - " gives the
// system's reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceCases,
    ::testing::Values(ReplaceCase{"OntoAFile", "a.txt", "b.txt", 0, 0, "a"},
                      ReplaceCase{"OntoANewName", "a.txt", "new.txt", 0, 0, "a"},
                      ReplaceCase{"OntoItself", "a.txt", "A.TXT", 0, 0, nullptr},
                      ReplaceCase{"OntoAFolder", "a.txt", "folder", 1, ZYR_FILE_ERR_ACCESS, nullptr,
                                  " - Could not rename a.txt: Is a directory"},
                      ReplaceCase{"AFolder", "folder", "b.txt", 1, ZYR_FILE_ERR_ACCESS, nullptr,
                                  " - Could not rename folder: Not a directory"},
                      ReplaceCase{"Missing", "none.txt", "b.txt", 1, ZYR_FILE_ERR_NOT_FOUND, nullptr},
                      ReplaceCase{"AcrossDrives", "ram://a.txt", "ext://e.txt", 1, ZYR_FILE_ERR_ACCESS, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDeviceTest, SyncPushesCachedBytesToTheFileAndSyncsFolders) {
  zyrFile f = zyrFileOpen("synced.txt", "wb");
  ASSERT_EQ(zyrFileWrite("cached", 1, 6, f), 6u);
  EXPECT_EQ(zyrFileSync(f), 0) << lastText();
  // Read before the handle is closed, so the bytes can have arrived only through zyrFileSync and
  // not through a flush on closing.
  EXPECT_EQ(readNative(ram_.file("synced.txt")), "cached");
  EXPECT_EQ(zyrFileClose(f), 0);
  EXPECT_EQ(zyrFileSync(f), 1) << "a closed handle";
  EXPECT_THAT(lastText(), HasSubstr("Invalid zyrFile descriptor"));

  char bytes[4] = "abc";
  zyrFile memory = zyrFileOpenFromMemory(bytes, 3);
  EXPECT_EQ(zyrFileSync(memory), 0) << "nothing of a memory file can be lost";
  zyrFileClose(memory);

  ram_.write("folder/inner.txt", "i");
  for (const char* folder : {".", "/", "folder", "ram://", "ram://folder"})
    EXPECT_EQ(zyrFileSyncDirectory(folder), 0) << folder << ": " << lastText();
  EXPECT_EQ(zyrFileSyncDirectory("absent"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
}

TEST_F(FileDeviceTest, MakeAndRemoveFolders) {
  EXPECT_EQ(zyrFileMakeDirectory("made"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(ram_.file("made")));
  EXPECT_EQ(zyrFileMakeDirectory("made"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_EXISTS);
  EXPECT_THAT(lastText(), HasSubstr("Directory already exists"));
  // One level is made per call: the parent "missing" does not exist, and it is not created on the
  // way.
  EXPECT_EQ(zyrFileMakeDirectory("missing/child"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_THAT(lastText(), HasSubstr("Path missing/child not found"));
  ram_.write("plain.txt", "p");
  EXPECT_EQ(zyrFileMakeDirectory("plain.txt"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_EXISTS);

  ram_.write("made/keep.txt", "k");
  // Deleting a folder does not delete what is in it. The file has to go first, after which the
  // same call succeeds.
  EXPECT_EQ(zyrFileDeleteDirectory("made"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_EMPTY);
  EXPECT_THAT(lastText(), ::testing::Not(HasSubstr(" - "))) << "no detail text";
  EXPECT_EQ(zyrFileDelete("made/keep.txt"), 0);
  EXPECT_EQ(zyrFileDeleteDirectory("made"), 0);
  EXPECT_FALSE(std::filesystem::exists(ram_.file("made")));
  EXPECT_EQ(zyrFileDeleteDirectory("made"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
}

TEST_F(FileDeviceTest, MakingAFolderInRomCopiesTheParentChainIntoRam) {
  mountRom();
  std::filesystem::create_directories(rom_.file("deep/er"));
  EXPECT_EQ(zyrFileMakeDirectory("deep/er/new"), 0) << lastText();
  EXPECT_TRUE(std::filesystem::is_directory(ram_.file("deep/er/new")));
  EXPECT_FALSE(std::filesystem::exists(rom_.file("deep/er/new")));
}

TEST_F(FileDeviceTest, DeleteAndTruncate) {
  mountRom();
  rom_.write("romonly.txt", "r");
  EXPECT_EQ(zyrFileDelete("romonly.txt"), 1) << "a bare path is only deleted from ram://";
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_TRUE(nativeExists(rom_.file("romonly.txt")));
  EXPECT_EQ(zyrFileDelete("rom://romonly.txt"), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_ACCESS);

  ram_.write("cut.txt", "0123456789");
  EXPECT_EQ(zyrFileTruncate("cut.txt", 4), 0);
  EXPECT_EQ(readNative(ram_.file("cut.txt")), "0123");
  EXPECT_EQ(zyrFileTruncate("cut.txt", 0), 0);
  EXPECT_EQ(readNative(ram_.file("cut.txt")), "");
  // Truncating does not create a file, not even for length 0.
  EXPECT_EQ(zyrFileTruncate("nothing.txt", 0), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_EQ(zyrFileTruncate("romonly.txt", 0), 0) << "copied into ram:// first";
  EXPECT_EQ(readNative(rom_.file("romonly.txt")), "r");
  EXPECT_EQ(readNative(ram_.file("romonly.txt")), "");

  EXPECT_EQ(zyrFileDelete("cut.txt"), 0);
  EXPECT_FALSE(nativeExists(ram_.file("cut.txt")));
  EXPECT_EQ(zyrFileDelete("cut.txt"), 1);
}

// ---- User file systems ------------------------------------------------------------------------

TEST_F(FileDeviceTest, UserFileSystemServesFilesAndFolders) {
  zyrFileUserSystem table = MemoryFs::table(true);
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  // These keys have no drive prefix because the test uses bare paths, and the map is searched with
  // the path as passed. The trailing '/' on the second key marks an empty folder, not a file.
  MemoryFs::files["u/data.bin"] = "0123456789";
  MemoryFs::files["u/empty/"] = "";
  EXPECT_EQ(readFile("u/data.bin"), "0123456789") << "a bare path reaches user file systems";
  EXPECT_EQ(zyrFileGetFileInt("u/data.bin", 4), 10) << "the position after seeking to the end";
  EXPECT_EQ(zyrFileGetFileInt("u/data.bin", 2), 1);
  // A user file system has no call that asks for a folder, so the answer comes from listing. "u"
  // has two entries and counts as one, while "u/empty" opens as a list without entries and gives
  // 0.
  EXPECT_EQ(zyrFileGetFileInt("u", 1), 1);
  EXPECT_EQ(zyrFileGetFileInt("u/empty", 1), 0) << "a folder without entries lists nothing";
  zyrFileList list = zyrFileListDirectory("u");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(listAll(list), (std::vector<std::string>{"data.bin", "empty"}));
  zyrFileListClose(list);

  zyrFile f = zyrFileOpen("u/data.bin", "rb");
  ASSERT_NE(f, 0);
  ASSERT_EQ(zyrFileSeek(f, 4, 0), 0);
  // The contents are the digits 0 to 9, so each byte equals its own offset: a seek to 4 must read
  // '4' and leave the position at 5.
  EXPECT_EQ(zyrFileGetChar(f), '4');
  EXPECT_EQ(zyrFileTell(f), 5);
  EXPECT_EQ(zyrFileGetSize(f), 10);
  zyrFileClose(f);
  EXPECT_EQ(zyrFileOpen("u/data.bin", "rbU"), 0) << "'U' skips user file systems";
  EXPECT_EQ(MemoryFs::openCount, 0) << "every handle of the application was closed";
}

TEST_F(FileDeviceTest, UserFileSystemTableChecks) {
  zyrFileUserSystem tables[5];
  for (auto& t : tables) t = MemoryFs::table(true);
  zyrFileUserSystem broken = MemoryFs::table(true);
  // A table without the function that closes lists is refused as a whole, before it takes one of
  // the four slots.
  broken.listCloseFn = nullptr;
  EXPECT_EQ(zyrFileAddUserFileSys(&broken), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_EQ(zyrFileAddUserFileSys(nullptr), 1);
  // All these tables hold the same functions, so equal tables may be added more than once and each
  // takes a slot.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(zyrFileAddUserFileSys(&tables[i]), 0);
  EXPECT_EQ(zyrFileAddUserFileSys(&tables[4]), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_TOO_MANY);

  zyrFileUserSystem differs = MemoryFs::table(true);
  // Removal looks for a table with equal contents. One differing field is enough for no match,
  // although four otherwise equal tables are installed.
  differs.reserved[4] = MemoryFs::reserved;
  EXPECT_EQ(zyrFileRemoveUserFileSys(&differs), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  EXPECT_THAT(lastText(), HasSubstr("User callback not found for removal."));
  EXPECT_EQ(zyrFileRemoveUserFileSys(&tables[0]), 0);
  EXPECT_EQ(zyrFileAddUserFileSys(&tables[4]), 0) << "a slot is free again";
}

}  // namespace
