// The engine's path functions: normalising, joining, making absolute, and taking paths apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxcrt/files.h"

namespace {

struct NormaliseCase {
  const char* title;
  const char* input;
  bool keepCase;
  const char* output;
};

void PrintTo(const NormaliseCase& c, std::ostream* out) { *out << c.title; }

class Normalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(Normalise, RewritesTheTextInPlace) {
  const NormaliseCase& c = GetParam();
  // A writable copy, as the function rewrites the text where it stands and returns the same
  // pointer.
  char text[512];
  std::snprintf(text, sizeof text, "%s", c.input);
  EXPECT_EQ(QxCrtPathNormalise(text, c.keepCase), text);
  EXPECT_STREQ(text, c.output);
}

// A parent component removes the name before it: "a/b/../../c" loses b, then a, and leaves "c". It
// stays when there is no name to remove, as at the front, after another parent or after a drive:
// "../../a/.." loses only a and its own parent. When nothing remains, a rooted path becomes "/", a
// relative one "." and a prefixed one just its prefix, while an empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normalise,
    ::testing::Values(NormaliseCase{"ParentAfterBackslashes", "a\\b\\..\\c", true, "a/c"},
                      NormaliseCase{"DotComponentsAndTrailingSlash", "./x/./y/", true, "x/y"},
                      NormaliseCase{"LeadingParentStays", "../a", true, "../a"},
                      NormaliseCase{"DoubleSlash", "a//b", true, "a/b"},
                      NormaliseCase{"PrefixKept", "rom://dir/../f", true, "rom://f"},
                      NormaliseCase{"ParentOfDriveStays", "c:/..", true, "c:/.."},
                      NormaliseCase{"EmptyStaysEmpty", "", true, ""},
                      NormaliseCase{"LowerCasedUnlessKept", "Save/Game.BIN", false, "save/game.bin"},
                      NormaliseCase{"CaseKept", "Save/Game.BIN", true, "Save/Game.BIN"},
                      NormaliseCase{"PrefixNotLowered", "RAM://Data/X", false, "RAM://data/x"},
                      NormaliseCase{"LeadingSlashesGo", "///a/b", true, "a/b"},
                      NormaliseCase{"NothingLeftFromRooted", "/a/..", true, "/"},
                      NormaliseCase{"NothingLeftFromRelative", "a/..", true, "."},
                      NormaliseCase{"JustADot", ".", true, "."},
                      NormaliseCase{"NothingLeftAfterPrefix", "ram://a/..", true, "ram://"},
                      NormaliseCase{"ParentAfterParentStays", "../../a/..", true, "../.."},
                      NormaliseCase{"TwoParents", "a/b/../../c", true, "c"},
                      NormaliseCase{"TrailingJunk", "a/b/ \r\n", true, "a/b"},
                      NormaliseCase{"DotsInNamesStay", "a/.hidden/b..c", true, "a/.hidden/b..c"},
                      NormaliseCase{"ParentAtEnd", "a/b/..", true, "a"},
                      NormaliseCase{"DotSlashOnly", "./", true, "."},
                      NormaliseCase{"PrefixThenDotSlash", "ram://./", true, "ram://"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(PathNormalise, APartLongerThan127CharactersIsCut) {
  std::string text = "ram://" + std::string(200, 'a');
  std::vector<char> buffer(text.begin(), text.end());
  // The vector was filled from a string's characters without their terminator, so the zero is
  // added by hand.
  buffer.push_back(0);
  QxCrtPathNormalise(buffer.data(), true);
  EXPECT_EQ(std::string(buffer.data()), "ram://" + std::string(127, 'a'));
}

struct JoinCase {
  const char* title;
  const char* path;
  const char* component;
  // The size told to the function, which may be smaller than the 64 bytes really there; the small
  // values exercise the cutting.
  size_t size;
  const char* output;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.title; }

class Join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Join, PutsOneSeparatorBetweenAndFitsTheBuffer) {
  const JoinCase& c = GetParam();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", c.path);
  EXPECT_EQ(QxCrtPathJoin(buffer, c.component, c.size), buffer);
  EXPECT_STREQ(buffer, c.output);
}

// A size of 8 leaves seven characters and the terminator. In CutToFit "abc/" takes four, so three
// of "defgh" fit. In AlreadyFull the path alone is too long and is itself cut to seven. A
// separator that is already there is kept as it is, so "a\\" keeps its backslash, and an empty
// side adds no separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    ::testing::Values(JoinCase{"NeitherHasOne", "a", "b", 64, "a/b"},
                      JoinCase{"BothHaveOne", "a/", "/b", 64, "a/b"},
                      JoinCase{"PathHasOne", "a\\", "b", 64, "a\\b"},
                      JoinCase{"ComponentHasOne", "a", "/b", 64, "a/b"},
                      JoinCase{"EmptyPath", "", "b", 64, "b"},
                      JoinCase{"EmptyComponent", "a", "", 64, "a"},
                      JoinCase{"CutToFit", "abc", "defgh", 8, "abc/def"},
                      JoinCase{"AlreadyFull", "abcdefghij", "x", 8, "abcdefg"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(PathMakeAbsolute, RelativePathsComeOutNormalisedAndStillRelative) {
  char out[QXCRT_PATH_MAX];
  // A relative path is normalised with its case kept, while a path with a prefix or a leading
  // slash comes back as given, dot components included.
  EXPECT_STREQ(QxCrtPathMakeAbsolute("save/./x.bin", out), "save/x.bin");
  EXPECT_STREQ(QxCrtPathMakeAbsolute("Save/X.bin", out), "Save/X.bin");
  EXPECT_STREQ(QxCrtPathMakeAbsolute("rom://a/../b", out), "rom://a/../b");
  EXPECT_STREQ(QxCrtPathMakeAbsolute("/a/./b", out), "/a/./b");
  EXPECT_STREQ(QxCrtPathMakeAbsolute("", out), "");
  // The input has 301 characters, and the result is cut to 127 without a sign of failure; the next
  // test covers the variant that refuses instead.
  EXPECT_EQ(std::strlen(QxCrtPathMakeAbsolute(("/" + std::string(300, 'x')).c_str(), out)), 127u);
}

TEST(PathAbsoluteWithin, RefusesWhatDoesNotFitInsteadOfCutting) {
  char out[256];
  EXPECT_TRUE(QxCrtPathAbsoluteWithin(("raw:///" + std::string(200, 'x')).c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), 207u);
  EXPECT_FALSE(QxCrtPathAbsoluteWithin(std::string(300, 'x').c_str(), out, sizeof out));
  // A prefix does not change the limit: 6 + 260 = 266 characters are more than the 255 that fit.
  EXPECT_FALSE(QxCrtPathAbsoluteWithin(("ram://" + std::string(260, 'x')).c_str(), out, sizeof out));
  EXPECT_TRUE(QxCrtPathAbsoluteWithin("a/../b", out, sizeof out));
  EXPECT_STREQ(out, "b");
}

struct PartsCase {
  const char* path;
  const char* extension;
  const char* name;
  const char* nameWithoutExtension;
  const char* directory;
};

class Parts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(Parts, ComeFromTheLastSeparatorAndDot) {
  const PartsCase& c = GetParam();
  char out[QXCRT_PATH_MAX];
  // The path is streamed into each message because the cases carry no title; without it a failure
  // would not show which path was meant.
  EXPECT_STREQ(QxCrtPathGetExtension(c.path, out), c.extension) << c.path;
  EXPECT_STREQ(QxCrtPathGetFileName(c.path, out, true), c.name) << c.path;
  // The name without extension ends at the first dot, the extension starts after the last one:
  // "a.b.c" gives "a" and "c", so the two do not add up to the full name.
  EXPECT_STREQ(QxCrtPathGetFileName(c.path, out, false), c.nameWithoutExtension) << c.path;
  EXPECT_STREQ(QxCrtPathGetDirectory(c.path, out), c.directory) << c.path;
}

// The last dot is looked for in the whole path, which is why "dir.d/file" gives "d/file".
// Separators at the end of the directory go, so "a//b" gives "a", but doubled ones inside stay, as
// in "x//y", and the root keeps its slash.
INSTANTIATE_TEST_SUITE_P(Cases, Parts,
                         ::testing::Values(PartsCase{"dir/a.b.c", "c", "a.b.c", "a", "dir"},
                                           PartsCase{"a", "", "a", "a", ""},
                                           PartsCase{"dir.d/file", "d/file", "file", "file", "dir.d"},
                                           PartsCase{"a/b.", "", "b.", "b", "a"},
                                           PartsCase{"/top", "", "top", "top", "/"},
                                           PartsCase{"x//y\\z.png", "png", "z.png", "z", "x//y"},
                                           PartsCase{"a//b", "", "b", "b", "a"},
                                           PartsCase{"", "", "", "", ""}));

TEST(PathGetDirectory, MayWriteOverItsOwnPath) {
  // Source and target are the same array, so each call shortens the path by one level, until a
  // bare name leaves the empty text.
  char path[QXCRT_PATH_MAX] = "data/maps/one.map";
  EXPECT_STREQ(QxCrtPathGetDirectory(path, path), "data/maps");
  EXPECT_STREQ(QxCrtPathGetDirectory(path, path), "data");
  EXPECT_STREQ(QxCrtPathGetDirectory(path, path), "");
}

}  // namespace
