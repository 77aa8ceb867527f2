// File handles: modes, opening, the shared cache, text mode, seeking, memory files and flushing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "file_test_support.h"

namespace {

using filetest::FileDeviceTest;
using filetest::MemoryFs;
using filetest::readNative;
using ::testing::HasSubstr;

// ---- Mode texts -------------------------------------------------------------------------------

struct ModeCase {
  const char* text;
  int32_t number;  // 0: invalid
  // True for the rows whose text has a "b"; an explicit "t", as in "wt", leaves it false just as
  // no letter does.
  bool binary;
  // True for the rows with a "U" in the text.
  bool skipUser;
};

// gtest finds this by argument lookup and uses it to show the parameter in its messages. The
// quotes keep the empty mode text visible.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ModeText : public FileDeviceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeText, ParsesOrIsRefused) {
  const ModeCase& c = GetParam();
  // Starts at -1, which no row expects, so a parse that reports success without storing a number
  // fails the comparison below.
  int32_t number = -1;
  bool binary = false, skipUser = false;
  const int result = fileParseMode(c.text, &number, &binary, &skipUser);
  // The number doubles as the verdict: a row with 0 expects a return of 1, the invalid-mode code
  // and a message quoting the text. In such a row the two flags are not compared.
  if (c.number) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(binary, c.binary);
    EXPECT_EQ(skipUser, c.skipUser);
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lastCode(), ZYR_FILE_ERR_INVALID_MODE);
    EXPECT_THAT(lastText(), HasSubstr(std::string("Mode \"") + c.text + "\" is invalid"));
  }
}

// The rows fix the grammar by example. The order of "+" and "b" does not matter ("r+b" and "rb+"
// both give 25), a capital "W" gives the same 20 as "wt", and the "M" in "rbM" changes nothing. A
// second base letter ("rw"), a doubled "+" and an empty text are refused.
INSTANTIATE_TEST_SUITE_P(Cases, ModeText,
                         ::testing::Values(ModeCase{"r", 9, false, false}, ModeCase{"rb", 9, true, false},
                                           ModeCase{"r+b", 25, true, false}, ModeCase{"rb+", 25, true, false},
                                           ModeCase{"wt", 20, false, false}, ModeCase{"rU", 9, false, true},
                                           ModeCase{"a+bU", 58, true, true}, ModeCase{"W", 20, false, false},
                                           ModeCase{"w+", 28, false, false}, ModeCase{"a", 50, false, false},
                                           ModeCase{"rbM", 9, true, false}, ModeCase{"x", 0, false, false},
                                           ModeCase{"rw", 0, false, false}, ModeCase{"r++", 0, false, false},
                                           ModeCase{"", 0, false, false}, ModeCase{"bb", 0, false, false}));

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(FileDeviceTest, ReadersShareAFileButAWriterIsAlone) {
  ram_.write("shared.txt", "s");
  zyrFile a = zyrFileOpen("shared.txt", "rb");
  // The name in another case must reach the same file, and the second reader gets a handle of its
  // own.
  zyrFile b = zyrFileOpen("SHARED.txt", "rb");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  // One writer against two readers: the update is refused for as long as the readers hold the
  // file.
  EXPECT_EQ(zyrFileOpen("shared.txt", "r+b"), 0);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_ACCESS);
  EXPECT_THAT(lastText(), HasSubstr("file shared.txt is already open"));
  // Both readers have to be closed before the append below can get the file to itself.
  zyrFileClose(a);
  zyrFileClose(b);

  zyrFile w = zyrFileOpen("shared.txt", "ab");
  ASSERT_NE(w, 0);
  // The rule holds the other way round too: while the append handle is open, even a plain read is
  // refused.
  EXPECT_EQ(zyrFileOpen("shared.txt", "rb"), 0);
  EXPECT_THAT(lastText(), HasSubstr("file shared.txt is already open"));
  zyrFileClose(w);
}

// Handles from 1000 to 1031 make 32 places, so the open after the full loop is the thirty-third.
// It relies on readers being able to share one file, which lets a single name fill the whole pool.
TEST_F(FileDeviceTest, ThirtyThirdOpenIsRefused) {
  ram_.write("many.txt", "m");
  std::vector<zyrFile> open;
  for (int i = 0; i < FILE_POOL_SIZE; ++i) {
    zyrFile f = zyrFileOpen("many.txt", "rb");
    ASSERT_GE(f, 1000);
    ASSERT_LE(f, 1031);
    open.push_back(f);
  }
  EXPECT_EQ(zyrFileOpen("many.txt", "rb"), 0);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_TOO_MANY);
  EXPECT_THAT(lastText(), HasSubstr("Out of zyrFile handles"));
  char memory[4];
  // Memory files take their handles from the same pool, so a full pool refuses them as well.
  EXPECT_EQ(zyrFileOpenFromMemory(memory, sizeof memory), 0);
  for (zyrFile f : open) EXPECT_EQ(zyrFileClose(f), 0);
  // Closing gives the places back, so the same open that was refused above now succeeds.
  EXPECT_NE(zyrFileOpen("many.txt", "rb"), 0);
}

TEST_F(FileDeviceTest, OpenFailuresAreReported) {
  EXPECT_EQ(zyrFileOpen("absent.txt", "rb"), 0);
  EXPECT_THAT(lastText(), HasSubstr("Path absent.txt not found"));
  EXPECT_EQ(zyrFileOpen("a.txt", nullptr), 0);
  EXPECT_THAT(lastText(), HasSubstr("NULL paramater"));
  // Opening for writing creates a missing file but not a missing folder, and the error is the
  // not-found one rather than a device failure.
  EXPECT_EQ(zyrFileOpen("nofolder/a.txt", "wb"), 0) << "the folder that would hold it is missing";
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_NOT_FOUND);
  std::filesystem::create_directories(ram_.file("dir"));
  const std::string folder = "raw://" + ram_.file("dir");
  EXPECT_EQ(zyrFileOpen(folder.c_str(), "rb"), 0) << "a folder opens as no file";
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);
  EXPECT_THAT(lastText(), HasSubstr("OS failure opening raw://"));
  // 1234 is 0x4d2 and lies outside the pool's range of handles. The buffer is null as well, yet
  // the error has to name the descriptor, so that is the fault reported when both are wrong.
  EXPECT_EQ(zyrFileRead(nullptr, 1, 1, 1234), 0u);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_THAT(lastText(), HasSubstr("Invalid zyrFile descriptor 0x4d2"));
}

// A plain TEST, not one on the fixture, because the device must not be started here. It therefore
// attaches the thread record and brackets the error recording itself, and reads the code with
// errorGet.
TEST(FileDeviceStopped, OpenReportsUnavailable) {
  threadRecordAttach();
  errorRecordingPush();
  // The precondition of the whole test: with the device running, the open below would report
  // something other than unavailable.
  ASSERT_FALSE(subsystemIsStarted(SUBSYS_FILE));
  EXPECT_EQ(zyrFileOpen("a.txt", "rb"), 0);
  EXPECT_EQ(errorGet(ZYR_DEV_FILE), static_cast<uint32_t>(ZYR_FILE_ERR_UNAVAIL));
  char memory[3] = {1, 2, 3};
  zyrFile m = zyrFileOpenFromMemory(memory, sizeof memory);
  ASSERT_NE(m, 0) << "memory files need no started device";
  char out[3];
  EXPECT_EQ(zyrFileRead(out, 1, 3, m), 3u);
  EXPECT_EQ(zyrFileClose(m), 0);
  errorRecordingPop();
}

TEST_F(FileDeviceTest, NativeOpenTakesThePathAsWritten) {
  ram_.write("Native.BIN", "nat");
  zyrFile f = fileOpen(ram_.file("Native.BIN").c_str(), "rb", true);
  ASSERT_NE(f, 0) << lastText();
  char buffer[4] = {};
  EXPECT_EQ(zyrFileRead(buffer, 1, 3, f), 3u);
  EXPECT_STREQ(buffer, "nat");
  zyrFileClose(f);
}

// An open made between loaderCallLeave and loaderCallReturn gets the reserve handle instead of one
// from the pool. The read and the close happen outside that bracket and still work on it.
TEST_F(FileDeviceTest, ReserveHandleServesOneInternalOpen) {
  ram_.write("r.txt", "reserve");
  loaderCallLeave();
  const zyrFile reserve = zyrFileOpen("r.txt", "rb");
  loaderCallReturn();
  ASSERT_EQ(reserve, FILE_RESERVE_HANDLE);
  char buffer[8] = {};
  EXPECT_EQ(zyrFileRead(buffer, 1, 7, reserve), 7u);
  EXPECT_EQ(zyrFileClose(reserve), 0);
  // The expected message shows the reserve's value, 0x7ffff000, which is far from the pool's 1000
  // to 1031.
  EXPECT_EQ(zyrFileRead(buffer, 1, 1, reserve), 0u) << "a closed reserve is no handle";
  EXPECT_THAT(lastText(), HasSubstr("Invalid zyrFile descriptor 0x7ffff000"));
  // The reserve is spent after one use. Although it has been closed, a second bracketed open falls
  // back to an ordinary pool handle.
  loaderCallLeave();
  const zyrFile next = zyrFileOpen("r.txt", "rb");
  loaderCallReturn();
  EXPECT_GE(next, 1000);
  EXPECT_LE(next, 1031);
  zyrFileClose(next);
}

// ---- Writes never go through a final link -----------------------------------------------------

struct LinkCase {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* mode;
  bool opens;  // a mode that creates puts a regular file in the link's place; r+ only updates
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class WriteThroughLink : public FileDeviceTest, public ::testing::WithParamInterface<LinkCase> {};

// A link in the data folder that points outside it (or at nothing yet) is never written through:
// the file outside keeps its bytes, and a name that is opened to be written is a file of its own.
TEST_P(WriteThroughLink, TheFileOutsideKeepsItsBytes) {
  const LinkCase& c = GetParam();
  // A second temporary folder, apart from the data folder, stands for the world that must not
  // change.
  testsupport::TempFolder outside;
  outside.write("precious.bin", "keep me");
  std::filesystem::create_symlink(outside.file("precious.bin"), ram_.file("linked.bin"));
  // A dangling link needs its own check: a plain creating open would follow it and make absent.bin
  // in the outside folder.
  std::filesystem::create_symlink(outside.file("absent.bin"), ram_.file("dangling.bin"));
  for (const char* name : {"linked.bin", "dangling.bin"}) {
    SCOPED_TRACE(name);
    const bool written = writeFile(name, "game bytes", c.mode);
    EXPECT_EQ(written, c.opens);
    EXPECT_EQ(readNative(outside.file("precious.bin")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(outside.file("absent.bin")));
    // symlink_status looks at the entry itself. With status a link that was still in place would
    // report the type of its target, and the check for a regular file could pass wrongly.
    const auto status = std::filesystem::symlink_status(ram_.file(name));
    if (c.opens) {
      EXPECT_TRUE(std::filesystem::is_regular_file(status));
      // The comparison is exact for the append modes too, so the bytes behind the link ("keep me")
      // are not carried over into the new file.
      EXPECT_EQ(readNative(ram_.file(name)), "game bytes");
    } else {
      // A refused update leaves the link standing; it is not removed on the way to the error.
      EXPECT_TRUE(std::filesystem::is_symlink(status));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteThroughLink,
                         ::testing::Values(LinkCase{"Write", "wb", true}, LinkCase{"Append", "ab", true},
                                           LinkCase{"WriteRead", "w+b", true}, LinkCase{"AppendRead", "a+b", true},
                                           LinkCase{"Update", "r+b", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDeviceTest, AFileOfItsOwnIsRewrittenInPlaceAndALinkToAFolderIsNoFile) {
  ram_.write("own.bin", "old");
  // An ordinary file must not be treated like a link. Appending "new" to "old" has to give
  // "oldnew"; replacing the file would leave just "new".
  EXPECT_TRUE(writeFile("own.bin", "new", "ab"));
  EXPECT_EQ(readNative(ram_.file("own.bin")), "oldnew");
  testsupport::TempFolder outside;
  std::filesystem::create_directory_symlink(outside.path(), ram_.file("folder.bin"));
  // No mode is passed, so the default of writeFile applies. The link to the folder gives way to a
  // regular file, and nothing appears inside the folder it pointed to.
  EXPECT_TRUE(writeFile("folder.bin", "bytes"));
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ram_.file("folder.bin"))));
}

// ---- Entries in the data folder that are not the game's own file ------------------------------

// Whatever stands at the name of a file the game writes (a hard link to a file outside, a pipe, a
// socket, a device), the write makes a regular file of one name there, never waits, and nothing
// outside changes; an update refuses it, a read of a pipe neither waits nor reads; a folder is
// refused with its own reason. "mknod" of a device needs privileges: without them that row is
// left out with its reason.
enum class Entry { HardLink, Fifo, Socket, Device };
struct EntryCase {
  const char* name;
  Entry entry;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the entries that are not links. It holds the outside folder with its precious file
// and builds the entry of the current row under whatever name the test asks for.
class NotTheGamesFile : public FileDeviceTest, public ::testing::WithParamInterface<EntryCase> {
 protected:
  // Puts the entry at the name; false (with the reason in skipped) when the system refuses it.
  bool make(const std::string& name) {
    const std::string at = ram_.file(name);
    switch (GetParam().entry) {
      case Entry::HardLink:
        // A hard link cannot cross file systems, so this needs the outside folder and the data
        // folder to be on the same one.
        return ::link(outside_.file("precious.bin").c_str(), at.c_str()) == 0;
      case Entry::Fifo:
        return ::mkfifo(at.c_str(), 0600) == 0;
      case Entry::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        // It is bind that creates the socket's entry in the folder. The entry outlives the
        // descriptor, so closing the socket leaves a name with nobody listening behind it.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
      }
      case Entry::Device:
        if (::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return true;
        skipped_ = std::string("mknod is refused here: ") + std::strerror(errno);
        return false;
    }
    return false;
  }
  // The override replaces the base version, so it has to call it to get the data folder ready. The
  // precious file must exist before make can link to it.
  void SetUp() override {
    FileDeviceTest::SetUp();
    outside_.write("precious.bin", "keep me");
  }
  testsupport::TempFolder outside_;
  std::string skipped_;
};

TEST_P(NotTheGamesFile, AWriteMakesAFileOfItsOwnAnUpdateRefusesItAndAReadNeverWaits) {
  for (const char* mode : {"wb", "ab", "w+b", "a+b"}) {
    SCOPED_TRACE(mode);
    // Gives each mode its own name: "wb" uses entryw.bin, "ab" entrya.bin, "w+b" entrywp.bin and
    // "a+b" entryap.bin. Each round leaves a regular file behind, and make could not put a new
    // entry at a name already taken.
    const std::string name = std::string("entry") + (mode[0] == 'w' ? "w" : "a") + (mode[1] == '+' ? "p" : "") + ".bin";
    if (!make(name)) GTEST_SKIP() << skipped_;
    // The capture has to begin before the write and is ended by GetCapturedStderr right after it,
    // so the text holds just what this one open and write had to say.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(writeFile(name.c_str(), "game bytes", mode)) << lastText();
    const std::string said = testing::internal::GetCapturedStderr();
    struct stat st {};
    // lstat describes the entry itself and does not follow a link.
    ASSERT_EQ(::lstat(ram_.file(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A count of 1 shows that the name no longer shares its file with precious.bin in the
    // hard-link row.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(readNative(ram_.file(name)), "game bytes");
    EXPECT_EQ(readNative(outside_.file("precious.bin")), "keep me");
    // An append says what stood there: it may have been a log kept under another name.
    if (mode[0] == 'a') {
      EXPECT_THAT(said, HasSubstr("File: " + ram_.file(name) + " was a")) << said;
    }
  }
  ASSERT_TRUE(make("update.bin"));
  // An update creates nothing, so it has no fresh file to put in the entry's place and is refused.
  // This includes the hard link, although that is a regular file.
  EXPECT_EQ(zyrFileOpen("update.bin", "r+b"), 0);
  EXPECT_EQ(readNative(outside_.file("precious.bin")), "keep me");
  // The hard link is left out because it is a regular file, and the refusal checked here concerns
  // the other kinds of entry.
  if (GetParam().entry != Entry::HardLink) {
    ASSERT_TRUE(make("read.bin"));
    // A plain blocking open of a pipe for reading waits until a writer comes. Such a wait would
    // show up here as a test that hangs, not as a failed check.
    EXPECT_EQ(zyrFileOpen("read.bin", "rb"), 0) << "only a regular file is read";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, NotTheGamesFile,
                         ::testing::Values(EntryCase{"HardLink", Entry::HardLink}, EntryCase{"Fifo", Entry::Fifo},
                                           EntryCase{"Socket", Entry::Socket}, EntryCase{"Device", Entry::Device}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder may hold other files, so unlike a link or a pipe it is not replaced. The four modes
// that create must each fail and leave it standing.
TEST_F(FileDeviceTest, AFolderAtTheNameOfAFileToWriteIsRefusedWithItsOwnReason) {
  std::filesystem::create_directory(ram_.file("folder.bin"));
  for (const char* mode : {"wb", "ab", "w+b", "a+b"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(zyrFileOpen("folder.bin", mode), 0);
    EXPECT_THAT(lastText(), HasSubstr("OS failure opening folder.bin: Is a directory"));
    EXPECT_TRUE(std::filesystem::is_directory(ram_.file("folder.bin")));
  }
}

// A private file stays private when the game writes it anew.
TEST_F(FileDeviceTest, AFileOfItsOwnWrittenAnewKeepsItsMode) {
  ram_.write("private.bin", "old");
  // Set before the write, since the point is that these bits survive it. A replacement file
  // created with default permissions could be readable by the group or others.
  std::filesystem::permissions(ram_.file("private.bin"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(writeFile("private.bin", "new"));
  EXPECT_EQ(std::filesystem::status(ram_.file("private.bin")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(readNative(ram_.file("private.bin")), "new");
}

// Under a file-size limit the write that passes it fails, and the error text gives the system's
// reason, which the game passes on to the player. This pins the text only: the test ignores
// SIGXFSZ itself, as the loader's start does for the game; that the loader does so is pinned by
// the whole game's run under a limit (GameWrites.UnderAFileSizeLimit...).
TEST_F(FileDeviceTest, AWritePastTheFileSizeLimitFailsAndItsTextNamesTheLimit) {
  // "before" receives the old signal setting so that it can be put back at the end; both the
  // setting and the limit belong to the whole process and would affect later tests.
  struct sigaction ignore {}, before {};
  // By default the signal ends the process. When it is ignored, the write past the limit fails
  // with an error that can be reported.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Lowers the soft limit and keeps the hard one, so the old value can be restored without
  // privileges. 4096 bytes is less than the 10000 written below.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  zyrFile f = zyrFileOpen("big.bin", "wb");
  ASSERT_NE(f, 0);
  const std::string block(10000, 'x');
  // The results are stored, not checked at once, so that the limit and the signal setting are
  // restored before a check can fail. The limit goes back first, while the signal is still
  // ignored.
  const uint32_t written = zyrFileWrite(block.data(), 1, static_cast<uint32_t>(block.size()), f);
  const int closed = zyrFileClose(f);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &before, nullptr);
  // Either call may be the one to notice: the write can come up short, or bytes still held in the
  // cache can fail when the close writes them out.
  EXPECT_TRUE(written < block.size() || closed != 0);
  EXPECT_THAT(lastText(), HasSubstr("the file-size limit was reached"));
}

// ---- Reading, writing, seeking ----------------------------------------------------------------

TEST_F(FileDeviceTest, TextModeJoinsCrLfAndReadStringKeepsBytes) {
  // Five bytes with both cases in them: a CR LF pair in the middle and a lone CR as the last byte.
  ram_.write("text.txt", std::string("a\r\nb\r"));
  zyrFile f = zyrFileOpen("text.txt", "r");
  ASSERT_NE(f, 0);
  EXPECT_EQ(zyrFileGetChar(f), 'a');
  EXPECT_EQ(zyrFileGetChar(f), 10);
  EXPECT_EQ(zyrFileGetChar(f), 'b');
  EXPECT_EQ(zyrFileGetChar(f), -1) << "a CR at the very end reads as the end";
  EXPECT_TRUE(zyrFileEOF(f));
  ASSERT_EQ(zyrFileSeek(f, 0, 0), 0);
  char text[16] = {};
  // After the seek a block read must agree with the single characters: CR LF becomes one LF and
  // the final CR is dropped, so five bytes on disk give three.
  EXPECT_EQ(zyrFileRead(text, 1, sizeof text, f), 3u);
  EXPECT_STREQ(text, "a\nb");
  zyrFileClose(f);

  f = zyrFileOpen("text.txt", "r");
  char line[16];
  // Reading a line does not join the pair, even in text mode. It keeps "\r\n", and the next call
  // also keeps the final CR that zyrFileGetChar turned into the end.
  ASSERT_NE(zyrFileReadString(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "a\r\n");
  ASSERT_NE(zyrFileReadString(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "b\r");
  // A known text in the buffer makes it visible if the call at the end of the file writes
  // anything, even an empty string.
  std::strcpy(line, "kept");
  EXPECT_EQ(zyrFileReadString(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "kept") << "at the end the buffer is left as it was";
  zyrFileClose(f);

  ram_.write("cr.txt", std::string("x\ry"));
  f = zyrFileOpen("cr.txt", "r");
  EXPECT_EQ(zyrFileGetChar(f), 'x');
  // A CR followed by another byte stays a CR. To know that, the reader has already fetched the
  // "y", which the size query must not lose.
  EXPECT_EQ(zyrFileGetChar(f), 13);
  EXPECT_EQ(zyrFileGetSize(f), 3) << "asking the size keeps the byte read ahead";
  EXPECT_EQ(zyrFileGetChar(f), 'y');
  zyrFileClose(f);
}

TEST_F(FileDeviceTest, ReadStringLimits) {
  ram_.write("lines.txt", "abcdef\n");
  zyrFile f = zyrFileOpen("lines.txt", "rb");
  char line[8];
  // With a length of 0 there is no room even for the terminator, so this is an error, not an empty
  // string.
  EXPECT_EQ(zyrFileReadString(line, 0, f), nullptr);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  EXPECT_THAT(lastText(), HasSubstr("maxLen is 0"));
  EXPECT_EQ(zyrFileReadString(nullptr, 4, f), nullptr);
  EXPECT_THAT(lastText(), HasSubstr("Null string pointer."));
  // A length of 1 has room for the terminator alone. It succeeds with an empty string and takes
  // nothing from the file, as the next read still starts at "a".
  ASSERT_EQ(zyrFileReadString(line, 1, f), line);
  EXPECT_STREQ(line, "");
  // The length counts the terminator, so 4 yields the three characters "abc". The following call
  // goes on at "d" and stops after the newline, though its buffer has room for more.
  ASSERT_EQ(zyrFileReadString(line, 4, f), line);
  EXPECT_STREQ(line, "abc");
  ASSERT_EQ(zyrFileReadString(line, 8, f), line);
  EXPECT_STREQ(line, "def\n");
  zyrFileClose(f);
}

TEST_F(FileDeviceTest, WrittenBytesReadBackAfterSeekingBack) {
  zyrFile f = zyrFileOpen("rw.bin", "w+b");
  ASSERT_NE(f, 0);
  EXPECT_EQ(zyrFileWrite("0123456789", 1, 10, f), 10u);
  EXPECT_EQ(zyrFileTell(f), 10) << "before any flush";
  // Origin 1 counts from the current position: 10 - 10 = 0. The bytes may still be in the cache at
  // this point, and the read after the seek has to find them.
  ASSERT_EQ(zyrFileSeek(f, -10, 1), 0);
  char back[11] = {};
  EXPECT_EQ(zyrFileRead(back, 1, 10, f), 10u);
  EXPECT_STREQ(back, "0123456789");
  EXPECT_EQ(zyrFileGetSize(f), 10);
  EXPECT_EQ(zyrFileClose(f), 0);
  EXPECT_EQ(readNative(ram_.file("rw.bin")), "0123456789");
}

TEST_F(FileDeviceTest, ShortReadSetsEndOfFileAndReportsItOnce) {
  ram_.write("short.bin", "abc");
  zyrFile f = zyrFileOpen("short.bin", "rb");
  char buffer[8];
  EXPECT_FALSE(zyrFileEOF(f));
  // Four elements of two bytes are asked for and three bytes exist, so one whole element is
  // counted.
  EXPECT_EQ(zyrFileRead(buffer, 2, 4, f), 1u) << "whole elements only";
  EXPECT_TRUE(zyrFileEOF(f));
  EXPECT_EQ(zyrFileGetError(), static_cast<uint32_t>(ZYR_FILE_ERR_EOF));
  // The first call returned the error and cleared it, so the second finds none.
  EXPECT_EQ(zyrFileGetError(), 0u);
  ASSERT_EQ(zyrFileSeek(f, 0, 0), 0);
  EXPECT_FALSE(zyrFileEOF(f)) << "a successful seek clears it";
  zyrFileClose(f);
}

TEST_F(FileDeviceTest, SeekingBeforeTheStartIsRefused) {
  ram_.write("s.bin", "0123");
  zyrFile f = zyrFileOpen("s.bin", "rb");
  EXPECT_EQ(zyrFileSeek(f, -1, 0), 1);
  // The last number in the message is the base that the offset is added to. Here it is 0 for the
  // start; in the next case origin 2 gives the size, 4, and -5 + 4 = -1 is again before the start.
  EXPECT_THAT(lastText(), HasSubstr("Attempt to seek before beginning of file (-1 0 0)"));
  EXPECT_EQ(zyrFileSeek(f, -5, 2), 1);
  EXPECT_THAT(lastText(), HasSubstr("Attempt to seek before beginning of file (-5 2 4)"));
  // Origins run from 0 to 2, so 3 is a bad parameter and not a position error.
  EXPECT_EQ(zyrFileSeek(f, 0, 3), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_PARAM);
  // The boundary that is still allowed: -4 + 4 = 0, exactly the start.
  EXPECT_EQ(zyrFileSeek(f, -4, 2), 0);
  EXPECT_EQ(zyrFileTell(f), 0);
  zyrFileClose(f);
}

TEST_F(FileDeviceTest, MemoryFilesStayInsideTheirBuffer) {
  char data[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(zyrFileOpenFromMemory(nullptr, 4), 0);
  EXPECT_THAT(lastText(), HasSubstr("Null buffer pointer."));
  // The file gets 6 of the 8 bytes. The last two, "g" and "h", are guards that show any access
  // past the length.
  zyrFile m = zyrFileOpenFromMemory(data, 6);
  ASSERT_NE(m, 0);
  char out[8] = {};
  EXPECT_EQ(zyrFileRead(out, 1, 8, m), 6u);
  EXPECT_TRUE(zyrFileEOF(m));
  EXPECT_EQ(zyrFileSeek(m, 100, 0), 0);
  EXPECT_EQ(zyrFileTell(m), 6) << "seeking past the end stops at the length";
  ASSERT_EQ(zyrFileSeek(m, 4, 0), 0);
  // From position 4 there is room for two bytes. The write of four is refused whole instead of
  // being cut to fit, so it returns 0 and leaves "ef" in place.
  EXPECT_EQ(zyrFileWrite("WXYZ", 1, 4, m), 0u);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DATA);
  EXPECT_THAT(lastText(), HasSubstr("Could not write 4 bytes to file p="));
  EXPECT_EQ(std::string(data, 8), "abcdefgh") << "nothing written, nothing past the length touched";
  EXPECT_EQ(zyrFileFlush(m), 1) << "the refused bytes are a loss the flush reports";
  // The refused write did not move the position. These two bytes land at 4 and 5, filling the file
  // exactly to its length.
  EXPECT_EQ(zyrFileWrite("XY", 1, 2, m), 2u);
  EXPECT_EQ(std::string(data, 8), "abcdXYgh");
  EXPECT_EQ(zyrFileGetSize(m), 6);
  EXPECT_EQ(zyrFileClose(m), 0);
}

// ---- Faults the device does not repeat --------------------------------------------------------

TEST_F(FileDeviceTest, WritingThroughAReadHandleFailsAtOnce) {
  ram_.write("ro.txt", "original");
  zyrFile f = zyrFileOpen("ro.txt", "rb");
  ASSERT_NE(f, 0);
  // The refusal comes from the write call itself and is not put off until the cache is written
  // out.
  EXPECT_EQ(zyrFileWrite("xy", 1, 2, f), 0u);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_ACCESS);
  EXPECT_THAT(lastText(), HasSubstr("is not open for writing"));
  EXPECT_EQ(zyrFilePutChar('z', f), -1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_ACCESS);
  // The refused bytes were never taken into the cache, so flush and close have no loss to report.
  EXPECT_EQ(zyrFileFlush(f), 0);
  EXPECT_EQ(zyrFileClose(f), 0);
  EXPECT_EQ(readNative(ram_.file("ro.txt")), "original");
}

TEST_F(FileDeviceTest, FlushOrCloseOntoAFullDeviceReturnsOneWithTheError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  zyrFile f = zyrFileOpen("raw:///dev/full", "wb");
  ASSERT_NE(f, 0) << lastText();
  EXPECT_EQ(zyrFileWrite("0123456789", 1, 10, f), 10u) << "small writes wait in the cache";
  EXPECT_EQ(zyrFileFlush(f), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);
  EXPECT_THAT(lastText(), HasSubstr("Could not write buffered data"));
  // The handle stays usable after the failed flush. The new byte is accepted into the cache, and
  // the close then fails in its turn because it has to write that byte out.
  EXPECT_EQ(zyrFilePutChar('x', f), 'x');
  EXPECT_EQ(zyrFileClose(f), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);
}

TEST_F(FileDeviceTest, UserFileSystemWhoseWriteFailsFailsTheWriteAndTheFlush) {
  zyrFileUserSystem table = MemoryFs::table(true);
  ASSERT_EQ(zyrFileAddUserFileSys(&table), 0);
  MemoryFs::files["user://seed"] = "";
  zyrFile f = zyrFileOpen("user://w.txt", "wb");
  ASSERT_NE(f, 0) << lastText();
  // Switched on after the open, so that just the writes fail. The flag is static and shared by
  // users of MemoryFs, which is why it is reset below.
  MemoryFs::failWrites = true;
  // Here the failure shows at once, whereas ten bytes for /dev/full were accepted and failed at
  // the flush.
  EXPECT_EQ(zyrFileWrite("0123456789", 1, 10, f), 0u);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DATA);
  EXPECT_EQ(zyrFileFlush(f), 1);
  EXPECT_EQ(lastCode(), ZYR_FILE_ERR_DEVICE);
  EXPECT_EQ(zyrFileFlush(f), 0) << "a loss is reported once";
  MemoryFs::failWrites = false;
  // Once the loss has been reported the file can be written again. The ten failed bytes leave no
  // gap: the content is exactly "ok".
  EXPECT_EQ(zyrFileWrite("ok", 1, 2, f), 2u);
  EXPECT_EQ(zyrFileClose(f), 0);
  EXPECT_EQ(MemoryFs::files["user://w.txt"], "ok");
}

// ---- The shared cache against a model ---------------------------------------------------------

// Random reads, writes, seeks, size and position queries on two files at once, small and large,
// checked against a plain model of each file's bytes.
TEST_F(FileDeviceTest, SharedCacheKeepsTwoFilesRightUnderRandomUse) {
  // VARNOK_SEED repeats a run whose seed a failure printed.
  const char* given = std::getenv("VARNOK_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  // Adds the seed to the message of any failed check below, so the same run can be repeated.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // What the device should hold for one file. The position may lie past the end of the bytes,
  // because the seeks below go there on purpose.
  struct Model {
    std::string bytes;
    size_t position = 0;
    zyrFile handle = 0;
  } files[2];
  for (int i = 0; i < 2; ++i) {
    // The files start with 1500 and 2200 bytes. They begin in small letters and are later written
    // in capitals, so a mismatch shows whether old or new bytes turned up.
    std::string initial(1500 + i * 700, 0);
    for (char& c : initial) c = static_cast<char>('a' + random() % 26);
    ram_.write("model" + std::to_string(i) + ".bin", initial);
    files[i].bytes = initial;
    files[i].handle = zyrFileOpen(("model" + std::to_string(i) + ".bin").c_str(), "r+b");
    ASSERT_NE(files[i].handle, 0);
  }
  // About one piece in four has 500 to 1199 bytes, the others 1 to 60, so that large transfers are
  // mixed with runs of small ones.
  auto pieceSize = [&] { return random() % 4 == 0 ? 500 + random() % 700 : 1 + random() % 60; };
  for (int step = 0; step < 3000; ++step) {
    // A random pick per step keeps switching between the two handles, which is what puts the
    // shared cache under strain.
    Model& m = files[random() % 2];
    switch (random() % 6) {
      case 0:
      case 1: {
        const size_t n = pieceSize();
        std::string got(n, 0);
        const uint32_t read = zyrFileRead(got.data(), 1, static_cast<uint32_t>(n), m.handle);
        // At position 1490 of 1500 a read of 60 gives 10; at or past the end it gives 0.
        const size_t expected = m.position < m.bytes.size() ? std::min(n, m.bytes.size() - m.position) : 0;
        ASSERT_EQ(read, expected) << "step " << step;
        // The start is capped because substr throws when it lies past the end of the string.
        ASSERT_EQ(got.substr(0, read), m.bytes.substr(std::min(m.position, m.bytes.size()), read)) << "step " << step;
        m.position += read;
        break;
      }
      case 2:
      case 3: {
        const size_t n = pieceSize();
        std::string data(n, 0);
        for (char& c : data) c = static_cast<char>('A' + random() % 26);
        ASSERT_EQ(zyrFileWrite(data.data(), 1, static_cast<uint32_t>(n), m.handle), n) << "step " << step;
        // A write past the end fills the gap with zero bytes. With 1500 bytes, position 1510 and 5
        // new ones, the model grows to 1515 and bytes 1500 to 1509 are zero.
        if (m.bytes.size() < m.position + n) m.bytes.resize(m.position + n, 0);
        m.bytes.replace(m.position, n, data);
        m.position += n;
        break;
      }
      case 4: {
        // Up to 19 bytes past the end, so gaps really occur. The value is signed because the
        // offset passed on may be negative.
        const int32_t target = static_cast<int32_t>(random() % (m.bytes.size() + 20));
        const int origin = random() % 3;
        // Picks the target first and works back to the offset: from position 100 to target 40 with
        // origin 1 the offset is -60. In this way no seek asks for a place before the start.
        const int32_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int32_t>(m.position)
                                                           : static_cast<int32_t>(m.bytes.size());
        ASSERT_EQ(zyrFileSeek(m.handle, target - base, origin), 0) << "step " << step;
        m.position = static_cast<size_t>(target);
        break;
      }
      case 5:
        ASSERT_EQ(zyrFileTell(m.handle), static_cast<int32_t>(m.position)) << "step " << step;
        ASSERT_EQ(zyrFileGetSize(m.handle), static_cast<int32_t>(m.bytes.size())) << "step " << step;
        break;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // The close comes before the comparison because bytes may wait in the cache until then.
    ASSERT_EQ(zyrFileClose(files[i].handle), 0);
    EXPECT_EQ(readNative(ram_.file("model" + std::to_string(i) + ".bin")), files[i].bytes) << "file " << i;
  }
}

TEST_F(FileDeviceTest, SmallAlternatingWritesToTwoFilesLandInTheirFiles) {
  zyrFile a = zyrFileOpen("alt_a.txt", "wb");
  zyrFile b = zyrFileOpen("alt_b.txt", "wb");
  std::string expectA, expectB;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = std::to_string(i) + ",";
    // Two pieces in three go to the first file and every third, beginning with "0,", to the
    // second. The pieces are a few bytes long, so they depend on the cache keeping the two files
    // apart.
    ASSERT_EQ(zyrFileWrite(piece.data(), 1, static_cast<uint32_t>(piece.size()), i % 3 ? a : b), piece.size());
    (i % 3 ? expectA : expectB) += piece;
    if (i % 7 == 0) {
      // Single characters go to the first file whichever file had the piece, so it begins
      // "#1,2,4,5,7,#8,". Block writes and character writes must keep their order.
      ASSERT_EQ(zyrFilePutChar('#', a), '#');
      expectA += '#';
    }
  }
  EXPECT_EQ(zyrFileClose(a), 0);
  EXPECT_EQ(zyrFileClose(b), 0);
  EXPECT_EQ(readNative(ram_.file("alt_a.txt")), expectA);
  EXPECT_EQ(readNative(ram_.file("alt_b.txt")), expectB);
}

TEST_F(FileDeviceTest, AppendModeAddsAtTheEnd) {
  ram_.write("log.txt", "one\n");
  ASSERT_TRUE(writeFile("log.txt", "two\n", "ab"));
  // The text mode adds no CR when writing: the line ends in a bare LF, like the one added in
  // binary mode.
  ASSERT_TRUE(writeFile("log.txt", "three\n", "a"));
  EXPECT_EQ(readNative(ram_.file("log.txt")), "one\ntwo\nthree\n");
}

}  // namespace
