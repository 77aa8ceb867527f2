// Drives, paths and the drive search of the file device, on real folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "callbacks.h"
#include "file_test_support.h"
#include "support/unprivileged.h"
#include "loader.h"
#include "table.h"
#include "thread_core.h"

namespace {

using filetest::FileDeviceTest;
using filetest::MemoryFs;
using filetest::nativeExists;
using filetest::readNative;
using ::testing::HasSubstr;

// ---- Canonical paths --------------------------------------------------------------------------

struct NormaliseCase {
  const char* name;
  const char* path;
  // When true, letters keep their case, including those of the drive name; when false, the whole
  // path is lowered.
  bool keepCase;
  const char* expected;
};

void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << c.name; }

class PathNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(PathNormalise, GivesTheCanonicalForm) {
  const NormaliseCase& c = GetParam();
  char path[256];
  // pathNormalise works in place, so the constant text of the case is first copied into a writable
  // buffer.
  std::snprintf(path, sizeof path, "%s", c.path);
  pathNormalise(path, c.keepCase);
  EXPECT_STREQ(path, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathNormalise,
    ::testing::Values(
        NormaliseCase{"SeparatorsDotsAndCase", "A\\B//./c/../D/", false, "a/b/d"},
        NormaliseCase{"DriveRemainderOnly", "rom://Data/../x/", false, "rom://x"},
        NormaliseCase{"RootStaysRoot", "/./", false, "/"},
        NormaliseCase{"NothingLeftIsDot", "x/..", false, "."},
        NormaliseCase{"LeadingDotsStay", "../y", false, "../y"},
        NormaliseCase{"DotsAboveDotsStay", "a/b/../../..", false, ".."},
        NormaliseCase{"DriveNameAnyCase", "ROM://Data\\Levels/../x.BIN", false, "rom://data/x.bin"},
        NormaliseCase{"KeepCase", "ROM://Data\\Levels/../x.BIN", true, "ROM://Data/x.BIN"},
        NormaliseCase{"DotSegmentsGo", "./a/./b/.", false, "a/b"},
        NormaliseCase{"TrailingSpaceAndSeparators", "a/b \t/ ", false, "a/b"},
        NormaliseCase{"DriveLetterIsKept", "c:/../x", false, "c:/../x"},
        NormaliseCase{"ClimbFromDriveRootStops", "ram:///../etc", false, "ram://etc"},
        NormaliseCase{"BareDriveName", "rom://", false, "rom://"},
        NormaliseCase{"EmptyStaysEmpty", "", false, ""},
        NormaliseCase{"DotSlashIsDot", "./", false, "."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathFunctions, SplitAndJoin) {
  char out[256];
  struct {
    const char* path;
    const char* dir;
  } dirs[] = {{"a/b/c", "a/b"}, {"a//b", "a"}, {"/x", ""}, {"x", ""}, {"ram://x", "ram:"}, {"a\\b", "a"}};
  for (const auto& d : dirs) {
    pathDirName(d.path, out);
    EXPECT_STREQ(out, d.dir) << d.path;
  }
  // Source and target may be the same buffer, so the function must not clear its output before it
  // has read its input.
  char inPlace[] = "dir/sub/file";
  pathDirName(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "dir/sub");

  // Without the extension the name is cut at its first dot, so "a.tar.gz" becomes "a" and not
  // "a.tar".
  pathFileName("dir\\a.tar.gz", out, false);
  EXPECT_STREQ(out, "a");
  pathFileName("dir/a.tar.gz", out, true);
  EXPECT_STREQ(out, "a.tar.gz");

  // The extension is whatever follows the last dot of the whole text, here "gz" for "a.tar.gz".
  // Separators are not looked at, so "d.ir/file" gives "ir/file".
  struct {
    const char* path;
    const char* extension;
  } extensions[] = {{"a.tar.gz", "gz"}, {"a.", ""}, {"noext", ""}, {"", ""}, {"d.ir/file", "ir/file"}};
  for (const auto& e : extensions) {
    pathExtension(e.path, out, sizeof out);
    EXPECT_STREQ(out, e.extension) << e.path;
  }

  // Exactly one separator ends up between two non-empty parts, and none is added when either is
  // empty. A '\' that already ends the base counts as the separator and is kept.
  struct {
    const char* base;
    const char* piece;
    const char* joined;
  } joins[] = {{"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"}, {"a", "", "a"}, {"a\\", "b", "a\\b"}};
  for (const auto& j : joins) {
    std::snprintf(out, sizeof out, "%s", j.base);
    pathJoin(out, j.piece, sizeof out);
    EXPECT_STREQ(out, j.joined) << j.base << " + " << j.piece;
  }
  // The five letters and their terminator fill all six bytes, so there is no room even for a
  // separator.
  char small[6] = "abcde";
  pathJoin(small, "x", sizeof small);
  EXPECT_STREQ(small, "abcde") << "a full base is cut to size - 1 and nothing is appended";

  char drive[] = "tmp://a/b";
  EXPECT_TRUE(pathHasDrive(drive));
  pathStripDrive(drive);
  EXPECT_STREQ(drive, "a/b");
  EXPECT_FALSE(pathHasDrive("a/b"));
}

// ---- Checking paths ---------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  std::string path;
  // This is a bare pointer, so a canonical form built at run time must come from a string that
  // outlives the cases.
  const char* canonical;  // null: refused
  uint32_t code;
  const char* detail;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FileCheckPath : public FileDeviceTest, public ::testing::WithParamInterface<CheckCase> {};

// An accepted path returns 0 and leaves no error. A refused one returns 1 and is told apart by its
// code and part of its text, since several refusals share the same code.
TEST_P(FileCheckPath, CanonicalisesOrRefuses) {
  const CheckCase& c = GetParam();
  char out[FILE_RAW_PATH_MAX] = "";
  const int result = fileCheckPath(c.path.c_str(), out, ZYR_DEV_FILE);
  if (c.canonical) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(out), c.canonical);
    EXPECT_EQ(lastCode(), 0u);
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lastCode(), c.code);
    EXPECT_THAT(lastText(), HasSubstr(c.detail));
  }
}

const std::string kRaw200 = "raw://" + std::string(194, 'Q');
const std::string kBare127(127, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, FileCheckPath,
    ::testing::Values(
        CheckCase{"Bare127Accepted", kBare127, kBare127.c_str(), 0, ""},
        CheckCase{"Bare128TooLong", std::string(128, 'a'), nullptr, ZYR_FILE_ERR_INVALID_PATH, "Path too long"},
        CheckCase{"Raw200Unchanged", kRaw200, kRaw200.c_str(), 0, ""},
        CheckCase{"Raw256TooLong", "raw://" + std::string(250, 'a'), nullptr, ZYR_FILE_ERR_INVALID_PATH,
                  "Path too long"},
        CheckCase{"LeadingSlashIsRelative", "/etc/passwd", "etc/passwd", 0, ""},
        CheckCase{"LoneSlashStays", "/", "/", 0, ""},
        CheckCase{"ClimbOutOfDriveRefused", "ram://../../etc/passwd", nullptr, ZYR_FILE_ERR_INVALID_PATH,
                  "leaves its drive"},
        CheckCase{"ClimbOutOfBarePathRefused", "a/../../b", nullptr, ZYR_FILE_ERR_INVALID_PATH,
                  "leaves its drive"},
        CheckCase{"ClimbInsideIsFine", "ram://a/b/../../c", "ram://c", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDeviceTest, NullPathIsMisuse) {
  // The output is null as well, so the refusal has to come before anything is written.
  EXPECT_EQ(fileCheckPath(nullptr, nullptr, ZYR_DEV_FILE), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_THAT(lastText(), HasSubstr("Null path"));
  EXPECT_EQ(zyrFileOpen(nullptr, "rb"), 0);
  EXPECT_FALSE(zyrFileCheckExists(nullptr));
}

TEST_F(FileDeviceTest, NoPathLeavesItsDriveRoot) {
  // With a real etc folder on the ram drive, the refusals below cannot be put down to a missing
  // folder.
  std::filesystem::create_directories(ram_.file("etc"));
  EXPECT_EQ(zyrFileOpen("ram://../../etc/passwd", "rb"), 0);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_INVALID_PATH);
  EXPECT_FALSE(zyrFileCheckExists("ram://a/../../../etc/passwd"));

  char native[FILE_ROOT_SIZE];
  ASSERT_EQ(fileNativePath(native, "/etc/passwd", FILE_DRIVE_RAM, sizeof native, ZYR_DEV_FILE), 0);
  EXPECT_EQ(std::string(native), ram_.path() + "/etc/passwd") << "a bare '/' path is joined under the root";
  EXPECT_EQ(zyrFileOpen("/etc/passwd", "rb"), 0) << "never the system's own file";
  EXPECT_THAT(lastText(), HasSubstr("Path /etc/passwd not found"));

  // In these paths a blank follows the two dots, so the segment is not plainly "..". Blanks are
  // trimmed too, and what would then be left must not climb: each path has to end at the root
  // itself.
  for (const char* blankDots : {"sub/..\t", "ram:///..\t", "a/..\t/b/..\v"}) {
    ASSERT_EQ(fileNativePath(native, blankDots, FILE_DRIVE_RAM, sizeof native, ZYR_DEV_FILE), 0) << blankDots;
    EXPECT_EQ(std::string(native), ram_.path()) << "no \"..\" reaches the native path: " << blankDots;
  }

  EXPECT_EQ(fileNativePath(native, "ram://../x", FILE_DRIVE_RAM, sizeof native, ZYR_DEV_FILE), 1);
  // On failure the output holds a text that cannot pass for a usable path, so a caller that
  // ignores the result does not go on with an old one.
  EXPECT_STREQ(native, " <invalid path>");
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_INVALID_PATH);

  // The leading '/' has no special meaning for writing either: the file is created under the ram
  // root.
  ASSERT_TRUE(writeFile("/made.txt", "m"));
  EXPECT_EQ(readNative(ram_.file("made.txt")), "m");
}

// ---- Case, separators and what a file is ------------------------------------------------------

TEST_F(FileDeviceTest, StoredSpellingIsFoundWithoutRegardToCase) {
  // The folder and file are stored in mixed case on a file system that tells cases apart, so each
  // lookup below has to find the stored spelling by searching.
  ram_.write("Data/Foo.TXT", "hello");
  EXPECT_EQ(readFile("data/foo.txt"), "hello");
  EXPECT_EQ(readFile("DATA\\FOO.txt"), "hello") << "'\\' is a separator";
  EXPECT_TRUE(zyrFileCheckExists("data/foo.txt"));
  EXPECT_FALSE(zyrFileCheckExists("data")) << "a folder is not a file";
  EXPECT_EQ(zyrFileGetFileInt("data", 1), 1);
  EXPECT_EQ(zyrFileGetFileInt("data", 0), 0);

  ASSERT_TRUE(writeFile("data/foo.txt", "rewritten"));
  EXPECT_EQ(readNative(ram_.file("Data/Foo.TXT")), "rewritten") << "the stored file, not a second one";
  // A second file in lower case would show that the write had created its own copy instead of
  // resolving to the stored one.
  EXPECT_FALSE(nativeExists(ram_.file("data/foo.txt")));
}

TEST_F(FileDeviceTest, KeepCaseSettingKeepsTheSpellingOfPaths) {
  // Changing the setting does nothing by itself; fileMountExtraDrives reads the settings and
  // applies it.
  setting("FileUseCase", "1");
  fileMountExtraDrives();
  EXPECT_TRUE(fileKeepCase());
  char out[FILE_RAW_PATH_MAX];
  ASSERT_EQ(fileCheckPath("ROM://Data\\Levels/../x.BIN", out, ZYR_DEV_FILE), 0);
  EXPECT_STREQ(out, "ROM://Data/x.BIN");
  // The same canonical path finds no drive before mountRom and the rom drive after it, so the
  // drive is looked up on each call and is not fixed when the path is checked.
  EXPECT_EQ(fileDriveOfPath(out), -1) << "rom:// is not mounted";
  mountRom();
  EXPECT_EQ(fileDriveOfPath(out), FILE_DRIVE_ROM) << "drive names match in any case";

  ram_.write("Keep/Mixed.Txt", "k");
  zyrFileList list = zyrFileListDirectory("Keep");
  ASSERT_NE(list, nullptr);
  char name[32];
  ASSERT_EQ(zyrFileListNext(list, name, sizeof name), 0);
  EXPECT_STREQ(name, "Mixed.Txt");
  zyrFileListClose(list);
}

// ---- The drive search -------------------------------------------------------------------------

TEST_F(FileDeviceTest, WritingARomOnlyFileCopiesItIntoRamFirst) {
  mountRom();
  rom_.write("Levels/One.BIN", "ROMDATA");
  EXPECT_EQ(readFile("levels/one.bin"), "ROMDATA") << "served from rom:// while ram:// lacks it";

  // "r+b" needs the existing contents, so the rom file is copied to ram before the handle is
  // opened. The three bytes written then replace only the start: "ROMDATA" becomes "ramDATA".
  zyrFile f = zyrFileOpen("levels/one.bin", "r+b");
  ASSERT_NE(f, 0) << lastText();
  EXPECT_EQ(zyrFileWrite("ram", 1, 3, f), 3u);
  EXPECT_EQ(zyrFileClose(f), 0);

  // The new folder takes its spelling from the requested path, "levels", while the file takes the
  // stored name "One.BIN" from rom.
  EXPECT_EQ(readNative(ram_.file("levels/One.BIN")), "ramDATA") << "copied under the source's own name";
  EXPECT_EQ(readNative(rom_.file("Levels/One.BIN")), "ROMDATA") << "the read-only drive is untouched";
  EXPECT_EQ(readFile("levels/one.bin"), "ramDATA") << "ram:// now serves the bare path";
}

TEST_F(FileDeviceTest, SearchOrderPrefersTmpThenRamThenRom) {
  mountRom();
  testsupport::TempFolder tmp;
  ASSERT_EQ(fileMountTmpDrive(tmp.path().c_str()), 0);
  rom_.write("a.txt", "rom");
  ram_.write("a.txt", "ram");
  EXPECT_EQ(readFile("a.txt"), "ram");
  // The file is added to a drive that is already mounted and still wins at once, so the search
  // looks at the disk on each open. A path that names its drive, as in the last check, skips the
  // search.
  tmp.write("a.txt", "tmp");
  EXPECT_EQ(readFile("a.txt"), "tmp");
  EXPECT_EQ(readFile("rom://a.txt"), "rom");
}

// The data folder's copy of a bare path is the player's file, readable or not: a read does not
// fall back on the shipped copy, and a write does not copy the shipped one over it; the open says
// the system's reason.
TEST_F(FileDeviceTest, ABarePathWhoseRamCopyCannotBeReadIsThatCopyNeverTheRomOne) {
  // Permission bits do not stop a process with root rights, so without this the file would open
  // after all when the tests run as root.
  testsupport::Unprivileged unprivileged;
  mountRom();
  rom_.write("a.txt", "rom");
  ram_.write("a.txt", "ram");
  std::filesystem::permissions(ram_.file("a.txt"), std::filesystem::perms::none);
  // Existence does not depend on being able to read the file, and this is what keeps the search
  // from moving on to rom.
  EXPECT_TRUE(zyrFileCheckExists("a.txt"));
  EXPECT_EQ(zyrFileOpen("a.txt", "rb"), 0);
  EXPECT_THAT(lastText(), HasSubstr("OS failure opening a.txt: Permission denied")) << "nothing of rom:// is read";
  EXPECT_EQ(zyrFileOpen("a.txt", "r+b"), 0);
  EXPECT_THAT(lastText(), HasSubstr("Permission denied"));
  // Reading is allowed again so that the test itself can look at the contents.
  std::filesystem::permissions(ram_.file("a.txt"), std::filesystem::perms::owner_read);
  EXPECT_EQ(readNative(ram_.file("a.txt")), "ram") << "the shipped copy was not put over it";
  EXPECT_EQ(readNative(rom_.file("a.txt")), "rom");
}

TEST_F(FileDeviceTest, BarePathNeverReachesAnExtraDrive) {
  testsupport::TempFolder extra;
  extra.write("only.txt", "x");
  setting("FileExtraDrive0ID", "ext://");
  // Mounting reads the numbered ID and Prefix settings, so both must be set before the call.
  setting("FileExtraDrive0Prefix", extra.path().c_str());
  fileMountExtraDrives();
  EXPECT_FALSE(zyrFileCheckExists("only.txt"));
  EXPECT_TRUE(zyrFileCheckExists("ext://only.txt"));
  EXPECT_EQ(readFile("EXT://Only.txt"), "x");
}

// Numbered settings fill the slots from 6 upwards: 0 goes to slot 6, 1 to slot 7. A drive whose
// folder is absent still takes up its slot and name. Entry 2 has an ID but no prefix, which ends
// the reading there, so slot 8 stays empty and FileUseCase is never reached.
TEST_F(FileDeviceTest, ExtraDrivesFillTheirSlotsAndAMissingPrefixEndsTheSettings) {
  testsupport::TempFolder extra;
  setting("FileExtraDrive0ID", "bad://");
  setting("FileExtraDrive0Prefix", (extra.path() + "/absent").c_str());
  setting("FileExtraDrive1ID", "good://");
  setting("FileExtraDrive1Prefix", extra.path().c_str());
  setting("FileExtraDrive2ID", "noprefix://");
  setting("FileUseCase", "1");
  fileMountExtraDrives();
  EXPECT_STREQ(fileDrive(6)->name, "bad://");
  EXPECT_FALSE(fileDrive(6)->active) << "a root that is no folder leaves the drive unmounted";
  EXPECT_STREQ(fileDrive(7)->name, "good://");
  EXPECT_TRUE(fileDrive(7)->active);
  EXPECT_EQ(fileDrive(8)->name[0], 0);
  EXPECT_FALSE(fileKeepCase()) << "the settings after a missing prefix are not applied";
}

TEST_F(FileDeviceTest, DrivesThatAreNeverMountedFindNothing) {
  // These drive names are known but have no root, so opening fails as an ordinary missing file and
  // not as an invalid path.
  for (const char* path : {"rst://x", "cache://x"}) {
    EXPECT_EQ(zyrFileOpen(path, "rb"), 0);
    EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
    EXPECT_THAT(lastText(), HasSubstr(std::string("Path ") + path + " not found"));
  }
}

TEST_F(FileDeviceTest, ReadOnlyUserFileSystemRefusesWriting) {
  // The false asks for a file system without writing, so opening for reading works and "r+b" is
  // refused before any data is touched.
  zyrFileUserSystem table = MemoryFs::table(false);
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://a.txt"] = "u";
  EXPECT_EQ(readFile("user://a.txt"), "u");
  EXPECT_EQ(zyrFileOpen("user://a.txt", "r+b"), 0);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_ACCESS);
  EXPECT_THAT(lastText(), HasSubstr("Attempt to open read-only file user://a.txt for writing"));
  ASSERT_TRUE(writeFile("b.txt", "native")) << "a bare path for writing is looked for on ram:// only";
  EXPECT_EQ(readNative(ram_.file("b.txt")), "native");
}

// ---- Mounting ---------------------------------------------------------------------------------

TEST_F(FileDeviceTest, MountingRamByNameAgainMovesItAndReports) {
  testsupport::TempFolder other;
  other.write("there.txt", "t");
  EXPECT_EQ(fileDriveMountByName("ram://", other.path().c_str()), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_TOO_MANY);
  EXPECT_THAT(lastText(), HasSubstr("drive already active: 1"));
  EXPECT_STREQ(fileDriveRoot(FILE_DRIVE_RAM), other.path().c_str());
  EXPECT_EQ(readFile("there.txt"), "t");
  // Only names from the drive table can be mounted this way; an unknown one is refused.
  EXPECT_EQ(fileDriveMountByName("nope://", other.path().c_str()), 1);
}

TEST_F(FileDeviceTest, DataDirIsRamTakesRomsRootOrUnmountsRam) {
  setting("DataDirIsRAM", "1");
  fileMountExtraDrives();
  EXPECT_EQ(fileDriveRoot(FILE_DRIVE_RAM), nullptr) << "no rom:// to take the root of";

  ASSERT_EQ(fileDataDirChange(rom_.path().c_str()), 0);
  EXPECT_STREQ(fileDriveRoot(FILE_DRIVE_RAM), rom_.path().c_str());
  EXPECT_TRUE(fileDrive(FILE_DRIVE_ROM)->readOnly);
  // Applying the settings again moves the folder over for good: ram keeps it and rom is unmounted,
  // so one folder is not served by two drives.
  fileMountExtraDrives();
  EXPECT_STREQ(fileDriveRoot(FILE_DRIVE_RAM), rom_.path().c_str());
  EXPECT_EQ(fileDriveRoot(FILE_DRIVE_ROM), nullptr);
}

TEST_F(FileDeviceTest, VfsAddTakesTheNextSlotAfterAFolderThatIsMissing) {
  testsupport::TempFolder extra;
  extra.write("v.txt", "v");
  // The failed call still uses up slot 6 and leaves its name there, so the next drive goes into
  // slot 7.
  EXPECT_EQ(zyrVFSAddDrive((extra.path() + "/missing").c_str(), "v1://"), 1);
  EXPECT_STREQ(fileDrive(6)->name, "v1://");
  EXPECT_FALSE(fileDrive(6)->active);
  EXPECT_EQ(zyrVFSAddDrive(extra.path().c_str(), "v2://"), 0);
  EXPECT_TRUE(fileDrive(7)->active);
  EXPECT_EQ(readFile("v2://v.txt"), "v");
  zyrFile open = zyrFileOpen("v2://v.txt", "rb");
  ASSERT_NE(open, 0);
  // Removing a drive clears its slot, name included, and closes the handles still open on it. That
  // is why the later zyrFileClose on the old handle returns 1. Removing a name that was never
  // added counts as success.
  EXPECT_EQ(zyrVFSRemoveDrive("v2://"), 0);
  EXPECT_FALSE(fileDrive(7)->active);
  EXPECT_EQ(fileDrive(7)->name[0], 0);
  EXPECT_EQ(zyrFileClose(open), 1) << "removing the drive closed its handles";
  EXPECT_EQ(zyrVFSRemoveDrive("never://"), 0);
}

TEST_F(FileDeviceTest, HandlesOfRemovedUserFileSystemsReportADeletedFileSystem) {
  zyrFileUserSystem table = MemoryFs::table(true);
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://a.txt"] = "abc";
  zyrFile f = zyrFileOpen("user://a.txt", "rb");
  ASSERT_NE(f, 0);
  // The application's own handle is kept here because it can no longer be reached through the
  // device once the file system is removed.
  void* applicationHandle = fileHandleGet(f)->backend;
  fileRemoveUserFileSystems();
  EXPECT_EQ(zyrFileTell(f), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_GENERIC);
  EXPECT_THAT(lastText(), HasSubstr("File system function invoked on deleted file system"));
  zyrFileClose(f);
  EXPECT_EQ(MemoryFs::openCount, 1) << "the application's own handle was never closed by the device";
  // The test closes the handle itself, since MemoryFs keeps its open count in static data shared
  // between tests.
  MemoryFs::close(applicationHandle);
}

// A user file system is application code: an event raised inside one of its functions is queued
// for the next yield, even when the loader reads the file from inside a yield.
int g_pointerEvents;
bool g_deliveredInsideRead;
int32_t countPointerEvent(void*, void*) {
  ++g_pointerEvents;
  return 0;
}
// Stands in for the read function of a user file system: it queues an event and at once looks
// whether the callback has already run, which would mean delivery in the middle of the
// application's own code.
uint32_t readRaisingAnEvent(void* buffer, uint32_t size, uint32_t count, void* handle) {
  int32_t button[4] = {1, 1, 5, 5};
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, button, sizeof button, nullptr, false, nullptr, nullptr);
  g_deliveredInsideRead = g_pointerEvents > 0;
  return MemoryFs::read(buffer, size, count, handle);
}

TEST_F(FileDeviceTest, AnEventRaisedInsideAUserFileSystemArrivesAtTheNextYield) {
  ASSERT_EQ(subsystemsStart(SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
  loaderLockReleaseAll();
  zyrThreadRecord* record = threadRecordCurrent();
  ASSERT_NE(record, nullptr);
  g_appRunning = true;
  g_pointerEvents = 0;
  // Starts as true so that the later check also fails if the read function was never called.
  g_deliveredInsideRead = true;
  ASSERT_EQ(zyrPointerRegister(0, countPointerEvent, nullptr), 0);
  zyrFileUserSystem table = MemoryFs::table(false);
  // Only reading is replaced; the other functions of the table stay those of MemoryFs.
  table.readFn = readRaisingAnEvent;
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://a.txt"] = "abc";

  record->inYield = 1;  // as a service inside a yield reading through the drive would be
  EXPECT_EQ(readFile("user://a.txt"), "abc");
  record->inYield = 0;
  EXPECT_FALSE(g_deliveredInsideRead);
  EXPECT_EQ(g_pointerEvents, 0);
  callbacksDeliverQueued();  // what the next yield does first
  // One read of the file may call the read function more than once, and each call queues an event,
  // so only a lower bound can be checked.
  EXPECT_GE(g_pointerEvents, 1);
  g_appRunning = false;
}

TEST_F(FileDeviceTest, NativePathsForOtherServices) {
  ram_.write("Music/Song.WAV", "w");
  char out[FILE_ROOT_SIZE];
  ASSERT_EQ(pathToNative(out, "music/song.wav", FILE_MODE_R, sizeof out, ZYR_DEV_FILE), 0);
  EXPECT_EQ(std::string(out), ram_.file("Music/Song.WAV"));
  // For writing, the file need not exist yet. The folder is resolved to its stored spelling
  // "Music", and the new file name is used as given. For reading, a missing path is a failure.
  ASSERT_EQ(pathToNative(out, "music/new.wav", FILE_MODE_W, sizeof out, ZYR_DEV_FILE), 0);
  EXPECT_EQ(std::string(out), ram_.file("Music/new.wav"));
  EXPECT_EQ(pathToNative(out, "absent/x.wav", FILE_MODE_R, sizeof out, ZYR_DEV_FILE), 1);
}

// ---- The loader's own views of the data folder ------------------------------------------------

TEST(DataFolder, LoaderViewsWorkWithTheDeviceStopped) {
  // This test has no fixture to set things up, so it attaches a thread record for itself.
  threadRecordAttach();
  testsupport::TempFolder data;
  data.write("Game.Z86", "module");
  data.write("zyr.qcf", "[ZYR]\n");
  data.write("sub/inner.txt", "i");
  // The data folder is a process-wide setting. It is copied here and put back at the end, so later
  // tests do not point at a temporary folder that is gone.
  const std::string saved = dataFolder();
  dataFolderSet(data.path().c_str());
  ASSERT_FALSE(subsystemIsStarted(SUBSYS_FILE));

  EXPECT_TRUE(dataFileExists("game.z86"));
  EXPECT_FALSE(dataFileExists("sub")) << "folders are not files";
  // The list is in lower case and sorted, and unlike dataFileExists it includes folders.
  EXPECT_EQ(dataFolderList(), (std::vector<std::string>{"game.z86", "sub", "zyr.qcf"}));
  EXPECT_EQ(dataFolderPath("zyr.qcf"), data.file("zyr.qcf"));
  char native[512];
  ASSERT_TRUE(drivePathToNative("game.z86", native, sizeof native));
  EXPECT_EQ(std::string(native), data.file("Game.Z86"));
  ASSERT_TRUE(drivePathToNative("raw:///abs/x.z86", native, sizeof native));
  EXPECT_STREQ(native, "/abs/x.z86");
  EXPECT_FALSE(drivePathToNative("../outside.z86", native, sizeof native));
  // Eight bytes cannot hold even the bare file name with its terminator, and the call has to fail
  // instead of returning a shortened path.
  EXPECT_FALSE(drivePathToNative("game.z86", native, 8)) << "too small a buffer";

  dataFolderSet(saved.c_str());
}

}  // namespace
