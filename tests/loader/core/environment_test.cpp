// The loader's environment: its own path, the folder of "tmp://", the SDK folder with ZYR_DIR,
// the version text and the product-name substitution with the brand name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "environment.h"
#include "paths.h"
#include "support/temp_folder.h"

namespace {

// Checks the paths and names the loader works out for itself against what the operating system
// reports or against fixed texts. The temporary-folder tests set process-wide overrides before
// tempDriveSetup, read the result through tempDrivePath and undo everything in the fixture's
// TearDown. The substitution tests run one function over a table of rows. The SDK tests steer the
// folder search and the brand name through ZYR_DIR, with a reload after a change because the brand
// name is kept between calls.
TEST(LoaderPath, IsTheRunningProgram) {
  char path[4096];
  ASSERT_EQ(loaderFolderPath(path, sizeof path), 0);
  char expected[4096] = {};
  // readlink writes no terminator, so the zero-filled buffer and the byte held back end the
  // string.
  ASSERT_GT(::readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
  EXPECT_STREQ(path, expected);
  EXPECT_EQ(loaderFolderPath(path, 3), 1) << "does not fit";
}

class TempDrive : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, and before system_ is destroyed, so the drive's folder goes
  // before its parent does.
  void TearDown() override {
    tempDriveRemove();
    tempDriveSetSystemFolder(nullptr);
    dataFolderSet(nullptr);
  }
  testsupport::TempFolder system_;
};

TEST_F(TempDrive, IsAFreshPrivateFolderOfTheUserUnderTheSystemsTemporaryFolder) {
  tempDriveSetSystemFolder(system_.path().c_str());
  ASSERT_EQ(tempDriveSetup(), 0);
  const std::string folder = tempDrivePath();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder, system_.path()) << "never the shared folder itself";
  // rfind from position 0 can match only at the start, which makes this a prefix test. The added
  // slash rules out a sibling whose name merely begins the same way.
  EXPECT_EQ(folder.rfind(system_.path() + "/", 0), 0u) << folder;
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask keeps the set-id and sticky bits too, so 0700 also means that none of those is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_NE(::access((folder + "/_quil_temp_test_").c_str(), F_OK), 0) << "the write test cleans up";

  ASSERT_EQ(tempDriveSetup(), 0);
  EXPECT_EQ(tempDrivePath(), folder) << "one folder per process";
  tempDriveRemove();
  EXPECT_NE(::access(folder.c_str(), F_OK), 0);
  EXPECT_STREQ(tempDrivePath(), "");
}

TEST_F(TempDrive, TwoSetUpsInSeparateRunsGetSeparateFolders) {
  tempDriveSetSystemFolder(system_.path().c_str());
  ASSERT_EQ(tempDriveSetup(), 0);
  const std::string first = tempDrivePath();
  tempDriveRemove();
  ASSERT_EQ(tempDriveSetup(), 0);
  // The first folder is already gone here, so a fixed name would come back and fail the
  // comparison.
  EXPECT_NE(tempDrivePath(), first);
}

TEST_F(TempDrive, UnusableSystemFolderFallsBackToTempInTheDataFolder) {
  testsupport::TempFolder data;
  dataFolderSet(data.path().c_str());
  // A plain file in the folder's place makes creation below it fail whatever the user's rights,
  // root included.
  system_.write("not-a-folder", "x");
  tempDriveSetSystemFolder(system_.file("not-a-folder").c_str());
  ASSERT_EQ(tempDriveSetup(), 0);
  char resolved[4096];
  // realpath succeeds only for an existing path, so this also proves that set-up created __temp__.
  ASSERT_NE(::realpath(data.file("__temp__").c_str(), resolved), nullptr);
  EXPECT_STREQ(tempDrivePath(), resolved);
  struct stat st;
  ASSERT_EQ(::stat(resolved, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  tempDriveRemove();
  EXPECT_EQ(::access(resolved, F_OK), 0) << "the data folder's own folder is left alone";
}

TEST(ProductVersion, NamesTheProductVersionAndBuild) {
  EXPECT_STREQ(productVersionText(), "Quillmere v4.36.0 [1]");
}

struct SubstituteCase {
  const char* name;
  const char* text;
  const char* brand;
  const char* before;  // what out holds already
  // The whole capacity of out, terminator included: size 10 leaves nine characters, "Varnok en".
  size_t size;
  const char* result;
};

class ProductNameSubstitute : public ::testing::TestWithParam<SubstituteCase> {};

TEST_P(ProductNameSubstitute, ReplacesEveryOccurrenceByTheBrandName) {
  const SubstituteCase& c = GetParam();
  char out[256];
  // Filled first because the substitution appends to the string already in out.
  std::snprintf(out, sizeof out, "%s", c.before);
  EXPECT_STREQ(productNameSubstituteWith(c.text, c.brand, out, c.size), c.result);
}

// "QQuillmere" covers the restart of a broken match: the second Q ends the first attempt but must
// itself begin the next, giving "QVarnok".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductNameSubstitute,
    ::testing::Values(
        SubstituteCase{"DefaultBrandLeavesTheVersionText", "Quillmere v4.36.0 [1]", "Quillmere", "", 256, "Quillmere v4.36.0 [1]"},
        SubstituteCase{"BrandReplacesTheLeadingName", "Quillmere v4.36.0 [1]", "Varnok", "", 256, "Varnok v4.36.0 [1]"},
        SubstituteCase{"LowerCaseNameIsReplaced", "powered by quillmere, QUILLMERE too", "Varnok", "", 256, "powered by Varnok, Varnok too"},
        SubstituteCase{"NameAtTheEnd", "made with Quillmere", "Varnok", "", 256, "made with Varnok"},
        SubstituteCase{"PartialNameAtTheEndIsKept", "made with Quill", "Varnok", "", 256, "made with Quill"},
        SubstituteCase{"PartialMatchThenTheName", "QQuillmere", "Varnok", "", 256, "QVarnok"},
        SubstituteCase{"AppendsToWhatOutHolds", "Quillmere", "Varnok", "Title: ", 256, "Title: Varnok"},
        SubstituteCase{"BoundedByTheOutSize", "Quillmere engine", "Varnok", "", 10, "Varnok en"},
        SubstituteCase{"NullTextAppendsNothing", nullptr, "Varnok", "kept", 256, "kept"}),
    [](const auto& info) { return std::string(info.param.name); });

// The SDK folder and the brand name come from ZYR_DIR when no SDK lies above the program.
class SdkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied because a later setenv may invalidate the pointer; hadOld_ tells an unset variable
    // from an empty one.
    if (const char* old = std::getenv("ZYR_DIR")) saved_ = old, hadOld_ = true;
  }
  void TearDown() override {
    if (hadOld_) ::setenv("ZYR_DIR", saved_.c_str(), 1);
    else ::unsetenv("ZYR_DIR");
    // Comes after the variable is restored, otherwise the test's brand would be reloaded for later
    // tests.
    brandNameReload();
  }
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(SdkFolder, ComesFromZyrDirUnchangedWhenNoneIsAboveTheProgram) {
  testsupport::TempFolder sdk;
  // This folder is never created, so the search has to hand back the variable's text without
  // requiring the folder to exist.
  const std::string folder = sdk.path() + "/Spiele-Ünïcödé/SDK";
  ::setenv("ZYR_DIR", folder.c_str(), 1);
  char out[4096];
  ASSERT_EQ(sdkFolderFind(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), folder) << "kept with its own case and characters";
  ::unsetenv("ZYR_DIR");
  EXPECT_EQ(sdkFolderFind(out, sizeof out), 1);
}

TEST_F(SdkFolder, BrandingFileRenamesTheProduct) {
  testsupport::TempFolder sdk;
  std::string bytes = "Varnok Studio\r\n";
  // Scrambles in place, line ending included; the name read back below lacks the CR LF.
  brandScramble(bytes.data(), bytes.size());
  EXPECT_NE(bytes.substr(0, 6), "Varnok") << "stored scrambled";
  sdk.write("brd/sdkident.ast", bytes);
  ::setenv("ZYR_DIR", sdk.path().c_str(), 1);
  brandNameReload();
  EXPECT_STREQ(brandName(), "Varnok Studio");
  char caption[256] = "";
  productNameSubstitute(productVersionText(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Varnok Studio v4.36.0 [1]");

  ::unsetenv("ZYR_DIR");
  brandNameReload();
  EXPECT_STREQ(brandName(), "Quillmere") << "without a branding file the product keeps its name";
}

}  // namespace
