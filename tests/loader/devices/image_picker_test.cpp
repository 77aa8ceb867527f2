// The image picker: results as "raw://" paths with kinds by extension, the argument rules, and the
// picker itself in its headless form and as an X11 file list driven by key events.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "devices/image_picker.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"

namespace {

// zyrExtGet is given only the address and the size of this struct, so the fields are matched by
// position: their order, number and types must agree with the functions that the extension
// registers.
struct PickerTable {
  const char* (*errorText)();
  uint32_t (*errorCode)();
  int32_t (*pick)(int32_t, int32_t);
  int32_t (*pickOther)(int32_t, int32_t);
  int32_t (*count)();
  ImagePickerResult* (*result)(int32_t);
  int32_t (*clear)();
  int32_t (*saveToGallery)(const void*, int32_t);
};

TEST(ImagePickerKinds, KindComesFromTheExtensionWithoutRegardToCase) {
  // Only the last ending counts, so "x.jpg.txt" is of kind 7, and so is "jpg", which has no dot.
  // An empty or null path gives 7 as well.
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"/p/A.JPG", 1}, {"/p/b.jpeg", 1}, {"x.Png", 2},  {"x.bmp", 3},   {"x.GIF", 4},      {"x.3gp", 5},
      {"x.mp4", 5},    {"x.avi", 5},     {"x.m4v", 5},  {"x.DivX", 5},  {"x.tiff", 7},     {"jpg", 7},
      {"x.jpg.txt", 7}, {"", 7}};
  for (const auto& [path, kind] : cases) EXPECT_EQ(imagePickerKindOf(path), kind) << path;
  EXPECT_EQ(imagePickerKindOf(nullptr), 7);
}

// A filter number outside the known ones gives an empty list rather than an error, and "*.*" also
// takes a name without a dot.
TEST(ImagePickerFilters, PatternsMatchByEndingAndUnknownFiltersAreEmpty) {
  EXPECT_EQ(imagePickerFilter(1)[0].second, "*.jpg;*.jpeg");
  EXPECT_EQ(imagePickerFilter(6).size(), 1u);
  EXPECT_TRUE(imagePickerFilter(9).empty());
  EXPECT_TRUE(imagePickerFilter(-1).empty());
  EXPECT_TRUE(imagePickerMatches("Photo.JPEG", "*.jpg;*.jpeg"));
  EXPECT_FALSE(imagePickerMatches("photo.png", "*.jpg;*.jpeg"));
  EXPECT_TRUE(imagePickerMatches("anything", "*.*"));
}

// Runs the picker without a window: each test hands it the chosen files through
// imagePickerSetHeadlessAnswer, and pick returns at once with them.
class ImagePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_EXT), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    // The extension has to be registered before zyrExtGet can find it by its name.
    imagePickerRegister();
    ASSERT_EQ(zyrExtGet("zyrImagePicker", &t_, sizeof t_), 0);
    // The value is dropped on purpose. Reading takes away an error left from before, so a later 0
    // means that the call under test recorded none.
    t_.errorCode();
  }
  void TearDown() override {
    // The answer is held outside the fixture, so it is removed here; a leftover one would hide the
    // ImagePickerFiles setting and the X11 list from later tests.
    imagePickerClearHeadlessAnswer();
    subsystemsStop(0xFFFFFFFFu);
    // Only ImagePickerList starts this thread, before the subsystems, and so it ends after them.
    if (uiThreadRunning()) uiThreadStop();
  }
  // Gives a readable text instead of a null dereference when the index has no result.
  std::string text(int32_t i) {
    const ImagePickerResult* r = t_.result(i);
    return r ? static_cast<const char*>(r->data) : "<none>";
  }
  testsupport::TempFolder folder_;
  PickerTable t_{};
};

TEST_F(ImagePicker, SingleFileBecomesOneRawPathResultOfItsKind) {
  folder_.write("A.JPG", "x");
  const std::string path = folder_.file("A.JPG");
  imagePickerSetHeadlessAnswer({path});
  ASSERT_EQ(t_.pick(1, 1), 1);
  ASSERT_EQ(t_.count(), 1);
  const ImagePickerResult* r = t_.result(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, IMAGE_KIND_JPEG);
  EXPECT_EQ(r->flags, 1);
  const std::string expected = "raw://" + path;
  EXPECT_EQ(static_cast<const char*>(r->data), expected);
  // The size covers the raw path, the plain path's length once more and one byte. For a path of 10
  // characters that is 16 + 10 + 1 = 27, and the loop checks that bytes 16 to 26 are zero.
  ASSERT_EQ(r->size, static_cast<int32_t>(expected.size() + path.size() + 1));
  const char* bytes = static_cast<const char*>(r->data);
  for (int32_t i = static_cast<int32_t>(expected.size()); i < r->size; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(ImagePicker, SeveralFilesAddOneResultEachAndResultsAccumulateUntilCleared) {
  // None of these files is written: the kind and the path are taken from the name alone.
  imagePickerSetHeadlessAnswer({folder_.file("one.png"), folder_.file("two.mp4")});
  ASSERT_EQ(t_.pick(0, 0), 2);
  EXPECT_EQ(text(0), "raw://" + folder_.file("one.png"));
  EXPECT_EQ(t_.result(1)->kind, IMAGE_KIND_VIDEO);
  imagePickerSetHeadlessAnswer({folder_.file("three.gif")});
  // pick returns how many results this call added, while count covers all since the last clear: 2
  // and then 1 make 3.
  ASSERT_EQ(t_.pick(0, 0), 1);
  EXPECT_EQ(t_.count(), 3);
  EXPECT_EQ(t_.clear(), 0);
  EXPECT_EQ(t_.count(), 0);
  EXPECT_EQ(t_.result(0), nullptr);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
}

// An empty answer stands for a cancelled dialog. That gives 0 and not the -1 of a refused call,
// and the error code tells it from a pick that went well.
TEST_F(ImagePicker, CancellingGivesZeroAndCancelled) {
  imagePickerSetHeadlessAnswer({});
  EXPECT_EQ(t_.pick(1, 1), 0);
  EXPECT_EQ(t_.errorCode(), IMAGE_PICKER_ERR_CANCELLED);
  EXPECT_NE(std::string(t_.errorText()).find("ZYR_IMAGEPICKER_ERR_CANCELLED"), std::string::npos);
}

TEST_F(ImagePicker, ArgumentRulesAndUnknownFilters) {
  // A file is on offer throughout, so each refusal below comes from the arguments, and the count
  // of 0 at the end shows that none was taken.
  imagePickerSetHeadlessAnswer({folder_.file("a.jpg")});
  EXPECT_EQ(t_.pick(9, 1), -1);
  EXPECT_EQ(t_.errorCode(), 0u) << "an unknown filter records nothing";
  EXPECT_EQ(t_.pick(7, 1), -1);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(t_.pick(1, -1), -1);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(t_.pickOther(1, 1), -1);
  EXPECT_EQ(t_.pickOther(7, 1), -1);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(t_.count(), 0);
  EXPECT_EQ(t_.saveToGallery("x", 1), 1);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_UNAVAIL));
  EXPECT_NE(std::string(t_.errorText()).find("save to gallery is only supported on iOS"), std::string::npos);
}

TEST_F(ImagePicker, PathsTooLongForTheDriveAreRefused) {
  const std::string longPath = "/" + std::string(130, 'p') + ".jpg";
  imagePickerSetHeadlessAnswer({longPath});
  EXPECT_EQ(t_.pick(0, 1), -1);
  EXPECT_EQ(t_.errorCode(), 0u);
  const std::string almost = "/" + std::string(118, 'q') + ".jpg";  // fits alone, not with "raw://"
  imagePickerSetHeadlessAnswer({folder_.file("ok.jpg"), almost, folder_.file("late.jpg")});
  EXPECT_EQ(t_.pick(0, 0), -1);
  EXPECT_EQ(t_.errorCode(), static_cast<uint32_t>(ZYR_ERR_MEM));
  // The one result is ok.jpg, added before the long path stopped the pick; late.jpg is never
  // reached.
  EXPECT_EQ(t_.count(), 1) << "results added before stay";
}

TEST_F(ImagePicker, SettingNamesTheFilesWhenNoTestAnswers) {
  const std::string setting = folder_.file("s.bmp") + "|" + folder_.file("t.gif");
  // Used because no headless answer is set in this test. The files are separated by "|".
  configSet("ZYR", "ImagePickerFiles", setting.c_str(), true);
  EXPECT_EQ(t_.pick(0, 0), 2);
  EXPECT_EQ(t_.result(0)->kind, IMAGE_KIND_BMP);
  EXPECT_EQ(t_.pick(0, 1), 1) << "one file when only one may be picked";
}

// ---- the X11 file list -----------------------------------------------------------------------------

class ImagePickerList : public ImagePicker {
 protected:
  void SetUp() override {
    // Checked before anything is started, so that a skipped test has nothing running.
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    uiThreadStart();
    ImagePicker::SetUp();
    // One file for the JPEG filter, one other image and one file that is no image, with a folder
    // beside them, so both the filter and the walk into folders have something to show.
    for (const char* name : {"a.jpg", "b.png", "c.txt"}) folder_.write(name, "x");
    folder_.write("sub/d.jpg", "x");
    configSet("ZYR", "ImagePickerFolder", folder_.path().c_str(), true);
  }
  // Plays the person at the list. It needs a thread of its own because pick holds the test's
  // thread until the list closes, and it uses its own X connection. The keys are copied into the
  // thread, as the argument is gone once user returns.
  std::thread user(std::vector<KeySym> keys) {
    return std::thread([keys] {
      Display* d = testsupport::openDisplay();
      if (!d) return;
      Window w = 0;
      // The thread may start before pick has made its window, so it waits up to five seconds for
      // one titled "Open".
      testsupport::eventually([&] { return (w = testsupport::findViewableWindow(d, "Open")) != 0; }, 5000);
      for (KeySym k : keys) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        // A key event carries a key code and not a symbol, so the symbol is translated with the
        // server's own keyboard map.
        e.xkey.keycode = XKeysymToKeycode(d, k);
        e.xkey.same_screen = True;
        // Sent straight to the window, so the list needs no keyboard focus.
        XSendEvent(d, w, False, KeyPressMask, &e);
      }
      XFlush(d);
      XCloseDisplay(d);
    });
  }
};

TEST_F(ImagePickerList, FilterShowsFoldersAndMatchingFilesAndReturnConfirmsTheCursor) {
  // Rows: "..", "sub", "a.jpg" (the PNG and the text file do not match the JPEG filter).
  std::thread u = user({XK_Down, XK_Down, XK_Return});
  // The cursor starts on "..", so two steps down reach "a.jpg". Nothing is marked, and Return then
  // takes the row under the cursor.
  EXPECT_EQ(t_.pick(1, 1), 1);
  u.join();
  EXPECT_EQ(text(0), "raw://" + folder_.file("a.jpg"));
}

TEST_F(ImagePickerList, MarkedFilesAreAllReturnedAndFoldersOpen) {
  // Rows: "..", "sub", "a.jpg", "b.png", "c.txt".
  std::thread u = user({XK_Down, XK_Down, XK_space, XK_Down, XK_space, XK_Return});
  // Space marks rows 2 and 3, and Return gives the marked files in the order of the list.
  EXPECT_EQ(t_.pick(0, 0), 2);
  u.join();
  EXPECT_EQ(text(0), "raw://" + folder_.file("a.jpg"));
  EXPECT_EQ(text(1), "raw://" + folder_.file("b.png"));
  std::thread v = user({XK_Down, XK_Return, XK_Down, XK_Return});  // into "sub", then its d.jpg
  EXPECT_EQ(t_.pick(1, 1), 1);
  v.join();
  // Index 2, because the two results of the first pick are still there.
  EXPECT_EQ(text(2), "raw://" + folder_.file("sub/d.jpg"));
}

// The list reports Escape just as the headless form reports an empty answer: 0 and the cancelled
// code.
TEST_F(ImagePickerList, EscapeCancels) {
  std::thread u = user({XK_Escape});
  EXPECT_EQ(t_.pick(0, 1), 0);
  u.join();
  EXPECT_EQ(t_.errorCode(), IMAGE_PICKER_ERR_CANCELLED);
}

}  // namespace
