// Skinning over the model module on the GL call recorder: a strip of two bones bent a quarter turn
// at its middle (skin_strip.h), skinned on the CPU (bind and offset form, positions and normals),
// through the GPU palette and streams, and drawn through the model's skinning entries on either
// back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../graphics/model_fixture.h"
#include "anim/anim.h"
#include "gx/gx_program.h"
#include "skin_strip.h"

namespace {

using namespace skintest;

// What a draw was handed beside the model fixture's record.
struct SkinnedDraw {
  // Says which space the positions are in: a view-space draw is compared with the expected
  // positions after the view matrix has moved them, a model-space one as they are.
  int32_t positionKind;
  std::vector<float> positions;
  std::vector<float> normals;
  // Sixteen floats for each matrix, empty when the draw named no skin matrices; the tests take
  // empty to mean skinned on the CPU, or not at all.
  std::vector<float> palette;
  const void* skinStreams[2];
  uint32_t flags;
};
std::vector<SkinnedDraw> g_skinned;

// The fixture's recorder has to run first, because the positions are taken from the record it has
// just appended. The rest is copied out of the live Gx state during the call, since the model
// changes that state again after the draw.
void recordSkinnedDraw(int32_t type, const void* indices, int32_t count) {
  modeltest::recordDraw(type, indices, count);
  const QxGxState& s = QxGx();
  SkinnedDraw d{s.streams.positionKind, modeltest::g_draws.back().positions, {}, {}, {}, s.flags};
  // Normals are copied only from client memory. With a buffer object bound, GL takes the pointer
  // as an offset into the buffer, so it can't be read here and the list stays empty.
  if (s.streams.normals && !s.streams.normalObject)
    d.normals.assign(s.streams.normals, s.streams.normals + static_cast<size_t>(s.streams.vertexCount) * 3);
  if (s.skinMatrices) d.palette.assign(s.skinMatrices, s.skinMatrices + s.skinMatrixCount * 16);
  d.skinStreams[0] = s.skinStreams[0];
  d.skinStreams[1] = s.skinStreams[1];
  g_skinned.push_back(std::move(d));
}

class AnimSkin : public modeltest::Models {
 protected:
  // A failed ASSERT in the base SetUp only returns from that function, so the check here keeps the
  // hook from being set on a half-started module.
  void SetUp() override {
    Models::SetUp();
    if (HasFatalFailure()) return;
    modeltest::g_backEnd.hooks.drawPrimitives = recordSkinnedDraw;
    g_skinned.clear();
  }
  // The strip goes first: its destructor clears the animation context and resets the current
  // material, so it needs both modules still running.
  void TearDown() override {
    strip.reset();
    QxAnimTerminate();
    modeltest::g_backEnd.hooks.drawPrimitives = modeltest::recordDraw;
    Models::TearDown();
  }
  // The order matters: the strip's constructor creates a model and attaches the skin, which needs
  // the graphics and animation modules started for the chosen GL ES version.
  void build(int glesMajor, bool offsets, uint8_t highBone = 1) {
    startModels(glesMajor);
    QxAnimInit();
    strip = std::make_unique<SkinStrip>(offsets, 1.0f, highBone);
  }
  // A case of a table runs on a fresh module.
  void restart() {
    // After the last case this leaves a fresh fixture with no strip, which the framework's own
    // TearDown then takes down as usual. An ASSERT that leaves a loop early is also followed by
    // exactly one TearDown.
    TearDown();
    SetUp();
  }
  std::unique_ptr<SkinStrip> strip;
};

// Compares kVertices triples with a model-space expectation at scale 1. Pass a view matrix only
// when the draw got view-space positions.
void expectTriples(const float* got, CQxVec3 (*expected)(uint32_t), const CQxMat* view = nullptr) {
  for (uint32_t v = 0; v < kVertices; ++v) {
    SCOPED_TRACE(v);
    const CQxVec3 e = view ? QxAnimMatApply(*view, expected(v)) : expected(v);
    EXPECT_NEAR(got[v * 3], e.x, 1e-5f);
    EXPECT_NEAR(got[v * 3 + 1], e.y, 1e-5f);
    EXPECT_NEAR(got[v * 3 + 2], e.z, 1e-5f);
  }
}

// By hand, vertex 8 at (2, -0.25) turns about (1, 0) to (1.25, 1). Vertex 4 at (1, -0.25) is half
// on each bone, so it lands midway between (1, -0.25) and (1.25, 0), at (1.125, -0.125).
TEST_F(AnimSkin, CpuSkinningBendsTheStripAsComputedByHand) {
  for (const bool offsets : {false, true}) {
    SCOPED_TRACE(offsets ? "offset form" : "bind form");
    build(1, offsets);
    float out[kVertices * 3];
    ASSERT_TRUE(QxAnimSkinPositions(strip->skin, strip->bent, strip->model->positions, offsets, out));
    expectTriples(out, bentPosition);
    // The two modes differ only in the middle column: rigid keeps (0, 1, 0), weighted gives the
    // plain average (-0.5, 0.5, 0), which is not brought back to unit length.
    for (const bool rigid : {true, false}) {
      SCOPED_TRACE(rigid ? "rigid normals" : "weighted normals");
      ASSERT_TRUE(QxAnimSkinNormals(strip->skin, strip->bent, strip->model->normals, rigid, out));
      for (uint32_t v = 0; v < kVertices; ++v) {
        const CQxVec3 e = bentNormal(v, rigid);
        EXPECT_NEAR(out[v * 3], e.x, 1e-5f);
        EXPECT_NEAR(out[v * 3 + 1], e.y, 1e-5f);
      }
    }
    // Unbent, the skin gives the bind positions back.
    ASSERT_TRUE(QxAnimSkinPositions(strip->skin, strip->rig->skeleton, strip->model->positions, offsets, out));
    // Comparing y is enough to show a bend left over: vertex 8 would be at y = 1 instead of -0.25.
    for (uint32_t v = 0; v < kVertices; ++v) EXPECT_NEAR(out[v * 3 + 1], rowY(v), 1e-6f);
    restart();
  }
}

TEST_F(AnimSkin, ThePaletteAndTheGpuStreamsMoveTheBindPositionsAsTheCpuDoes) {
  // The offset form on GL ES 2 is the pairing that draws through the palette, so the streams are
  // read from a skin built that way.
  build(2, true);
  CQxAnimSkin* skin = strip->skin;
  ASSERT_NE(skin->weightStream.data, nullptr);
  const float* weights = static_cast<const float*>(skin->weightStream.data);
  const uint8_t* bones = static_cast<const uint8_t*>(skin->indexStream.data);
  float palette[2 * 16];
  QxAnimSkinPalette(strip->bent, strip->rig->skeleton, 2, palette);
  for (uint32_t v = 0; v < kVertices; ++v) {
    SCOPED_TRACE(v);
    // As the vertex shader does it: the row vector (x, y, z, 1) times each column-major matrix.
    const float in[4] = {columnX(v), rowY(v), 0, 1};
    float out[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      // The index stream picks the matrix, 16 floats apart. For vertex 5 at (1, 0.25), bone 0
      // gives (1, 0.25) and bone 1 gives (0.75, 0); at half weight each they add up to (0.875,
      // 0.125).
      const float* m = palette + bones[v * 4 + k] * 16;
      for (int c = 0; c < 3; ++c)
        out[c] += weights[v * 4 + k] * (in[0] * m[c * 4] + in[1] * m[c * 4 + 1] + in[2] * m[c * 4 + 2] + m[c * 4 + 3]);
    }
    const CQxVec3 e = bentPosition(v);
    EXPECT_NEAR(out[0], e.x, 1e-5f);
    EXPECT_NEAR(out[1], e.y, 1e-5f);
  }
  // The shared vertices carry their sources' weights and bones.
  EXPECT_EQ(std::memcmp(weights + 10 * 4, weights + 8 * 4, 32), 0);
  // Vertices 10 and 11 repeat 8 and 9. Each vertex has four weights and four bone bytes, so the
  // pair takes 32 bytes of floats and 8 bytes of indices.
  EXPECT_EQ(std::memcmp(bones + 10 * 4, bones + 8 * 4, 8), 0);
  EXPECT_EQ(skin->weightStream.format, 0x2006);
  EXPECT_EQ(skin->indexStream.format, QX_STREAM_FOUR_BYTES);
  EXPECT_NE(skin->weightStream.buffer, 0u) << "uploaded as a static buffer";
}

TEST_F(AnimSkin, AttachingSetsTheSkinningEntriesAndInsertsOneNormalTransformer) {
  build(2, false);
  CQxModel* model = strip->model;
  auto* verts = static_cast<CQxModelBlock*>(model->blocks[0]);
  EXPECT_EQ(verts->overrideRender, &QxAnimBindSkinning);
  EXPECT_NE(model->flags & QX_MODEL_DYNAMIC_POSITIONS, 0u);
  // The strip is built with three blocks: positions, normals, triangles. The transformer becomes
  // the fourth, at index 2, so it runs after the normals are set and before the triangles are
  // drawn.
  ASSERT_EQ(model->blocks.Length(), 4);
  auto* transformer = static_cast<CQxModelBlock*>(model->blocks[2]);
  EXPECT_EQ(transformer->m_nameHash, QxStringHash("QxAnimNormTransformer")) << "right after the normals";
  EXPECT_EQ(transformer->overrideRender, &QxAnimNormalTransformer);
  EXPECT_EQ(transformer->model, model);
  // Switches the same skin to the offset form and attaches it again, to see the entry replaced.
  // The strip is not drawn afterwards, as its set was allocated without offsets.
  strip->skin->flags = QX_SKIN_OFFSETS;
  strip->skin->Attach();
  EXPECT_EQ(model->blocks.Length(), 4) << "a second attachment inserts no second transformer";
  EXPECT_EQ(verts->overrideRender, &QxAnimOffsetSkinning);
  ASSERT_NE(strip->skin->SourceVertices(), nullptr);
  EXPECT_EQ(strip->skin->SourceVertices()[10], 8);
  EXPECT_EQ(strip->skin->SourceVertices()[11], 9);
  EXPECT_EQ(model->flags & QX_MODEL_STORED_POSITIONS, 0u) << "the positions are expanded again";
  // Element 30 is the x of vertex 10, a shared vertex that repeats vertex 8 in the last column,
  // hence 2.
  EXPECT_EQ(model->positions[10 * 3], 2.0f);
}

TEST_F(AnimSkin, DrawnThroughTheModelTheStripIsSkinnedOnEitherBackEnd) {
  struct Case {
    const char* title;
    int gles;
    bool offsets;
    int32_t kind;  // of the positions the draw gets
    bool palette;
  };
  const Case cases[] = {
      {"BindFormOnGlEs2IsSkinnedOnTheCpuIntoViewSpace", 2, false, QX_GX_KIND_VIEW, false},
      {"OffsetFormOnGlEs2GoesToThePalette", 2, true, QX_GX_KIND_MODEL, true},
      {"OffsetFormOnGlEs1IsSkinnedOnTheCpu", 1, true, QX_GX_KIND_MODEL, false},
      {"BindFormOnGlEs1IsSkinnedOnTheCpuIntoViewSpace", 1, false, QX_GX_KIND_VIEW, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    build(c.gles, c.offsets);
    place(0, 0, 10);
    // Taken before the draw, so that the expected view-space positions use the matrix the draw
    // starts with.
    const CQxMat view = QxGx().modelViewMatrix;
    strip->Draw();
    ASSERT_EQ(g_skinned.size(), 1u);
    const SkinnedDraw& d = g_skinned[0];
    EXPECT_EQ(d.positionKind, c.kind);
    if (c.palette) {
      ASSERT_EQ(d.palette.size(), 2u * 16);
      float expected[2 * 16];
      QxAnimSkinPalette(strip->bent, strip->rig->skeleton, 2, expected);
      // An exact comparison holds here because the expected palette comes from the same function
      // with the same two skeletons.
      EXPECT_EQ(std::memcmp(d.palette.data(), expected, sizeof expected), 0);
      EXPECT_EQ(d.skinStreams[0], &strip->skin->weightStream);
      EXPECT_EQ(d.skinStreams[1], &strip->skin->indexStream);
    } else {
      EXPECT_TRUE(d.palette.empty());
      ASSERT_EQ(d.positions.size(), kVertices * 3u);
      expectTriples(d.positions.data(), bentPosition, c.kind == QX_GX_KIND_VIEW ? &view : nullptr);
    }
    // Without a skeleton named the strip draws as it stands.
    g_skinned.clear();
    // Draw has already set the context's skeleton and skin back to null, so this render finds no
    // skeleton. The record was cleared just before, so the one entry is this draw's.
    strip->model->Render(false, 0);
    ASSERT_EQ(g_skinned.size(), 1u);
    EXPECT_TRUE(g_skinned[0].palette.empty());
    restart();
  }
}

TEST_F(AnimSkin, ASkinOfMoreBonesThanThePaletteHoldsIsSkinnedOnTheCpuAndLoggedOnce) {
  // The tip is bone 39 of 40, at x = 1 in both skeletons; bones 1 to 38 sit at the root.
  build(2, true, 39);
  // Returns a copy because the rig, with its own skeleton, is gone when the lambda returns; the
  // caller owns the copy. The rotation has to be set before ComputeMatrices for the matrices to
  // include it.
  auto forty = [](bool bentTip) {
    AnimRig chain(40, "forty");
    CQxAnimSkel* s = chain.skeleton->Copy();
    for (int i = 1; i < 39; ++i) s->Bone(i)->position = {0, 0, 0};
    if (bentTip) s->Bone(39)->rotation = AnimRig::AboutZ(3.14159265358979f / 2);
    s->ComputeMatrices();
    s->MakeBindRecords();
    return s;
  };
  CQxAnimSkel* bind = forty(false);
  // The strip deletes whatever bent points to, so the old skeleton is freed here and the new one
  // is left to the strip's destructor.
  delete strip->bent;
  strip->bent = forty(true);
  strip->skin->bindSkeleton = bind;
  strip->skin->Attach();
  // The count follows the highest bone index, 39, plus one, although the set names only bones 0
  // and 39.
  EXPECT_EQ(strip->skin->BonesNeeded(), 40u);
  // Cleared after attaching, so the single line counted below must come from the two draws.
  harness::g_output.clear();
  strip->Draw();
  strip->Draw();
  ASSERT_EQ(g_skinned.size(), 2u);
  for (const SkinnedDraw& d : g_skinned) {
    EXPECT_TRUE(d.palette.empty()) << "nothing goes past the shaders' 32 matrices";
    EXPECT_EQ(d.positionKind, QX_GX_KIND_MODEL);
    ASSERT_EQ(d.positions.size(), kVertices * 3u);
    expectTriples(d.positions.data(), bentPosition);
  }
  int lines = 0;
  for (const std::string& line : harness::g_output)
    if (line.find("skinned on the CPU") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
  // The skin outlives this test body until TearDown, so it must not keep a pointer to the skeleton
  // deleted next.
  strip->skin->bindSkeleton = nullptr;
  delete bind;
}

TEST_F(AnimSkin, TheNormalTransformerSkinsNormalsOnlyWhenLitAndAsked) {
  struct Case {
    const char* title;
    int gles;
    int32_t drawFlags;
    uint32_t light;
    bool cpuNormals;       // the draw gets skinned normals from the CPU
    uint32_t shaderFlags;  // Gx flags the draw gets
  };
  const Case cases[] = {
      {"GlEs1RigidNormals", 1, QX_ANIM_DRAW_RIGID_NORMALS, QX_GX_LIGHT_DIFFUSE, true, 0},
      {"GlEs1WeightedNormals", 1, QX_ANIM_DRAW_WEIGHTED_NORMALS, QX_GX_LIGHT_SPECULAR, true, 0},
      {"GlEs1Unlit", 1, QX_ANIM_DRAW_WEIGHTED_NORMALS, 0, false, 0},
      {"GlEs1NotAsked", 1, 0, QX_GX_LIGHT_DIFFUSE, false, 0},
      {"GlEs2RigidInTheShader", 2, QX_ANIM_DRAW_RIGID_NORMALS, QX_GX_LIGHT_DIFFUSE, false,
       QX_GX_SKINNED_NORMALS | QX_GX_MAJOR_BONE_NORMALS},
      {"GlEs2WeightedInTheShader", 2, QX_ANIM_DRAW_WEIGHTED_NORMALS, QX_GX_LIGHT_DIFFUSE, false, QX_GX_SKINNED_NORMALS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    build(c.gles, true);
    // The strip's material has no flags, so the light is switched on in the Gx state by hand, and
    // off again after the draw.
    QxGx().flags |= c.light;
    strip->Draw(c.drawFlags);
    QxGx().flags &= ~c.light;
    ASSERT_EQ(g_skinned.size(), 1u);
    const SkinnedDraw& d = g_skinned[0];
    EXPECT_EQ(d.flags & (QX_GX_SKINNED_NORMALS | QX_GX_MAJOR_BONE_NORMALS), c.shaderFlags);
    EXPECT_EQ(QxGx().flags & QX_GX_SKINNED_NORMALS, 0u) << "the model clears them after the draw";
    if (c.cpuNormals) {
      ASSERT_EQ(d.normals.size(), kVertices * 3u);
      const bool rigid = c.drawFlags & QX_ANIM_DRAW_RIGID_NORMALS;
      for (uint32_t v = 0; v < kVertices; ++v) {
        const CQxVec3 e = bentNormal(v, rigid);
        EXPECT_NEAR(d.normals[v * 3], e.x, 1e-5f);
        EXPECT_NEAR(d.normals[v * 3 + 1], e.y, 1e-5f);
      }
    } else if (!d.normals.empty()) {
      // Vertex 9 is in the tip, where a skinned normal would be (-1, 0, 0). A y of 1 therefore
      // shows that the CPU left the normals alone.
      EXPECT_EQ(d.normals[9 * 3 + 1], 1.0f) << "the model's own normals";
    }
    restart();
  }
}

}  // namespace
