// The stand-in engine's text banks: keys and their ids, the lines it takes, and every kind of bad
// line refused whole with its line number.
#include <gtest/gtest.h>

#include <string>

#include "bank.h"

namespace {

// Parses bank texts held in strings and checks the entries or the error text that SoundBankParse
// leaves behind. parsed() is for texts that must succeed and puts the parser's message into the
// failure output; the refusal tests call the parser directly, because they need its false result
// and its message. Keys are compared as ids, so names go through SoundNameId, the same hash the
// entries hold.
SoundBankText parsed(const std::string& text) {
  SoundBankText bank;
  std::string error;
  EXPECT_TRUE(SoundBankParse(text.data(), text.size(), &bank, &error)) << error;
  return bank;
}

TEST(SoundBank, KeysAreHexIdsOrNamesHashedWithoutCase) {
  uint32_t id = 0;
  ASSERT_TRUE(SoundKeyId("0xB4A4DE54", &id));
  EXPECT_EQ(id, 0xB4A4DE54u);
  ASSERT_TRUE(SoundKeyId("0x7", &id));
  EXPECT_EQ(id, 7u);
  // FNV-1a of the lower-case name, as documented.
  EXPECT_EQ(SoundNameId(""), 2166136261u);
  // One FNV-1a step over the empty name's value: (2166136261 xor 0x61) * 16777619, kept to 32
  // bits.
  EXPECT_EQ(SoundNameId("a"), 0xE40C292Cu);
  EXPECT_EQ(SoundNameId("Play_Chime"), SoundNameId("play_chime"));
  ASSERT_TRUE(SoundKeyId("Play_Chime", &id));
  EXPECT_EQ(id, SoundNameId("play_chime"));
  // The rejected keys include a hex prefix without digits, nine digits where 32 bits hold eight,
  // and names with a dash, a dot or a space.
  for (const char* bad : {"", "0x", "0x123456789", "0xZZ", "play-chime", "a.b", "na me"})
    EXPECT_FALSE(SoundKeyId(bad, &id)) << bad;
}

TEST(SoundBank, EventAndStopLinesWithTheirOptionsAndComments) {
  const SoundBankText bank = parsed(
      "# a comment line\n"
      "\n"
      "event Play_Music music/theme.wav loop bus music   # trailing comment\r\n"
      "  event 0x1A2B click.wav\n"
      "event Speech speech.wav bus dialog loop\n"
      "stop Stop_Music Play_Music\n"
      "stop 0x99 0x1A2B");
  // Seven lines give five entries, because the comment and the blank line add none.
  ASSERT_EQ(bank.entries.size(), 5u);
  const SoundBankEntry& music = bank.entries[0];
  EXPECT_FALSE(music.stop);
  EXPECT_EQ(music.id, SoundNameId("Play_Music"));
  EXPECT_EQ(music.wav, "music/theme.wav");
  EXPECT_TRUE(music.loop);
  EXPECT_EQ(music.bus, SOUND_BUS_MUSIC);
  EXPECT_EQ(music.line, 3);
  EXPECT_EQ(bank.entries[1].id, 0x1A2Bu);
  EXPECT_FALSE(bank.entries[1].loop);
  EXPECT_EQ(bank.entries[1].bus, SOUND_BUS_SFX) << "the default bus";
  EXPECT_EQ(bank.entries[2].bus, SOUND_BUS_DIALOG);
  EXPECT_TRUE(bank.entries[2].loop);
  EXPECT_TRUE(bank.entries[3].stop);
  // A stop entry holds its own key in id and the id of the event it stops in target; hashing
  // without case makes "Play_Music" and "play_music" the same target.
  EXPECT_EQ(bank.entries[3].target, SoundNameId("play_music"));
  EXPECT_EQ(bank.entries[4].id, 0x99u);
  EXPECT_EQ(bank.entries[4].target, 0x1A2Bu);
  EXPECT_TRUE(parsed("").entries.empty());
}

TEST(SoundBank, BadLinesRefuseTheWholeBankWithTheirLineAndReason) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The expected texts may be fragments, since they are searched for within the message. The case
  // with a zero byte passes its length explicitly, because a string built from the bare literal
  // would end at that byte.
  const Case cases[] = {
      {"event A a.wav\nplay B b.wav\n", "line 2: unknown keyword 'play'"},
      {"event A ../outside.wav\n", "line 1: WAV name '../outside.wav' leaves its folder"},
      {"event A sub/../../x.wav\n", "leaves its folder"},
      {"event A /etc/passwd\n", "is absolute"},
      {"event A sub\\a.wav\n", "has a backslash"},
      {"event A raw://etc/x.wav\n", "names a drive"},
      {"event A " + std::string(130, 'a') + ".wav\n", "is too long"},
      {"event A a.wav\n" + std::string(600, ' ') + "\n", "line 2: longer than 512 characters"},
      {"event A\n", "line 1: an event line needs a key and a WAV name"},
      {"event A a.wav loop loop\n", "unexpected 'loop'"},
      {"event A a.wav bus\n", "unexpected 'bus'"},
      {"event A a.wav bus loud\n", "unknown bus 'loud'"},
      {"event A a.wav quietly\n", "unexpected 'quietly'"},
      {"event A-B a.wav\n", "bad key 'A-B'"},
      {"stop A\n", "a stop line is 'stop <key> <play key>'"},
      {"stop A B C\n", "a stop line is"},
      {"stop A 0xG\n", "bad key '0xG'"},
      {"event A a.wav\nevent a b.wav\n", "line 2: event 'a' is defined twice"},
      {"event A a.wav\nstop 0xE40C292C A\n", "defined twice"},  // the id of "A"
      {std::string("event A a\x01.wav\n"), "line 1: unexpected byte 0x01"},
      {std::string("event A a.wav\n\xff\n"), "line 2: unexpected byte 0xFF"},
      {std::string("event A a\0.wav\n", 16), "unexpected byte 0x00"},
  };
  // Guards the hex literal in the table: that stop line is a duplicate only while it equals the
  // hash of "A".
  ASSERT_EQ(SoundNameId("a"), 0xE40C292Cu);
  for (const Case& c : cases) {
    SoundBankText bank;
    // An entry put in beforehand shows that a refusal empties the bank rather than leaving old or
    // half-read entries.
    bank.entries.push_back({});
    std::string error;
    EXPECT_FALSE(SoundBankParse(c.text.data(), c.text.size(), &bank, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "wanted '" << c.error << "', got '" << error << "'";
    EXPECT_TRUE(bank.entries.empty()) << c.error;
  }
}

TEST(SoundBank, SizeAndEntryCountAreBounded) {
  std::string many;
  // The loop includes its limit, so it makes one entry too many. The ids run from 0x10 to 0x40970
  // and are all different, so the duplicate check cannot refuse the text first.
  for (size_t i = 0; i <= SOUND_BANK_MAX_ENTRIES; ++i) many += "event 0x" + std::to_string(i + 1) + "0 a.wav\n";
  SoundBankText bank;
  std::string error;
  EXPECT_FALSE(SoundBankParse(many.data(), many.size(), &bank, &error));
  EXPECT_NE(error.find("more than 4096 entries"), std::string::npos) << error;
  // One byte over the limit and all one line, which is also far over the line limit; the message
  // must name the size.
  const std::string huge(SOUND_BANK_MAX_BYTES + 1, '#');
  EXPECT_FALSE(SoundBankParse(huge.data(), huge.size(), &bank, &error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

}  // namespace
