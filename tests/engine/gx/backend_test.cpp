// The GL back end through the recorder: merging runs of triangle lists, lines drawn as lines, the
// scissor of screen-space batches, the order and depth of the slot arrays, the clear with fresh
// depth, attributes past the GPU's limit, the colour stream of a program without one, and the
// uniforms (pipeline configuration, unchanged values not sent again, the skin palette's limit).
#include <cstring>
#include <string>
#include <vector>

#include "backend_fixture.h"

namespace gxtest {
namespace {

using testsupport::GlArgs;
using testsupport::glArgs;

// Four corners as x, y pairs of shorts. kPositions holds a quad in the same corner order, and
// kFirst and kSecond are its two triangles, sharing the edge between corners 1 and 2.
const int16_t kQuad[8] = {0, 0, 0, 10, 10, 0, 10, 10};
const float kPositions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
const uint8_t kColours[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
const uint16_t kFirst[3] = {0, 1, 2};
const uint16_t kSecond[3] = {2, 1, 3};

// The helpers call the drawPrimitives hook directly. A draw is only filed as a batch there; the GL
// calls the tests look for are made by QxGxDrawPending().
class BackEnd : public GlBackEnd {
 protected:
  // A 3-D draw of world positions with vertex colours.
  void draw3D(CQxMaterial* m, int32_t type, const uint16_t* indices, int32_t count) {
    QxGxSetMaterial(m);
    QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
    QxGxSetColStream(kColours, 4);
    QxGx().hooks.drawPrimitives(type, indices, count);
  }
  // A screen-space batch filed into a slot (nothing sets a slot but the back end's callers).
  void drawInSlot(int32_t slot) {
    QxGxSetMaterial(&a_);
    QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, kQuad, 4, 3);
    QxGxSetColStream(nullptr, 0);
    QxGxState& s = QxGx();
    QxListNode& front = s.frontSlots[0];
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kFirst, 3);
    // The recorded batch is the last one in front slot 0: move it.
    QxListNode* n = front.previous;
    // The node must leave front slot 0 before the batch is filed again, because its links can
    // serve only one list at a time.
    QxListNodeUnlink(&front, n);
    auto* b = static_cast<QxGxPrimBatch*>(n->owner);
    b->slot = slot;
    ASSERT_TRUE(QxGxFileBatch(b));
  }
  std::vector<GlArgs> draws() const { return gl().argsOf("glDrawElements"); }
};

TEST_F(BackEnd, ARunOfCompatibleTriangleListsIsOneDrawAndAnotherMaterialStartsTheNext) {
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kSecond, 3);
  draw3D(&b_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  const std::vector<GlArgs> d = draws();
  // Three draws were filed, but the first two share material, streams and primitive type and go
  // out as one call with 3 + 3 = 6 indices.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0][0], GL_TRIANGLES);
  EXPECT_EQ(d[0][1], 6) << "the two counts summed";
  EXPECT_EQ(d[1][1], 3);
}

TEST_F(BackEnd, LinesAreNeverMergedAndDrawAsLines) {
  const uint16_t line[2] = {0, 1};
  draw3D(&a_, QX_GX_LINE_LIST, line, 2);
  draw3D(&a_, QX_GX_LINE_LIST, line, 2);
  QxGxDrawPending();
  const std::vector<GlArgs> d = draws();
  // The same material and streams would allow a merge for triangle lists, so the two calls show
  // that the primitive type prevents it.
  ASSERT_EQ(d.size(), 2u);
  for (const GlArgs& call : d) {
    EXPECT_EQ(call[0], GL_LINES);
    EXPECT_EQ(call[1], 2);
  }
}

TEST_F(BackEnd, AScreenBatchOverTheWholeSurfaceDrawsWithoutScissorAndASmallerClipCuts) {
  drawInSlot(0);
  QxGxDrawPending();
  EXPECT_EQ(gl().count("glScissor"), 0);
  EXPECT_EQ(gl().last("glDisable").at(0), GL_SCISSOR_TEST) << "the end of the flush";
  // glEnable is used for other states as well, so only the calls for the scissor test are counted.
  int scissorOn = 0;
  for (const GlArgs& a : gl().argsOf("glEnable")) scissorOn += a[0] == GL_SCISSOR_TEST;
  EXPECT_EQ(scissorOn, 0);

  gl().clear();
  QxGxSetClipRect(10, 20, 100, 50);
  drawInSlot(0);
  QxGxDrawPending();
  // The clip rectangle is given from the top, GL's from the bottom. On a surface 320 high, a top
  // of 20 and a height of 50 give 320 - 20 - 50 = 250.
  EXPECT_EQ(gl().last("glScissor"), glArgs(10, 320 - 20 - 50, 100, 50)) << "y measured from the bottom";
}

TEST_F(BackEnd, BackSlotsDrawFromTheHighestOnTheFarPlaneAndEmptySlotsTouchNoDepthState) {
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  // A depth range starting at 1 is the mark of the back slots, so it must not appear when only a
  // 3-D draw was filed.
  for (const GlArgs& a : gl().argsOf("glDepthRangef")) EXPECT_NE(a[0], 1.0) << "no slot was drawn";
  for (const GlArgs& a : gl().argsOf("glDisable")) EXPECT_NE(a[0], GL_DEPTH_TEST);

  gl().clear();
  // Negative slots count back from the end of the four back slots: -4 + 4 = 0 and -1 + 4 = 3.
  drawInSlot(-4);  // back slot 0
  drawInSlot(-1);  // back slot 3
  QxGxDrawPending();
  std::vector<std::string> seen;
  for (const testsupport::GlCall& c : gl().calls()) {
    if (c.name() == "glDepthRangef") seen.push_back("range " + std::to_string(c.args[0]) + " " + std::to_string(c.args[1]));
    if (c.name() == "glDrawElements") seen.push_back("draw");
  }
  ASSERT_GE(seen.size(), 4u);
  // A range of 1 to 1 gives each fragment depth 1, the far plane, whatever its own z. It is set
  // once around both slots and then put back to 0 to 1, which later draws depend on.
  EXPECT_EQ(seen[0], "range 1.000000 1.000000");
  EXPECT_EQ(seen[1], "draw");
  EXPECT_EQ(seen[2], "draw");
  EXPECT_EQ(seen[3], "range 0.000000 1.000000");
}

TEST_F(BackEnd, FrontSlotsDrawWithoutDepthTesting) {
  drawInSlot(5);
  QxGxDrawPending();
  const std::vector<std::string> order = gl().sequence();
  // Gives the position of the first call with this name and first argument, or -1 if there is
  // none.
  auto at = [&](const std::string& name, double arg) {
    for (size_t i = 0; i < gl().calls().size(); ++i)
      if (gl().calls()[i].name() == name && gl().calls()[i].args[0] == arg) return static_cast<int>(i);
    return -1;
  };
  const int off = at("glDisable", GL_DEPTH_TEST), draw = at("glDrawElements", GL_TRIANGLES), on = at("glEnable", GL_DEPTH_TEST);
  // This check must come first: a missing glDisable gives -1, which would pass the comparison with
  // the draw below.
  ASSERT_GE(off, 0);
  EXPECT_LT(off, draw);
  EXPECT_LT(draw, on);
}

TEST_F(BackEnd, AClearWithFreshDepthClearsColourOnly) {
  QxGx().caps &= ~QX_GX_CAP_PERSISTENT_DEPTH;
  QxGxBack().freshDepth = true;
  // The 3 asks for colour and depth together, as the second half shows. While depth is fresh, the
  // depth part is left out.
  QxGx().hooks.clear(3);
  QxGxDrawPending();
  EXPECT_EQ(gl().last("glClear"), glArgs(GL_COLOR_BUFFER_BIT));

  // Once something was drawn, depth is no longer fresh.
  gl().clear();
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  // The persistent depth capability is still off, so it is the draw in between that brings the
  // depth bit back.
  QxGx().hooks.clear(3);
  QxGxDrawPending();
  EXPECT_EQ(gl().last("glClear"), glArgs(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

TEST_F(BackEnd, AnAttributeAtTheGpusLimitIsReportedAndTheDrawStillHappens) {
  // With a limit of 8 the valid locations are 0 to 7, so 8 is the first one past the end.
  g_attributes["inCol"] = 8;
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  EXPECT_EQ(reports("Exceeded the maximum number of vertex attributes. Only 8 attributes are available."), 1);
  EXPECT_EQ(gl().count("glDrawElements"), 1);
  EXPECT_EQ(gl().argsOf("glVertexAttribPointer").size(), 1u) << "the position only";
}

TEST_F(BackEnd, AProgramWithoutAColourInputLeavesTheColourStreamUnbound) {
  // With the name gone, attribLocation answers -1, as GL does for an input the program does not
  // have.
  g_attributes.erase("inCol");
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  const std::vector<GlArgs> pointers = gl().argsOf("glVertexAttribPointer");
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0][0], 0) << "inVert";
  EXPECT_EQ(pointers[0][1], 3);
}

TEST_F(BackEnd, ThePipelineConfigurationIsOneOneAndUnchangedUniformsAreNotSentAgain) {
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  ASSERT_EQ(gl().count("glUniform2iv"), 1);
  // The fixture answers each uniform's location with its index in kQxGxUniformNames, so 40 is a
  // place in that table.
  EXPECT_EQ(gl().last("glUniform2iv").at(0), 40) << "inPipelineConfig";
  const int sent = static_cast<int>(gl().calls().size());
  // Matrices must be sent the first time, otherwise a count of zero in the second round would
  // prove nothing.
  ASSERT_GT(gl().count("glUniformMatrix4fv"), 0);

  gl().clear();
  draw3D(&a_, QX_GX_TRIANGLE_LIST, kFirst, 3);
  QxGxDrawPending();
  EXPECT_EQ(gl().count("glUniform2iv"), 0);
  EXPECT_EQ(gl().count("glUniformMatrix4fv"), 0);
  EXPECT_LT(static_cast<int>(gl().calls().size()), sent);
}

TEST_F(BackEnd, APaletteOfFortyMatricesSendsThirtyTwoAndSaysSoOnce) {
  std::vector<float> palette(40 * 16, 0.5f);
  CQxGxStream weights{}, bones{};
  weights.format = bones.format = 0x2006;  // four floats
  // The same four rows of floats serve as weights and as bone indices: each vertex has its full
  // weight on its first bone, which is bone 1.
  const float w[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  weights.data = bones.data = const_cast<float*>(w);
  a_.flags = 0;  // lit
  for (int round = 0; round < 2; ++round) {
    QxGxSetMaterial(&a_);
    QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
    QxGx().skinMatrices = palette.data();
    QxGx().skinMatrixCount = 40;
    QxGxSetSkinStreams(&weights, &bones);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kFirst, 3);
    QxGxDrawPending();
    // Without the change the second round would find the palette unchanged and skip it, leaving
    // one upload instead of two.
    palette[0] += 1.0f;  // a new value, so the palette is sent again
  }
  std::vector<GlArgs> skins;
  // 23 is the skin palette's place in the uniform table. Argument 1 of the call is the number of
  // matrices, cut from 40 to 32.
  for (const GlArgs& a : gl().argsOf("glUniformMatrix4fv"))
    if (a[0] == 23) skins.push_back(a);
  ASSERT_EQ(skins.size(), 2u);
  EXPECT_EQ(skins[0][1], 32);
  int said = 0;
  for (const std::string& line : harness::g_output) said += line.find("a draw has 40 skin matrices") != std::string::npos;
  EXPECT_EQ(said, 1);
  // The streams are locals of this test, so the module must let go of them before they leave scope
  // and TearDown runs.
  QxGxSetSkinStreams(nullptr, nullptr);
}

}  // namespace
}  // namespace gxtest
