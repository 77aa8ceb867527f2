// The text entry, one key a frame, as tables of keys per entry kind: editing, the 200-character
// limit, Enter and Escape by kind, the key stand-ins for edit characters, and the debug command
// line's cards, filter and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/menu_state.h"
#include "hub_world.h"
#include "hud/hub_lobby.h"
#include "multiplayer/session.h"
#include "multiplayer/text_entry.h"
#include "online/player_profile.h"
#include "settlements/cards.h"
#include "support/test_world.h"

namespace {

using Keys = std::vector<uint16_t>;

// Widens each character to a key code. The strings used here are plain ASCII; where char is
// signed, a byte above 127 would be sign-extended into a different code.
Keys text(const std::string& s) { return Keys(s.begin(), s.end()); }
// Lets a case read as edit keys followed by typed text. The left list is taken by value, so a list
// named by the caller is not changed.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TextEntryTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  }
  // The session goes first and the world last, the reverse of how they were set up.
  void TearDown() override {
    SessionReset();
    LogClose();
    WorldDestroy();
  }
  // The keys, one a frame, then one frame more.
  void press(const Keys& keys) {
    for (uint16_t k : keys) devices_.devices.chars.push_back(k);
    // The bound is inclusive, so "Bob" gets four updates for its three keys, the last with the
    // queue empty.
    for (size_t i = 0; i <= keys.size(); ++i) UpdateTextEntry();
  }
  hubtest::DeviceScope devices_;
  // Longer than the 200-character limit, so it is the entry's own limit that stops the text. It
  // starts zeroed, as an empty string for tests that write nothing into it.
  char buffer_[256] = {};
};

TEST_F(TextEntryTest, KeysEditTheTextByKind) {
  struct Case {
    int32_t kind;
    const char* start;
    Keys keys;
    const char* text;
    bool active;  // the entry is still open afterwards
  };
  // The cursor starts behind the text. Left then backspace on "abc" removes the b; up goes to the
  // start of a single line and down to its end, so delete takes the a and "!" lands last.
  // Backquote and backslash empty the text. In "abc\nd" the cursor stands at column 1 of the
  // second line, so up puts the X after the a. The debug line turns a slash into an underscore and
  // a closing bracket into a hyphen.
  const Case cases[] = {
      {ENTRY_NAME, "", text("Bob"), "Bob", true},
      {ENTRY_NAME, "abc", Keys{KEY_CHAR_LEFT, KEY_CHAR_BACKSPACE}, "ac", true},
      {ENTRY_NAME, "abc", Keys{KEY_CHAR_UP, KEY_CHAR_DELETE, KEY_CHAR_DOWN} + text("!"), "bc!", true},
      {ENTRY_NAME, "abc", Keys{KEY_CHAR_LEFT, KEY_CHAR_DELETE_ALT, KEY_CHAR_RIGHT} + text("d"), "abd", true},
      {ENTRY_NAME, "abc", text("`x"), "x", true},
      {ENTRY_NAME, "abc", Keys{7, 200, 0xF704} + text("\\"), "", true},  // non-printables ignored
      {ENTRY_NAME, "abc", Keys{KEY_CHAR_ESCAPE}, "abc", false},
      {ENTRY_CLAN_DESCRIPTION, "one", text("\ntwo"), "one\ntwo", true},
      {ENTRY_CLAN_DESCRIPTION, "abc\nd", Keys{KEY_CHAR_UP} + text("X"), "aXbc\nd", true},  // same column
      {ENTRY_CLAN_NAME, "Clan", text("\n"), "Clan", true},  // Enter leaves a clan field open
      {ENTRY_DEBUG, "", text("a/b]c"), "a_b-c", true},
      {ENTRY_DEBUG, "abc", Keys{KEY_CHAR_ESCAPE_CODE}, "", false},
  };
  for (const Case& c : cases) {
    // The text must be in place before the entry begins, as it is edited in this buffer and the
    // cursor is set behind it.
    std::snprintf(buffer_, sizeof buffer_, "%s", c.start);
    BeginTextEntry(buffer_, c.kind);
    press(c.keys);
    EXPECT_STREQ(buffer_, c.text) << "kind " << c.kind << " from \"" << c.start << "\"";
    EXPECT_EQ(IsKeyboardEntryActive(), c.active) << "kind " << c.kind << " from \"" << c.start << "\"";
    // Closes what the row left open, after the checks, so that the next row begins a new entry.
    if (IsKeyboardEntryActive()) CommitTextEntry(true);
  }
}

TEST_F(TextEntryTest, TextStopsAtTwoHundredCharacters) {
  BeginTextEntry(buffer_, ENTRY_NAME);
  // Five of the 205 keys find the text full and are dropped.
  press(text(std::string(205, 'a')));
  EXPECT_EQ(std::string(buffer_), std::string(TEXT_ENTRY_MAX, 'a'));
  // Backspace leaves 199 characters, so the b fits as the 200th and the c is dropped.
  press(Keys{KEY_CHAR_BACKSPACE} + text("bc"));
  EXPECT_EQ(std::string(buffer_), std::string(TEXT_ENTRY_MAX - 1, 'a') + "b");
}

TEST_F(TextEntryTest, EnterCommitsANameAndKeepsTheChatLineOpenAndEmpty) {
  BeginTextEntry(buffer_, ENTRY_NAME);
  // A carriage return counts as Enter here; the chat line below uses a newline for the same.
  press(text("Persona\r"));
  EXPECT_FALSE(IsKeyboardEntryActive());
  EXPECT_EQ(GetPlayerDisplayName(), "Persona");
  // Stops the test when nothing was recorded, since back() on an empty list is undefined.
  ASSERT_FALSE(devices_.devices.keyboardInts.empty());
  EXPECT_EQ(devices_.devices.keyboardInts.back(), (std::pair<int32_t, int32_t>{4, 0})) << "character input off";

  OpenChatLine();
  press(text("hello\n"));
  ASSERT_TRUE(IsKeyboardEntryActive()) << "the chat line stays open";
  EXPECT_STREQ(GetChatLineBuffer(), "");
  ASSERT_EQ(GetMessageLog().size(), 1u);
  EXPECT_EQ(GetMessageLog()[0].text, "hello");
  // Escape closes the chat panel along with the entry, and the typed "bye" is not sent, so the log
  // still holds one message.
  press(text("bye") + Keys{KEY_CHAR_ESCAPE});
  EXPECT_FALSE(IsKeyboardEntryActive());
  EXPECT_FALSE(IsChatPanelShown());
  EXPECT_EQ(GetMessageLog().size(), 1u) << "Escape sends nothing";
}

TEST_F(TextEntryTest, KeyStandInsApplyUntilTheQueueSendsTheEditItself) {
  std::snprintf(buffer_, sizeof buffer_, "abc");
  BeginTextEntry(buffer_, ENTRY_NAME);
  gMenu.lastKey = 3;  // backspace's key with no character waiting
  UpdateTextEntry();
  EXPECT_STREQ(buffer_, "ab");
  // Moves the cursor from behind "ab" to between its letters, which is why the X lands in the
  // middle.
  gMenu.lastKey = 9;  // left's key
  UpdateTextEntry();
  press(text("X"));
  EXPECT_STREQ(buffer_, "aXb");
  press(Keys{KEY_CHAR_BACKSPACE});  // the queue sends backspace itself from now on
  EXPECT_STREQ(buffer_, "ab");
  // The cursor now stands behind the a, so a backspace applied here would leave only "b".
  gMenu.lastKey = 3;
  UpdateTextEntry();
  EXPECT_STREQ(buffer_, "ab") << "the stand-in would apply the edit twice";
  gMenu.lastKey = 55;  // any other key does nothing
  UpdateTextEntry();
  EXPECT_STREQ(buffer_, "ab");
}

TEST_F(TextEntryTest, CardLinesGiveListsAndRangesWithTheElementFlag) {
  struct Row {
    int32_t number;
    const char* card;
  };
  // Number 99 is in none of the lines below, so E20 can be queued only as the element of card 20.
  const Row rows[] = {{12, "C12"}, {15, "C15"}, {16, "C16"}, {17, "C17"}, {20, "C20"}, {99, "E20"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    gBootTables.rewards[i] = RewardRow{};
    gBootTables.rewards[i].cardNum = rows[i].number;
    gBootTables.rewards[i].unlock = HashStringId(rows[i].card);
  }
  // Row 4 is card 20. As a combination with one element it gives a second card when its number
  // carries the flag.
  RewardRow& combination = gBootTables.rewards[4];
  combination.typeId = CARD_KIND_COMBINATION;
  combination.element[0] = HashStringId("E20");
  combination.elementCount[0] = 1;
  std::vector<uint32_t> expected;
  for (const char* c : {"C12", "C15", "C16", "C17", "C20", "E20"}) expected.push_back(HashStringId(c));

  // Three spellings of one request: the prefix in any case, a comma or an equals sign between
  // items, a hyphen or an apostrophe for a range, and "!" or "c" as the flag. The range 15 to 17
  // gives three cards, and 20 gives C20 followed by E20.
  for (const char* line : {"card,12,15-17,20!", "CARD=12=15-17=20!", "Card,12,15'17,20c"}) {
    world().fakes().clear();
    HandleDebugCommandLine(line);
    EXPECT_EQ(world().fakes().queuedCards(), expected) << line;
  }
  // A malformed list stops where it stops being one; nothing beyond is read.
  world().fakes().clear();
  HandleDebugCommandLine("card,12,x,15");
  EXPECT_EQ(world().fakes().queuedCards(), std::vector<uint32_t>{HashStringId("C12")});
  world().fakes().clear();
  // Twenty nines exceed even 64 bits; such a number must give no card instead of wrapping to a
  // small one.
  HandleDebugCommandLine("card,99999999999999999999");
  EXPECT_TRUE(world().fakes().queuedCards().empty());
  // A name after the prefix gives that card.
  HandleDebugCommandLine("card,C16");
  EXPECT_EQ(world().fakes().queuedCards(), std::vector<uint32_t>{HashStringId("C16")});
  // The boot tables are global and outlive the test, so the rows are emptied for the tests that
  // follow.
  for (RewardRow& r : gBootTables.rewards) r = RewardRow{};
}

TEST_F(TextEntryTest, FilterNameAndTunableLinesReachTheirTargets) {
  // The spaces around the value are trimmed, while those inside a name, as in the next line, are
  // kept.
  HandleDebugCommandLine("filter=  league7 ");
  EXPECT_STREQ(GetSessionFilter(), "league7");
  HandleDebugCommandLine("NAME,The Other One");
  EXPECT_STREQ(GetOpponentName(), "The Other One");
  HandleDebugCommandLine("nametest,");
  // The test name holds characters of two, three and four bytes in UTF-8, and a comma that must
  // not end it.
  EXPECT_STREQ(GetOpponentName(), "Test\xC3\xA9-\xE2\x82\xAC,\xF0\x9F\x98\x80!");
  const float before = GetConstant("VSMinTimeFromStartBeforeTimeout");
  HandleDebugCommandLine("VSMinTimeFromStartBeforeTimeout=12");
  EXPECT_EQ(GetConstant("VSMinTimeFromStartBeforeTimeout"), 12.0f);
  HandleDebugCommandLine("NoSuchTunable=3");  // names nothing: changes nothing
  EXPECT_EQ(GetConstant("NoSuchTunable"), AUTOREG_NO_VALUE);
  // Shows that the line changed the tunable, which would prove nothing had it been 12 already.
  EXPECT_NE(before, 12.0f);

  // Typed and committed through the entry.
  std::snprintf(buffer_, sizeof buffer_, "name=Typed");
  BeginTextEntry(buffer_, ENTRY_DEBUG);
  // Enter in a debug entry runs the buffer as a command line and closes the entry, unlike the chat
  // line, which stays open.
  press(text("\n"));
  EXPECT_STREQ(GetOpponentName(), "Typed");
  EXPECT_FALSE(IsKeyboardEntryActive());
}

TEST_F(TextEntryTest, TheClanListJoinsTheClansAndClampsTheSelection) {
  BuildClanListText(true);
  // The number of clans is not fixed here, so each expectation also covers an empty list, where
  // the selection is -1.
  const int32_t count = GetClanCount();
  std::string joined;
  // Every name is followed by a newline, the last one too.
  for (int32_t i = 0; i < count; ++i) joined += std::string(GetClanName(i).c_str()) + "\n";
  EXPECT_EQ(GetClanListText(), joined);
  EXPECT_EQ(GetSelectedClanIndex(), count > 0 ? 0 : -1);
  // An index past the end selects the last clan, and a negative one selects the first; neither
  // clears the selection.
  SelectClanListEntry(1000);
  EXPECT_EQ(GetSelectedClanIndex(), count > 0 ? count - 1 : -1);
  SelectClanListEntry(-5);
  EXPECT_EQ(GetSelectedClanIndex(), count > 0 ? 0 : -1);
  BuildClanListText(false);
}

}  // namespace
