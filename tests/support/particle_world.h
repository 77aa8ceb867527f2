// The particle kit and its registry in the test world: the graphics module started, every draw of
// the device recorded (type, index count and the indices, positions, UVs and colours handed over)
// and GL taken as present, so the registry's render runs as it does on a display.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "frame/svc_graphics.h"
#include "gx/gx.h"
#include "particles/particle_kit.h"
#include "render/particle_kit_wrap.h"
#include "render/particles.h"
#include "support/particle_files.h"
#include "support/test_world.h"

namespace testsupport {

struct ParticleDraw {
  int32_t type;
  int32_t count;
  std::vector<uint16_t> indices;
  std::vector<float> positions;  // 3 a vertex
  std::vector<uint8_t> colours;  // 4 a vertex
  std::vector<float> uvs;        // 2 a vertex
  const CQxMaterial* material;
  const float* positionsAt;  // where the positions lay when handed over
};
inline std::vector<ParticleDraw> g_particleDraws;

inline void recordParticleDraw(int32_t type, const void* indices, int32_t count) {
  const QxGxStreamSet& st = QxGx().streams;
  ParticleDraw d{type, count, {}, {}, {}, {}, QxGx().currentMaterial, static_cast<const float*>(st.positions)};
  const auto* idx = static_cast<const uint16_t*>(indices);
  d.indices.assign(idx, idx + count);
  const int32_t vertices = st.vertexCount;
  const auto* p = static_cast<const float*>(st.positions);
  if (p) d.positions.assign(p, p + 3 * vertices);
  if (st.colours) d.colours.assign(st.colours, st.colours + 4 * vertices);
  if (st.uvs[0]) d.uvs.assign(st.uvs[0], st.uvs[0] + 2 * vertices);
  g_particleDraws.push_back(d);
}

class ParticleWorld : public GameTest {
 protected:
  void SetUp() override {
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordParticleDraw;
    QxGx().hardware = true;
    g_particleDraws.clear();
    InitParticles();
    ASSERT_NE(MP_GetManager(), nullptr);
  }
  void TearDown() override {
    ShutdownParticles();
    QxGxRunReset();
  }

  // Loads a file under the key; the system's index.
  int32_t load(uint32_t key, const ptc::WriteNode& tree, uint32_t identity) {
    ptc::WriteOptions options;
    options.identity = identity;
    const ptc::Vec<uint8_t> file = ptc::WriteFile(tree, options);
    if (!LoadParticleSystem(key, file.data(), static_cast<uint32_t>(file.size()))) return -1;
    return FindParticleSystem(key);
  }
  int32_t loadDemo() { return load(0xD3E0, DemoTree(), 0xD3E0); }

  static MP_Manager& manager() { return *MP_GetManager(); }
  static MP_Device_WRAP& device() { return *MP_GetDevice(); }
};

}  // namespace testsupport
