// Files and streams of the runtime on the loader's real file device, over a private folder as
// "ram://": opening and modes, the stream and descriptor tables, reading lines and pushing back,
// scanning, positions, errors, stat, rename and remove, and the console streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "loader_side.h"
#include "module_on_files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "support/temp_folder.h"

namespace {

using qxcrt::FILE;

class Files : public harness::ModuleOnFiles {
 protected:
  void SetUp() override {
    ModuleOnFiles::SetUp();
    // Cleared after the base set-up, so that a test sees only the errors it causes itself.
    QxCrtErrno() = 0;
  }

  // Reads the file through the host and past the runtime, so a test sees what really reached the
  // folder. A missing file gives an empty string.
  std::string native(const std::string& name) {
    std::ifstream in(ram_.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes the file from the host side first, then opens it through the runtime. The caller has to
  // check for null and close the stream.
  FILE* openWith(const std::string& name, const std::string& text, const char* mode = "r") {
    ram_.write(name, text);
    return qxcrt::fopen(name.c_str(), mode);
  }

};

// ---- opening ---------------------------------------------------------------------------------------

struct ModeCase {
  const char* given;
  // The mode string expected to arrive at the file device.
  const char* device;
};

class Modes : public Files, public ::testing::WithParamInterface<ModeCase> {};

// A 'b' is added at the end only where the mode has none: "rt" becomes "rtb", while "r+b" passes
// unchanged.
TEST_P(Modes, StreamsAreAlwaysOpenedBinary) {
  ram_.write("save/x.bin", "data");
  // Forgets earlier opens, so that the list holds just the one made below.
  loaderside::openModes().clear();
  FILE* stream = qxcrt::fopen("save/x.bin", GetParam().given);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(loaderside::openModes(), std::vector<std::string>{GetParam().device});
  EXPECT_EQ(qxcrt::fclose(stream), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Modes,
                         ::testing::Values(ModeCase{"r", "rb"}, ModeCase{"w+", "w+b"}, ModeCase{"rb", "rb"},
                                           ModeCase{"a", "ab"}, ModeCase{"r+b", "r+b"}, ModeCase{"rt", "rtb"},
                                           ModeCase{"a+", "a+b"}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "r+b" becomes "rPlusb".
                           std::string name;
                           for (const char* c = info.param.given; *c; ++c)
                             name += *c == '+' ? std::string("Plus") : std::string(1, *c);
                           return name;
                         });

TEST_F(Files, AfterTwentyNineOpenStreamsTheNextFopenReturnsNullAndLeavesErrno) {
  ram_.write("a.txt", "a");
  std::vector<FILE*> streams;
  for (int i = 0; i < 29; ++i) {
    streams.push_back(qxcrt::fopen("a.txt", "r"));
    ASSERT_NE(streams.back(), nullptr) << i;
    // A new stream must never share its address with a standard one, or closing it would hit the
    // console.
    EXPECT_NE(streams.back(), qxcrt::stdin);
    EXPECT_NE(streams.back(), qxcrt::stdout);
    EXPECT_NE(streams.back(), qxcrt::stderr);
  }
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::fopen("a.txt", "r"), nullptr);
  // Running out of streams leaves errno alone, unlike running out of descriptors, which sets
  // ENOMEM in the next test.
  EXPECT_EQ(QxCrtErrno(), 0);
  EXPECT_EQ(qxcrt::fclose(streams[5]), 0);
  // The place given back by the close must be usable again at once.
  streams[5] = qxcrt::fopen("a.txt", "r");
  EXPECT_NE(streams[5], nullptr);
  for (FILE* stream : streams) EXPECT_EQ(qxcrt::fclose(stream), 0);
}

TEST_F(Files, AFullDescriptorTableGivesEnomem) {
  ram_.write("a.txt", "a");
  std::vector<int> descriptors;
  for (int i = 0; i < 32; ++i) {
    descriptors.push_back(QxCrtOpenMode("a.txt", "rb"));
    // 0 to 2 belong to the standard streams, so the 32 descriptors run from 3 to 34.
    EXPECT_EQ(descriptors.back(), 3 + i);
  }
  EXPECT_EQ(QxCrtOpenMode("a.txt", "rb"), -1);
  EXPECT_EQ(QxCrtErrno(), ENOMEM);
  for (int descriptor : descriptors) EXPECT_EQ(qxcrt::close(descriptor), 0);
}

// Opening a folder succeeds; it is the read that fails, and it sets the error mark. The descriptor
// still tells through fstat what it stands for.
TEST_F(Files, AFolderOpensAsAStreamThatReadsNothingAndClosesCleanly) {
  ram_.write("save/keep.txt", "x");
  FILE* folder = qxcrt::fopen("save", "r");
  ASSERT_NE(folder, nullptr);
  char buffer[16];
  EXPECT_EQ(qxcrt::fread(buffer, 1, sizeof buffer, folder), 0u);
  EXPECT_EQ(qxcrt::fgetc(folder), -1);
  EXPECT_EQ(qxcrt::ferror(folder), 1);
  struct qxcrt::stat record;
  ASSERT_EQ(qxcrt::fstat(qxcrt::fileno(folder), &record), 0);
  EXPECT_EQ(record.st_mode, 0x4000u);
  EXPECT_EQ(qxcrt::fclose(folder), 0);
}

struct BadOpenCase {
  const char* title;
  std::string path;
  const char* mode;
  int error;
};

// GoogleTest finds this by its name and type and prints the title; otherwise it would dump the
// bytes of the struct.
void PrintTo(const BadOpenCase& c, std::ostream* out) { *out << c.title; }

class BadOpens : public Files, public ::testing::WithParamInterface<BadOpenCase> {};

TEST_P(BadOpens, GiveNullWithAClearErrorAndTouchNothing) {
  const BadOpenCase& c = GetParam();
  // The open and its errno are checked before anything else, as later calls could change the
  // error.
  EXPECT_EQ(qxcrt::fopen(c.path.c_str(), c.mode), nullptr);
  EXPECT_EQ(QxCrtErrno(), c.error);
  // Nothing was made, inside the drive or beside it.
  EXPECT_TRUE(std::filesystem::is_empty(ram_.path()));
  // The place where "../outside.txt" would land if the path could climb out of the drive's folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ram_.path()).parent_path() / "outside.txt"));
  // No stream or descriptor was kept: all 29 streams are still there.
  std::vector<FILE*> streams;
  // Written only now, because the check above needs the folder to be empty.
  ram_.write("a.txt", "a");
  // All 29 opens succeed only if the failed one gave back its stream and descriptor.
  for (int i = 0; i < 29; ++i) streams.push_back(qxcrt::fopen("a.txt", "r"));
  for (FILE* stream : streams) EXPECT_NE(stream, nullptr);
  for (FILE* stream : streams) qxcrt::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOpens,
    ::testing::Values(BadOpenCase{"Missing", "missing.txt", "r", ENOENT},
                      BadOpenCase{"UnknownDrive", "nodrive://a.txt", "r", ENOENT},
                      BadOpenCase{"LeavesItsDrive", "ram://../outside.txt", "w", ENOENT},
                      BadOpenCase{"UnknownMode", "x", "q", EINVAL},
                      BadOpenCase{"EmptyMode", "x", "", EINVAL},
                      BadOpenCase{"TooLong", std::string(300, 'x'), "w", ENAMETOOLONG}),
    [](const auto& info) { return std::string(info.param.title); });

// ---- reading -------------------------------------------------------------------------------------

TEST_F(Files, FgetsReadsLineByLineKeepingTheNewline) {
  FILE* stream = openWith("lines.txt", "\nabc\ndefgh");
  ASSERT_NE(stream, nullptr);
  char line[16];
  ASSERT_NE(qxcrt::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "\n");
  ASSERT_NE(qxcrt::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "abc\n");
  // A size of 4 leaves room for three characters and the terminating zero, so "defgh" comes out as
  // "def" now and "gh" on the next call.
  ASSERT_EQ(qxcrt::fgets(line, 4, stream), line);
  EXPECT_STREQ(line, "def");
  ASSERT_NE(qxcrt::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "gh");
  // The end is reported only when nothing at all was read; the unfinished last line "gh" still
  // counted as a line.
  EXPECT_EQ(qxcrt::fgets(line, sizeof line, stream), nullptr);
  EXPECT_EQ(qxcrt::feof(stream), 1);
  EXPECT_EQ(qxcrt::ferror(stream), 0);
  EXPECT_EQ(qxcrt::fclose(stream), 0);
}

TEST_F(Files, UngetcPushesBackUpToFifteenCharactersReadLastFirst) {
  FILE* stream = openWith("u.txt", "abcdef");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::fgetc(stream), 'a');
  EXPECT_EQ(qxcrt::fgetc(stream), 'b');
  EXPECT_EQ(qxcrt::ftell(stream), 2);
  EXPECT_EQ(qxcrt::ungetc('x', stream), 'x');
  // Each character pushed back lowers the position by one, and reading it raises it again.
  EXPECT_EQ(qxcrt::ftell(stream), 1);
  EXPECT_EQ(qxcrt::fgetc(stream), 'x');
  EXPECT_EQ(qxcrt::ftell(stream), 2);

  for (int i = 0; i < 15; ++i) EXPECT_EQ(qxcrt::ungetc('a' + i, stream), 'a' + i);
  // Fifteen are waiting, so the sixteenth is refused; -1 stands for the end of the file and cannot
  // be pushed back.
  EXPECT_EQ(qxcrt::ungetc('z', stream), -1);
  EXPECT_EQ(qxcrt::ungetc(-1, stream), -1);
  char buffer[20] = {};
  EXPECT_EQ(qxcrt::fread(buffer, 1, 17, stream), 17u);
  // The 15 pushed characters come back in reverse, 'o' down to 'a', and the last two, "cd", come
  // from the file, where reading had stopped after "ab".
  EXPECT_EQ(std::string(buffer), "onmlkjihgfedcbacd");
  // A seek forgets what was pushed back.
  qxcrt::ungetc('q', stream);
  EXPECT_EQ(qxcrt::fseek(stream, 1, 0), 0);
  EXPECT_EQ(qxcrt::fgetc(stream), 'b');
  EXPECT_EQ(qxcrt::fclose(stream), 0);
}

TEST_F(Files, AScanLoopReadsEachNumberAndTheStreamGoesOnAfterWhatWasConsumed) {
  FILE* stream = openWith("numbers.txt", "1 2 3");
  ASSERT_NE(stream, nullptr);
  std::vector<int> read;
  int value;
  int result;
  while ((result = qxcrt::fscanf(stream, "%d", &value)) == 1) read.push_back(value);
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3}));
  // The end of input gives -1, while text that does not match gives 0, as the 'x' further down
  // shows. A loop that compares with 1 stops on both.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(qxcrt::fclose(stream), 0);

  stream = openWith("mixed.txt", "12abc 7,8 x");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::fscanf(stream, "%d", &value), 1);
  EXPECT_EQ(value, 12);
  // The scan had to look at 'a' to see that the number was over, and it must leave that character
  // for the next read.
  EXPECT_EQ(qxcrt::fgetc(stream), 'a');
  char word[8];
  int a = 0, b = 0;
  // The width 7 keeps room for the terminating zero in the eight bytes of the word.
  EXPECT_EQ(qxcrt::fscanf(stream, "%7s %d,%d", word, &a, &b), 3);
  EXPECT_STREQ(word, "bc");
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(qxcrt::fscanf(stream, "%d", &value), 0);
  // The failed scan skipped the blank but did not consume the 'x'.
  EXPECT_EQ(qxcrt::fgetc(stream), 'x');
  EXPECT_EQ(qxcrt::fclose(stream), 0);
}

TEST_F(Files, AScanTakesPushedBackCharactersFirst) {
  FILE* stream = openWith("push.txt", "8 9");
  ASSERT_NE(stream, nullptr);
  // The '7' stands before the '8' of the file, and the scan reads across the join as one number,
  // 78.
  qxcrt::ungetc('7', stream);
  int value = 0;
  EXPECT_EQ(qxcrt::fscanf(stream, "%d", &value), 1);
  EXPECT_EQ(value, 78);
  EXPECT_EQ(qxcrt::fscanf(stream, "%d", &value), 1);
  EXPECT_EQ(value, 9);
  qxcrt::rewind(stream);
  qxcrt::ungetc('5', stream);
  // Pushed last and so read first: the scan meets the blank, skips it and takes the '5', and the
  // file goes on with its '8'.
  qxcrt::ungetc(' ', stream);
  char c = 0;
  EXPECT_EQ(qxcrt::fscanf(stream, " %c", &c), 1);
  EXPECT_EQ(c, '5');
  EXPECT_EQ(qxcrt::fgetc(stream), '8');
  EXPECT_EQ(qxcrt::fclose(stream), 0);
}

// ---- writing and errors ------------------------------------------------------------------------------

TEST_F(Files, WrittenTextReadsBack) {
  FILE* stream = qxcrt::fopen("log.txt", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::fprintf(stream, "%s %d\n", "turn", 42), 8);
  // Success is 1 here and not the number of characters.
  EXPECT_EQ(qxcrt::fputs("line\n", stream), 1);
  EXPECT_EQ(qxcrt::fputc('!', stream), '!');
  EXPECT_EQ(qxcrt::fprintf(stream, "%s", std::string(3000, 'L').c_str()), 3000);
  // Counts items and not bytes: three items of two bytes each give 3.
  EXPECT_EQ(qxcrt::fwrite("abcdef", 2, 3, stream), 3u);
  // 8 for "turn 42" and its newline, 5 for the line, 1 for the '!', 3000 and 6 make 3020.
  EXPECT_EQ(qxcrt::ftell(stream), 3020);
  // An offset the file device cannot take is refused rather than cut.
  EXPECT_EQ(qxcrt::fseek(stream, 1L << 33, 0), -1);
  EXPECT_EQ(QxCrtErrno(), EINVAL);
  // The refused seek must not have moved the position.
  EXPECT_EQ(qxcrt::ftell(stream), 3020);
  EXPECT_EQ(qxcrt::fflush(nullptr), 0);
  EXPECT_EQ(qxcrt::fclose(stream), 0);
  EXPECT_EQ(native("log.txt"), "turn 42\nline\n!" + std::string(3000, 'L') + "abcdef");

  // Append mode has to keep the old text, so the new character must be the last one.
  stream = qxcrt::fopen("log.txt", "a");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::fputs("+", stream), 1);
  EXPECT_EQ(qxcrt::fclose(stream), 0);
  EXPECT_EQ(native("log.txt").back(), '+');
}

TEST_F(Files, AFailedWriteMarksTheStreamUntilClearerr) {
  FILE* stream = openWith("read-only.txt", "abc", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::ferror(stream), 0);
  EXPECT_EQ(qxcrt::fwrite("xyz", 1, 3, stream), 0u);
  EXPECT_EQ(qxcrt::ferror(stream), 1);
  qxcrt::clearerr(stream);
  EXPECT_EQ(qxcrt::ferror(stream), 0);
  EXPECT_EQ(qxcrt::fputc('x', stream), -1);
  EXPECT_EQ(qxcrt::ferror(stream), 1);
  // Rewinding clears the error mark as clearerr does, so the failing fputs after it starts from a
  // clean mark.
  qxcrt::rewind(stream);
  EXPECT_EQ(qxcrt::ferror(stream), 0);
  EXPECT_EQ(qxcrt::fputs("xyz", stream), -1);
  EXPECT_EQ(qxcrt::ferror(stream), 1);
  EXPECT_EQ(qxcrt::fclose(stream), 0);
  EXPECT_EQ(native("read-only.txt"), "abc");
}

TEST_F(Files, AFailedFlushOrCloseIsReported) {
  // On Linux this device can be opened, but each write to it fails for lack of space. The failure
  // shows only when the cached bytes are sent on.
  FILE* stream = qxcrt::fopen("raw:///dev/full", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(qxcrt::fputs("lost", stream), 1);  // the file device caches it
  EXPECT_EQ(qxcrt::fflush(stream), 1);
  EXPECT_EQ(qxcrt::ferror(stream), 1);
  // Puts new bytes in the cache, so that the close has something left to write and fails on its
  // own account.
  EXPECT_EQ(qxcrt::fputs("lost again", stream), 1);
  EXPECT_EQ(qxcrt::fclose(stream), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  // The stream was released anyway.
  EXPECT_EQ(qxcrt::fclose(stream), -1);
}

TEST_F(Files, InvalidStreamsAndDescriptorsGiveEbadfAndTheFailureValue) {
  FILE* stream = openWith("a.txt", "a");
  // The pointer is kept after the close on purpose: most cases below pass it as a stream that is
  // no longer valid.
  ASSERT_EQ(qxcrt::fclose(stream), 0);
  char buffer[4];
  // The calls run in the order listed while the table is built, and the loop below only compares
  // their results.
  const struct {
    const char* what;
    long result;
    long expected;
  } cases[] = {
      {"fgetc", qxcrt::fgetc(stream), -1},
      {"fgets", qxcrt::fgets(buffer, 4, stream) == nullptr, 1},
      {"fread", static_cast<long>(qxcrt::fread(buffer, 1, 4, stream)), 0},
      {"fwrite", static_cast<long>(qxcrt::fwrite("x", 1, 1, stream)), 0},
      {"fseek", qxcrt::fseek(stream, 0, 0), -1},
      {"ftell", qxcrt::ftell(stream), -1},
      {"feof", qxcrt::feof(stream), 0},
      {"fclose", qxcrt::fclose(stream), -1},
      {"fclose null", qxcrt::fclose(nullptr), -1},
      {"fgetc null", qxcrt::fgetc(nullptr), -1},
      {"fputc stranger", qxcrt::fputc('x', reinterpret_cast<FILE*>(buffer)), -1},
      {"ungetc null", qxcrt::ungetc('x', nullptr), -1},
      {"close 40", qxcrt::close(40), -1},
      {"close 2", qxcrt::close(2), 0},
      {"read 77", qxcrt::read(77, buffer, 1), -1},
      {"write 34", qxcrt::write(34, "x", 1), -1},
      {"fstat 99", [] { struct qxcrt::stat s; return qxcrt::fstat(99, &s); }(), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // Checked once after all the calls, so it shows the error the failing ones left behind.
  EXPECT_EQ(QxCrtErrno(), EBADF);
}

// ---- stat, rename, remove ----------------------------------------------------------------------------

TEST_F(Files, StatDescribesFilesFoldersAndTheConsole) {
  ram_.write("data/map.bin", std::string(1234, 'm'));
  struct qxcrt::stat record;
  ASSERT_EQ(qxcrt::stat("data/map.bin", &record), 0);
  EXPECT_EQ(record.st_mode, 0x8000u);
  EXPECT_EQ(record.st_size, 1234);
  EXPECT_EQ(record.st_blksize, 4096);
  EXPECT_EQ(record.st_uid, 1000);
  EXPECT_EQ(record.st_gid, 1000);
  const auto written = std::filesystem::last_write_time(ram_.file("data/map.bin"));
  // The file clock may count from another epoch than st_mtime, so the time is converted to system
  // time first. The comparison allows one second for rounding.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(record.st_mtime), static_cast<double>(seconds), 1.0);

  ASSERT_EQ(qxcrt::stat("data", &record), 0);
  EXPECT_EQ(record.st_mode, 0x4000u);
  EXPECT_EQ(record.st_size, 0);

  EXPECT_EQ(qxcrt::stat("data/missing.bin", &record), -1);
  EXPECT_EQ(QxCrtErrno(), ENOENT);
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::stat("", &record), -1);
  EXPECT_EQ(QxCrtErrno(), 0);

  ASSERT_EQ(qxcrt::fstat(1, &record), 0);
  // 0x2000 marks a character device, which is how the console shows itself, against 0x8000 for a
  // file and 0x4000 for a folder.
  EXPECT_EQ(record.st_mode, 0x2000u);
  FILE* stream = qxcrt::fopen("data/map.bin", "r");
  ASSERT_EQ(qxcrt::fstat(qxcrt::fileno(stream), &record), 0);
  // By descriptor the size is the same as stat gave by name.
  EXPECT_EQ(record.st_size, 1234);
  qxcrt::fclose(stream);
}

TEST_F(Files, RenameAndRemoveGiveTheFileDevicesResult) {
  ram_.write("old.txt", "text");
  EXPECT_EQ(qxcrt::rename("old.txt", "new.txt"), 0);
  EXPECT_EQ(native("new.txt"), "text");
  // The failure value is the device's own 1, not the -1 of the other calls, so callers should
  // compare with 0.
  EXPECT_EQ(qxcrt::rename("old.txt", "other.txt"), 1);
  EXPECT_EQ(qxcrt::remove("new.txt"), 0);
  EXPECT_FALSE(std::filesystem::exists(ram_.file("new.txt")));
  EXPECT_EQ(qxcrt::remove("new.txt"), 1);
}

// ---- the console streams and the module's exit ------------------------------------------------------

std::vector<size_t> g_printAllocations;
// Only fresh allocations are noted; recordingReallocate below keeps no record, so growing in place
// would not show up in the list.
void* recordingAllocate(size_t size) {
  g_printAllocations.push_back(size);
  return std::malloc(size);
}
void* recordingReallocate(void* pointer, size_t size) { return std::realloc(pointer, size); }
void recordingFree(void* pointer) { std::free(pointer); }

TEST_F(Files, ReplaceTakesAnExistingTargetsPlaceAndFsyncReachesTheDisk) {
  ram_.write("old.txt", "previous");
  qxcrt::FILE* f = qxcrt::fopen("new.txt", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(qxcrt::fwrite("fresh", 1, 5, f), 5u);
  EXPECT_EQ(qxcrt::fsync(qxcrt::fileno(f)), 0);
  // Has to be read before the close, which would write the bytes out anyway and prove nothing
  // about fsync.
  EXPECT_EQ(native("new.txt"), "fresh") << "synced bytes are in the file before the close";
  EXPECT_EQ(qxcrt::fclose(f), 0);
  EXPECT_EQ(QxCrtReplaceFile("new.txt", "old.txt"), 0);
  EXPECT_EQ(native("old.txt"), "fresh");
  // The file is moved, not copied, so its old name must be gone.
  EXPECT_FALSE(std::filesystem::exists(ram_.file("new.txt")));
  EXPECT_EQ(QxCrtSyncFolder(""), 0);

  QxCrtErrno() = 0;
  // The source went away with the first replace, so this one fails with ENOENT.
  EXPECT_EQ(QxCrtReplaceFile("new.txt", "old.txt"), -1);
  EXPECT_EQ(QxCrtErrno(), ENOENT);
  EXPECT_EQ(native("old.txt"), "fresh") << "a failed replace leaves the target";
  EXPECT_EQ(QxCrtReplaceFile(nullptr, "old.txt"), -1);
  EXPECT_EQ(QxCrtErrno(), EINVAL);
  EXPECT_EQ(QxCrtSyncFolder("absent"), -1);
  EXPECT_EQ(QxCrtErrno(), ENOENT);
  EXPECT_EQ(qxcrt::fsync(77), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  ram_.write("save/keep.txt", "x");
  FILE* folder = qxcrt::fopen("save", "r");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(qxcrt::fsync(qxcrt::fileno(folder)), 0) << "a folder's descriptor syncs the folder";
  qxcrt::fclose(folder);
}

TEST_F(Files, ALongFormattedTextDoublesItsBufferUntilItFits) {
  FILE* stream = qxcrt::fopen("long.txt", "w");
  ASSERT_NE(stream, nullptr);
  const QxCrtAllocatorRecord recording{recordingAllocate, recordingReallocate, recordingFree};
  // The runtime is given the address of a local record, so the allocator must be unset again
  // before the test returns.
  QxCrtSetThreadAllocator(&recording);
  g_printAllocations.clear();
  const int written = qxcrt::fprintf(stream, "%s", std::string(5000, 'x').c_str());
  const std::vector<size_t> sizes = g_printAllocations;
  QxCrtSetThreadAllocator(nullptr);
  EXPECT_EQ(written, 5000);
  // 5000 characters and the terminating zero do not fit in 1024, 2048 or 4096 bytes, so the third
  // allocation of 8192 is the first to hold them.
  EXPECT_EQ(sizes, (std::vector<size_t>{2048, 4096, 8192})) << "1,024 on the stack first";
  EXPECT_EQ(qxcrt::fclose(stream), 0);
  EXPECT_EQ(native("long.txt"), std::string(5000, 'x'));
}

// Every way of writing to the console counts towards its stream's position, printf and puts too.
TEST_F(Files, PrintfPutsAndFputsCountTowardsTheStandardStreamsPositions) {
  // Positions are compared with these starting values, so the test does not depend on what was
  // written before.
  const long out = qxcrt::ftell(qxcrt::stdout), err = qxcrt::ftell(qxcrt::stderr);
  qxcrt::printf("abc");
  EXPECT_EQ(qxcrt::ftell(qxcrt::stdout) - out, 3);
  qxcrt::puts("de");
  EXPECT_EQ(qxcrt::ftell(qxcrt::stdout) - out, 6) << "with its newline";
  qxcrt::fputs("fg", qxcrt::stdout);
  qxcrt::fputs("err", qxcrt::stderr);
  EXPECT_EQ(qxcrt::ftell(qxcrt::stdout) - out, 8);
  // Three for "err" alone: the two streams are counted apart.
  EXPECT_EQ(qxcrt::ftell(qxcrt::stderr) - err, 3);
}

TEST_F(Files, TheStandardStreamsWriteToTheConsoleAndCountTheirBytes) {
  EXPECT_EQ(qxcrt::fwrite("hello ", 1, 6, qxcrt::stdout), 6u);
  EXPECT_EQ(qxcrt::fputc('w', qxcrt::stdout), 'w');
  EXPECT_EQ(qxcrt::fprintf(qxcrt::stdout, "orld\n"), 5);
  // 6 for "hello " with its blank, 1 for the 'w' and 5 for "orld" with its newline.
  EXPECT_EQ(qxcrt::ftell(qxcrt::stdout), 12);
  EXPECT_EQ(qxcrt::puts("second"), 1);
  EXPECT_EQ(qxcrt::write(2, "err\n", 4), 4);
  EXPECT_EQ(qxcrt::fputs("more\n", qxcrt::stderr), 1);
  // The console passes on finished lines only, so the three pieces written to standard output
  // arrive as one entry.
  EXPECT_EQ(harness::g_output, (std::vector<std::string>{"hello world", "second", "err", "more"}));
  EXPECT_EQ(qxcrt::fflush(qxcrt::stdout), 0);
  // No input is configured for the console here, so a read from it ends at once.
  EXPECT_EQ(qxcrt::fgetc(qxcrt::stdin), -1);
}

TEST_F(Files, TheModulesExitForgetsOpenStreamsButTheConsoleStillWorks) {
  ram_.write("kept.txt", "k");
  // Static, so that the lambda can set it without a capture and the test can still use it after
  // the entry has returned.
  static FILE* left;
  harness::g_game = [](int, char**) {
    left = qxcrt::fopen("kept.txt", "r");
    return 0;
  };
  // Runs the game function above and then the module's exit, which drops the stream the game left
  // open.
  _QxAppEntry(nullptr);
  ASSERT_NE(left, nullptr);
  // The old pointer must be recognised as closed and give EBADF instead of reading from the file.
  EXPECT_EQ(qxcrt::fgetc(left), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  EXPECT_EQ(qxcrt::fgetc(qxcrt::stdin), -1);
  EXPECT_EQ(qxcrt::fputs("still here\n", qxcrt::stdout), 1);
  EXPECT_EQ(harness::g_output.back(), "still here");
}

}  // namespace
