// Particles on real GL: Mesa through the loader's GL device and the engine's GL back end, the kit
// started as the game starts it. A demo emitter in front of the camera leaves coloured pixels
// around the view's centre after half a second of frames, and none far from it; a failed check
// writes the frame as a PNG.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gx/real_gl_gx.h"
#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "gx/gx_backend.h"
#include "support/particle_files.h"
#include "render/particle_kit_wrap.h"
#include "render/particles.h"

namespace {

class RealGlParticles : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    GameResetAll();
    InitParticles();
    // The loader's built-in heap (3 MB) holds no 1024 x 1024 page: the pages are made 512 x 512.
    MP_Manager* m = MP_GetManager();
    ASSERT_NE(m, nullptr);
    m->Initialize(m->platform, 1, 0, 2, 512, 512, 1, 1.0f, 0.1f, 1);
  }
  void TearDown() override {
    ShutdownParticles();
    GameResetAll();
    RealGlGx::TearDown();
  }

  // Red, green and blue summed over a square of side 2r + 1 around (x, y).
  struct Sums {
    long r = 0, g = 0, b = 0;
    long all() const { return r + g + b; }
  };
  Sums sumAround(int x, int y, int r) {
    const int side = 2 * r + 1;
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x - r, y - r, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Sums s;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      s.r += pixels[i];
      s.g += pixels[i + 1];
      s.b += pixels[i + 2];
    }
    return s;
  }

};

TEST_F(RealGlParticles, ADemoEmitterLeavesColouredPixelsAroundItsPlace) {
  const ptc::Vec<uint8_t> file = ptc::WriteFile(testsupport::DemoTree(), ptc::WriteOptions{0x600D, 1});
  ASSERT_TRUE(LoadParticleSystem(0x600D, file.data(), static_cast<uint32_t>(file.size())));
  // The module's own camera: at the origin looking along +z. The emitter 60 units ahead, its
  // particles scaled up to be seen from there.
  const float at[3] = {0, 0, 60};
  ASSERT_NE(StartParticleEmitter(FindParticleEmitter("fire"), at, 8.0f, 0, false, false, false), 0u);
  QxGxSetColClear(0, 0, 0, 255);
  for (int frame = 0; frame < 15; ++frame) {
    QxGx().hooks.clear(3);
    UpdateParticles(1.0f / 30);
    RenderParticles();
    QxGxDrawPending();
  }
  EXPECT_GT(GetParticleCount(), 0);
  const int cx = real_.width() / 2, cy = real_.height() / 2;
  const Sums near = sumAround(cx, cy, real_.height() / 6);
  const Sums far = sumAround(real_.width() / 10, real_.height() / 10, 4);
  EXPECT_GT(near.all(), 0) << "particles around the view's centre";
  EXPECT_GT(near.r, near.b) << "in the fire's orange";
  EXPECT_EQ(far.all(), 0) << "and nothing in the corner";
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

}  // namespace
