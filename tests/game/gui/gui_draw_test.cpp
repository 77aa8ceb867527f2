// The GUI's drawing primitives on the graphics module with a recording draw hook: what a shape
// submits (strips joined by degenerate vertices, texel and screen coordinates, morphed and tinted
// colours), when nothing is submitted, the text box's lines, tags and clip fade, word wrap, the
// nine-slice frame, prices, colours, bounds and hit tests.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/boot_data.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "frame/world_draw.h"
#include "gui/gui_draw.h"
#include "graphics/texture.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui_fixture.h"
#include "gx/gx.h"
#include "hud/hud_coords.h"
#include "support/font_file.h"

namespace {

// The vectors are flat, with three floats a vertex in positions, two in uvs and one word in
// colours. So positions[3 * i + 1] is the y of submitted vertex i, and uvs[2 * i] is its u.
struct DrawSeen {
  int32_t type, count;
  std::vector<float> positions, uvs;
  std::vector<uint32_t> colours;
};
// Filled by the draw hook and read by the tests. SetUp empties it, so an index here counts
// submissions within the running test.
std::vector<DrawSeen> g_draws;

// Reads n values of a stream as floats (or words), from its plain array or its interleaved object.
template <typename T>
void readStream(const void* plain, const CQxGxStream* object, int32_t components, int32_t n, std::vector<T>& out) {
  // The plain array wins when both sources are set, and with neither set the output stays empty.
  const auto* base = static_cast<const uint8_t*>(plain ? plain : object ? object->data : nullptr);
  if (!base) return;
  // An object's stride is used when it is not zero. Otherwise the values are taken as tightly
  // packed, so three float components step 12 bytes from vertex to vertex.
  const size_t stride = object && object->stride ? object->stride : sizeof(T) * static_cast<size_t>(components);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < components; ++c) {
      T value;
      // Interleaved data gives no promise of alignment for T, so each value is copied bytewise
      // instead of being read through a cast pointer.
      std::memcpy(&value, base + stride * static_cast<size_t>(i) + sizeof(T) * static_cast<size_t>(c), sizeof value);
      out.push_back(value);
    }
}

// Stands in for the real draw call. The vertices are copied out during the call because the
// streams are shared state that the next shape sets again. The streams' own vertexCount bounds the
// reading, while the count argument is kept for the tests to compare.
void recordDraw(int32_t type, const void*, int32_t count) {
  const QxGxStreamSet& st = QxGx().streams;
  DrawSeen d{type, count, {}, {}, {}};
  readStream(st.positions, st.positionObject, 3, st.vertexCount, d.positions);
  readStream(st.uvs[0], st.uvObjects[0], 2, st.vertexCount, d.uvs);
  readStream(st.colours, st.colourObject, 1, st.vertexCount, d.colours);
  g_draws.push_back(d);
}

// Makes a pose corner from the fields these tests vary and leaves the last two at zero. The u and
// v are texels: the tests expect a u of 128 to be submitted as 128 / 1024.
GuiVertex vtx(float x, float y, uint32_t colour, float u = 0, float v = 0) { return GuiVertex{x, y, colour, u, v, 0, 0}; }

class GuiDraw : public guitest::GuiTest {
 protected:
  // The base fixture comes first, then the screen size and HUD row that the coordinate checks rely
  // on. The skip flag must be cleared or shapes submit nothing, and the list and quad batch are
  // emptied so that counts start at zero.
  void SetUp() override {
    GuiTest::SetUp();
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    CreateWhiteTexture();
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordDraw;
    g_draws.clear();
    ResetQuadBatch();
  }
  // Everything made on top of the base fixture is released before the base is torn down. The
  // global pointers are set to null after the release, so the next test cannot reach a freed font
  // or texture through gFrame.
  void TearDown() override {
    QxGxRunReset();
    DestroyBitmapFont(gFrame.NormalFont);
    DestroyBitmapFont(gFrame.ThinFont);
    gFrame.NormalFont = gFrame.ThinFont = nullptr;
    delete gFrame.WhiteTexture;
    gFrame.WhiteTexture = nullptr;
    GuiTest::TearDown();
  }
  void useFonts() {
    const std::string path = world().folder().file("gui.font");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before CreateBitmapFont opens it.
    std::ofstream(path, std::ios::binary) << testsupport::SampleFontFile().bytes();
    gFrame.NormalFont = CreateBitmapFont("gui.font", 1.0f);
    gFrame.ThinFont = CreateBitmapFont("gui.font", 1.0f);
    ASSERT_TRUE(gFrame.NormalFont && gFrame.NormalFont->Loaded());
  }
  // Gives the expected widths from the same font that the code under test draws with, so the
  // checks do not depend on fixed pixel numbers. The default count of -1 measures the whole text.
  static float width(const char* text, int32_t count = -1) {
    FontText t{0, 0, 1.0f, 0, 0, -1, count, text};
    return gFrame.NormalFont->MeasureText(t);
  }
  // The quads written since the frame's reset, as (left edge in pixels, colour); the batch keeps
  // positions in its own square space, both axes divided by the width.
  static std::vector<std::pair<float, uint32_t>> quads() {
    std::vector<std::pair<float, uint32_t>> out;
    const QuadVertex* v = GetQuadVertices();
    for (int32_t q = 0; q < GetQuadBatchCounts().quads; ++q) {
      // The smallest x of the four corners is taken, so the result does not depend on the order in
      // which a quad's corners were written.
      float left = v[4 * q].x;
      for (int i = 1; i < 4; ++i) left = std::fmin(left, v[4 * q + i].x);
      // Maps -1..1 to 0..1280 pixels: a left edge of -0.375 gives 0.625 * 640 = 400. The colour is
      // that of the first corner alone.
      out.emplace_back((left + 1.0f) * gFrame.ScreenWidth * 0.5f, v[4 * q].colour);
    }
    return out;
  }
};

// ---- shapes ---------------------------------------------------------------------------------------

TEST_F(GuiDraw, AStripStartInsideAShapeJoinsTwoStripsWithDegenerateVertices) {
  // The u of -9990 on the third vertex marks it as the start of a new strip. It lies 10000 below
  // the texel that is really sampled, so the expected u is 10.
  const GuiVertex pose[4] = {vtx(0, 0, 0xFFFFFFFF, 0, 0), vtx(1, 0, 0xFFFFFFFF, 128, 0),
                             vtx(0, 1, 0xFFFFFFFF, -9990, 64), vtx(1, 1, 0xFFFFFFFF, 128, 64)};
  // With a weight of 1 and no first pose, the submitted vertices come from the second pose alone.
  // The same call form is used below wherever morphing is not the subject.
  DrawGuiShape(0, 0, 0, 0, 0.5f, 0.5f, 1.0f, nullptr, pose, 4, nullptr, 0, 0, 1, 1);
  // This has to be an ASSERT, since g_draws[0] is read next and would be out of range if nothing
  // had been submitted.
  ASSERT_EQ(g_draws.size(), 1u);
  const DrawSeen& d = g_draws[0];
  EXPECT_EQ(d.type, QX_GX_TRIANGLE_STRIP);
  ASSERT_EQ(d.count, 6);
  // 0, 1, 1 again, 2, 2 again, 3: the strips meet in two degenerate triangles.
  EXPECT_EQ(d.positions[3 * 1], d.positions[3 * 2]);
  EXPECT_EQ(d.positions[3 * 3], d.positions[3 * 4]);
  EXPECT_EQ(d.positions[3 * 3 + 1], d.positions[3 * 4 + 1]);
  EXPECT_FLOAT_EQ(d.uvs[2 * 3], 10.0f / 1024.0f) << "the strip start samples u = 10";
  EXPECT_FLOAT_EQ(d.uvs[2 * 4], 10.0f / 1024.0f);
  EXPECT_FLOAT_EQ(d.uvs[2 * 1], 128.0f / 1024.0f);
  EXPECT_FLOAT_EQ(d.positions[0], HudToNdcX(0, 0.5f));
  // The sixth submitted vertex is the pose's fourth, at y = 1, which shows that the repeats did
  // not push the last corner out.
  EXPECT_FLOAT_EQ(d.positions[3 * 5 + 1], HudToNdcY(1, 0.5f));
}

TEST_F(GuiDraw, TransparentPosesAtTheirEndOfTheMorphDrawNothing) {
  const GuiVertex clear[4] = {vtx(0, 0, 0x00FFFFFF), vtx(1, 0, 0x00FFFFFF), vtx(0, 1, 0x00FFFFFF), vtx(1, 1, 0x00FFFFFF)};
  const GuiVertex solid[4] = {vtx(0, 0, 0xFFFFFFFF), vtx(1, 0, 0xFFFFFFFF), vtx(0, 1, 0xFFFFFFFF), vtx(1, 1, 0xFFFFFFFF)};
  // These three calls draw nothing for different reasons. A weight of 1 lands on the transparent
  // second pose, a weight of 0 lands on the transparent first pose, and the third call has no
  // vertices although its weight is half way.
  DrawGuiShape(0, 0, 0, 0, 0, 0, 1.0f, solid, clear, 4, nullptr, 0, 0, 1, 1);
  DrawGuiShape(0, 0, 0, 0, 0, 0, 0.0f, clear, solid, 4, nullptr, 0, 0, 1, 1);
  DrawGuiShape(0, 0, 0, 0, 0, 0, 0.5f, solid, clear, 0, nullptr, 0, 0, 1, 1);
  EXPECT_TRUE(g_draws.empty());
  DrawGuiShape(0, 0, 0, 0, 0, 0, 0.5f, solid, clear, 4, nullptr, 0, 0, 1, 1);
  ASSERT_EQ(g_draws.size(), 1u) << "half way both count";
  // Half way between alpha 255 and 0 is 127.5, which is cut to 127, or 0x7F.
  EXPECT_EQ(g_draws[0].colours[0] >> 24, 0x7Fu);
  // Headless: nothing is submitted at all.
  GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  // The pose is opaque and the weight is 1, so the flag is what stops this draw, and the count
  // stays at the one draw made before.
  DrawGuiShape(0, 0, 0, 0, 0, 0, 1.0f, nullptr, solid, 4, nullptr, 0, 0, 1, 1);
  EXPECT_EQ(g_draws.size(), 1u);
}

TEST_F(GuiDraw, ColoursMorphByWeightAndTakeTheTint) {
  const GuiVertex a[4] = {vtx(0, 0, 0xFF000000), vtx(1, 0, 0xFF000000), vtx(0, 1, 0xFF000000), vtx(1, 1, 0xFF000000)};
  const GuiVertex b[4] = {vtx(0, 0, 0xFFFFFFFF), vtx(1, 0, 0xFFFFFFFF), vtx(0, 1, 0xFFFFFFFF), vtx(1, 1, 0xFFFFFFFF)};
  // The weight of 0.25 is expected to act as 64 of 256 in the colour blend. The tint halves the
  // alpha, keeps the red and removes green and blue. The other tests pass a tint of 0, which
  // leaves the colours as they are.
  DrawGuiShape(0, 0, 0, 0, 0, 0, 0.25f, a, b, 4, nullptr, 0x80FF0000u, 0, 1, 1);
  ASSERT_EQ(g_draws.size(), 1u);
  const uint32_t lerped = LerpColour(0xFF000000u, 0xFFFFFFFFu, 64);
  // The order matters: the poses are blended first and the tint is applied to the result.
  EXPECT_EQ(g_draws[0].colours[0], ModulateColour(lerped, 0x80FF0000u));
}

TEST_F(GuiDraw, ScreenMappedTexturesFollowThePositionAndOffsetsMoveTexels) {
  const GuiVertex pose[4] = {vtx(0, 0, 0xFFFFFFFF, 0, 0), vtx(2, 0, 0xFFFFFFFF, 64, 0), vtx(0, 2, 0xFFFFFFFF, 0, 64),
                             vtx(2, 2, 0xFFFFFFFF, 64, 64)};
  // With the screen mapping the pose's own texels must play no part. Vertex 1 has a u of 64, which
  // would give 0.0625, but its u has to follow its submitted x instead.
  DrawGuiShape(0, 0, 0, 0, 0.5f, 0.5f, 1.0f, nullptr, pose, 4, nullptr, 0, GUI_ELEM_SCREEN_UV, 1, 1);
  DrawGuiShape(0, 0, 128, 256, 0.5f, 0.5f, 1.0f, nullptr, pose, 4, nullptr, 0, 0, 1, 1);
  ASSERT_EQ(g_draws.size(), 2u);
  // Turns the -1..1 screen range into 0..1, so a vertex in the middle of the screen samples 0.5.
  EXPECT_FLOAT_EQ(g_draws[0].uvs[2], g_draws[0].positions[3] * 0.5f + 0.5f);
  EXPECT_FLOAT_EQ(g_draws[0].uvs[3], g_draws[0].positions[4] * 0.5f + 0.5f);
  // The offset is added in texels before the division: 128 + 64 = 192, and 192 / 1024 = 0.1875.
  // The v of vertex 0 has no texel of its own, so it is the offset alone, 0.25.
  EXPECT_FLOAT_EQ(g_draws[1].uvs[2], (128.0f + 64.0f) / 1024.0f);
  EXPECT_FLOAT_EQ(g_draws[1].uvs[1], 256.0f / 1024.0f);
}

TEST_F(GuiDraw, TheElasticMorphReachesItsPoseEarlyAndOvershootsALittle) {
  EXPECT_FLOAT_EQ(GuiElasticMorph(0.0f), 0.0f);
  EXPECT_NEAR(GuiElasticMorph(0.4167f), 1.0f, 1e-3);
  float peak = 0.0f;
  // Scans the curve in steps of 0.001. It is already near 1 at 0.4167 and exactly 1 at the end, so
  // a peak above 1 shows a rise and a return, and the bound keeps that rise under 1.5 percent.
  for (int i = 0; i <= 1000; ++i) peak = std::fmax(peak, GuiElasticMorph(static_cast<float>(i) / 1000.0f));
  EXPECT_GT(peak, 1.0f);
  EXPECT_LE(peak, 1.0141f);
  EXPECT_FLOAT_EQ(GuiElasticMorph(1.0f), 1.0f);
}

TEST_F(GuiDraw, ARotatedShapeTurnsBothPosesAboutItsOrigin) {
  const GuiVertex pose[4] = {vtx(1, 0, 0xFFFFFFFF), vtx(2, 0, 0xFFFFFFFF), vtx(1, 1, 0xFFFFFFFF), vtx(2, 1, 0xFFFFFFFF)};
  DrawGuiShapeRotated(0, 0, 0, 0, 0.5f, 0.5f, 1.0f, nullptr, pose, 4, nullptr, 0, 0, 90.0f);
  ASSERT_EQ(g_draws.size(), 1u);
  // Turned by 90 degrees, the corner (1, 0) lands on (0, 1), so a positive angle turns the x axis
  // towards the y axis. The comparison has a tolerance because the sine and cosine of the angle
  // are not exact in float.
  EXPECT_NEAR(g_draws[0].positions[0], HudToNdcX(0, 0.5f), 1e-5);
  EXPECT_NEAR(g_draws[0].positions[1], HudToNdcY(1, 0.5f), 1e-5);
  DrawGuiShapeHighlight(0, 0, 0.5f, 0.5f, 1.0f, nullptr, pose, 4);
  ASSERT_EQ(g_draws.size(), 2u);
  // The pose is white, so finding the highlight colour on every vertex shows that the highlight
  // replaces the vertex colours.
  for (uint32_t c : g_draws[1].colours) EXPECT_EQ(c, GUI_HIGHLIGHT_COLOUR);
}

TEST_F(GuiDraw, AnElementShapeDrawsFromShownToPressedWhenPressed) {
  const GuiShape& hub = GuiShapes[1];
  // The argument after the flags is the pressed state. With it set and a weight of 1, the shape
  // must stand fully on its pressed pose, which the x of vertex 1 confirms.
  hub.Draw(0, 0, 0, 0, 0.5f, 0.5f, 1.0f, nullptr, 0, 0, true, 1, 1);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_FLOAT_EQ(g_draws[0].positions[3], HudToNdcX(hub.pressedPose[1].x, 0.5f));
  EXPECT_EQ(g_draws[0].colours[0], 0xFFFFC0C0u);
}

// ---- texts ---------------------------------------------------------------------------------------

struct WrapCase {
  const char* name;
  const char* text;
  bool wrap;
  float width;
  // The expected lines come without their break characters and without the blanks dropped at a
  // wrap. An empty source line stays in the list as an empty string.
  std::vector<std::string> lines;
};

TEST_F(GuiDraw, WrapTextSplitsAtLineEndsAndWherePassingTheWidth) {
  useFonts();
  // The box widths are multiples of a measured word. At 2.5 words two words and their blank fit
  // but a third does not, and at 1.2 words a second word cannot fit.
  const float word = width("abcd");
  const WrapCase cases[] = {
      {"Empty", "", false, 100, {""}},
      {"CarriageReturnAndLineFeed", "one\r\ntwo", false, 1000, {"one", "two"}},
      {"LineFeedAndCarriageReturn", "one\n\rtwo", false, 1000, {"one", "two"}},
      {"TwoLineFeeds", "one\n\ntwo", false, 1000, {"one", "", "two"}},
      {"LoneCarriageReturn", "one\rtwo", false, 1000, {"one", "two"}},
      {"WrapAtTheLastFittingBlank", "abcd abcd abcd", true, word * 2.5f, {"abcd abcd", "abcd"}},
      {"AWordWiderThanTheBoxGetsItsOwnLine", "ab abcdefghijklmnop cd", true, word, {"ab", "abcdefghijklmnop", "cd"}},
      {"WrapKeepsEmptyLines", "abcd\n\n\nabcd", true, 1000, {"abcd", "", "", "abcd"}},
      {"WrapDropsBlanksAtTheBreak", "abcd    abcd", true, word * 1.2f, {"abcd", "abcd"}},
  };
  int32_t lengths[GUI_TEXT_LINES_MAX];
  const char* starts[GUI_TEXT_LINES_MAX];
  for (const WrapCase& c : cases) {
    const int32_t n = WrapText(c.text, c.wrap, gFrame.NormalFont, c.width, 1.0f, lengths, starts);
    std::vector<std::string> lines;
    // A line comes back as a start pointer and a length. A negative length means that the line
    // runs to the text's terminator, so strlen supplies the size in that case.
    for (int32_t i = 0; i < n; ++i)
      lines.emplace_back(starts[i], lengths[i] < 0 ? std::strlen(starts[i]) : static_cast<size_t>(lengths[i]));
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  // Without wrap the last line runs to the end.
  EXPECT_EQ(WrapText("a\nb", false, gFrame.NormalFont, 10, 1, lengths, starts), 2);
  EXPECT_EQ(lengths[1], -1);
}

TEST_F(GuiDraw, ATextOfMoreLinesThanTheTablesHoldStopsAtTheirSize) {
  useFonts();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "x\n";
  int32_t lengths[GUI_TEXT_LINES_MAX + 1];
  const char* starts[GUI_TEXT_LINES_MAX + 1];
  // The tables are one entry longer than WrapText may use. The value in the extra entry must
  // survive both the plain and the wrapping call.
  lengths[GUI_TEXT_LINES_MAX] = 12345;
  EXPECT_EQ(WrapText(text.c_str(), false, gFrame.NormalFont, 100, 1, lengths, starts), GUI_TEXT_LINES_MAX);
  EXPECT_EQ(WrapText(text.c_str(), true, gFrame.NormalFont, 100, 1, lengths, starts), GUI_TEXT_LINES_MAX);
  EXPECT_EQ(lengths[GUI_TEXT_LINES_MAX], 12345) << "nothing written past the tables";
  // And the box draws the first 1,024 of them without a fault.
  DrawTextBox(0, 0, 0, 0, 100, 1, 0, 0, 0xFFFFFFFF, text.c_str());
  // Each line is a single letter and so a single quad, which makes the quad count equal to the
  // number of lines drawn. With both clip bounds at 0, even the lines far below are kept.
  EXPECT_EQ(GetQuadBatchCounts().quads, GUI_TEXT_LINES_MAX);
}

TEST_F(GuiDraw, AGemPriceCentredInABoxOfNoWidthPutsTheIconLeftOfTheAnchorAndTheNumberAfter) {
  useFonts();
  char cost[GUI_COST_TEXT_MAX];
  FormatCost(5e21f, cost, sizeof cost);
  DrawTextBox(400, 100, 0, 0, 0, 1.0f, 0, 1, 0xFFFFFFFF, cost);
  const auto q = quads();
  ASSERT_EQ(q.size(), 3u) << "the icon and two digits";
  // The expected width is that of the digits plus 35 pixels for the icon's part. Centring puts the
  // left edge half of that sum before x = 400.
  const float total = width("50") + 30.0f + 5.0f;
  EXPECT_FLOAT_EQ(q[0].first, 400 - total * 0.5f) << "the icon left of the anchor";
  EXPECT_GT(q[1].first, 400.0f - 1.0f) << "the number after it";
}

TEST_F(GuiDraw, LinesBeyondTheClipBandFadeAndThenVanish) {
  useFonts();
  // Lines every 32 px from y = 0; the band is 64..128 and lines fade within 16 px beyond it.
  DrawTextBox(0, 0, 64, 128, 500, 1.0f, 1.0f, 0, 0xFFFFFFFF, "a\nb\nc\nd\ne\nf");
  std::vector<uint32_t> alphas;
  for (const auto& q : quads()) alphas.push_back(q.second >> 24);
  // Line 1 (y 32) lies 32 px above: skipped; lines 2 to 4 inside; line 5 (y 160) 32 px below:
  // skipped. Line 0 at y 0 is far out.
  EXPECT_EQ(alphas, (std::vector<uint32_t>{255, 255, 255}));
  // quads() returns everything since the last reset, so without this the three quads of the first
  // box would lead the second result.
  ResetQuadBatch();
  DrawTextBox(0, 0, 72, 120, 500, 1.0f, 1.0f, 0, 0xFFFFFFFF, "a\nb\nc\nd\ne\nf");
  alphas.clear();
  for (const auto& q : quads()) alphas.push_back(q.second >> 24);
  // Line 2 (y 64) is 8 px above the band: half faded; line 4 (y 128) 8 px below: half faded.
  EXPECT_EQ(alphas, (std::vector<uint32_t>{127, 255, 127}));
}

// The hub's rules and powers stand well below their anchor; a level's four rule lines (and a long
// one wrapped) are drawn whole, not faded out after the first two as a scrolled label is.
TEST_F(GuiDraw, TheHubsBodiesDrawEveryLineOfALongRuleAtFullStrength) {
  useFonts();
  gBootTables.hudConfig[0] = HudConfigRow{0.15f, 1.0f, 1.5f};  // the demo's HUD sizes
  constexpr int kRulesRow = 185;
  const GuiElement& e = GuiElements[kRulesRow];
  // The row number is fixed, so these two checks stop the test at once if the tables are reordered
  // and the row no longer holds a hub label.
  ASSERT_EQ(e.group, GUI_GROUP_HUB);
  ASSERT_EQ(GuiShapes[e.shape].count, 2) << "a label box";
  const char* rule = "The side with more followers when the time runs out wins\nRaise the land\nMind the swamp\nBe quick";
  GuiShapes[e.shape].Draw(e.x, e.y, 0, 0, e.anchorX, e.anchorY, 1.0f, rule, 0, e.flags, false, 1.0f, 1.0f);
  FlushQuads();
  int glyphs = 0;
  // Blanks and line feeds produce no quad, so they are left out of the expected count.
  for (const char* c = rule; *c; ++c) glyphs += *c != ' ' && *c != '\n';
  // The batch can still be read after the flush; its quads stay until ResetQuadBatch.
  const auto q = quads();
  ASSERT_EQ(static_cast<int>(q.size()), glyphs) << "every letter of every line";
  std::vector<uint32_t> alphas;
  for (const auto& quad : q) alphas.push_back(quad.second >> 24);
  EXPECT_EQ(alphas, std::vector<uint32_t>(q.size(), 0xFFu)) << "none faded";
}

TEST_F(GuiDraw, TagsPutAvatarsBeforeTheLineAndANameLineInBlack) {
  useFonts();
  DrawTextBox(200, 0, 0, 0, 500, 1.0f, 0, 0, 0xFF00FF00, "<icon:2>hi\n<name>Bo");
  const auto q = quads();
  ASSERT_EQ(q.size(), 5u) << "an avatar, two letters, two letters";
  // The avatar's left edge is expected 80 pixels before the text's x, at 120.
  EXPECT_FLOAT_EQ(q[0].first, 200.0f - 60.0f - 20.0f);
  EXPECT_EQ(q[1].second, 0xFF00FF00u);
  EXPECT_EQ(q[3].second, 0xFF000000u) << "the name line is black";
  // The number in the tag counts from one and the texture index from zero, so icon 2 is texture 1.
  CQxTexture* picture = GetAvatarTexture(1);
  EXPECT_NE(picture, nullptr);
  DrawTextBox(200, 0, 0, 0, 500, 1.0f, 0, 0, 0xFF00FF00, "<icon:2>again");
  EXPECT_EQ(GetAvatarTexture(1), picture) << "the pictures load once";
}

TEST_F(GuiDraw, FormatCostShowsGemsWholeNumbersThousandsAndMillions) {
  // Below 10000 the number is whole with its fraction cut, so 123.9 gives 123. From there
  // thousands are shown, again cut, until 9990000 switches to millions. The huge values are gem
  // prices in units of 1e20: 5e21 is 50 gems, and 1.5e20 comes out as 2.
  const std::pair<float, const char*> cases[] = {{0, "0"},          {9999, "9999"},        {10000, "10k"},
                                                 {9989999, "9989k"}, {9990000, "9m"},       {5e21f, "<g>50"},
                                                 {1e22f, "<g>100"},  {1.5e20f, "<g>2"},     {123.9f, "123"}};
  for (const auto& [value, text] : cases) {
    char out[GUI_COST_TEXT_MAX];
    FormatCost(value, out, sizeof out);
    EXPECT_STREQ(out, text) << value;
  }
  // Three bytes hold two characters and the terminator, so the full text 123k is cut to 12.
  char tiny[3];
  FormatCost(123456, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "12") << "a short buffer is cut, never overrun";
}

// ---- frames, colours, bounds and hits ---------------------------------------------------------

TEST_F(GuiDraw, ANineSliceFrameDrawsCornersEdgesAndCentreFromTheirTexels) {
  DrawNineSlice(10, 20, 100, 60, 0.5f, 0.25f, 0.25f, 0.5f, 8, 0.25f, 0xFFFFFFFF, nullptr);
  ASSERT_EQ(GetQuadBatchCounts().quads, 9);
  const QuadVertex* v = GetQuadVertices();
  // The bottom-right corner: the last quad, at the UV rectangle's far corner.
  const QuadVertex* corner = v + 4 * 8;
  float minU = 1, maxU = 0;
  for (int i = 0; i < 4; ++i) {
    minU = std::fmin(minU, corner[i].u);
    maxU = std::fmax(maxU, corner[i].u);
  }
  // The texture rectangle spans u from 0.5 to 0.75. A corner takes a quarter of that span, 0.25 *
  // 0.25 = 0.0625, so the right corner samples 0.6875 to 0.75.
  EXPECT_FLOAT_EQ(maxU, 0.75f);
  EXPECT_FLOAT_EQ(minU, 0.75f - 0.0625f);
}

TEST_F(GuiDraw, ColourHelpersWorkPerChannel) {
  // Each channel is the product divided by 256 and cut: 255 * 0x80 gives 0x7F. White is therefore
  // not quite neutral, since 255 * 255 gives 254, the 0xFE of the next check.
  EXPECT_EQ(ModulateColour(0xFFFFFFFFu, 0x80402010u), 0x7F3F1F0Fu);
  EXPECT_EQ(ModulateColour(0xFF00FF00u, 0x00FFFFFFu), 0x0000FE00u);
  // The alpha alone is scaled, 255 * 0.5 being cut to 127. The other three channels pass through
  // unchanged.
  EXPECT_EQ(ScaleAlpha(0xFF123456u, 0.5f), 0x7F123456u);
  EXPECT_EQ(ScaleAlpha(0x80123456u, 0.0f), 0x00123456u);
}

TEST_F(GuiDraw, HitTestsAreHalfOpenMirroredByAnchorAndTheSmallestAreaWins) {
  const GuiVertex big[4] = {vtx(0, 0, 0), vtx(4, 0, 0), vtx(0, 4, 0), vtx(4, 4, 0)};
  const GuiVertex small[4] = {vtx(1, 1, 0), vtx(2, 1, 0), vtx(1, 2, 0), vtx(2, 2, 0)};
  // The expected values are what HitTestPose returns: the box's area on a hit (4 * 4 = 16 and 1 *
  // 1 = 1) or GUI_NO_HIT. Comparing areas lets a small element win over a larger one beneath it.
  struct Case {
    GuiPoint point;
    float big, small;
  } cases[] = {
      {{0, 0}, 16, GUI_NO_HIT},          // the min edges are inside
      {{4, 2}, GUI_NO_HIT, GUI_NO_HIT},  // the max edges are not
      {{1.5f, 1.5f}, 16, 1},             // the innermost wins on area
      {{2, 1}, 16, GUI_NO_HIT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HitTestPose(0, 0, 0, 0, big, 4, c.point), c.big) << c.point.x << "," << c.point.y;
    EXPECT_EQ(HitTestPose(0, 0, 0, 0, small, 4, c.point), c.small) << c.point.x << "," << c.point.y;
  }
  // Anchored to the right (or bottom) edge the box is mirrored, then moved by the position.
  const GuiBounds mirrored = GetPoseBounds(10, 0, 1.0f, 0.0f, small, 4);
  // The box runs from 1 to 2 in x. Mirrored it runs from -2 to -1, and the position of 10 moves it
  // to 8..9, with the smaller value still in minX.
  EXPECT_EQ(mirrored.minX, 8.0f);
  EXPECT_EQ(mirrored.maxX, 9.0f);
  // A box of no height is widened to 0.2.
  const GuiVertex flat[2] = {vtx(0, 3, 0), vtx(5, 3, 0)};
  const GuiBounds line = GetPoseBounds(0, 0, 0, 0, flat, 2);
  // The widening is shared by both sides of y = 3, with 0.1 above and 0.1 below, so that a flat
  // line can still be hit.
  EXPECT_FLOAT_EQ(line.minY, 2.9f);
  EXPECT_FLOAT_EQ(line.maxY, 3.1f);
}

TEST_F(GuiDraw, ElementHitTestsFollowTheTouchRules) {
  // This is a copy, so the flag and offset set below do not change the shared element table.
  GuiElement e = GuiElements[0];  // the full-screen shade, active at 1
  const GuiPoint centre{0, 0};
  // The box reaches 10 units to each side of the centre, so a hit returns 20 * 20 = 400.
  EXPECT_EQ(e.HitTest(1.0f, centre, false), 400.0f);
  EXPECT_EQ(e.HitTest(0.5f, centre, false), GUI_NO_HIT) << "too far from its active visibility";
  e.flags |= GUI_ELEM_HIDDEN;
  EXPECT_EQ(e.HitTest(1.0f, centre, false), GUI_NO_HIT);
  EXPECT_EQ(e.HitTest(1.0f, centre, true), 400.0f) << "forced";
  GuiGroups[2].visibility = 1.0f;
  // The dimming is a stored amount, so a changed group visibility counts for hit tests after this
  // call. It is repeated below once the group is hidden again, or the remaining checks would still
  // be dimmed.
  UpdateGuiDimAmount();
  EXPECT_EQ(e.HitTest(1.0f, centre, true), GUI_NO_HIT) << "dimmed, forced or not";
  GuiGroups[2].visibility = 0.0f;
  UpdateGuiDimAmount();
  // Offsets move the tested box.
  float dx = 100.0f;
  // The element keeps a pointer to the offset, so dx must live as long as e is used. With 100
  // added the box spans 90..110, which leaves the centre outside it.
  e.xOffset = &dx;
  EXPECT_EQ(e.HitTest(1.0f, centre, true), GUI_NO_HIT);
  EXPECT_EQ(e.HitTest(1.0f, GuiPoint{100, 0}, true), 400.0f);
  EXPECT_EQ(e.GetBounds(1.0f).minX, 90.0f);
  EXPECT_FLOAT_EQ(e.DistanceBelowTop(1.0f, GuiPoint{0, -10}), 0.0f);
}

}  // namespace
