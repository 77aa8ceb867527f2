// The fixed-function draw path on a Mesa GL ES 1.1 context: screen-space lines on their pixel
// rows, half-alpha white for an unlit blend-mode-1 material, a texture's colours (and its UV
// offset), lighting by the facing of a quad, and one small scene drawn on GL ES 2 and on GL ES 1.1
// in each screen orientation giving the same picture. A failed pixel writes the frame as a PNG
// (the comparison writes both frames).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gx/gx_backend.h"
#include "real_gl_gx.h"

namespace {

using testsupport::Rgba;

const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};

class RealGlFixedFunction : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  int glesVersion() const override { return version_; }
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    ASSERT_EQ(QxGx().glApi, version_ == 1 ? 1 : 2);
  }
  void TearDown() override {
    QxGxSetMaterial(nullptr);
    for (CQxTexture* t : textures_) delete t;
    textures_.clear();
    RealGlGx::TearDown();
  }

  int w() const { return real_.width(); }
  int h() const { return real_.height(); }
  // GL's row of a screen row counted from the top.
  int row(int fromTop) const { return h() - 1 - fromTop; }

  void clearTo(uint8_t r, uint8_t g, uint8_t b) {
    QxGxSetColClear(r, g, b, 255);
    QxGx().hooks.clear(3);
    QxGxDrawPending();
  }

  // Red, green / blue, white, drawn texel for texel.
  CQxTexture* checker() {
    const uint8_t texels[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    auto* t = new CQxTexture();
    t->CopyFromBuffer(2, 2, CQxBitmap::ABGR_8888, 8, nullptr, texels);
    t->SetFiltering(false);
    t->Upload();
    textures_.push_back(t);
    return t;
  }

  // Two quads at distance 100 lit by a light shining away from the camera: the left one faces
  // the camera (and so the light), the right one faces away. Returns the two pixels.
  std::pair<Rgba, Rgba> drawLitPair(CQxMaterial* m) {
    clearTo(0, 0, 0);
    QxGxSetMaterial(m);
    QxGx().flags |= QX_GX_LIGHT_DIFFUSE;
    QxGx().lightDiffuse = {255, 255, 255, 255};
    QxGx().lightDirection[0] = QxGx().lightDirection[1] = 0.0f;
    QxGx().lightDirection[2] = 1.0f;
    static const float kPositions[2][12] = {{-60, -25, 100, -60, 25, 100, -10, -25, 100, -10, 25, 100},
                                            {10, -25, 100, 10, 25, 100, 60, -25, 100, 60, 25, 100}};
    static const float kNormals[2][12] = {{0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}};
    for (int q = 0; q < 2; ++q) {
      QxGxSetVertStream(QX_GX_KIND_WORLD, kPositions[q], 4, 0);
      QxGxSetNormStream(kNormals[q], 4);
      QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
    }
    QxGxDrawPending();
    QxGx().flags &= ~QX_GX_LIGHTING_BITS;
    const float focal = QxGx().perspMul;
    const int left = static_cast<int>(w() / 2 - 35 * focal / 100), right = static_cast<int>(w() / 2 + 35 * focal / 100);
    return {real_.pixel(left, h() / 2), real_.pixel(right, h() / 2)};
  }

  int version_ = 1;
  std::vector<CQxTexture*> textures_;
};

TEST_F(RealGlFixedFunction, ScreenSpaceLinesAtWholePixelsLightTheirOwnRowAndColumn) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT;  // white, opaque
  QxGxSetMaterial(&m);
  // A horizontal line on row 10 and a vertical one on column 30, at whole-pixel positions.
  const int16_t positions[8] = {4, 10, 60, 10, 30, 20, 30, 50};
  const uint16_t lines[4] = {0, 1, 2, 3};
  QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, positions, 4, 3);
  QxGx().hooks.drawPrimitives(QX_GX_LINE_LIST, lines, 4);
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(20, row(10), {255, 255, 255, 255}));
  EXPECT_TRUE(real_.pixelIs(20, row(9), {0, 0, 0, 255})) << "the row above stays dark";
  EXPECT_TRUE(real_.pixelIs(20, row(11), {0, 0, 0, 255})) << "the row below stays dark";
  EXPECT_TRUE(real_.pixelIs(30, row(35), {255, 255, 255, 255}));
  EXPECT_TRUE(real_.pixelIs(29, row(35), {0, 0, 0, 255})) << "the column to the left stays dark";
  EXPECT_TRUE(real_.pixelIs(31, row(35), {0, 0, 0, 255})) << "the column to the right stays dark";
}

TEST_F(RealGlFixedFunction, AnUnlitBlendModeOneMaterialDrawsWhiteAtHalfAlpha) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT | (1u << 16);
  QxGxSetMaterial(&m);
  QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(w()), static_cast<int16_t>(h()));
  QxGxDrawPending();
  const Rgba p = real_.pixel(w() / 2, h() / 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], 128, 2) << "channel " << c;
  if (HasFailure()) real_.writeFrame(real_.framePath());
}

TEST_F(RealGlFixedFunction, VertexColoursOfAnUnlitMaterialAreDrawn) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT;
  QxGxSetMaterial(&m);
  static const uint8_t kColours[16] = {20, 200, 60, 255, 20, 200, 60, 255, 20, 200, 60, 255, 20, 200, 60, 255};
  QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(w()), static_cast<int16_t>(h()), nullptr, nullptr, kColours);
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(w() / 2, h() / 2, {20, 200, 60, 255}));
}

TEST_F(RealGlFixedFunction, ATexturedQuadShowsItsTexelsAndFollowsTheUvOffset) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT;
  m.textures[0] = checker();
  ASSERT_TRUE(m.textures[0]->IsUploaded());
  QxGxSetMaterial(&m);
  QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(w()), static_cast<int16_t>(h()));
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(w() / 4, row(h() / 4), {255, 0, 0, 255})) << "top left";
  EXPECT_TRUE(real_.pixelIs(3 * w() / 4, row(h() / 4), {0, 255, 0, 255})) << "top right";
  EXPECT_TRUE(real_.pixelIs(w() / 4, row(3 * h() / 4), {0, 0, 255, 255})) << "bottom left";
  EXPECT_TRUE(real_.pixelIs(3 * w() / 4, row(3 * h() / 4), {255, 255, 255, 255})) << "bottom right";

  // Half a texture across: the texture repeats, so the columns change places.
  m.uvRecords[0][0] = 0.5f;
  QxGxSetMaterial(&m);
  clearTo(0, 0, 0);
  QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(w()), static_cast<int16_t>(h()));
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(w() / 4, row(h() / 4), {0, 255, 0, 255})) << "top left after the offset";
  EXPECT_TRUE(real_.pixelIs(3 * w() / 4, row(3 * h() / 4), {0, 0, 255, 255})) << "bottom right after the offset";
  m.textures[0] = nullptr;
}

TEST_F(RealGlFixedFunction, ALitQuadFacingTheLightIsBrighterAndAnUnlitOneIgnoresIt) {
  CQxMaterial m;
  m.flags = 0;
  const uint8_t ambient[4] = {64, 64, 64, 255}, diffuse[4] = {255, 255, 255, 255};
  std::memcpy(m.colAmbient, ambient, 4);
  std::memcpy(m.colDiffuse, diffuse, 4);
  auto [facing, away] = drawLitPair(&m);
  EXPECT_GT(facing[0], away[0] + 100) << "facing " << facing[0] << ", away " << away[0];
  EXPECT_NEAR(away[0], 64, 2) << "the ambient part alone";

  m.flags = QX_MATERIAL_UNLIT;
  auto [unlitFacing, unlitAway] = drawLitPair(&m);
  EXPECT_EQ(unlitFacing, unlitAway);
  EXPECT_EQ(unlitFacing[0], 255) << "unlit and uncoloured: white";
  if (HasFailure()) real_.writeFrame(real_.framePath());
}

// ---- the same scene on both pipelines ----

struct Vec {
  float x, y, z;
};
Vec rotate(Vec v, float yaw, float pitch) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const Vec a{cy * v.x + sy * v.z, v.y, -sy * v.x + cy * v.z};
  return {a.x, cp * a.y - sp * a.z, sp * a.y + cp * a.z};
}

// A lit cube turned to show three faces (only the faces towards the camera are drawn, so the
// picture does not depend on the culling set-up), a wall behind it and a textured sprite in the
// screen's top-left corner.
void drawScene(CQxMaterial* cube, CQxMaterial* wall, CQxMaterial* sprite, int width, int height) {
  static float positions[6 * 4 * 3], normals[6 * 4 * 3];
  static uint16_t indices[6 * 6];
  const Vec centre{0, 0, 160};
  const float half = 30, yaw = 0.6f, pitch = -0.5f;
  static const Vec kFaceNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  int faces = 0;
  for (const Vec& local : kFaceNormals) {
    const Vec n = rotate(local, yaw, pitch);
    const Vec c = rotate({local.x * half, local.y * half, local.z * half}, yaw, pitch);
    const Vec faceCentre{centre.x + c.x, centre.y + c.y, centre.z + c.z};
    if (n.x * faceCentre.x + n.y * faceCentre.y + n.z * faceCentre.z >= 0) continue;  // faces away
    // Two axes across the face.
    const Vec u = std::fabs(local.x) > 0.5f ? Vec{0, 1, 0} : Vec{1, 0, 0};
    const Vec v{local.y * u.z - local.z * u.y, local.z * u.x - local.x * u.z, local.x * u.y - local.y * u.x};
    for (int k = 0; k < 4; ++k) {
      const float su = (k & 1) ? half : -half, sv = (k & 2) ? half : -half;
      const Vec corner = rotate({local.x * half + u.x * su + v.x * sv, local.y * half + u.y * su + v.y * sv,
                                 local.z * half + u.z * su + v.z * sv},
                                yaw, pitch);
      float* p = positions + (faces * 4 + k) * 3;
      p[0] = centre.x + corner.x;
      p[1] = centre.y + corner.y;
      p[2] = centre.z + corner.z;
      float* q = normals + (faces * 4 + k) * 3;
      q[0] = n.x;
      q[1] = n.y;
      q[2] = n.z;
    }
    for (int i = 0; i < 6; ++i) indices[faces * 6 + i] = static_cast<uint16_t>(faces * 4 + kQuad[i]);
    ++faces;
  }
  QxGxSetMaterial(cube);
  QxGx().flags |= QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_AMBIENT;
  QxGx().lightAmbient = {90, 90, 90, 255};
  QxGx().lightDiffuse = {220, 220, 220, 255};
  const float d[3] = {0.4f, 0.6f, 0.7f};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) QxGx().lightDirection[i] = d[i] / length;
  QxGxSetVertStream(QX_GX_KIND_WORLD, positions, faces * 4, 0);
  QxGxSetNormStream(normals, faces * 4);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, indices, faces * 6);
  QxGxDrawPending();
  QxGx().flags &= ~QX_GX_LIGHTING_BITS;
  // A wall behind the cube, drawn after it: the depth test keeps the cube in front.
  static const float kWall[12] = {-100, -100, 260, -100, 100, 260, 100, -100, 260, 100, 100, 260};
  QxGxSetMaterial(wall);
  QxGxSetVertStream(QX_GX_KIND_WORLD, kWall, 4, 0);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
  QxGxDrawPending();

  QxGxSetMaterial(sprite);
  QxGxDrawRectScreenSpace(8, 8, 32, 32);
  QxGxDrawPending();
}

class SamePicture : public RealGlFixedFunction, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SamePicture, ALitCubeAndASpriteLookTheSameOnBothPipelines) {
  std::vector<std::vector<unsigned char>> frames;
  int width = 0, height = 0;
  for (int version : {2, 1}) {
    if (version != version_) {
      RealGlFixedFunction::TearDown();
      version_ = version;
      RealGlFixedFunction::SetUp();
      if (HasFatalFailure() || IsSkipped()) return;
    }
    QxGxSetScreenOrient(GetParam());
    QxGxClearClipRect();  // the clip rectangle is in device pixels: made again for the orientation
    CQxMaterial cube, wall, sprite;
    wall.flags = QX_MATERIAL_UNLIT | QX_MATERIAL_CULL_NONE;  // white
    cube.flags = QX_MATERIAL_CULL_NONE;
    const uint8_t ambient[4] = {200, 120, 60, 255}, diffuse[4] = {200, 120, 60, 255};
    std::memcpy(cube.colAmbient, ambient, 4);
    std::memcpy(cube.colDiffuse, diffuse, 4);
    sprite.flags = QX_MATERIAL_UNLIT;
    sprite.textures[0] = checker();
    clearTo(0, 0, 0);
    drawScene(&cube, &wall, &sprite, QxGx().width, QxGx().height);
    frames.push_back(real_.readFrame());
    width = w();
    height = h();
    QxGxSetMaterial(nullptr);
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  size_t covered = 0, differing = 0;
  for (size_t i = 0; i + 3 < frames[0].size(); i += 4) {
    int diff = 0;
    for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(frames[0][i + c] - frames[1][i + c]));
    if (frames[0][i] || frames[0][i + 1] || frames[0][i + 2]) ++covered;
    if (diff > 6) ++differing;
  }
  const size_t pixels = frames[0].size() / 4;
  EXPECT_GT(covered, 1500u) << "the scene covers part of the frame";
  const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
  EXPECT_GT(frames[1][centre], 100) << "the cube, not the wall, at the centre";
  // Edges may rasterise a pixel apart; anything more is a difference of the pictures.
  EXPECT_LT(differing, pixels / 200 + 50) << differing << " of " << pixels << " pixels differ";
  if (HasFailure()) {
    std::string base = real_.framePath();
    base.resize(base.size() - 4);  // without ".png"
    testsupport::RealGl::writePng(base + ".gles2.png", frames[0], width, height);
    testsupport::RealGl::writePng(base + ".gles1.png", frames[1], width, height);
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, SamePicture, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Orientation" + std::to_string(info.param);
                         });

}  // namespace
