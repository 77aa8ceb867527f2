// The fixed-function draw path through the recorder (a GL ES 1.1 context): fog set once a list,
// the projection per kind and only when its inputs change, the model-view per kind with the
// half-pixel line offset, the current colour and colour arrays, the lighting hook in 16.16, the
// texture coordinate arrays, skinned draws with and without the matrix palette, and the state
// cache dropping what a second flush repeats.
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_egl.h"
#include "gl/gl_state.h"
#include "graphics/texture.h"
#include "gx/gx_backend.h"
#include "gx/gx_gl1.h"
#include "gx/gx_render.h"
#include "gx_fixture.h"

namespace gxtest {
namespace {

using testsupport::GlArgs;
using testsupport::glArgs;

// Four x, y pairs without padding. The tests compare the address GL receives with these file-scope
// arrays, so a path that hands GL a copied or converted array fails them.
const int16_t kScreenQuad[8] = {0, 0, 0, 10, 10, 0, 10, 10};
const float kPositions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
const float kNormals[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
const float kUVs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
// One RGBA byte quadruple per vertex, all four opaque red, so the four bytes per vertex match the
// size GL is expected to be given.
const uint8_t kColours[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
const uint16_t kTriangle[3] = {0, 1, 2};
const uint16_t kLine[2] = {0, 1};

// Takes the place of the back end's context set-up and reports success, so the start calls in
// SetUp can go on against the recorder.
inline bool ready() { return true; }

// The palette entries of a GPU that has the extension, recorded by name.
std::vector<std::string> g_palette;
void currentPalette(GLuint i) { g_palette.push_back("current " + std::to_string(i)); }
void paletteFromModelView() { g_palette.push_back("from model-view"); }
// Size and type go in as decimal numbers; stride and pointer are left out, so a test that compares
// these texts says nothing about either.
void indexPointer(GLint size, GLenum type, GLsizei, const void*) {
  g_palette.push_back("indices " + std::to_string(size) + " " + std::to_string(type));
}
void weightPointer(GLint size, GLenum type, GLsizei, const void*) {
  g_palette.push_back("weights " + std::to_string(size) + " " + std::to_string(type));
}

// Starts the engine on a context that reports version 1.1 and gives the tests helpers that queue
// one batch each. The helpers do not flush: a test must call QxGxDrawPending before it looks at
// the recorded calls.
class FixedFunction : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    // The version has to be in place before the start calls below; the assertion on glApi stops
    // the test if they did not settle on the fixed-function path.
    testsupport::GlWorld::glesVersion = 0x101;
    // Two texture units are offered, which is why the tests expect stage 1 and stage 0 to be
    // visited.
    gl().setValues(GL_MAX_TEXTURE_UNITS, {2});
    // A copy, so that one entry can be replaced while the others stay as the GL back end supplies
    // them. It is a member because its address is handed over and must stay valid through
    // TearDown.
    backEnd_ = *QxGxGLBackEnd();
    backEnd_.setUpContext = ready;
    QxGxSetBackEnd(&backEnd_);
    QxGxStart();
    QxGxStartGL();
    ASSERT_EQ(QxGx().glApi, 1);
    unlit_.flags = QX_MATERIAL_UNLIT;
    lit_.flags = 0;
    g_palette.clear();
    // Drops what the start calls recorded. The counts and first calls in the tests then belong to
    // their own draws.
    gl().clear();
  }
  void TearDown() override {
    // The skinning streams are members of a derived fixture. Letting go of them here happens while
    // they still exist, since members are destroyed after TearDown.
    QxGxSetSkinStreams(nullptr, nullptr);
    QxGxEndBatch();
    // Takes back the four palette entries that offerPalette may have set, so a later test without
    // the extension does not find them.
    for (int i = 0; i < 4; ++i) QxGLSetExtensionEntry(31, i, nullptr);
    QxGLEglReset();
    Gx::TearDown();
  }

  // The batch takes its state when drawPrimitives is called, not at the flush. Tests rely on this
  // when they change a flag or the depth value between a draw and QxGxDrawPending.
  void drawWorld(CQxMaterial* m, int32_t type = QX_GX_TRIANGLE_LIST, const uint16_t* indices = kTriangle,
                 int32_t count = 3, int32_t kind = QX_GX_KIND_WORLD) {
    QxGxSetMaterial(m);
    QxGxSetVertStream(kind, kPositions, 4, 0);
    QxGx().hooks.drawPrimitives(type, indices, count);
  }
  // A subPixel of 3 means positions in whole pixels and 1 means quarter pixels, as the projection
  // cases below show.
  void drawScreen(CQxMaterial* m, int32_t type = QX_GX_TRIANGLE_LIST, const uint16_t* indices = kTriangle,
                  int32_t count = 3, int32_t subPixel = 3) {
    QxGxSetMaterial(m);
    QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, kScreenQuad, 4, subPixel);
    QxGx().hooks.drawPrimitives(type, indices, count);
  }

  // The calls of one name whose first argument is the given one.
  std::vector<GlArgs> callsWith(const char* name, double first) const {
    std::vector<GlArgs> found;
    // A recorded call without arguments is passed over before its first argument is read.
    for (const GlArgs& a : gl().argsOf(name))
      if (!a.empty() && a[0] == first) found.push_back(a);
    return found;
  }
  // "on"/"off" for every glEnable / glDisable of a capability, in order.
  std::vector<std::string> switches(GLenum cap) const {
    // The first entry shows how the flush began and the last how it ended. Callers that use
    // front() or back() need at least one such call in the recording, since an empty vector has
    // neither.
    std::vector<std::string> out;
    for (const testsupport::GlCall& c : gl().calls())
      if ((c.name() == "glEnable" || c.name() == "glDisable") && c.args.at(0) == cap)
        out.push_back(c.name() == "glEnable" ? "on" : "off");
    return out;
  }
  QxGxBackEnd backEnd_{};
  // The two differ in the unlit flag set by SetUp; lit_ with flags 0 also means blend mode 0.
  CQxMaterial unlit_, lit_;
};

// ---- fog ----

TEST_F(FixedFunction, FogWantedByTheFirstBatchOnlyIsSetOnceAndSwitchedOffAfter) {
  QxGx().fogNear = 100.0f;
  // The half checks that the fraction survives the conversion to 16.16: 400.5 * 65536 is 26247168,
  // while a value cut to 400 first would give 26214400.
  QxGx().fogFar = 400.5f;
  QxGx().fogColour = {10, 20, 30, 255};
  QxGx().flags |= QX_GX_FOG;
  drawWorld(&unlit_);
  QxGx().flags &= ~QX_GX_FOG;
  drawWorld(&unlit_, QX_GX_LINE_LIST, kLine, 2);  // lines never merge with the first batch
  QxGx().flags |= QX_GX_FOG;
  drawWorld(&unlit_, QX_GX_LINE_LIST, kLine, 2);
  QxGxDrawPending();
  // Comparing the whole list, not the last call, also proves that the range was sent once although
  // two batches wanted fog.
  EXPECT_EQ(callsWith("glFogx", GL_FOG_START), std::vector<GlArgs>{glArgs(GL_FOG_START, 100 * 65536)});
  EXPECT_EQ(callsWith("glFogx", GL_FOG_END), std::vector<GlArgs>{glArgs(GL_FOG_END, static_cast<int>(400.5 * 65536))});
  EXPECT_EQ(gl().count("glFogxv"), 1);
  // Flush start off, first batch on, second off, third on (range and colour not sent again),
  // off after the list.
  EXPECT_EQ(switches(GL_FOG), (std::vector<std::string>{"off", "on", "off", "on", "off"}));
}

TEST_F(FixedFunction, TheFogColourGoesAsBytesTimes256WithAlphaZero) {
  // Static because the lambda is turned into a plain function pointer and so cannot capture. The
  // values are copied during the call, as the caller's array need not outlive it.
  static GLfixed sent[4];
  auto keep = [](GLenum, const GLfixed* v) { std::memcpy(sent, v, sizeof sent); };
  table_.set("glFogxv", static_cast<void (*)(GLenum, const GLfixed*)>(keep));
  // The table is bound again after the entry was replaced, so that the engine's calls reach the
  // copying function; a result other than null ends the test.
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  QxGx().fogColour = {10, 20, 255, 7};
  QxGx().flags |= QX_GX_FOG;
  drawWorld(&unlit_);
  QxGxDrawPending();
  EXPECT_EQ(sent[0], 10 * 256);
  EXPECT_EQ(sent[1], 20 * 256);
  // The scale is 256 and not 65536 / 255, so a full byte gives 65280, slightly below 1.0 in 16.16.
  EXPECT_EQ(sent[2], 255 * 256);
  // The colour's alpha of 7 must not show up here.
  EXPECT_EQ(sent[3], 0);
}

TEST_F(FixedFunction, ScreenBatchesAndFogOffMaterialsNeverEnableFog) {
  CQxMaterial noFog;
  noFog.flags = QX_MATERIAL_UNLIT | QX_MATERIAL_NO_FOG;
  QxGx().flags |= QX_GX_FOG;
  drawScreen(&unlit_);
  drawWorld(&noFog);
  QxGxDrawPending();
  // An "off" is allowed because a flush begins by switching fog off; what must not appear is an
  // "on".
  for (const std::string& s : switches(GL_FOG)) EXPECT_EQ(s, "off");
  EXPECT_TRUE(callsWith("glFogx", GL_FOG_START).empty());
}

// ---- projection ----

struct OrthoCase {
  const char* name;
  // Counted in quarter turns: the test expects a rotation of orientation * 90 degrees.
  int32_t orientation;
  int32_t subPixel;
  double a, b;  // glOrthox's right and bottom in pixels' units
};

class ScreenProjection : public FixedFunction, public ::testing::WithParamInterface<OrthoCase> {};

TEST_P(ScreenProjection, IsAnOrthographicBoxOfTheScreenInPositionUnits) {
  const OrthoCase& c = GetParam();
  QxGx().orientation = c.orientation;
  drawScreen(&unlit_, QX_GX_TRIANGLE_LIST, kTriangle, 3, c.subPixel);
  QxGxDrawPending();
  const GLfixed one = 65536;
  // The far distance loses its fraction before it is scaled to 16.16, so the expected value has to
  // be cut the same way.
  const double farZ = static_cast<int>(QxGx().farZ);
  // Bottom is the height and top is 0, which puts y = 0 at the upper edge of the screen.
  EXPECT_EQ(gl().last("glOrthox"), glArgs(0, c.a * one, c.b * one, 0, 0, farZ * one));
  EXPECT_EQ(gl().last("glRotatex"), glArgs(c.orientation * 90 * one, 0, 0, one));
  EXPECT_EQ(gl().last("glScalex"), glArgs(one, one, one));
  // The first move goes to the centre of the box and the last comes back from it. For TurnedOnce
  // (320 by 480) the moves are (160, 240), (-80, 80) and (-160, -240). The last two add up to
  // (-240, -160), half of the unturned 480 by 320 screen, so the turn is made about the screen's
  // own centre.
  const std::vector<GlArgs> moves = gl().argsOf("glTranslatex");
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves.front(), glArgs(c.a / 2 * one, c.b / 2 * one, 0));
  EXPECT_EQ(moves.back(), glArgs(-c.a / 2 * one, -c.b / 2 * one, 0));
  EXPECT_EQ(moves.size(), c.orientation & 1 ? 3u : 2u) << "odd orientations move by the difference of the sides";
  if (c.orientation & 1) { EXPECT_EQ(moves[1], glArgs((c.a - c.b) / 2 * one, (c.b - c.a) / 2 * one, 0)); }
}

// With quarter pixels the same screen becomes a box of 1920 by 1280 units. With an odd orientation
// the two sides change places.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenProjection,
    ::testing::Values(OrthoCase{"WholePixels", 0, 3, 480, 320}, OrthoCase{"QuarterPixels", 0, 1, 480 * 4, 320 * 4},
                      OrthoCase{"TurnedOnce", 1, 3, 320, 480}, OrthoCase{"TurnedTwice", 2, 3, 480, 320}),
    [](const ::testing::TestParamInfo<OrthoCase>& info) { return std::string(info.param.name); });

TEST_F(FixedFunction, PerspectiveBatchesUseTheFrustumOfTheViewport) {
  QxGx().viewportWidth = 400;
  QxGx().viewportHeight = 200;
  // With these values the half width is 10 * 200 / 100 = 20 and the half height is 10 * 100 / 100
  // = 10. Near and far go to GL as they are.
  QxGx().perspMul = 100.0f;
  QxGx().nearZ = 10.0f;
  QxGx().farZ = 1000.0f;
  drawWorld(&unlit_);
  QxGxDrawPending();
  // fx = near * (width / 2) / perspMul, fy likewise.
  EXPECT_EQ(gl().last("glFrustumf"), glArgs(-20.0f, 20.0f, -10.0f, 10.0f, 10.0f, 1000.0f));
  EXPECT_EQ(gl().last("glScalef"), glArgs(1.0f, 1.0f, 1.0f));
  // This bit turns the y scale of the projection to -1 and leaves x and z alone. It is cleared
  // again at the end of the test.
  QxGx().flags2 |= 0x200;
  gl().clear();
  drawWorld(&unlit_);
  QxGxDrawPending();
  EXPECT_EQ(gl().last("glScalef"), glArgs(1.0f, -1.0f, 1.0f)) << "y from the top";
  QxGx().flags2 &= ~0x200u;
}

TEST_F(FixedFunction, TheProjectionIsRebuiltOnlyWhenItsInputsChange) {
  // Line lists are used because they do not merge. Two triangle lists might reach GL as a single
  // batch, and the count of one would then prove nothing.
  drawScreen(&unlit_, QX_GX_LINE_LIST, kLine, 2);
  drawScreen(&unlit_, QX_GX_LINE_LIST, kLine, 2);
  QxGxDrawPending();
  EXPECT_EQ(gl().count("glOrthox"), 1) << "two equal batches";

  gl().clear();
  drawScreen(&unlit_, QX_GX_LINE_LIST, kLine, 2);
  drawScreen(&unlit_, QX_GX_LINE_LIST, kLine, 2, 2);  // another sub-pixel value
  QxGx().screenOffset[0] = 5;                          // another screen offset
  // Keeps the sub-pixel value of the batch before it, so the screen offset is the one input that
  // differs.
  drawScreen(&unlit_, QX_GX_LINE_LIST, kLine, 2, 2);
  QxGxDrawPending();
  // One for the first batch of the new flush, although it equals the last batch of the previous
  // one, one for the sub-pixel value and one for the offset.
  EXPECT_EQ(gl().count("glOrthox"), 3);
  EXPECT_EQ(gl().last("glTranslatef"), glArgs(5.0f, 0.0f, 0.0f)) << "the screen offset";
  QxGx().screenOffset[0] = 0;
}

// ---- model-view ----

TEST_F(FixedFunction, ScreenLinesAreMovedHalfAPixelAndOtherScreenBatchesAreNot) {
  drawScreen(&unlit_, QX_GX_LINE_STRIP, kLine, 2);
  QxGxDrawPending();
  const std::vector<GlArgs> moves = gl().argsOf("glTranslatex");
  ASSERT_FALSE(moves.empty());
  // 0x8000 is 0.5 in 16.16. The last move is taken because the projection makes its own
  // glTranslatex calls before the model-view is set.
  EXPECT_EQ(moves.back(), glArgs(0x8000, 0x8000, 0));
  EXPECT_EQ(gl().last("glDrawElements").at(0), GL_LINE_STRIP);

  gl().clear();
  drawScreen(&unlit_);
  QxGxDrawPending();
  // The projection still moves here, so the test looks for the half-pixel move itself and does not
  // ask for an empty list.
  for (const GlArgs& a : gl().argsOf("glTranslatex")) EXPECT_NE(a, glArgs(0x8000, 0x8000, 0));
  EXPECT_EQ(gl().last("glVertexPointer"), glArgs(2, GL_SHORT, 0, kScreenQuad));
}

TEST_F(FixedFunction, WorldBatchesLoadTheirMatrixInGlsAxes) {
  static float loaded[16];
  static GLenum mode = 0;
  auto keep = [](const GLfloat* m) {
    // The projection and texture matrices may be loaded through the same entry; the tracked matrix
    // mode keeps them from overwriting the model-view.
    if (mode == GL_MODELVIEW) std::memcpy(loaded, m, sizeof loaded);
  };
  auto track = [](GLenum m) { mode = m; };
  table_.set("glLoadMatrixf", static_cast<void (*)(const GLfloat*)>(keep))
      .set("glMatrixMode", static_cast<void (*)(GLenum)>(track));
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  CQxMat view{};
  view.m[0] = 1;
  view.m[5] = 1;   // y -> z
  view.m[7] = -1;  // z -> -y
  view.tx = 1;
  view.ty = 2;
  view.tz = 3;
  QxGxSetViewMatrix(view);
  drawWorld(&unlit_);
  QxGxDrawPending();
  // The expected values come from the matrix the engine holds after the draw, so this test covers
  // the change to GL's axes and not how that matrix was derived.
  const CQxMat& w = QxGx().viewSpaceMatrix;
  // Rows of the engine's matrix are GL's columns, with y and z turned.
  for (int r = 0; r < 3; ++r) {
    // GL stores matrices by column, so r * 4 is where column r starts, and it is filled from row
    // r. Keeping x and negating y and z is a half turn about the x axis, which does not mirror the
    // scene.
    EXPECT_FLOAT_EQ(loaded[r * 4 + 0], w.m[r * 3 + 0]);
    EXPECT_FLOAT_EQ(loaded[r * 4 + 1], -w.m[r * 3 + 1]);
    EXPECT_FLOAT_EQ(loaded[r * 4 + 2], -w.m[r * 3 + 2]);
  }
  EXPECT_FLOAT_EQ(loaded[12], w.tx);
  EXPECT_FLOAT_EQ(loaded[13], -w.ty);
  EXPECT_FLOAT_EQ(loaded[14], -w.tz);
  EXPECT_EQ(gl().last("glVertexPointer"), glArgs(3, GL_FLOAT, 0, kPositions));
}

// ---- colours and lighting ----

struct ColourCase {
  const char* name;
  uint32_t flags;
  // The alpha expected in glColor4x, in 16.16: 0x10000 is 1.0 and 0x8000 is one half.
  GLfixed alpha;
};

class CurrentColour : public FixedFunction, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(CurrentColour, WithoutAColourStreamIsWhiteAtTheBlendModesAlpha) {
  CQxMaterial m;
  m.flags = GetParam().flags;
  drawWorld(&m);
  QxGxDrawPending();
  EXPECT_EQ(gl().last("glColor4x"), glArgs(0x10000, 0x10000, 0x10000, GetParam().alpha));
  EXPECT_EQ(switches(GL_COLOR_MATERIAL).back(), "off");
  EXPECT_FALSE(callsWith("glDisableClientState", GL_COLOR_ARRAY).empty());
  // No pointer may be set either: an array left enabled or pointed at old data would replace the
  // current colour.
  EXPECT_EQ(gl().count("glColorPointer"), 0);
}

// The blend mode sits in the material flags from bit 16 up. Of the three modes tried, mode 1 gives
// half alpha, while 0 and 5 give full alpha.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentColour,
                         ::testing::Values(ColourCase{"BlendModeZero", QX_MATERIAL_UNLIT, 0x10000},
                                           ColourCase{"BlendModeOne", QX_MATERIAL_UNLIT | (1u << 16), 0x8000},
                                           ColourCase{"DefaultBlend", QX_MATERIAL_UNLIT | (5u << 16), 0x10000}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST_F(FixedFunction, AColourStreamEnablesTheColourArrayAndFeedsTheLightingOfLitMaterials) {
  QxGxSetMaterial(&lit_);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
  QxGxSetColStream(kColours, 4);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
  QxGxDrawPending();
  EXPECT_EQ(switches(GL_COLOR_MATERIAL).back(), "on");
  EXPECT_EQ(callsWith("glEnableClientState", GL_COLOR_ARRAY).size(), 1u);
  EXPECT_EQ(gl().last("glColorPointer"), glArgs(4, GL_UNSIGNED_BYTE, 0, kColours));

  // An unlit material still draws its vertex colours (as the programmable path does), without
  // colour material.
  gl().clear();
  QxGxSetMaterial(&unlit_);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
  QxGxSetColStream(kColours, 4);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
  QxGxDrawPending();
  EXPECT_EQ(switches(GL_COLOR_MATERIAL).back(), "off");
  EXPECT_EQ(gl().last("glColorPointer"), glArgs(4, GL_UNSIGNED_BYTE, 0, kColours));
  QxGxSetColStream(nullptr, 0);
}

// Every glMaterialxv / glLightxv value by (face or light, parameter).
struct Sent {
  // Shared by all tests in the process and kept in call order, so a fixture has to clear it before
  // it draws.
  static inline std::vector<std::pair<std::string, std::vector<GLfixed>>> values;
  // Reads four values whatever the parameter is. That fits the colours sent this way; the single
  // shininess value goes through glMaterialx instead.
  static void material(GLenum face, GLenum pname, const GLfixed* v) {
    values.push_back({"material " + std::to_string(face) + " " + std::to_string(pname), {v[0], v[1], v[2], v[3]}});
  }
  static void light(GLenum light, GLenum pname, const GLfixed* v) {
    values.push_back({"light " + std::to_string(light) + " " + std::to_string(pname), {v[0], v[1], v[2], v[3]}});
  }
  // Floats are turned into 16.16 so that they compare exactly with integer lists: -1.0 becomes
  // -65536. The "lightf" prefix keeps them apart from values sent through glLightxv.
  static void lightf(GLenum light, GLenum pname, const GLfloat* v) {
    values.push_back({"lightf " + std::to_string(light) + " " + std::to_string(pname),
                      {static_cast<GLfixed>(v[0] * 65536), static_cast<GLfixed>(v[1] * 65536),
                       static_cast<GLfixed>(v[2] * 65536), static_cast<GLfixed>(v[3] * 65536)}});
  }
  // Searches from the newest entry back. A key that was not sent gives an empty list, which
  // differs from any list of four values and so fails the comparison.
  static std::vector<GLfixed> last(const std::string& key) {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
      if (it->first == key) return it->second;
    return {};
  }
};

// Gives every colour source its own values, so that a result in the wrong place shows which source
// it was taken from. The GL entries that take arrays are replaced by functions that copy the
// contents, as a recorded pointer would not show them.
class Lighting : public FixedFunction {
 protected:
  void SetUp() override {
    FixedFunction::SetUp();
    Sent::values.clear();
    table_.set("glMaterialxv", &Sent::material).set("glLightxv", &Sent::light).set("glLightfv", &Sent::lightf);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxGxState& s = QxGx();
    s.flags &= ~QX_GX_COPY_COLOURS;  // the colours below are the state's
    s.emissiveColour = {1, 2, 3, 40};
    s.ambientColour = {64, 128, 255, 100};
    // The alpha of 255 should not reach GL: the expected diffuse alpha is made from the ambient
    // and emissive alphas.
    s.diffuseColour = {200, 100, 50, 255};
    // The three light colours have alpha 0, while the tests expect 0x10000. This shows that the
    // alpha of a light is set to one and not read from the state.
    s.lightAmbient = {10, 20, 30, 0};
    s.lightDiffuse = {255, 255, 255, 0};
    s.lightSpecular = {40, 50, 60, 0};
    s.lightDirection[0] = 0;
    s.lightDirection[1] = 0;
    s.lightDirection[2] = 1;
    // Element 0 is part of the specular colour, while element 3 is used as the exponent and not as
    // an alpha.
    lit_.colSpecular[0] = 7;
    lit_.colSpecular[3] = 20;
  }
  // Unlike drawWorld, this flushes as well. It replaces all lighting bits with the given ones,
  // leaves the other flags alone, and clears the lighting bits after the flush so the next draw
  // starts without lights.
  void drawLit(uint32_t lights, CQxMaterial* m, int32_t kind = QX_GX_KIND_WORLD) {
    QxGx().flags = (QxGx().flags & ~QX_GX_LIGHTING_BITS) | lights;
    QxGxSetMaterial(m);
    QxGxSetVertStream(kind, kPositions, 4, 0);
    QxGxSetNormStream(kNormals, 4);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
    QxGxDrawPending();
    QxGx().flags &= ~QX_GX_LIGHTING_BITS;
  }
  // Has to build the same text as the functions in Sent, or a lookup finds nothing.
  static std::string key(const char* what, GLenum a, GLenum b) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
  }
};

TEST_F(Lighting, AllLightsGoToGlInFixedPoint) {
  drawLit(QX_GX_LIGHTING_BITS, &lit_);
  EXPECT_EQ(switches(GL_LIGHTING).back(), "on");
  EXPECT_EQ(switches(GL_LIGHT0).back(), "on");
  EXPECT_EQ(switches(GL_LIGHT1).back(), "on");
  EXPECT_EQ(switches(GL_NORMALIZE).back(), "on");
  const GLenum both = GL_FRONT_AND_BACK;
  EXPECT_EQ(Sent::last(key("material", both, GL_EMISSION)), (std::vector<GLfixed>{256, 512, 768, 40 * 256}));
  // Light 0 carries the ambient part, here 10 * 256 = 2560 for red, and light 1 the diffuse and
  // specular parts.
  EXPECT_EQ(Sent::last(key("light", GL_LIGHT0, GL_AMBIENT)), (std::vector<GLfixed>{2560, 5120, 7680, 0x10000}));
  EXPECT_EQ(Sent::last(key("material", both, GL_AMBIENT)), (std::vector<GLfixed>{64 * 256, 128 * 256, 255 * 256, 100 * 256}));
  // The diffuse alpha: ambient alpha plus emissive alpha.
  EXPECT_EQ(Sent::last(key("material", both, GL_DIFFUSE)), (std::vector<GLfixed>{200 * 256, 100 * 256, 50 * 256, 140 * 256}));
  EXPECT_EQ(Sent::last(key("light", GL_LIGHT1, GL_DIFFUSE)), (std::vector<GLfixed>{255 * 256, 255 * 256, 255 * 256, 0x10000}));
  EXPECT_EQ(Sent::last(key("light", GL_LIGHT1, GL_SPECULAR)), (std::vector<GLfixed>{40 * 256, 50 * 256, 60 * 256, 0x10000}));
  EXPECT_EQ(Sent::last(key("material", both, GL_SPECULAR)), (std::vector<GLfixed>{7 * 256, 0, 0, 0x10000}));
  EXPECT_EQ(gl().last("glMaterialx"), glArgs(both, GL_SHININESS, 20 * 65536));
  // GL takes no specular exponent above 128.
  lit_.colSpecular[3] = 200;
  // The exponent of 200 is cut to 128 before scaling, so GL receives 8388608.
  drawLit(QX_GX_LIGHT_SPECULAR, &lit_);
  EXPECT_EQ(gl().last("glMaterialx"), glArgs(both, GL_SHININESS, 128 * 65536));
  // The negated direction of a world batch, a direction (w = 0).
  EXPECT_EQ(Sent::last(key("lightf", GL_LIGHT1, GL_POSITION)), (std::vector<GLfixed>{0, 0, -65536, 0}));
}

TEST_F(Lighting, WithoutLightBitsOrNormalsTheDefaultsStandIn) {
  drawLit(QX_GX_LIGHT_AMBIENT, &lit_);
  const GLenum both = GL_FRONT_AND_BACK;
  EXPECT_EQ(Sent::last(key("material", both, GL_EMISSION)), (std::vector<GLfixed>{0, 0, 0, 0x10000}));
  // Without the emissive bit its alpha of 40 is not added: 100 * 256 remains, where the test above
  // gets 140 * 256. The diffuse colour is black because its bit is missing as well.
  EXPECT_EQ(Sent::last(key("material", both, GL_DIFFUSE)), (std::vector<GLfixed>{0, 0, 0, 100 * 256}));
  EXPECT_EQ(switches(GL_LIGHT1).back(), "off") << "no diffuse or specular light";
  EXPECT_EQ(Sent::last(key("material", both, GL_SPECULAR)), (std::vector<GLfixed>{0, 0, 0, 0x10000}));
  // The material still holds an exponent of 20, but without the specular bit it is sent as 0.
  EXPECT_EQ(gl().last("glMaterialx"), glArgs(both, GL_SHININESS, 0));

  // Forgets the first draw, so a value found below was sent by the second one.
  Sent::values.clear();
  CQxMaterial halfAlpha = lit_;
  halfAlpha.flags = 1u << 16;
  drawLit(QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_EMISSIVE, &halfAlpha);
  EXPECT_EQ(Sent::last(key("material", both, GL_DIFFUSE)).at(3), 0x8000) << "blend mode 1";
  // Without the ambient bit light 0 shines full white, not black.
  EXPECT_EQ(Sent::last(key("light", GL_LIGHT0, GL_AMBIENT)), (std::vector<GLfixed>{0x10000, 0x10000, 0x10000, 0x10000}));
}

TEST_F(Lighting, ModelBatchesTakeTheLightIntoModelSpace) {
  // The rows are (0, 1, 0), (-1, 0, 0) and (0, 0, 1). The negated light (-1, 0, 0) is multiplied
  // with each row in turn, which gives 0, 1 and 0. That is the 65536 in second place below; using
  // the columns would give -65536 there.
  CQxMat model{};
  model.m[1] = 1;   // x -> y
  model.m[3] = -1;  // y -> -x
  model.m[8] = 1;
  QxGxSetModelMatrix(model);
  QxGx().lightDirection[0] = 1;
  QxGx().lightDirection[2] = 0;
  drawLit(QX_GX_LIGHT_DIFFUSE, &lit_, QX_GX_KIND_MODEL);
  // -(1, 0, 0) turned back by the model's rotation: the model's x axis is the world's y.
  EXPECT_EQ(Sent::last(key("lightf", GL_LIGHT1, GL_POSITION)), (std::vector<GLfixed>{0, 65536, 0, 0}));
}

TEST_F(Lighting, UnlitMaterialsIgnoreTheLightsAndLitOnesWithoutLightTakeTheirAmbientColour) {
  drawLit(QX_GX_LIGHTING_BITS, &unlit_);
  EXPECT_EQ(switches(GL_LIGHTING).back(), "off");
  EXPECT_TRUE(Sent::values.empty()) << "nothing of the lights is sent";
  EXPECT_EQ(gl().count("glNormalPointer"), 0) << "an unlit batch needs no normals";

  gl().clear();
  CQxMaterial halfAlpha;
  halfAlpha.flags = 1u << 16;
  // With no light bits the ambient colour becomes the current colour, scaled by 65536 / 255 so
  // that 255 gives exactly 65536. Red is 64 * 65536 / 255 = 16448. Blend mode 1 halves the alpha
  // of 100 to 50, which gives 12850.
  drawLit(0, &halfAlpha);
  EXPECT_EQ(switches(GL_LIGHTING).back(), "off");
  // The ambient colour * 65536 / 255, the alpha halved first.
  EXPECT_EQ(gl().last("glColor4x"), glArgs(64 * 65536 / 255, 128 * 65536 / 255, 65536, 50 * 65536 / 255));
}

// ---- texture coordinates ----

TEST_F(FixedFunction, TexturedDrawsWithoutCoordinatesGetZerosAndCoordinatesGoAsFloats) {
  CQxTexture texture;
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT;
  m.textures[0] = &texture;
  drawWorld(&m);
  QxGxDrawPending();
  const GlArgs zeros = gl().last("glTexCoordPointer");
  ASSERT_EQ(zeros.size(), 4u);
  // The pointer is not compared, because the array of zeros belongs to the draw path; the
  // component count and the type identify it.
  EXPECT_EQ(zeros[0], 2);
  EXPECT_EQ(zeros[1], GL_SHORT);

  gl().clear();
  QxGxSetMaterial(&m);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
  QxGxSetUVStream(kUVs, 0);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
  QxGxDrawPending();
  EXPECT_EQ(gl().last("glTexCoordPointer"), glArgs(2, GL_FLOAT, 0, kUVs));
  EXPECT_EQ(gl().last("glClientActiveTexture"), glArgs(GL_TEXTURE0)) << "stage 0 active again";
  // The material lets go of the texture before the two locals are destroyed.
  m.textures[0] = nullptr;
  QxGxSetUVStream(nullptr, 0);
}

TEST_F(FixedFunction, AFlushStartsWithoutFogAndTextureCoordinateArrays) {
  drawWorld(&unlit_);
  QxGxDrawPending();
  const std::vector<std::string> seq = gl().sequence();
  std::vector<GlArgs> clientUnits;
  for (const testsupport::GlCall& c : gl().calls()) {
    // Stops at the first draw, so that only the set-up of the flush is looked at.
    if (c.name() == "glDrawElements") break;
    if (c.name() == "glClientActiveTexture") clientUnits.push_back(c.args);
  }
  ASSERT_GE(clientUnits.size(), 2u);
  // Stage 1 is visited before stage 0, which leaves stage 0 active for the first batch.
  EXPECT_EQ(clientUnits[0], glArgs(GL_TEXTURE1));
  EXPECT_EQ(clientUnits[1], glArgs(GL_TEXTURE0));
  EXPECT_EQ(switches(GL_FOG).front(), "off");
  EXPECT_EQ(gl().count("glUseProgram"), 0) << "no shader program on this path";
}

TEST_F(FixedFunction, NormalMappedMaterialsDrawTheirCoordinateSetsOnSwappedStages) {
  CQxTexture colour, normalMap;
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT | (1u << 22);  // shade mode 1: stage 1 holds the normal map
  m.textures[0] = &colour;
  m.textures[1] = &normalMap;
  static const float kSecondUVs[8] = {0, 0, 2, 0, 0, 2, 2, 2};
  QxGxSetMaterial(&m);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
  QxGxSetUVStream(kUVs, 0);
  QxGxSetUVStream(kSecondUVs, 1);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
  QxGxDrawPending();
  // The coordinate pointer set while each client stage was active.
  std::vector<GlArgs> pointers(2);
  // Starts at stage 0, GL's initial client stage. The loop then replays the calls in order to find
  // which stage each pointer was meant for; a stage above 1 makes at() throw.
  int unit = 0;
  for (const testsupport::GlCall& c : gl().calls()) {
    if (c.name() == "glClientActiveTexture") unit = static_cast<int>(c.args.at(0)) - GL_TEXTURE0;
    if (c.name() == "glTexCoordPointer") pointers.at(unit) = c.args;
  }
  EXPECT_EQ(pointers[0], glArgs(2, GL_FLOAT, 0, kSecondUVs)) << "the normal map's coordinates on stage 0";
  EXPECT_EQ(pointers[1], glArgs(2, GL_FLOAT, 0, kUVs));
  // The material is a local, so the engine is made to drop it before it goes out of scope, and its
  // textures are detached after that.
  QxGxSetMaterial(nullptr);
  m.textures[0] = m.textures[1] = nullptr;
  QxGxSetUVStream(nullptr, 0);
  QxGxSetUVStream(nullptr, 1);
}

TEST_F(FixedFunction, FloatCoordinatesKeepTheirScaleWhereGlTakesShortCoordinatesUnscaled) {
  // Stage 0's matrix: the first texture matrix the draw loads.
  static float loaded[16];
  static GLenum mode = 0;
  static bool taken = false;
  auto keep = [](const GLfloat* m) {
    // Keeps the first load and ignores later ones, as another stage's matrix would otherwise
    // overwrite the one under test.
    if (mode == GL_TEXTURE && !taken) std::memcpy(loaded, m, sizeof loaded);
    taken = taken || mode == GL_TEXTURE;
  };
  auto track = [](GLenum m) { mode = m; };
  table_.set("glLoadMatrixf", static_cast<void (*)(const GLfloat*)>(keep))
      .set("glMatrixMode", static_cast<void (*)(GLenum)>(track));
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  // The statics outlive a run of the test, so the latch is opened again in case the test is
  // repeated in one process.
  taken = false;
  // A GPU with the extension: the texture matrix records hold the UV scale unscaled.
  QxGLEgl().extensions[48] = 1;
  // Guards the bare index 48: if the table of names is reordered, the test stops here and does not
  // switch on another extension.
  ASSERT_EQ(std::string(kQxGLExtensionNames[48]), "GL_ATI_extended_texture_coordinate_data_formats");
  // Comes after the extension is switched on, because the default texture matrix records depend on
  // it.
  QxGxSetDefaultGLState();
  CQxTexture texture;  // the whole texture: a UV scale of 4096
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT;
  m.textures[0] = &texture;
  QxGxSetMaterial(&m);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
  QxGxSetUVStream(kUVs, 0);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
  QxGxDrawPending();
  // Elements 0 and 5 are the x and y scales of the matrix.
  EXPECT_FLOAT_EQ(loaded[0], 1.0f) << "float coordinates 0..1 still span the texture";
  EXPECT_FLOAT_EQ(loaded[5], 1.0f);
  QxGxSetMaterial(nullptr);
  m.textures[0] = nullptr;
  QxGxSetUVStream(nullptr, 0);
}

TEST_F(FixedFunction, ClippedScreenBatchesScissorAndThreeDBatchesDoNot) {
  QxGxSetClipRect(10, 20, 100, 50);
  drawScreen(&unlit_);
  QxGxDrawPending();
  EXPECT_EQ(switches(GL_SCISSOR_TEST).at(0), "on");
  // The clip rectangle counts y from the top and glScissor from the bottom. On a screen 320 high,
  // a top of 20 and a height of 50 give 320 - 20 - 50 = 250.
  EXPECT_EQ(gl().last("glScissor"), glArgs(10, 320 - 20 - 50, 100, 50)) << "y from the bottom";
  QxGxClearClipRect();

  gl().clear();
  drawWorld(&unlit_);
  QxGxDrawPending();
  for (const std::string& s : switches(GL_SCISSOR_TEST)) EXPECT_EQ(s, "off");
}

TEST_F(FixedFunction, ABatchAtTheNearPlaneDrawsAtDepthZeroInFixedPointAndTheRangeComesBack) {
  QxGx().depthValue = QxGx().nearZ;
  drawWorld(&unlit_);
  // Reset before the flush on purpose: the batch must have kept the depth value it was queued
  // with.
  QxGx().depthValue = -1.0f;
  QxGxDrawPending();
  const std::vector<GlArgs> ranges = gl().argsOf("glDepthRangex");
  ASSERT_GE(ranges.size(), 2u);
  // Near and far of the range are both 0, so everything in the batch lands at depth zero. The
  // second call brings back 0 to 1.0 for what follows.
  EXPECT_EQ(ranges[0], glArgs(0, 0));
  EXPECT_EQ(ranges[1], glArgs(0, 0x10000));
  EXPECT_EQ(gl().count("glDepthRangef"), 0);
}

// ---- skinning ----

class Skinning : public FixedFunction {
 protected:
  // The engine is given pointers to the fixture's matrices and streams, so the flush is made here,
  // while they are known to exist.
  void drawSkinned(uint16_t bones) {
    QxGxSetMaterial(&unlit_);
    QxGxSetVertStream(QX_GX_KIND_MODEL, kPositions, 4, 0);
    QxGx().skinMatrices = palette_.data();
    QxGx().skinMatrixCount = bones;
    QxGxSetSkinStreams(&weights_, &indices_);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
    QxGxDrawPending();
  }
  // The slot numbers fix which function is called for what: 0 selects an entry, 1 loads it from
  // the model-view, 2 takes the indices and 3 the weights. Must run before the draw.
  void offerPalette() {
    QxGLEgl().extensions[31] = 1;
    QxGLSetExtensionEntry(31, 0, reinterpret_cast<QxGLProc>(&currentPalette));
    QxGLSetExtensionEntry(31, 1, reinterpret_cast<QxGLProc>(&paletteFromModelView));
    QxGLSetExtensionEntry(31, 2, reinterpret_cast<QxGLProc>(&indexPointer));
    QxGLSetExtensionEntry(31, 3, reinterpret_cast<QxGLProc>(&weightPointer));
  }
  // Twelve matrices of 16 floats, more than the eight entries the palette test expects to be used.
  std::vector<float> palette_ = std::vector<float>(16 * 12, 0.0f);
  // Four weights and four indices for each of the four vertices. Both arrays are declared before
  // the streams that point at them.
  float weightData_[16] = {};
  uint8_t indexData_[16] = {};
  CQxGxStream weights_{0x2006, 0, 0, 0, 0, weightData_, 4};
  CQxGxStream indices_{0x2001, 0, 0, 0, 0, indexData_, 4};
};

TEST_F(Skinning, WithoutThePaletteExtensionNoPaletteCallIsMadeAndThePositionsAreDrawn) {
  ASSERT_EQ(std::string(kQxGLExtensionNames[31]), "GL_OES_matrix_palette");
  drawSkinned(3);
  // The second draw is there for the log check below: both batches must be drawn but the message
  // must appear once.
  drawSkinned(3);
  EXPECT_TRUE(g_palette.empty());
  for (const char* name : {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES", "glMultMatrixf"})
    EXPECT_EQ(gl().count(name), 0) << name;
  EXPECT_TRUE(callsWith("glMatrixMode", GL_MATRIX_PALETTE_OES).empty());
  EXPECT_TRUE(callsWith("glGetIntegerv", GL_MAX_PALETTE_MATRICES_OES).empty());
  EXPECT_EQ(gl().last("glVertexPointer"), glArgs(3, GL_FLOAT, 0, kPositions)) << "the positions as given";
  EXPECT_EQ(gl().count("glDrawElements"), 2);
  int said = 0;
  // Each line that contains the text adds one to the count.
  for (const std::string& line : harness::g_output) said += line.find("without a matrix palette") != std::string::npos;
  EXPECT_EQ(said, 1) << "logged once";
}

TEST_F(Skinning, WithThePaletteEachBoneGetsItsOwnEntryUpToEight) {
  offerPalette();
  // GL offers 32 entries, so the limit of eight seen below does not come from GL.
  gl().setValues(GL_MAX_PALETTE_MATRICES_OES, {32});
  for (int bone = 0; bone < 12; ++bone) palette_[bone * 16 + 3] = static_cast<float>(bone);  // x translation
  drawSkinned(12);
  std::vector<std::string> wanted;
  // Every entry must be selected before it is loaded from the model-view, so the pairs are
  // compared in order. Bones 8 to 11 get no entry.
  for (int i = 0; i < 8; ++i) {
    wanted.push_back("current " + std::to_string(i));
    wanted.push_back("from model-view");
  }
  wanted.push_back("indices 4 " + std::to_string(GL_UNSIGNED_BYTE));
  wanted.push_back("weights 4 " + std::to_string(GL_FLOAT));
  EXPECT_EQ(g_palette, wanted);
  EXPECT_EQ(gl().count("glMultMatrixf"), 8);
  EXPECT_EQ(switches(GL_MATRIX_PALETTE_OES), (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(callsWith("glEnableClientState", GL_WEIGHT_ARRAY_OES).size(), 1u);
  EXPECT_EQ(callsWith("glDisableClientState", GL_MATRIX_INDEX_ARRAY_OES).size(), 1u) << "off after the draw";
}

// ---- the state cache on this path ----

TEST_F(FixedFunction, ASecondFlushOfTheSameLitBatchSendsNoLightingAgain) {
  QxGLStateInit();
  QxGx().lightDiffuse = {255, 255, 255, 255};
  for (int round = 0; round < 2; ++round) {
    // The first round fills the cache. Clearing the recording before the second leaves only the
    // calls that the cache let through.
    if (round == 1) gl().clear();
    // Set again in both rounds with the same values, so the two batches ask for identical state.
    QxGx().flags |= QX_GX_LIGHT_DIFFUSE | QX_GX_FOG;
    QxGxSetMaterial(&lit_);
    QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions, 4, 0);
    QxGxSetNormStream(kNormals, 4);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
    QxGxDrawPending();
  }
  QxGx().flags &= ~(QX_GX_LIGHTING_BITS | QX_GX_FOG);
  for (const char* name : {"glMaterialxv", "glLightxv", "glFogx", "glFogxv", "glColor4x"})
    EXPECT_EQ(gl().count(name), 0) << name << " reached GL again";
  // The batch itself must still be drawn; without this check, a second flush that did nothing at
  // all would pass the zero counts above.
  EXPECT_EQ(gl().count("glDrawElements"), 1);
}

}  // namespace
}  // namespace gxtest
