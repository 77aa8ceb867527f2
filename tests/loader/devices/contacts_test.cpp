// The contacts extension over its store "contacts.txt" in the writable data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "devices/contacts.h"
#include "entries.h"
#include "errors.h"
#include "ext_world.h"
#include "extensions.h"
#include "paths.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "loader/core/file_test_support.h"
#include "support/temp_folder.h"

namespace {

// Filled by position from the registered table, so a member must keep its place and its type,
// including the one-byte result of fieldSupported.
struct ContactsTable {
  const char* (*errorText)();
  uint32_t (*errorCode)();
  int32_t (*getInt)(int32_t);
  const char* (*fieldName)(int32_t);
  int32_t (*refresh)();
  int32_t (*unavailable)();
  int32_t (*count)();
  int32_t (*idAt)(int32_t);
  uint8_t (*fieldSupported)(int32_t);
  int32_t (*valueCount)(int32_t, int32_t);
  int32_t (*alwaysOne)();
  int32_t (*getField)(int32_t, int32_t, char*, int32_t, int32_t);
  int32_t (*setField)(int32_t, int32_t, const char*, int32_t);
  int32_t (*create)();
  int32_t (*remove)(int32_t);
};

class Contacts : public testsupport::ExtensionWorld {
 protected:
  // The data folder points at the temporary one before the registry starts, and TearDown puts the
  // old one back only after the base has stopped everything. The extension thus never sees the
  // real folder while a test runs.
  void SetUp() override {
    savedFolder_ = dataFolder();
    dataFolderSet(data_.path().c_str());
    ExtensionWorld::SetUp();
    if (HasFatalFailure()) return;
    contactsRegister();
  }
  void TearDown() override {
    ExtensionWorld::TearDown();
    dataFolderSet(savedFolder_.c_str());
  }
  // Starts the extension over the store as it stands.
  void open() { ASSERT_EQ(zyrExtGet("zyrContacts", &t_, sizeof t_), 0); }
  // Stopping the registry drops its registrations and its memory of a failed start, so the
  // extension has to be registered again. Unlike restart(), this doesn't open it.
  void reRegister() {
    extStop();
    ASSERT_EQ(extStart(), 0);
    contactsRegister();
  }
  // The list is loaded from the file again, so what a test finds afterwards was really stored.
  void restart() {
    reRegister();
    open();
  }
  // Gives the text, or the failing result in angle brackets, such as "<1>". If the call reported
  // success without writing, "<untouched>" would show it.
  std::string field(int32_t id, int32_t f) {
    char buffer[256] = "<untouched>";
    const int32_t result = t_.getField(id, f, buffer, sizeof buffer, 0);
    return result == 0 ? buffer : "<" + std::to_string(result) + ">";
  }
  std::string store() const { return filetest::readNative(data_.file("contacts.txt")); }

  testsupport::TempFolder data_;
  std::string savedFolder_;
  ContactsTable t_{};
};

// Ten characters and the terminator need 11 bytes. A buffer of 10 is refused with an error of its
// own, and the text is not cut to fit.
TEST_F(Contacts, TenCharacterNameNeedsElevenBytes) {
  data_.write("contacts.txt", "7\tAbcdefghij\n");
  open();
  char buffer[11] = {};
  EXPECT_EQ(t_.getField(7, 0, buffer, 10, 0), 1);
  EXPECT_EQ(t_.errorCode(), CONTACTS_ERR_INSUFF);
  EXPECT_NE(std::string(t_.errorText()).find("ZYR_CONTACTS_ERR_INSUFF"), std::string::npos);
  EXPECT_EQ(t_.getField(7, 0, buffer, 11, 0), 0);
  EXPECT_STREQ(buffer, "Abcdefghij");
}

// The single space keeps an emptied field apart from a missing one: it still counts as one value,
// also after the file is loaded again.
TEST_F(Contacts, EmptyTextIsStoredAsOneSpaceAndKeptInTheFile) {
  data_.write("contacts.txt", "1\tAnn\tAnn\n");
  open();
  ASSERT_EQ(t_.setField(1, 1, "", 0), 0);
  EXPECT_EQ(field(1, 1), " ");
  EXPECT_EQ(t_.valueCount(1, 1), 1);
  restart();
  EXPECT_EQ(field(1, 1), " ");
}

// The largest id is 9, so the new one is 10. The contact can be read by id at once, but count()
// stays at 2 until refresh() makes it 3 and the contact appears at index 2.
TEST_F(Contacts, CreatedContactIsNamedNewContactAndCountedAfterRefresh) {
  data_.write("contacts.txt", "3\tCid\n9\tIvy\n");
  open();
  ASSERT_EQ(t_.count(), 2);
  const int32_t id = t_.create();
  EXPECT_EQ(id, 10) << "the largest id plus one";
  EXPECT_EQ(field(id, 0), "NewContact");
  EXPECT_EQ(t_.count(), 2) << "the count waits for the next refresh";
  ASSERT_EQ(t_.refresh(), 0);
  EXPECT_EQ(t_.count(), 3);
  EXPECT_EQ(t_.idAt(2), id);
}

// There is no store at first, so this also covers starting without a file. Removing the first
// contact must not renumber the second, and the removed id stays unknown after a restart.
TEST_F(Contacts, IdsStayWithTheirContactsAcrossDeletesAndRestarts) {
  open();
  const int32_t a = t_.create();
  const int32_t b = t_.create();
  ASSERT_EQ(t_.setField(b, 8, "b@example.org", 0), 0);
  ASSERT_EQ(t_.remove(a), 0);
  restart();
  ASSERT_EQ(t_.count(), 1);
  EXPECT_EQ(t_.idAt(0), b);
  EXPECT_EQ(field(b, 8), "b@example.org");
  EXPECT_EQ(t_.remove(a), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_UNAVAIL);
}

// A raw tab would start a new field and a raw newline a new contact, so both have to be escaped in
// the file. The two newlines counted are those of the heading and of the one contact.
TEST_F(Contacts, FieldValuesWithTabsNewlinesAndBackslashesComeBackExactly) {
  open();
  const int32_t id = t_.create();
  const std::string value = "a\tb\nc\\d\re";
  ASSERT_EQ(t_.setField(id, 10, value.c_str(), 0), 0);
  restart();
  EXPECT_EQ(field(id, 10), value);
  const std::string text = store();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line per contact after the heading";
}

TEST_F(Contacts, MissingUnknownAndUntaggedFieldsAreTold) {
  data_.write("contacts.txt", "1\tAnn\n");
  open();
  EXPECT_EQ(field(1, 2), "<1>") << "no surname";
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_PARAM);
  EXPECT_EQ(t_.valueCount(1, 2), 0);
  EXPECT_EQ(t_.valueCount(1, 0), 1);
  EXPECT_EQ(t_.valueCount(55, 0), 0) << "an unknown contact has no values";
  // The 1 here reports failure and is no count: the error code tells it from the genuine 1 for
  // field 0 above.
  EXPECT_EQ(t_.valueCount(1, 14), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_PARAM);
  // Reading the code clears it, so the 0 expected below belongs to the failed read of contact 55
  // and not to an earlier call.
  t_.errorCode();
  EXPECT_EQ(field(55, 0), "<1>");
  EXPECT_EQ(t_.errorCode(), 0u) << "an unknown id fails without an error";
  EXPECT_EQ(t_.getField(1, 0, nullptr, 10, 0), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_PARAM);
  char buffer[8];
  EXPECT_EQ(t_.getField(1, 0, buffer, sizeof buffer, 1), 1) << "only value 0";
  EXPECT_EQ(t_.setField(1, 14, "x", 0), 1);
  EXPECT_EQ(t_.setField(55, 0, "x", 0), 1);
  EXPECT_EQ(t_.setField(1, 0, nullptr, 0), 1);
  EXPECT_EQ(field(1, 0), "Ann");
}

// With two contacts, -1 and 2 are parameter errors. After the removal index 1 is still within the
// remembered count but has no contact behind it, which gives a different error.
TEST_F(Contacts, IndexOutsideTheCountIsRefusedAndAShrunkListIsUnavailable) {
  data_.write("contacts.txt", "1\tA\n2\tB\n");
  open();
  EXPECT_EQ(t_.idAt(-1), -1);
  EXPECT_EQ(t_.idAt(2), -1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_PARAM);
  ASSERT_EQ(t_.remove(2), 0);
  EXPECT_EQ(t_.idAt(1), -1) << "the count still says two";
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_UNAVAIL);
}

// Names exist for 0 to 43, and numbers on either side give "Invalid". Field 14 has a name but is
// not supported. getInt gives 1 for both properties, so only the error code shows that property 0
// was refused.
TEST_F(Contacts, NamesPropertiesAndConstantAnswers) {
  open();
  const std::vector<std::pair<int32_t, const char*>> names = {
      {0, "DisplayName"}, {8, "EMailAddr"}, {13, "Country"}, {14, "PhotoURL"}, {43, "URLType"},
      {44, "Invalid"},    {-1, "Invalid"}};
  for (const auto& [f, name] : names) EXPECT_STREQ(t_.fieldName(f), name) << f;
  EXPECT_EQ(t_.fieldSupported(14), 0);
  EXPECT_EQ(t_.fieldSupported(13), 1);
  EXPECT_EQ(t_.getInt(1), 1);
  EXPECT_EQ(t_.getInt(0), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_PARAM);
  EXPECT_EQ(t_.unavailable(), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_UNAVAIL);
  EXPECT_EQ(t_.alwaysOne(), 1);
}

TEST_F(Contacts, StoreIsPrivateToItsOwner) {
  open();
  ASSERT_GT(t_.create(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(data_.file("contacts.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The damage, in order: an id that is no number, id 0, an id one above the largest 32-bit signed
// value, a space in place of the tab, an id used twice, an unknown escape, and fifteen tabs, which
// make more fields than a line may have.
TEST_F(Contacts, DamagedStoreKeepsTheExtensionFromStartingAndIsLeftAlone) {
  const std::vector<std::string> damaged = {
      "x\tAnn\n", "0\tAnn\n", "2147483648\tAnn\n", "1 Ann\n", "1\tA\n1\tB\n", "1\tbad\\q\n",
      "1" + std::string(15, '\t') + "\n"};
  for (const std::string& text : damaged) {
    data_.write("contacts.txt", text);
    ContactsTable t{};
    EXPECT_EQ(zyrExtGet("zyrContacts", &t, sizeof t), 1) << text;
    EXPECT_EQ(store(), text) << "never rewritten";
    reRegister();  // the failed start is remembered until the registry starts again
  }
}

// The loaded list is given up only for one that parses completely, so a failed refresh leaves the
// contacts readable and the file as it was.
TEST_F(Contacts, RefreshOfADamagedStoreFailsAndKeepsTheLoadedList) {
  data_.write("contacts.txt", "1\tAnn\n");
  open();
  data_.write("contacts.txt", "garbage\n");
  EXPECT_EQ(t_.refresh(), 1);
  EXPECT_EQ(t_.errorCode(), ZYR_ERR_DEVICE);
  EXPECT_EQ(field(1, 0), "Ann");
  EXPECT_EQ(store(), "garbage\n");
}

// Works on the parser alone, without the registry. The carriage return is dropped from "Last", the
// two tabs in a row leave field 1 empty, and "6" without any tab is a contact with empty fields.
// Formatting and parsing again must keep the list.
TEST(ContactsStore, ParsesCommentsBlankLinesCarriageReturnsAndShortLines) {
  const std::string text = "# heading\n\n5\tEve\t\tLast\r\n6\n";
  std::vector<ContactRecord> list;
  std::string error;
  ASSERT_TRUE(contactsParse(text.data(), text.size(), &list, &error)) << error;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 5);
  EXPECT_EQ(list[0].fields[0], "Eve");
  EXPECT_EQ(list[0].fields[1], "");
  EXPECT_EQ(list[0].fields[2], "Last");
  EXPECT_EQ(list[1].fields[0], "");
  const std::string again = contactsFormat(list);
  std::vector<ContactRecord> back;
  ASSERT_TRUE(contactsParse(again.data(), again.size(), &back, &error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].fields[2], "Last");
  // The 8 is the length of the text, two lines of 4 bytes. Lines in the error are counted from 1.
  EXPECT_FALSE(contactsParse("1\tA\n1\tB\n", 8, &back, &error));
  EXPECT_EQ(error, "line 2: the id is used twice");
}

}  // namespace
