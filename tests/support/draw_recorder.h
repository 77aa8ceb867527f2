// Recording what the world's drawing hands on, with no display: every model draw (the model, the
// model matrix the graphics module holds at that moment, the skin and skeleton of the animation
// context), the primitives handed to the graphics module (index count, texture and blend of the
// committed material), and the quads of the frame's quad batch (in pixels, with their colours). A
// DrawRecording installs a model drawer of its own (gResourceClassLink) and starts the graphics
// module without GL (its hooks do nothing but the recording), and undoes both when it goes.
//
//   testsupport::DrawRecording rec;
//   rec.lookAt(eye, focus);          // the camera, so that projection has a known depth
//   building.Render(0, 0.5f, 1, 0);
//   EXPECT_EQ(rec.models().size(), 1u);
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "frame/frame_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "game/frame/resource_fixture.h"
#include "graphics/material.h"
#include "gx/gx.h"

namespace testsupport {

struct DrawnModel {
  CQxResource* model;
  CQxMat matrix;
  CQxAnimSkin* skin;
  CQxAnimSkel* skeleton;
};

inline std::vector<DrawnModel>* g_drawnModels = nullptr;

struct DrawnPrimitives {
  int32_t count;
  CQxTexture* texture;
  uint32_t alphaMode;  // of the committed material
  uint32_t firstColour;  // of the colour stream, 0 without one
};
inline std::vector<DrawnPrimitives>* g_drawnPrimitives = nullptr;
inline void recordPrimitives(int32_t, const void*, int32_t count) {
  if (!g_drawnPrimitives) return;
  CQxMaterial* m = RenderStateMaterial();
  uint32_t colour = 0;
  const CQxGxStream* colours = QxGx().streams.colourObject;
  if (colours && colours->data) std::memcpy(&colour, colours->data, 4);
  g_drawnPrimitives->push_back(
      {count, m ? m->textures[0] : nullptr, m ? (m->flags & QX_MATERIAL_BLEND_MASK) >> 16 : 0, colour});
}

inline void recordModelDraw(CQxResource* model) {
  if (!g_drawnModels) return;
  const QxAnimContext* context = QxAnimGetContext();
  g_drawnModels->push_back({model, QxGxStatePtr ? QxGx().modelMatrix : CQxMat{}, context->skin, context->skeleton});
}

inline constexpr ResourceClassLink kRecordingDrawLink{restables::materialCount, restables::materialAt,
                                                      restables::copyModel,     restables::deleteCopy,
                                                      restables::techniqueOf,   restables::paramOf,
                                                      recordModelDraw};

// A quad of the batch back in pixels: its top-left corner, size and colour.
struct DrawnQuad {
  float x, y, w, h;
  uint32_t colour;
};

class DrawRecording {
 public:
  static constexpr float kWidth = 1280;
  static constexpr float kHeight = 720;

  DrawRecording() : savedLink_(gResourceClassLink) {
    g_drawnModels = &models_;
    g_drawnPrimitives = &primitives_;
    gResourceClassLink = &kRecordingDrawLink;
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordPrimitives;
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
    ResetQuadBatch();
  }
  ~DrawRecording() {
    g_drawnModels = nullptr;
    g_drawnPrimitives = nullptr;
    gResourceClassLink = savedLink_;
    QxGxRunReset();
    for (auto* model : owned_) delete model;
  }
  DrawRecording(const DrawRecording&) = delete;
  DrawRecording& operator=(const DrawRecording&) = delete;

  // A model of one material, owned by the recording.
  restables::TestModel* model() {
    auto* m = new restables::TestModel();
    m->materials.push_back(new CQxMaterial());
    owned_.push_back(m);
    return m;
  }
  std::vector<DrawnModel>& models() { return models_; }
  std::vector<DrawnPrimitives>& primitives() { return primitives_; }
  int count(const CQxResource* model) const {
    int n = 0;
    for (const DrawnModel& d : models_) n += d.model == model;
    return n;
  }
  const DrawnModel* last(const CQxResource* model) const {
    for (auto it = models_.rbegin(); it != models_.rend(); ++it)
      if (it->model == model) return &*it;
    return nullptr;
  }
  void clear() {
    models_.clear();
    primitives_.clear();
    ResetQuadBatch();
  }

  // The camera at eye looking at focus, z up, at the headless surface's perspective.
  static void lookAt(const float* eye, const float* focus) {
    const float up[4] = {0, 0, 1, 0};
    SetCameraView(eye, focus, up, kWidth, 0.5f, 1000.0f);
  }

  // The quads written to the batch since the last clear, in pixels.
  static std::vector<DrawnQuad> quads() {
    std::vector<DrawnQuad> out;
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    for (int32_t i = 0; i < counts.quads; ++i) {
      const QuadVertex* q = v + 4 * i;
      float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
      for (int k = 0; k < 4; ++k) {
        const float px = (q[k].x + 1) * kWidth / 2;
        const float py = (q[k].y + 1) * kWidth / 2 - (kWidth - kHeight) / 2;
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
      }
      out.push_back({x0, y0, x1 - x0, y1 - y0, q[0].colour});
    }
    return out;
  }

 private:
  std::vector<DrawnModel> models_;
  std::vector<DrawnPrimitives> primitives_;
  std::vector<restables::TestModel*> owned_;
  const ResourceClassLink* savedLink_;
};

}  // namespace testsupport
