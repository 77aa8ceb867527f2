// Secure storage: the one record in "appdata.kbz" (checksum, then data) on the writable data drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "loader/core/file_test_support.h"
#include "devices/secure_storage.h"
#include "support/unprivileged.h"

namespace {

// Starts the storage device on top of the file fixture. Tests go through the public entries with
// put(), and look at or damage the record behind the device's back through ram_ and stored().
class SecureStorage : public filetest::FileDeviceTest {
 protected:
  void SetUp() override {
    FileDeviceTest::SetUp();
    ASSERT_EQ(subsystemsStart(SUBSYS_SECURESTORAGE), 0);
    ASSERT_TRUE(subsystemIsStarted(SUBSYS_SECURESTORAGE));
  }
  std::string nativeFile() const { return ram_.file("appdata.kbz"); }
  std::string stored() const { return filetest::readNative(nativeFile()); }
  static uint32_t code() { return zyrSecureStorageGetError(); }
  static std::string text() { return zyrSecureStorageGetErrorString(); }
  static int32_t put(const std::string& data) {
    return zyrSecureStoragePut(data.data(), static_cast<uint32_t>(data.size()));
  }
};

TEST_F(SecureStorage, PutWritesChecksumLittleEndianThenData) {
  ASSERT_EQ(put("abc"), 0);
  const std::string file = stored();
  ASSERT_EQ(file.size(), 7u);
  // Adler-32 by hand: the low half is 1 + 97 + 98 + 99 = 295 (0x0127), the high half 98 + 196 +
  // 295 = 589 (0x024D). The literal is split because a hex escape would otherwise swallow the
  // letters "abc" as further digits.
  EXPECT_EQ(file, std::string("\x27\x01\x4D\x02" "abc", 7));  // Adler-32 0x024D0127
  EXPECT_EQ(secureStorageChecksum("abc", 3), 0x024D0127u);
}

TEST_F(SecureStorage, GetReturnsTheDataIntoAnyBufferLargeEnough) {
  ASSERT_EQ(put("abc"), 0);
  for (uint32_t size : {3u, 100u}) {
    char buffer[100];
    // The filler shows that Get stops after the third byte: the '#' behind the data survives, so
    // no terminator is added.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(zyrSecureStorageGet(buffer, size), 0) << size;
    EXPECT_EQ(std::string(buffer, 4), "abc#") << size;
  }
}

TEST_F(SecureStorage, GetIntoTooSmallBufferNamesBothSizesAndLeavesBufferAlone) {
  ASSERT_EQ(put("abc"), 0);
  char buffer[2] = {'x', 'y'};
  EXPECT_EQ(zyrSecureStorageGet(buffer, 2), 1);
  EXPECT_EQ(code(), ZYR_SECURESTORAGE_ERR_INSUFF);
  // Both sizes in the text include the four checksum bytes: the buffer counts as 2 + 4 = 6, the
  // record as 3 + 4 = 7.
  EXPECT_NE(text().find("Size 6 is insufficient for data record size 7"), std::string::npos) << text();
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(stored().size(), 7u) << "the record is kept";
}

TEST_F(SecureStorage, ChangedDataByteIsReportedCorrupt) {
  ASSERT_EQ(put("abc"), 0);
  std::string file = stored();
  // Index 5 is the second data byte, after four bytes of checksum. The length stays the same, so
  // the checksum alone can give the change away.
  file[5] ^= 0x01;
  ram_.write("appdata.kbz", file);
  char buffer[16];
  EXPECT_EQ(zyrSecureStorageGet(buffer, sizeof buffer), 1);
  EXPECT_EQ(code(), ZYR_SECURESTORAGE_ERR_CORRUPT);
}

TEST_F(SecureStorage, FileTooShortForARecordIsCorruptNotRead) {
  // The first string is shorter than a checksum. The second is a checksum without data, and its
  // value 1 is the correct Adler-32 of nothing, so comparing checksums would accept it and the
  // length has to be checked. Explicit lengths keep the zero bytes in the strings.
  for (const std::string& damaged : {std::string("\x01\x00", 2), std::string("\x01\x00\x00\x00", 4)}) {
    ram_.write("appdata.kbz", damaged);
    char buffer[16];
    EXPECT_EQ(zyrSecureStorageGet(buffer, sizeof buffer), 1) << damaged.size();
    EXPECT_EQ(code(), ZYR_SECURESTORAGE_ERR_CORRUPT) << damaged.size();
  }
}

TEST_F(SecureStorage, NullPutDeletesTheRecordAndGetThenFindsNothing) {
  ASSERT_EQ(put("abc"), 0);
  EXPECT_EQ(zyrSecureStoragePut(nullptr, 0), 0);
  EXPECT_FALSE(filetest::nativeExists(nativeFile()));
  char buffer[16];
  EXPECT_EQ(zyrSecureStorageGet(buffer, sizeof buffer), 1);
  EXPECT_EQ(code(), ZYR_ERR_NOT_FOUND);
  EXPECT_EQ(zyrSecureStoragePut(nullptr, 0), 0) << "deleting nothing succeeds";
}

TEST_F(SecureStorage, SizesOutsideOneTo65531AreRefusedAndKeepTheRecord) {
  ASSERT_EQ(put("abc"), 0);
  std::string big(0x10000, 'z');
  // With the checksum, 65531 bytes make a file of 65535; 65532 would make 65536. The two largest
  // sizes would look like 0 and 3 if cut to 16 bits. 0x10003 also exceeds the test's own string,
  // so the size must be refused before the data is read.
  for (uint32_t size : {0u, 65532u, 0x10000u, 0x10003u}) {
    EXPECT_EQ(zyrSecureStoragePut(big.data(), size), 1) << size;
    EXPECT_EQ(code(), ZYR_ERR_PARAM) << size;
    EXPECT_EQ(stored().size(), 7u) << size;
  }
  EXPECT_EQ(zyrSecureStoragePut(big.data(), 65531), 0);
  std::string back(65531, 0);
  EXPECT_EQ(zyrSecureStorageGet(back.data(), 65531), 0);
  EXPECT_EQ(back, big.substr(0, 65531));
}

TEST_F(SecureStorage, GetWithoutBufferOrSizeIsRefused) {
  char buffer[4];
  // No record exists in this test, yet the error is the parameter one and not "not found": the
  // arguments are judged before the file is looked for.
  EXPECT_EQ(zyrSecureStorageGet(nullptr, 4), 1);
  EXPECT_EQ(code(), ZYR_ERR_PARAM);
  EXPECT_EQ(zyrSecureStorageGet(buffer, 0), 1);
  EXPECT_EQ(code(), ZYR_ERR_PARAM);
}

TEST_F(SecureStorage, RecordFileIsPrivateToItsOwnerEvenWhenItExistedBefore) {
  ASSERT_EQ(put("abc"), 0);
  struct stat info {};
  ASSERT_EQ(::stat(nativeFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Loosens the mode by hand, so that the second put has to bring it back to 0600 and cannot rely
  // on the mode from creation.
  ASSERT_EQ(::chmod(nativeFile().c_str(), 0644), 0);
  ASSERT_EQ(put("def"), 0);
  ASSERT_EQ(::stat(nativeFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A link at the record's name leads out of the data folder: the file it names keeps its bytes and
// its mode, and the record becomes a private file of its own.
TEST_F(SecureStorage, ALinkAtTheRecordsNameLeavesTheFileOutsideAsItWas) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    testsupport::TempFolder outside;
    outside.write("theirs.txt", "another program's bytes");
    const std::string theirs = outside.file("theirs.txt");
    ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
    ::unlink(nativeFile().c_str());
    // The name must be free at this point, since symlink() and link() both fail on an existing
    // path, and the second pass finds the first pass's record there.
    ASSERT_EQ(symbolic ? ::symlink(theirs.c_str(), nativeFile().c_str()) : ::link(theirs.c_str(), nativeFile().c_str()),
              0);
    ASSERT_EQ(put("abc"), 0) << text();
    struct stat info {};
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(filetest::readNative(theirs), "another program's bytes");
    // lstat looks at the name itself and does not follow it, so a symbolic link left in place
    // would fail the regular-file check. A link count of 1 shows that the hard link has been
    // broken as well.
    ASSERT_EQ(::lstat(nativeFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(stored().substr(4), "abc");
  }
}

TEST_F(SecureStorage, RecordSurvivesARestartOfTheDevices) {
  ASSERT_EQ(put("kept"), 0);
  subsystemsStop(SUBSYS_SECURESTORAGE | SUBSYS_FILE);
  ASSERT_EQ(subsystemsStart(SUBSYS_FILE | SUBSYS_SECURESTORAGE), 0);
  // The zero fill supplies the terminator for the string comparison below, because Get copies the
  // four data bytes alone.
  char buffer[8] = {};
  ASSERT_EQ(zyrSecureStorageGet(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "kept");
}

TEST_F(SecureStorage, RecordThatCannotBeOpenedFailsPutWithDeviceErrorAndOpenText) {
  // A folder in the record's place can be neither created nor opened as a file.
  ASSERT_EQ(::mkdir(nativeFile().c_str(), 0700), 0);
  EXPECT_EQ(put("abc"), 1);
  EXPECT_EQ(code(), ZYR_ERR_DEVICE);
  EXPECT_NE(text().find("File open error."), std::string::npos) << text();
}

// A record this user cannot read (another user's, mode 000) is there: Get says it cannot be
// read rather than that there is none, and Put does not write over it.
TEST_F(SecureStorage, ARecordThatCannotBeReadIsNeitherMissingNorWrittenOver) {
  // Root can read a file of mode 000, so the refusal below can only be seen by an ordinary user.
  // The object stays alive to the end of the test.
  testsupport::Unprivileged unprivileged;
  ASSERT_EQ(put("kept"), 0);
  // The bytes have to be taken before the mode is removed; afterwards the test could not read them
  // either.
  const std::string before = stored();
  ASSERT_EQ(::chmod(nativeFile().c_str(), 0), 0);
  char buffer[8] = {};
  EXPECT_EQ(zyrSecureStorageGet(buffer, sizeof buffer), 1);
  EXPECT_NE(code(), ZYR_ERR_NOT_FOUND) << text();
  EXPECT_EQ(put("new"), 1);
  EXPECT_EQ(code(), ZYR_ERR_DEVICE);
  EXPECT_NE(text().find("cannot be read by this user"), std::string::npos) << text();
  // Gives the mode back so that the test can read the file and confirm that the refused put
  // changed nothing.
  ASSERT_EQ(::chmod(nativeFile().c_str(), 0600), 0);
  EXPECT_EQ(stored(), before);
}

TEST_F(SecureStorage, StoppedDeviceAnswersUnavailable) {
  subsystemsStop(SUBSYS_SECURESTORAGE);
  EXPECT_EQ(put("abc"), 1);
  EXPECT_EQ(code(), ZYR_ERR_UNAVAIL);
  // The refusal comes before any file work: no record file is left behind.
  EXPECT_FALSE(filetest::nativeExists(nativeFile()));
}

}  // namespace
