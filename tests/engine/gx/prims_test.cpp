// Primitive submission through the GL back end, seen at glDrawElements: the rewrites of quads,
// quad strips and polygons (one table), sprites as rectangles of the texels they cover, blend
// mode 1 at half alpha, hidden materials, and bad input (long outlines, indices past the vertices).
#include <cmath>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "graphics/texture.h"

namespace gxtest {
namespace {

// What reached glDrawElements: the mode and the indices as GL read them, with the colours bound
// to the colour attribute at that moment (4 bytes a vertex, the first few vertices).
struct Drawn {
  GLenum mode;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> colours;
};
std::vector<Drawn> g_elements;

void captureElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  Drawn d{mode, {}, {}};
  if (type == GL_UNSIGNED_SHORT && indices) {
    const auto* p = static_cast<const uint16_t*>(indices);
    d.indices.assign(p, p + count);
  }
  const testsupport::GlRecorder& r = testsupport::GlRecorder::instance();
  for (const testsupport::GlArgs& a : r.argsOf("glVertexAttribPointer"))
    if (a[0] == 1) {
      const auto* c = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a[5]));
      d.colours.assign(c, c + 16);
    }
  g_elements.push_back(d);
}

// Signed doubled area of a triangle.
double area(const int16_t* xy, uint16_t a, uint16_t b, uint16_t c) {
  return (xy[2 * b] - xy[2 * a]) * double(xy[2 * c + 1] - xy[2 * a + 1]) -
         (xy[2 * b + 1] - xy[2 * a + 1]) * double(xy[2 * c] - xy[2 * a]);
}

class Prims : public GlBackEnd {
 protected:
  void SetUp() override {
    GlBackEnd::SetUp();
    table_.set("glDrawElements", &captureElements);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    g_elements.clear();
  }
  // One draw of screen positions, flushed.
  void draw(const std::vector<int16_t>& xy, int32_t type, const std::vector<uint16_t>& indices, int32_t count) {
    QxGxSetMaterial(&a_);
    QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, xy.data(), static_cast<int32_t>(xy.size() / 2), 3);
    QxGxSetColStream(nullptr, 0);
    QxGx().hooks.drawPrimitives(type, indices.empty() ? nullptr : indices.data(), count);
    QxGxDrawPending();
  }
  bool logged(const std::string& text) const {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// Triangles that tile an outline keep its winding and cover its area exactly.
void expectTiles(const std::vector<int16_t>& xy, const std::vector<uint16_t>& outline, const std::vector<uint16_t>& t,
                 const std::string& what) {
  double outlineArea = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const uint16_t a = outline[i == 0 ? outline.size() - 1 : i - 1], b = outline[i];
    outlineArea += xy[2 * a] * double(xy[2 * b + 1]) - xy[2 * a + 1] * double(xy[2 * b]);
  }
  ASSERT_EQ(t.size() % 3, 0u) << what;
  double sum = 0;
  for (size_t k = 0; k < t.size(); k += 3) {
    const double a = area(xy.data(), t[k], t[k + 1], t[k + 2]);
    EXPECT_GT(a * outlineArea, 0) << what << ": triangle " << k / 3 << " against the outline's winding";
    sum += std::fabs(a);
  }
  EXPECT_DOUBLE_EQ(sum, std::fabs(outlineArea)) << what;
}

// An L whose first corner cannot see the whole outline, so a fan from it would fold over.
const std::vector<int16_t> kL = {20, 10, 10, 10, 10, 20, 0, 20, 0, 0, 20, 0};
const std::vector<int16_t> kEight = {0, 0, 10, 0, 10, 10, 0, 10, 20, 0, 30, 0, 30, 10, 20, 10};

TEST_F(Prims, QuadsStripsAndPolygonsReachGLRewritten) {
  struct Case {
    const char* what;
    std::vector<int16_t> xy;
    int32_t type;
    std::vector<uint16_t> indices;  // empty: un-indexed
    int32_t count;
    GLenum mode;
    std::vector<uint16_t> expected;  // empty: checked as a tiling of the outline below
    std::vector<uint16_t> outline;
  };
  const std::vector<int16_t> pentagon = {0, 0, 10, 0, 14, 8, 5, 14, -4, 8};
  const std::vector<int16_t> line = {0, 0, 5, 5, 10, 10, 20, 20};
  const Case cases[] = {
      {"two quads", kEight, QX_GX_QUAD_LIST, {0, 1, 2, 3, 4, 5, 6, 7}, 8, GL_TRIANGLES,
       {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}, {}},
      {"un-indexed quads", kEight, QX_GX_QUAD_LIST, {}, 8, GL_TRIANGLES, {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}, {}},
      {"a trailing part-quad", kEight, QX_GX_QUAD_LIST, {0, 1, 2, 3, 4, 5}, 6, GL_TRIANGLES, {0, 1, 3, 3, 1, 2}, {}},
      {"quad strip", kEight, QX_GX_QUAD_STRIP, {0, 1, 3, 2}, 4, GL_TRIANGLE_STRIP, {0, 1, 3, 2}, {}},
      {"convex pentagon", pentagon, QX_GX_POLYGON_LIST, {0, 1, 2, 3, 4}, 5, GL_TRIANGLE_FAN, {0, 1, 2, 3, 4}, {}},
      {"reversed pentagon", pentagon, QX_GX_POLYGON_LIST, {4, 3, 2, 1, 0}, 5, GL_TRIANGLE_FAN, {4, 3, 2, 1, 0}, {}},
      {"zero area", line, QX_GX_POLYGON_LIST, {0, 1, 2, 3}, 4, GL_TRIANGLE_FAN, {0, 1, 2, 3}, {}},
      {"L hexagon", kL, QX_GX_POLYGON_LIST, {0, 1, 2, 3, 4, 5}, 6, GL_TRIANGLES, {}, {0, 1, 2, 3, 4, 5}},
      {"L hexagon clockwise", kL, QX_GX_POLYGON_LIST, {5, 4, 3, 2, 1, 0}, 6, GL_TRIANGLES, {}, {5, 4, 3, 2, 1, 0}},
      {"a terminated quad, then a triangle", kEight, QX_GX_POLYGON_LIST, {0, 1, 2, 3, 0, 4, 5, 6}, 8, GL_TRIANGLES,
       {}, {0, 1, 2, 3}},
      {"outlines of two vertices are dropped", kEight, QX_GX_POLYGON_LIST, {0, 1, 0, 4, 5, 6}, 6, GL_TRIANGLES,
       {4, 5, 6}, {}},
  };
  for (const Case& c : cases) {
    g_elements.clear();
    draw(c.xy, c.type, c.indices, c.count);
    ASSERT_EQ(g_elements.size(), 1u) << c.what;
    const Drawn& d = g_elements[0];
    EXPECT_EQ(d.mode, c.mode) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(d.indices, c.expected) << c.what;
      continue;
    }
    if (c.indices.size() == 8) {
      // The quad's two triangles, then the triangle as given.
      ASSERT_EQ(d.indices.size(), 9u) << c.what;
      expectTiles(c.xy, c.outline, std::vector<uint16_t>(d.indices.begin(), d.indices.begin() + 6), c.what);
      EXPECT_EQ(std::vector<uint16_t>(d.indices.begin() + 6, d.indices.end()), (std::vector<uint16_t>{4, 5, 6}));
      continue;
    }
    EXPECT_EQ(d.indices.size(), 12u) << c.what << ": four triangles";
    expectTiles(c.xy, c.outline, d.indices, c.what);
  }
}

TEST_F(Prims, AnOutlineInTheXZPlaneIsClippedInThatPlane) {
  // The L of kL lying flat: x and z spread, y does not.
  std::vector<float> xyz;
  for (size_t i = 0; i < kL.size(); i += 2) xyz.insert(xyz.end(), {float(kL[i]), 3.0f, float(kL[i + 1])});
  const uint16_t outline[6] = {0, 1, 2, 3, 4, 5};
  QxGxSetMaterial(&a_);
  QxGxSetVertStream(QX_GX_KIND_WORLD, xyz.data(), 6, 0);
  QxGxSetColStream(nullptr, 0);
  QxGx().hooks.drawPrimitives(QX_GX_POLYGON_LIST, outline, 6);
  QxGxDrawPending();
  ASSERT_EQ(g_elements.size(), 1u);
  EXPECT_EQ(g_elements[0].mode, GL_TRIANGLES) << "not taken as a flat line";
  expectTiles(kL, {0, 1, 2, 3, 4, 5}, g_elements[0].indices, "xz");
}

TEST_F(Prims, LongOutlinesAreClippedWithoutAFixedWorkingArray) {
  // A saw of 100 corners: a base and 49 teeth, far from convex.
  std::vector<int16_t> xy = {0, -10, 200, -10};
  for (int16_t i = 0; i < 98; ++i) xy.insert(xy.end(), {static_cast<int16_t>(196 - 2 * i), static_cast<int16_t>(i % 2 ? 0 : 40)});
  std::vector<uint16_t> outline(100);
  for (uint16_t i = 0; i < 100; ++i) outline[i] = i;
  draw(xy, QX_GX_POLYGON_LIST, outline, 100);
  ASSERT_EQ(g_elements.size(), 1u);
  EXPECT_EQ(g_elements[0].mode, GL_TRIANGLES);
  // Clipping the teeth leaves the valleys in a straight line that covers nothing: the triangles
  // cut so far are the whole saw, not a fan over it.
  expectTiles(xy, outline, g_elements[0].indices, "saw");

  // A convex outline of 200 corners stays one fan.
  std::vector<int16_t> round;
  for (int i = 0; i < 200; ++i) {
    const double a = 2 * M_PI * i / 200;
    round.push_back(static_cast<int16_t>(std::lround(30000 * std::cos(a))));
    round.push_back(static_cast<int16_t>(std::lround(30000 * std::sin(a))));
  }
  std::vector<uint16_t> all(200);
  for (uint16_t i = 0; i < 200; ++i) all[i] = i;
  g_elements.clear();
  draw(round, QX_GX_POLYGON_LIST, all, 200);
  ASSERT_EQ(g_elements.size(), 1u);
  EXPECT_EQ(g_elements[0].mode, GL_TRIANGLE_FAN);
}

TEST_F(Prims, IndicesPastTheVerticesDrawNothingAndSaySo) {
  draw(kEight, QX_GX_POLYGON_LIST, {0, 1, 2, 300}, 4);
  EXPECT_TRUE(g_elements.empty());
  EXPECT_TRUE(logged("polygon index 300 names no vertex of 8"));

  // A sprite list likewise.
  const float uv[4] = {0, 0, 1, 1};
  QxGxSetMaterial(&a_);
  QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, kEight.data(), 1, 3);
  QxGxSetUVStream(uv, 0);
  const uint16_t sprites[2] = {0, 1};
  QxGx().hooks.drawPrimitives(QX_GX_SPRITE, sprites, 2);
  QxGxDrawPending();
  EXPECT_TRUE(g_elements.empty());
  EXPECT_TRUE(logged("sprite index 1 names no vertex of 1"));
}

TEST_F(Prims, ASpriteIsTheRectangleOfTheTexelsItsUVsCover) {
  CQxTexture texture;
  texture.image.m_width = 64;
  texture.image.m_height = 32;
  texture.texFlags |= QX_TEXTURE_UPLOADED;
  a_.textures[0] = &texture;
  const int16_t at[4] = {10, 20, 100, 50};
  const float uv[8] = {0, 0, 0.5f, 0.5f, 1, 1, 0.75f, 0.5f};  // the second runs backwards
  const uint8_t tint[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  QxGxSetMaterial(&a_);
  QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, at, 2, 3);
  QxGxSetUVStream(uv, 0);
  QxGxSetColStream(tint, 2);
  QxGx().hooks.drawPrimitives(QX_GX_SPRITE, nullptr, 2);
  const QxGxStreamSet& st = QxGx().streams;
  ASSERT_EQ(st.vertexCount, 8);
  const auto* p = static_cast<const int16_t*>(st.positions);
  EXPECT_EQ(std::vector<int16_t>(p, p + 16),
            (std::vector<int16_t>{10, 20, 10, 36, 42, 36, 42, 20, 100, 50, 100, 66, 116, 66, 116, 50}))
      << "32 x 16 and 16 x 16";
  EXPECT_EQ(std::vector<float>(st.uvs[0], st.uvs[0] + 8), (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0}));
  EXPECT_EQ(std::vector<uint8_t>(st.colours + 16, st.colours + 20), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(st.positionKind, QX_GX_KIND_SCREEN_SHORTS);
  QxGxDrawPending();
  ASSERT_EQ(g_elements.size(), 1u);
  EXPECT_EQ(g_elements[0].mode, GL_TRIANGLES);
  EXPECT_EQ(g_elements[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

  // A texture still on its way to GL: the corners are set, nothing is queued.
  g_elements.clear();
  QxGx().flags2 |= QX_GX2_TEXTURE_PENDING;
  QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, at, 2, 3);
  QxGxSetUVStream(uv, 0);
  QxGx().hooks.drawPrimitives(QX_GX_SPRITE, nullptr, 2);
  QxGxDrawPending();
  EXPECT_TRUE(g_elements.empty());
  QxGx().flags2 &= ~QX_GX2_TEXTURE_PENDING;
  QxGxSetMaterial(nullptr);
  a_.textures[0] = nullptr;
}

TEST_F(Prims, BlendModeOneDrawsRawColoursAtHalfAlphaAndHiddenMaterialsNothing) {
  const uint8_t colours[16] = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 7, 1, 2, 3, 200};
  a_.flags = QX_MATERIAL_UNLIT | (1u << 16);
  draw(kEight, QX_GX_TRIANGLE_LIST, {0, 1, 2}, 3);  // no colours: nothing to convert
  g_elements.clear();
  QxGxSetMaterial(&a_);
  QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, kEight.data(), 4, 3);
  QxGxSetColStream(colours, 4);
  const uint16_t tri[3] = {0, 1, 2};
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, tri, 3);
  QxGxDrawPending();
  ASSERT_EQ(g_elements.size(), 1u);
  EXPECT_EQ(g_elements[0].colours, (std::vector<uint8_t>{10, 20, 30, 128, 40, 50, 60, 128, 70, 80, 90, 128, 1, 2, 3, 128}));
  EXPECT_EQ(colours[3], 255) << "the caller's colours stay as they were";

  g_elements.clear();
  a_.flags |= QX_MATERIAL_HIDDEN;
  draw(kEight, QX_GX_QUAD_LIST, {0, 1, 2, 3}, 4);
  EXPECT_TRUE(g_elements.empty());
  const QxGxState& s = QxGx();
  EXPECT_EQ(s.blendedList.next, &s.blendedList);
  a_.flags &= ~QX_MATERIAL_HIDDEN;
}

TEST_F(Prims, AnEnvironmentMappedMaterialTakesItsSecondCoordinatesFromTheNormals) {
  const float normals[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float uv[6] = {0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f};
  const std::vector<uint16_t> tri = {0, 1, 2};
  a_.flags = QX_MATERIAL_UNLIT | (2u << 22);  // shade mode 2
  for (bool mapped : {true, false}) {
    if (!mapped) a_.flags &= ~QX_MATERIAL_SHADE_MASK;
    QxGxSetMaterial(&a_);
    QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, kEight.data(), 3, 3);
    QxGxSetColStream(nullptr, 0);
    QxGxSetUVStream(uv, 0);
    QxGxSetUVStream(nullptr, 1);
    QxGxSetNormStream(normals, 3);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, tri.data(), 3);
    const QxListNode& list = QxGx().frontSlots[0];  // screen positions: the first front slot
    ASSERT_NE(list.previous, &list);
    const auto* b = static_cast<const QxGxPrimBatch*>(list.previous->owner);
    EXPECT_EQ(b->uvStreams[0], uv) << mapped;
    EXPECT_EQ(QxGx().streams.uvs[0], uv) << "the caller's stage 0 coordinates stay set";
    if (mapped) {
      ASSERT_NE(b->uvStreams[1], nullptr);
      const auto* generated = static_cast<const float*>(b->uvStreams[1]);
      EXPECT_FLOAT_EQ(generated[0], 1.0f) << "the first normal along x";
      EXPECT_FLOAT_EQ(generated[3], 1.0f) << "the second along y";
    } else {
      EXPECT_EQ(b->uvStreams[1], nullptr);
    }
    QxGxEndBatch();
  }
  QxGxSetNormStream(nullptr, 0);
  QxGxSetUVStream(nullptr, 0);
}

}  // namespace
}  // namespace gxtest
