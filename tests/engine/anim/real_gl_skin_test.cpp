// The bent strip drawn on Mesa through the GL ES 2 back end: skinned on the GPU by the matrix
// palette, it covers the pixels that a plain model of the CPU-skinned positions covers. A failed
// check writes the frame as a PNG.
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "engine/gx/real_gl_gx.h"
#include "gx/gx_backend.h"
#include "skin_strip.h"

namespace {

using namespace skintest;

class RealGlSkin : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    QxGraphicsInit();
    QxAnimInit();
  }
  void TearDown() override {
    QxAnimTerminate();
    while (QxGraphicsCtx()) QxGraphicsTerminate();
    RealGlGx::TearDown();
  }
  // The pixels the draw covered (anything but the black clear colour).
  std::vector<bool> covered(void (*draw)(void*), void* with) {
    QxGxSetColClear(0, 0, 0, 255);
    QxGx().hooks.clear(3);
    draw(with);
    QxGxDrawPending();
    const int w = real_.width(), h = real_.height();
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    std::vector<bool> mask(static_cast<size_t>(w) * h);
    for (size_t p = 0; p < mask.size(); ++p) mask[p] = frame[p * 4] || frame[p * 4 + 1] || frame[p * 4 + 2];
    return mask;
  }
};

struct Scene {
  SkinStrip* strip;
  CQxModel* cpuModel;
};

void placeStrip() {
  const CQxMat identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};
  QxGxSetViewMatrix(identity);
  const CQxMat at{{1, 0, 0, 0, 1, 0, 0, 0, 1}, -20, -10, 100};
  QxGxSetModelMatrix(at);
}

TEST_F(RealGlSkin, ThePaletteBendsTheStripAsTheCpuDoes) {
  SkinStrip strip(true, 20.0f);
  float skinned[kVertices * 3];
  ASSERT_TRUE(QxAnimSkinPositions(strip.skin, strip.bent, strip.model->positions, true, skinned));
  CQxModel* cpuModel = stripModel(skinned, strip.material, "cpustrip");
  Scene scene{&strip, cpuModel};

  const std::vector<bool> gpu = covered(
      [](void* s) {
        placeStrip();
        static_cast<Scene*>(s)->strip->Draw();
      },
      &scene);
  const std::vector<bool> cpu = covered(
      [](void* s) {
        placeStrip();
        static_cast<Scene*>(s)->cpuModel->Render(false, 0);
      },
      &scene);
  // The unbent strip, to show that the bend is what both draws agree on.
  const std::vector<bool> straight = covered(
      [](void* s) {
        placeStrip();
        static_cast<Scene*>(s)->strip->model->Render(false, 0);
      },
      &scene);

  size_t gpuCount = 0, cpuCount = 0, differ = 0, differStraight = 0;
  for (size_t p = 0; p < gpu.size(); ++p) {
    gpuCount += gpu[p];
    cpuCount += cpu[p];
    differ += gpu[p] != cpu[p];
    differStraight += straight[p] != cpu[p];
  }
  EXPECT_GT(cpuCount, 500u) << "the strip is on the screen";
  // Rasterising the same triangles from positions computed two ways may move an edge pixel.
  EXPECT_LE(differ, cpuCount / 50) << "gpu " << gpuCount << " cpu " << cpuCount;
  EXPECT_GT(differStraight, cpuCount / 4) << "the bend moved the tip";
  if (HasFailure()) {
    covered(
        [](void* s) {
          placeStrip();
          static_cast<Scene*>(s)->strip->Draw();
        },
        &scene);
    real_.writeFrame(testsupport::RealGl::framePath());
  }
  QxGxSetMaterial(nullptr);
  delete cpuModel;
}

}  // namespace
