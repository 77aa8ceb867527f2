// The ".qcf" reader, the settings store, the readers of the applications and of the loader, the
// file order at start-up and the display size behind SCREENSIZE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "paths.h"
#include "report.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

// A started store and a thread that records errors, as while an application runs.
class ConfigStore : public ::testing::Test {
 protected:
  // Gives a test an empty record and a fixed 1280 x 1024 display, so that neither an earlier error
  // nor the machine's own screen can change a result. ConfigFiles calls this first and builds its
  // data folder on top.
  void SetUp() override {
    // Stopping first drops a store that an earlier test may have left running, with its settings.
    configStop();
    ASSERT_EQ(configStart(), 0);
    configScreenSizeOverride(1280, 1024);
    // This has to be asked before the attach below, after which a record exists in either case.
    // TearDown uses the answer to choose between restoring and detaching.
    hadRecord_ = threadRecordCurrent() != nullptr;
    record_ = threadRecordAttach();
    saved_ = *record_;
    *record_ = {};
    // Set after the clearing above, which would put the depth back to zero.
    record_->errorDepth = 1;
  }
  // Undoes SetUp. The size override goes back to 0 x 0, which the ConfigScreen tests rely on,
  // since they ask for the real display size and set no override themselves.
  void TearDown() override {
    configStop();
    configScreenSizeOverride(0, 0);
    if (hadRecord_) *record_ = saved_;
    else threadRecordDetach();
  }

  // The ASSERT returns from this helper alone, so after a failed parse the test goes on and its
  // later checks fail as well.
  void parse(const std::string& text) { ASSERT_EQ(configParseText(text.data(), text.size(), "test.qcf"), 0); }
  // The value, or "<unset>".
  static std::string get(const char* section, const char* key) {
    // Left uninitialised on purpose: it is read only when configFind returns 0.
    char out[CONFIG_VALUE_MAX];
    return configFind(section, key, out) == 0 ? std::string(out) : std::string("<unset>");
  }

  // Belongs to the thread, not to the fixture. Tests look into its slots for the priority and set
  // currentFunction, which supplies the function name in the error text.
  zyrThreadRecord* record_ = nullptr;
  zyrThreadRecord saved_{};
  bool hadRecord_ = false;
};

// ---- the text format ------------------------------------------------------------------------

struct FormatCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  // A null pointer stands for 127 times 'v', the longest value that is kept.
  const char* expected;  // "<unset>" when the setting must not exist
  // The display during the parse. Rows that leave it out get the same size as SetUp gives.
  int width = 1280, height = 1024;
};

// "Junk=" is 5 characters, and 1018 more make 1023, the longest piece of a line that is read at
// once. It has no line feed, so text added behind it is still the same line of the file. It must
// stay defined above the table, which uses it while being initialised.
const std::string kLong1023 = "Junk=" + std::string(1018, 'j');

// Each row is a whole file and one setting to look up afterwards. Numbers follow C prefixes:
// 0x200000 * 2 + 1024 is 4195328, and 010 + 5 * 3 is 8 + 15 = 23. In the 1500 character row, 1023
// + 8 + 469, the second piece starts at "Tail=5" and is read as a line of its own, while Junk,
// with 1018 characters, is over the limit of 127. Trailing blanks count too: 100 + 40 is 140. The
// ID rows agree with a device number of 2: inside 1-3, outside 3-9, and in the list "5, 2".
const FormatCase kFormatCases[] = {
    {"CommentAfterValueIsCut", "[ZYR]\nMemSize = 0x200000 // two MB\n", "ZYR", "MemSize", "0x200000"},
    {"HashCommentAfterValueIsCut", "[ZYR]\nA = 5 # five\n", "ZYR", "A", "5"},
    {"CommentLinesAreSkipped", "[ZYR]\n# A = 1\n  // A = 2\nB=3\n", "ZYR", "A", "<unset>"},
    {"QuotedValueKeepsCommentMarks", "[ZYR]\nName = \"a // b\" # c\n", "ZYR", "Name", "a // b"},
    {"QuotedValueWithoutClosingQuote", "[ZYR]\nName = \"abc   \n", "ZYR", "Name", "abc"},
    {"TwoQuotesAreAPlainValue", "[ZYR]\nQuotes = \"\"\n", "ZYR", "Quotes", "\"\""},
    {"EmptyValueLeavesTheSettingUnset", "[ZYR]\nEmpty =\n", "ZYR", "Empty", "<unset>"},
    {"CommentOnlyValueLeavesTheSettingUnset", "[ZYR]\nEmpty = // nothing\n", "ZYR", "Empty", "<unset>"},
    {"ComputedMultiplyAndAdd", "[ZYR]\nMemSize = 0x200000\nBig = [ZYR] MemSize * 2 + 1024\n", "ZYR", "Big", "4195328"},
    {"ComputedAdd", "[A]\nx = 5\n[B]\ny = [A] x + -3\n", "B", "y", "2"},
    {"ComputedNumberFirst", "[A]\nx = 5\ny = 010 + [A] x * 3\n", "A", "y", "23"},
    {"ComputedFromOn", "[A]\nx = on\ny = [A]x*7\n", "A", "y", "7"},
    {"ComputedWithMissingReferenceIsIgnored", "[ZYR]\nBig = [ZYR] Nope * 2 + 1024\n", "ZYR", "Big", "<unset>"},
    {"ComputedWithTrailingTextIsIgnored", "[A]\nx = 5\ny = [A] x * 2 apples\n", "A", "y", "<unset>"},
    {"ComputedFromNonIntegerIsIgnored", "[A]\nx = abc\ny = [A] x + 1\n", "A", "y", "<unset>"},
    {"BracketsWithoutOperatorAreAPlainValue", "[A]\ny = [A] x\n", "A", "y", "[A] x"},
    {"SettingBeforeAnySectionIsIgnored", "Key = 1\n[ZYR]\n", "ZYR", "Key", "<unset>"},
    {"SectionOf128CharactersIsNoSection", "[ZYR]\n[" + std::string(128, 's') + "]\nKey = 1\n", "ZYR", "Key", "<unset>"},
    {"SectionOf127CharactersIsASection", "[" + std::string(127, 's') + "]\nKey = 1\n", std::string(127, 's'), "Key", "1"},
    {"SectionWithoutClosingBracket", "[ZYR\nKey = 1\n", "ZYR", "Key", "1"},
    {"SectionKeepsItsBlanks", "[ ZYR ]\nKey = 1\n", " ZYR ", "Key", "1"},
    {"SectionAndKeyJoinBeforeHashing", "[ab]\nc = 1\n", "a", "bc", "1"},
    {"NamesIgnoreCase", "[zyr]\nMEMSIZE = 1\n", "ZYR", "MemSize", "1"},
    {"LaterLineWins", "[ZYR]\nA = 1\nA = 2\n", "ZYR", "A", "2"},
    {"CarriageReturnsAreDropped", "[ZYR]\r\nA = 1\r\n", "ZYR", "A", "1"},
    {"LeadingWhiteSpaceIsSkipped", "  \t[ZYR]\n\t A=1", "ZYR", "A", "1"},
    {"EscapesBecomeLineFeedAndTab", "[ZYR]\nT = a\\nb\\tc\\d\n", "ZYR", "T", "a\nb\tc\\d"},
    {"ValueOf127CharactersIsKept", "[ZYR]\nV = " + std::string(127, 'v') + "\n", "ZYR", "V", nullptr},
    {"ValueOf128CharactersIsIgnored", "[ZYR]\nV = " + std::string(128, 'v') + "\n", "ZYR", "V", "<unset>"},
    {"TrailingBlanksCountAgainstTheValueLimit", "[ZYR]\nV = " + std::string(100, 'v') + std::string(40, ' ') + "#\n", "ZYR", "V", "<unset>"},
    {"KeyOf128CharactersIsIgnored", "[ZYR]\n" + std::string(128, 'k') + " = 1\n", "ZYR", std::string(128, 'k'), "<unset>"},
    {"LineWithoutEqualsIsIgnored", "[ZYR]\nA 1\nB = 2\n", "ZYR", "A", "<unset>"},
    {"LineOf1500CharactersIsTwoLines", "[ZYR]\n" + kLong1023 + "Tail=5 #" + std::string(469, 'c') + "\n", "ZYR", "Tail", "5"},
    {"FirstPartOfALongLineFollowsTheValueLimit", "[ZYR]\n" + kLong1023 + "Tail=5\n", "ZYR", "Junk", "<unset>"},
    {"MalformedLinesLeaveTheOthers", "[ZYR]\nA = 1\n= 2\n[\n{\nB = 3\n{}\n[ZYR]\nC = 4\n", "ZYR", "A", "1"},
    {"MalformedConditionDisablesUntilTheNext", "[ZYR]\n{\nB = 3\n", "ZYR", "B", "<unset>"},
    {"ConditionBlockEndsAtBraces", "[ZYR]\n{OS=LINUX}\nA = 1\n{}\nB = 2\n", "ZYR", "B", "2"},
    {"InactiveBlockSkipsSettings", "[ZYR]\n{OS=LINUX}\nA = 1\n{}\n", "ZYR", "A", "<unset>"},
    {"OsWindows", "{OS=WINDOWS}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"OsAnyCase", "{ os = windows }\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"OsAny", "{OS=ANY}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"OsVersionAtLeastZero", "{OS=WINDOWS >= 0.0}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"OsVersionAboveAnyKnown", "{OS=WINDOWS > 999.0}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"OsVersionWithSingleEqualsIsInactive", "{OS=WINDOWS = 0.0}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"ClassAny", "{CLASS=ANY}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"ClassOtherIsInactive", "{CLASS=PHONE}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"IdRangeHoldingTheDevice", "{ID=WINDOWS 1-3}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"IdRangeWithoutTheDevice", "{ID=WINDOWS 3 - 9}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"IdListWithTheNumber", "{ID=WINDOWS 5, 2}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"IdListWithTheText", "{ID=WINDOWS 7, \"windows\"}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"IdListStartingWithNeither", "{ID=WINDOWS abc}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"IdOfAnotherOs", "{ID=LINUX 2}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"UnknownDeviceTest", "{FOO=1}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"ScreenSizeXgaOn1280x1024", "{SCREENSIZE=XGA}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"ScreenSizeAliasDispAreaQ", "{DispAreaQ=xga}\n[ZYR]\nA = 1\n", "ZYR", "A", "1"},
    {"ScreenSizeVgaOn1280x1024", "{SCREENSIZE=VGA}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>"},
    {"ScreenSizeXgaOn1920x1080", "{SCREENSIZE=XGA}\n[ZYR]\nA = 1\n", "ZYR", "A", "<unset>", 1920, 1080},
    {"ScreenSizeAnyOn1920x1080", "{SCREENSIZE=ANY}\n[ZYR]\nA = 1\n", "ZYR", "A", "1", 1920, 1080},
    {"ScreenSizeVgaOn640x480", "{SCREENSIZE=VGA}\n[ZYR]\nA = 1\n", "ZYR", "A", "1", 640, 480},
    {"SettingTestAfterTheSetting", "[ZYR]\nSysStackSwitch = 1\n{[ZYR] SysStackSwitch == 1}\nA = 1\n", "ZYR", "A", "1"},
    {"SettingTestWithoutTheSetting", "[ZYR]\n{[ZYR] SysStackSwitch == 1}\nA = 1\n", "ZYR", "A", "<unset>"},
    {"SettingTestNotEqualOfMissingKey", "[ZYR]\n{[ZYR] Missing != 1}\nA = 1\n", "ZYR", "A", "<unset>"},
    {"SettingTestNotEqual", "[ZYR]\nM = 2\n{[ZYR]M!=1}\nA = 1\n", "ZYR", "A", "1"},
    {"SettingTestQuotedTextIgnoresCase", "[ZYR]\nName = \"Hello World\"\n{[zyr] name == \"HELLO world\"}\nA = 1\n", "ZYR", "A", "1"},
    {"SettingTestOrderedAsIntegers", "[ZYR]\nN = 0x10\n{[ZYR] N >= 9}\nA = 1\n", "ZYR", "A", "1"},
    {"SettingTestOrderedFalse", "[ZYR]\nN = 7\n{[ZYR] N < 7}\nA = 1\n", "ZYR", "A", "<unset>"},
    {"SettingTestOrderedOnText", "[ZYR]\nN = abc\n{[ZYR] N > 0}\nA = 1\n", "ZYR", "A", "<unset>"},
    {"SettingTestSingleEqualsIsInactive", "[ZYR]\nN = 7\n{[ZYR] N = 7}\nA = 1\n", "ZYR", "A", "<unset>"},
};

// Inherits the started store, so every row begins with fresh settings and no row can see what
// another has stored.
class ConfigFormat : public ConfigStore, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ConfigFormat, StoresWhatTheLineSays) {
  const FormatCase& c = GetParam();
  // Must come before the parse: the display area settings are written at the start of each file
  // and {SCREENSIZE=...} is decided while its lines are read.
  configScreenSizeOverride(c.width, c.height);
  parse(c.text);
  const std::string expected = c.expected ? c.expected : std::string(127, 'v');
  EXPECT_EQ(get(c.section.c_str(), c.key.c_str()), expected);
  // Holds for the malformed rows too: a bad line is dropped without a trace in the thread's
  // record.
  EXPECT_EQ(zyrConfigGetError(), 0u) << "reading files records no error";
}

// The lambda names each test after its row, so a failure shows as
// Table/ConfigFormat.StoresWhatTheLineSays/OsAny rather than with an index.
INSTANTIATE_TEST_SUITE_P(Table, ConfigFormat, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// The first text ends inside an inactive block of [ZYR]. Were the section carried over, A would be
// stored; were the inactive state carried over, B would be skipped.
TEST_F(ConfigStore, EveryFileStartsActiveAndWithoutASection) {
  parse("[ZYR]\n{OS=LINUX}\n");
  parse("A = 1\n[ZYR]\nB = 2\n");
  EXPECT_EQ(get("ZYR", "A"), "<unset>");
  EXPECT_EQ(get("ZYR", "B"), "2");
}

TEST_F(ConfigStore, DisplayAreaSettingsAreWrittenBeforeEachFile) {
  // 1280 is a dimension class of its own and 720 rounds up to 768, so the rounded area is 1280 *
  // 768 = 983040, while the plain one is 1280 * 720 = 921600.
  configScreenSizeOverride(1280, 720);
  parse("[ZYR]\nSCREENSIZE = 5\n");
  EXPECT_EQ(get("ZYR", "SCREENSIZE"), "5") << "a file may override it";
  // Even an empty file writes the display settings again, which replaces the 5 left by the file
  // before it. An override therefore lasts only until the next file is parsed.
  parse("");
  EXPECT_EQ(get("ZYR", "SCREENSIZE"), "983040") << "1280 x 768";
  EXPECT_EQ(get("ZYR", "DispAreaQ"), "983040");
  EXPECT_EQ(get("ZYR", "SCREENSIZE_NQ"), "921600");
  EXPECT_EQ(get("ZYR", "DispArea"), "921600");
}

// It is the null pointer that counts, not the length of zero: parse("") also passes a length of
// zero, but with a valid pointer, and succeeds.
TEST_F(ConfigStore, NullFileIsReportedAsMisuse) {
  EXPECT_EQ(configParseText(nullptr, 0, "x"), 1);
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(record_->slots[ZYR_DEV_CONFIG].priority, ZYR_PRI_MISUSE);
  EXPECT_NE(std::string(zyrConfigGetErrorString()).find(" - Null pointer for Config file."), std::string::npos);
}

TEST_F(ConfigStore, ReplaceFlagDecidesWhetherAnExistingValueChanges) {
  EXPECT_EQ(configSet("ZYR", "SysStackSwitch", "1", true), 0);
  // Keeping the old value still counts as success, so the return value does not tell whether
  // anything was written.
  EXPECT_EQ(configSet("ZYR", "SysStackSwitch", "0", false), 0);
  EXPECT_EQ(get("ZYR", "SysStackSwitch"), "1");
  EXPECT_EQ(configSet("zyr", "sysstackswitch", "0", true), 0);
  EXPECT_EQ(get("ZYR", "SysStackSwitch"), "0");
  // configSet cuts a long value to 127 characters, unlike the file reader, which ignores a setting
  // whose value has 128 or more.
  EXPECT_EQ(configSet("ZYR", "Long", std::string(300, 'x').c_str(), true), 0);
  EXPECT_EQ(get("ZYR", "Long"), std::string(127, 'x'));
  // Section and key are joined and compared without regard to case before hashing, so both pairs
  // come down to "zyrkey". Two such settings are one and the same to the store.
  EXPECT_EQ(configHash("ZYR", "Key"), configHash("zyrk", "EY"));
}

// 500 keys share 7 different values; k499, for example, holds v2, because 499 = 71 * 7 + 2.
// Reading starts after the last key is stored, so a later setting that damages an earlier one is
// noticed.
TEST_F(ConfigStore, ManySettingsSharingValuesKeepTheirOwn) {
  std::string text = "[S]\n";
  for (int i = 0; i < 500; ++i) text += "k" + std::to_string(i) + " = v" + std::to_string(i % 7) + "\n";
  parse(text);
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(get("S", ("k" + std::to_string(i)).c_str()), "v" + std::to_string(i % 7)) << i;
}

// ---- readers of the applications -------------------------------------------------------------

TEST_F(ConfigStore, GetIntReadsOnTrueAndLeadingDigits) {
  // Covers the words on, true and off in mixed case, a number followed by other text, and the C
  // prefixes: -0x10 is -16 and 017 is 15.
  parse("[ZYR]\nOn = on\nTrue = TRUE\nOff = Off\nMixed = 12abc\nHex = -0x10\nOct = 017\n");
  struct {
    const char* key;
    int32_t value;
  } cases[] = {{"On", 1}, {"True", 1}, {"Off", 0}, {"Mixed", 12}, {"Hex", -16}, {"Oct", 15}};
  for (const auto& c : cases) {
    // No case expects -99, so a reader that returns 0 without storing a value fails the next
    // check.
    int32_t v = -99;
    EXPECT_EQ(zyrConfigGetInt("ZYR", c.key, &v), 0) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  EXPECT_EQ(zyrConfigGetError(), 0u);
}

TEST_F(ConfigStore, GetIntOfTextFailsWithTheParseError) {
  parse("[ZYR]\nWord = abc\n");
  // The error text takes its function name from this field, so the test has to fill it in to get
  // "in zyrConfigGetInt".
  record_->currentFunction = reinterpret_cast<const void*>(&zyrConfigGetInt);
  int32_t v = 5;
  EXPECT_EQ(zyrConfigGetInt("ZYR", "Word", &v), 1);
  EXPECT_EQ(v, 5) << "nothing is stored";
  EXPECT_EQ(std::string(zyrConfigGetErrorString()),
            "ZYR_CONFIG_ERR_PARSE in zyrConfigGetInt - Config ([ZYR]Word) value (abc) could not be parsed as an integer");
  EXPECT_EQ(zyrConfigGetError(), ZYR_CONFIG_ERR_PARSE);
  EXPECT_EQ(record_->slots[ZYR_DEV_CONFIG].priority, ZYR_PRI_MISUSE);

  // The name in the text stays zyrConfigGetInt, because currentFunction has not changed. With just
  // a hash to go by, the text shows the hash where section and key stood.
  EXPECT_EQ(zyrConfigGetIntHash(configHash("ZYR", "Word"), &v), 1);
  // Large enough: with an eight-digit hash the text has 112 characters, so neither snprintf nor
  // the cut to 127 below shortens it.
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "ZYR_CONFIG_ERR_PARSE in zyrConfigGetInt - Config (hash=%#x) value (abc) could not be parsed as an integer",
                configHash("ZYR", "Word"));
  EXPECT_EQ(std::string(zyrConfigGetErrorString()), std::string(expected).substr(0, 127));
}

TEST_F(ConfigStore, MissingSettingIsAnExpectedNotFound) {
  record_->currentFunction = reinterpret_cast<const void*>(&zyrConfigGetString);
  // Filled beforehand to show that a miss leaves the caller's buffer alone, so a caller can put a
  // default there first.
  char out[CONFIG_VALUE_MAX] = "kept";
  EXPECT_EQ(zyrConfigGetString("ZYR", "Nope", out), 1);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(std::string(zyrConfigGetErrorString()),
            "ZYR_CONFIG_ERR_NOT_FOUND in zyrConfigGetString - Configuration setting [ZYR] [Nope] not found");
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_NOT_FOUND);
  // A missing setting has its own priority, apart from the misuse recorded for null arguments and
  // for text that is no integer.
  EXPECT_EQ(record_->slots[ZYR_DEV_CONFIG].priority, ZYR_PRI_EXPECTED);

  // No setting is stored under this hash. The text can name neither section nor key and gives the
  // number instead.
  EXPECT_EQ(zyrConfigGetStringHash(0xabcdu, out), 1);
  EXPECT_EQ(std::string(zyrConfigGetErrorString()),
            "ZYR_CONFIG_ERR_NOT_FOUND in zyrConfigGetString - Configuration setting [hash=0xabcd] not found");
}

TEST_F(ConfigStore, NullArgumentsAreMisuse) {
  char out[CONFIG_VALUE_MAX];
  EXPECT_EQ(zyrConfigGetString(nullptr, "k", out), 1);
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(record_->slots[ZYR_DEV_CONFIG].priority, ZYR_PRI_MISUSE);
  EXPECT_NE(std::string(zyrConfigGetErrorString()).find(" - Null ptr"), std::string::npos);
  EXPECT_EQ(zyrConfigGetStringHash(1, nullptr), 1);
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_PARAM);

  // Plants a detail text that the integer reader must not pass on. Details follow " - " in the
  // error string, so the string must come out without that separator. The integer readers also
  // record a null pointer with the failure priority, where the string reader uses misuse and adds
  // a detail.
  errorSetDetail("stale");
  EXPECT_EQ(zyrConfigGetInt("ZYR", "k", nullptr), 1);
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(record_->slots[ZYR_DEV_CONFIG].priority, ZYR_PRI_FAILURE);
  EXPECT_EQ(std::string(zyrConfigGetErrorString()).find(" - "), std::string::npos) << "no detail";
  EXPECT_EQ(zyrConfigGetIntHash(1, nullptr), 1);
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_PARAM);
}

TEST_F(ConfigStore, ReadersAnswerNothingWhileConfigIsStopped) {
  // TearDown stops the store once more, so configStop has to put up with a store that is already
  // stopped.
  configStop();
  char out[CONFIG_VALUE_MAX];
  // Needs no value, since the call fails and nothing reads it afterwards.
  int32_t v;
  EXPECT_EQ(zyrConfigGetString("ZYR", "A", out), 1);
  EXPECT_EQ(zyrConfigGetStringHash(1, out), 1);
  EXPECT_EQ(zyrConfigGetInt("ZYR", "A", &v), 1);
  EXPECT_EQ(zyrConfigGetError(), 0u) << "nothing recorded";
  EXPECT_EQ(configSet("ZYR", "A", "1", true), 1);
}

TEST_F(ConfigStore, StringReaderCopiesTheValue) {
  // The quotes are not part of the value, and the lookup by names in another case and the one by
  // hash must reach the same entry.
  parse("[Game]\nTitle = \"The Title\"\n");
  char out[CONFIG_VALUE_MAX] = "old";
  EXPECT_EQ(zyrConfigGetString("game", "TITLE", out), 0);
  EXPECT_STREQ(out, "The Title");
  EXPECT_EQ(zyrConfigGetStringHash(configHash("Game", "Title"), out), 0);
  EXPECT_STREQ(out, "The Title");
}

// ---- readers of the loader -------------------------------------------------------------------

TEST_F(ConfigStore, LoaderReadersTakeDefaultsSilently) {
  // These readers are given no section; they look in [ZYR]. Big is 256, or 0x100, whose low byte
  // is 0, so configGetBool gives false even though its default is true. Word is present but no
  // integer, and is treated like a missing setting.
  parse("[ZYR]\nNum = 42\nWord = abc\nBig = 256\nYes = on\nName = loader\n");
  EXPECT_EQ(configGetIntDefault("Num", 1), 42);
  EXPECT_EQ(configGetIntDefault("Word", 7), 7);
  EXPECT_EQ(configGetIntDefault("Missing", 8), 8);
  // A value that none of the settings has, so a write on failure would show.
  int out = -1;
  EXPECT_NE(configGetIntOut("Missing", &out), 0);
  EXPECT_NE(configGetIntOut("Word", &out), 0);
  EXPECT_EQ(out, -1) << "untouched";
  EXPECT_EQ(configGetIntOut("Num", &out), 0);
  EXPECT_EQ(out, 42);
  EXPECT_FALSE(configGetBool("Big", true)) << "only the low byte counts";
  EXPECT_TRUE(configGetBool("Yes", false));
  EXPECT_TRUE(configGetBool("Missing", true));
  char buffer[CONFIG_VALUE_MAX] = "default";
  configGetStringDefault("Missing", buffer);
  EXPECT_STREQ(buffer, "default");
  configGetStringDefault("Name", buffer);
  EXPECT_STREQ(buffer, "loader");
  EXPECT_EQ(zyrConfigGetError(), 0u) << "a missing setting is never an error";
}

TEST_F(ConfigStore, AlternativesTryThePairsInOrderAndRecordEveryMiss) {
  parse("[Loader]\ngameExecutable = game\n[Second]\nexe = 3\n");
  const char* sections[] = {"ZYR", "Loader", "Second"};
  const char* keys[] = {"gameExecutable"};
  char out[CONFIG_VALUE_MAX] = "";
  // A count of 2 leaves [Second] out. [ZYR] has no such key, and [Loader] gives the value. The
  // call succeeds although the miss stays in the record, so callers must go by the return value
  // and not by the error.
  EXPECT_EQ(configGetStringAlternatives(sections, 2, keys, 1, out), 0);
  EXPECT_STREQ(out, "game");
  EXPECT_EQ(zyrConfigGetError(), ZYR_ERR_NOT_FOUND) << "the miss in [ZYR] is recorded";

  // The setting sits in the third section under the third key, so the search has to get past
  // misses before it finds 3.
  const char* intKeys[] = {"a", "b", "exe"};
  int v = 0;
  EXPECT_EQ(configGetIntAlternatives(sections, 3, intKeys, 3, &v), 0);
  EXPECT_EQ(v, 3);
  // One section against two keys: the search must go on to the second key with the same section
  // instead of ending with the shorter list.
  const char* oneSection[] = {"Second"};
  const char* lastKeyRepeats[] = {"nope", "exe"};
  v = 0;
  EXPECT_EQ(configGetIntAlternatives(oneSection, 1, lastKeyRepeats, 2, &v), 0);
  EXPECT_EQ(v, 3);
  // With no match left to try the result is 1. Only the return value is checked, as v still holds
  // the 3 from before.
  EXPECT_EQ(configGetIntAlternatives(oneSection, 1, keys, 1, &v), 1);
}

// ---- files at start-up -----------------------------------------------------------------------

std::vector<std::string> g_reports;
// The hook passes nothing but the text, so the reports are gathered in a global. Each one is
// copied into a string and does not depend on the caller's buffer.
void captureReport(const char* text) { g_reports.emplace_back(text); }

// Adds a data folder of its own, the file subsystem and a hook that catches reports. Tests write
// their files first and then call configReadFiles, which finds them through the data folder.
class ConfigFiles : public ConfigStore {
 protected:
  void SetUp() override {
    ConfigStore::SetUp();
    // Copied into a string before the next line replaces the setting, so that TearDown can put it
    // back.
    previousFolder_ = dataFolder();
    dataFolderSet(data_.path().c_str());
    ASSERT_EQ(subsystemsStart(SUBSYS_FILE), 0);
    // The list is global and still holds the reports of earlier tests.
    g_reports.clear();
    loaderSetReportHook(captureReport);
  }
  // Goes backwards through SetUp: the hook and the file subsystem go before the folder is switched
  // back, and the store goes last.
  void TearDown() override {
    loaderSetReportHook(nullptr);
    subsystemsStop(SUBSYS_FILE);
    dataFolderSet(previousFolder_.c_str());
    ConfigStore::TearDown();
  }
  // As a member it exists before SetUp and until after TearDown, so the folder is there for as
  // long as the file subsystem runs.
  testsupport::TempFolder data_;
  std::string previousFolder_;
};

TEST_F(ConfigFiles, AppQcfWinsOverGameQcfWithAReport) {
  data_.write("zyr.qcf", "[ZYR]\nFrom = zyr\nZyrOnly = 1\n");
  data_.write("app.qcf", "[ZYR]\nFrom = app\n");
  data_.write("game.qcf", "[ZYR]\nFrom = game\nGameOnly = 1\n");
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  EXPECT_EQ(get("ZYR", "From"), "app");
  EXPECT_EQ(get("ZYR", "ZyrOnly"), "1");
  // game.qcf is not merely overridden but not read at all: a key found in no other file stays
  // unset.
  EXPECT_EQ(get("ZYR", "GameOnly"), "<unset>");
  EXPECT_EQ(g_reports, std::vector<std::string>{"app.qcf and game.qcf both found on device."});
}

TEST_F(ConfigFiles, GameQcfIsReadWithoutAppQcf) {
  data_.write("zyr.qcf", "[ZYR]\nFrom = zyr\n");
  data_.write("game.qcf", "[ZYR]\nFrom = game\n");
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  EXPECT_EQ(get("ZYR", "From"), "game");
  EXPECT_TRUE(g_reports.empty());
}

// Neither application file is no error the design reports, but every setting then takes its
// default (a heap far too small for the game): standard error names what is missing, and only
// when both are.
TEST_F(ConfigFiles, NeitherAppNorGameQcfIsSaidOnStandardErrorOnly) {
  data_.write("zyr.qcf", "[ZYR]\nFrom = zyr\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  const std::string without = testing::internal::GetCapturedStderr();
  EXPECT_NE(without.find("Config: neither app.qcf nor game.qcf is in the data folder"), std::string::npos)
      << without;
  EXPECT_TRUE(g_reports.empty());

  // The second read goes into the same store, without a restart. One of the two application files
  // is enough to silence the message.
  data_.write("game.qcf", "[ZYR]\nFrom = game\n");
  // Fetching the captured text ended the first capture, so a new one is needed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("neither"), std::string::npos);
}

// The report may show only on a display: a missing or empty zyr.qcf is also said on stderr.
TEST_F(ConfigFiles, MissingZyrQcfIsReportedAndTheOthersAreStillRead) {
  data_.write("app.qcf", "[ZYR]\nFrom = app\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_NE(missing.find("Config: zyr.qcf is not in the data folder; the loader's defaults apply"), std::string::npos)
      << missing;
  EXPECT_EQ(get("ZYR", "From"), "app");
  EXPECT_EQ(g_reports,
            std::vector<std::string>{"could not find zyr.qcf, either embedded or as an external file"});

  // The file now exists but is empty, which must give another message than a missing file.
  data_.write("zyr.qcf", "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  const std::string empty = testing::internal::GetCapturedStderr();
  EXPECT_NE(empty.find("Config: zyr.qcf is in the data folder but gives no setting"), std::string::npos) << empty;
  // app.qcf was read without trouble and must not be named in the message.
  EXPECT_EQ(empty.find("app.qcf"), std::string::npos) << empty;
}

// A settings file this user cannot read is there: it is said as unreadable, with the system's
// reason, not as missing, and the defaults apply.
TEST_F(ConfigFiles, AnUnreadableZyrQcfIsSaidAsUnreadableNotMissing) {
  // Root can read a file whatever its permission bits say, so the check means nothing unless the
  // test runs without those rights.
  testsupport::Unprivileged unprivileged;
  data_.write("zyr.qcf", "[ZYR]\nFrom = zyr\n");
  data_.write("app.qcf", "[ZYR]\nFrom = app\n");
  // The file can still be found in its folder, but opening it fails, which is the difference the
  // messages have to show.
  std::filesystem::permissions(data_.file("zyr.qcf"), std::filesystem::perms::none);
  testing::internal::CaptureStderr();
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Config: zyr.qcf is in the data folder but cannot be read (Permission denied); the loader's "
                      "defaults apply"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("is not in the data folder"), std::string::npos) << said;
  EXPECT_EQ(said.find("gives no setting"), std::string::npos) << said;
  EXPECT_EQ(get("ZYR", "From"), "app");
}

// The files are found like every other file of the data folder: a name in another letter case
// is the same file on the native back end.
TEST_F(ConfigFiles, FilesInAnotherLetterCaseAreRead) {
  data_.write("ZYR.QCF", "[ZYR]\nFrom = zyr\nZyrOnly = 1\n");
  data_.write("App.Qcf", "[ZYR]\nFrom = app\n");
  EXPECT_EQ(configReadFiles(nullptr, nullptr), 0);
  EXPECT_EQ(get("ZYR", "ZyrOnly"), "1");
  EXPECT_EQ(get("ZYR", "From"), "app");
  // The text after << is evaluated only when the check fails, and then the list has an entry, so
  // front() is valid.
  EXPECT_TRUE(g_reports.empty()) << g_reports.front();
}

TEST_F(ConfigFiles, PrependComesFirstAndAppendLast) {
  data_.write("zyr.qcf", "[ZYR]\nA = zyr\nB = zyr\n");
  // B goes through all three stages, from pre to zyr to post. A stops at zyr because the appended
  // text does not set it, and C keeps pre because nothing later does.
  EXPECT_EQ(configReadFiles("[ZYR]\nA = pre\nB = pre\nC = pre\n", "[ZYR]\nB = post\n"), 0);
  EXPECT_EQ(get("ZYR", "A"), "zyr");
  EXPECT_EQ(get("ZYR", "B"), "post");
  EXPECT_EQ(get("ZYR", "C"), "pre");
}

// ---- the display behind SCREENSIZE -----------------------------------------------------------

TEST(ConfigScreen, DimensionClassesRoundUp) {
  // A size is raised to the next known class: 1281 becomes 1600, while an exact match such as 1280
  // stays. Above the largest class the number comes back unchanged, as with 5000.
  EXPECT_EQ(configScreenDimensionClass(1), 128);
  EXPECT_EQ(configScreenDimensionClass(720), 768);
  EXPECT_EQ(configScreenDimensionClass(1280), 1280);
  EXPECT_EQ(configScreenDimensionClass(1281), 1600);
  EXPECT_EQ(configScreenDimensionClass(5000), 5000);
  // The limits are inclusive: 38720 is still QCIF, and one more falls into QVGA.
  EXPECT_STREQ(configScreenAreaClass(38720), "QCIF");
  EXPECT_STREQ(configScreenAreaClass(38721), "QVGA");
  EXPECT_STREQ(configScreenAreaClass(1310720), "XGA");
  // Above 1280 * 1024 = 1310720 there is no class name and callers get a null pointer. This agrees
  // with the 1920 x 1080 rows of the table, where XGA does not hold but ANY does.
  EXPECT_EQ(configScreenAreaClass(1310721), nullptr);
}

// Sets DISPLAY for the test and puts the old value back.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    // The value is copied because the pointer from getenv may no longer be valid once the variable
    // is changed. had_ keeps a variable that was set but empty apart from one that was not set.
    if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
    if (value) setenv("DISPLAY", value, 1);
    else unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (had_) setenv("DISPLAY", old_.c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(ConfigScreen, WithoutADisplayTheDesktopIs1280x720) {
  configStop();
  ASSERT_EQ(configStart(), 0);
  // Hides the display of the machine running the test until the end of the scope, so the fallback
  // size is used on a desktop as well.
  DisplayVariable none(nullptr);
  int w = 0, h = 0;
  configScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  configStop();
}

TEST(ConfigScreen, WithADisplayTheRootWindowSizeIsUsed) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // A private server on a free display number.
  int number = 90 + static_cast<int>(getpid() % 400);
  // A number counts as taken if either its socket or its lock file exists, since one may be there
  // without the other.
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
    ++number;
  const std::string display = ":" + std::to_string(number);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // The argument list is variadic, so the end marker needs the cast to be passed as a pointer.
    execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child at once, without running the exit
    // handlers or flushing the buffers it copied from the test process.
    _exit(127);
  }
  const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
  // The server makes its socket some time after the fork, so this waits for it, at most 100 * 50
  // ms = 5 seconds. The size checks below decide whether it really came up.
  for (int i = 0; i < 100 && access(socketPath.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    // The inner scope puts DISPLAY back, and configStop ends the store, before the server is told
    // to quit, so nothing in the test still points to it then.
    DisplayVariable use(display.c_str());
    configStop();
    ASSERT_EQ(configStart(), 0);
    int w = 0, h = 0;
    configScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    configStop();
  }
  kill(server, SIGTERM);
  // Collects the ended child, which would otherwise stay as a zombie while the remaining tests
  // run.
  waitpid(server, nullptr, 0);
}

}  // namespace
