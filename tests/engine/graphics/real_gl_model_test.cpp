// A model drawn on Mesa through the GL ES 2 back end: a lit cube under one directional light
// shows three faces, each a flat grey of its own intensity. A failed check writes the frame as a
// PNG.
#include <cmath>
#include <cstring>
#include <map>

#include "engine/gx/real_gl_gx.h"
#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "gx/gx_backend.h"

namespace {

class RealGlModel : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    QxGraphicsInit();
  }
  void TearDown() override {
    while (QxGraphicsCtx()) QxGraphicsTerminate();
    RealGlGx::TearDown();
  }
};

// A cube of side 20 about the origin: four corners and one normal a face, two triangles a face
// wound counter-clockwise seen from outside.
CQxModel* cube(CQxMaterial* material) {
  struct Face {
    float n[3], u[3], v[3];  // u x v = n
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  std::vector<float> positions, normals;
  std::vector<uint16_t> triangles;
  for (const Face& f : faces) {
    const uint16_t base = static_cast<uint16_t>(positions.size() / 3);
    for (const float su : {-1.0f, 1.0f})
      for (const float sv : {-1.0f, 1.0f})
        for (int c = 0; c < 3; ++c) {
          positions.push_back(10 * (f.n[c] + su * f.u[c] + sv * f.v[c]));
          normals.push_back(f.n[c]);
        }
    // Corners 0 (-u -v), 1 (-u +v), 2 (+u -v), 3 (+u +v).
    for (const int k : {0, 2, 1, 1, 2, 3}) triangles.push_back(static_cast<uint16_t>(base + k));
  }
  CQxModel* m = new CQxModel();
  QxModelSetCurrent(nullptr);
  m->vertexCount = m->uniqueVertexCount = 24;
  m->sphereRadius = 17.4f;
  m->sphereRadiusSq = m->sphereRadius * m->sphereRadius;
  auto* verts = new CQxModelBlockVerts();
  m->AddBlock(verts);
  verts->SetData(positions.data(), 24);
  auto* norms = new CQxModelBlockNorms();
  m->AddBlock(norms);
  norms->SetData(normals.data(), 24);
  auto* tris = new CQxModelBlockGLTriList();
  tris->SetIndices(triangles.data(), 36, 0);
  m->AddBlock(tris);
  m->materials.Append(material);
  return m;
}

TEST_F(RealGlModel, ALitCubeShowsThreeFacesOfDistinctIntensity) {
  QxGxSetColClear(0, 0, 0, 255);
  QxGx().hooks.clear(3);
  CQxMaterial material;
  material.flags = 0;
  const uint8_t ambient[4] = {30, 30, 30, 255}, diffuse[4] = {255, 255, 255, 255};
  std::memcpy(material.colAmbient, ambient, 4);
  std::memcpy(material.colDiffuse, diffuse, 4);
  CQxModel* m = cube(&material);
  // The camera looks along +z; the cube lies up and to the left of the view axis, so its front
  // (-z), right (+x) and one of its y faces turn towards the camera. The light shines mostly away
  // from the camera, striking the three faces at three different angles.
  CQxMat identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};
  QxGxSetViewMatrix(identity);
  CQxMat at{{1, 0, 0, 0, 1, 0, 0, 0, 1}, -25, 25, 100};
  QxGxSetModelMatrix(at);
  QxGx().flags |= QX_GX_LIGHT_DIFFUSE;
  const float light[3] = {-0.3f, 0.5f, 0.8f};
  const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (int c = 0; c < 3; ++c) QxGx().lightDirection[c] = light[c] / length;
  m->Render(true, 0);
  QxGxDrawPending();

  // Grey levels that cover a face's worth of pixels (edges may blend a few others).
  std::map<int, int> greys;
  const int w = real_.width(), h = real_.height();
  std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
  for (size_t p = 0; p < frame.size(); p += 4)
    if (frame[p] > 0 && frame[p] == frame[p + 1] && frame[p] == frame[p + 2]) ++greys[frame[p]];
  std::vector<int> faces;
  for (const auto& [grey, count] : greys)
    if (count >= 100) faces.push_back(grey);
  EXPECT_EQ(faces.size(), 3u) << "grey levels seen: " << greys.size();
  for (size_t i = 1; i < faces.size(); ++i) EXPECT_GT(faces[i] - faces[i - 1], 10) << "the faces differ clearly";
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
  QxGx().flags &= ~QX_GX_LIGHTING_BITS;
  QxGxSetMaterial(nullptr);
  m->materials.m_length = 0;
  delete m;
}

}  // namespace
