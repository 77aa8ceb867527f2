// The debug text on Mesa, on GL ES 2 and on GL ES 1.1: a string printed with its glyph cells'
// background, read back pixel by pixel (a failed pixel writes the frame as a PNG).
#include <string>

#include "gx/gx_backend.h"
#include "gx/gx_text.h"
#include "real_gl_gx.h"

namespace {

class RealGlText : public gxtest::RealGlDrawing<::testing::TestWithParam<int>> {
 protected:
  int glesVersion() const override { return GetParam(); }
  // A pixel counted from the top left, as the module places text.
  ::testing::AssertionResult at(int x, int y, testsupport::Rgba wanted) {
    return real_.pixelIs(x, real_.height() - 1 - y, wanted);
  }
};

TEST_P(RealGlText, AStringWithTheBackgroundEscapeShowsItsGlyphCells) {
  ASSERT_TRUE(QxGx().hardware);
  QxGxSetColClear(0, 0, 255, 255);
  QxGx().hooks.clear(3);
  QxGxDrawPending();
  // "H" is a column on each side of its cell joined by its middle row.
  QxGxPrintString(0, 0, "`aH", 0);
  QxGxDrawPending();
  const testsupport::Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_TRUE(at(0, 0, white)) << "the left column";
  EXPECT_TRUE(at(4, 6, white)) << "the right column";
  EXPECT_TRUE(at(2, 3, white)) << "the middle row";
  EXPECT_TRUE(at(2, 1, black)) << "inside the cell, between the columns";
  EXPECT_TRUE(at(6, 2, black)) << "the cell's right margin";
  EXPECT_TRUE(at(3, 7, black)) << "the cell's empty last row";
  EXPECT_TRUE(at(12, 3, blue)) << "beside the cell";
  EXPECT_TRUE(at(3, 12, blue)) << "below the cell";
  EXPECT_TRUE(gxtest::g_realErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Gles, RealGlText, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "Version" + std::to_string(info.param); });

}  // namespace
