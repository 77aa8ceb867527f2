// Models while they draw: the sphere cull, the block loop and its end, the stream slots the blocks
// set and give back, colours' stored forms, chunk masks and the chunk tree walk, sprites.
#include <cstring>

#include "model_fixture.h"

namespace {

using modeltest::Draw;
using modeltest::g_draws;
using modeltest::Models;

int32_t stopHere(CQxModel*, CQxModelBlock*, int32_t) { return 1; }

class ModelDraws : public Models {
 protected:
  void SetUp() override {
    Models::SetUp();
    if (HasFatalFailure()) return;
    startModels();
    mat_ = material("m");
  }
  void TearDown() override {
    delete model_;
    delete mat_;
    Models::TearDown();
  }
  CQxModel* make(std::vector<uint16_t> triangles = {0, 1, 2}) {
    model_ = simpleModel(3, 0, std::move(triangles), mat_);
    return model_;
  }
  template <typename T>
  T* add(const char* name, uint16_t flags = 0) {
    T* block = new T();
    block->SetName(name);
    block->blockFlags = flags;
    model_->AddBlock(block);
    return block;
  }
  CQxModelBlockGLTriList* tris(const char* name, uint16_t flags = 0) {
    auto* t = add<CQxModelBlockGLTriList>(name, flags);
    const uint16_t list[] = {2, 1, 0};
    t->SetIndices(list, 3, 0);
    return t;
  }
  CQxModel* model_ = nullptr;
  CQxMaterial* mat_ = nullptr;
};

TEST_F(ModelDraws, TheSphereCullKeepsWhatTouchesTheNearPlaneAndDropsWhatIsWhollyBehind) {
  make();  // sphere at the model's origin, radius 2; the near plane is at z = 1
  struct Case {
    const char* name;
    float z;
    bool cull;
    bool drawn;
  };
  for (const Case& c : {Case{"in front", 10, true, true}, Case{"touching the near plane from behind", -0.99f, true, true},
                        Case{"wholly behind", -5, true, false}, Case{"behind without cull", -5, false, true},
                        Case{"beyond the far plane", 1003, true, false}, Case{"far away", 500, true, true}}) {
    g_draws.clear();
    place(0, 0, c.z);
    model_->Render(c.cull, 0);
    EXPECT_EQ(g_draws.size(), c.drawn ? 1u : 0u) << c.name;
  }
  // Beside the screen: at z = 10 the right plane is at x = 10 (480 / 2 / 240 * 10) and a sphere
  // of radius 2 stays in view until its centre is 2 * sqrt(2) beyond it, measured along x.
  for (const float x : {12.5f, 13.5f, -13.5f}) {
    g_draws.clear();
    place(x, 0, 10);
    model_->Render(true, 0);
    EXPECT_EQ(g_draws.size(), x < 13.0f && x > -13.0f ? 1u : 0u) << x;
  }
}

TEST_F(ModelDraws, ABlockAnsweringBitZeroEndsTheModel) {
  make();
  tris("second");
  CQxModelBlock* stop = tris("stop");
  stop->overrideRender = stopHere;
  tris("never");
  model_->Render(false, 0);
  EXPECT_EQ(g_draws.size(), 2u);
  // The model has drawn: the context says so and the current model is the one before.
  EXPECT_TRUE(QxGraphicsCtx()->flags & QX_GCTX_MODEL_DRAWN);
  EXPECT_EQ(QxModelCurrent(), nullptr);
  EXPECT_EQ(QxGx().streams.positionObject, nullptr);
}

TEST_F(ModelDraws, ATriangleBlockWithFlagOneDrawsWithoutNormalsAndGivesThemBack) {
  make();
  static_cast<CQxModelBlock*>(model_->blocks[1])->blockFlags = QX_BLOCK_NO_NORMALS;
  // The normals come before the triangles in the list.
  auto* norms = new CQxModelBlockNorms();
  const float n[9] = {0, 0, -1, 0, 0, -1, 0, 0, -1};
  model_->blocks.InsertAt(norms, 1);
  norms->model = model_;
  norms->SetData(n, 3);
  tris("with normals");
  tris("without colours", QX_BLOCK_NO_COLOURS);
  model_->Render(false, 0);
  ASSERT_EQ(g_draws.size(), 3u);
  EXPECT_FALSE(g_draws[0].normals);
  EXPECT_TRUE(g_draws[1].normals);
  EXPECT_TRUE(g_draws[2].normals);
  EXPECT_EQ(g_draws[0].indices, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(g_draws[0].positionKind, QX_GX_KIND_MODEL);
  // Nothing of the model stays set after it.
  EXPECT_EQ(QxGx().streams.normals, nullptr);
  EXPECT_EQ(QxGx().streams.normalObject, nullptr);
}

TEST_F(ModelDraws, APrimitiveWithoutAUsableMaterialDrawsNothing) {
  make();
  tris("no such material")->materialIndex = 5;
  auto* hidden = tris("hidden");
  model_->Render(false, 0);
  EXPECT_EQ(g_draws.size(), 2u);
  mat_->flags |= QX_MATERIAL_HIDDEN;
  g_draws.clear();
  model_->Render(false, 0);
  EXPECT_EQ(g_draws.size(), 0u);
  // A locked material stands in for every primitive's own.
  CQxMaterial locked;
  QxGxLockMaterial(&locked);
  model_->Render(false, 0);
  EXPECT_EQ(g_draws.size(), 3u);
  QxGxLockMaterial(nullptr);
  (void)hidden;
}

TEST_F(ModelDraws, StreamsMarkedToKeepOutliveTheModel) {
  make();
  auto* cols = add<CQxModelBlockCols>("cols", QX_BLOCK_KEEP_STREAM);
  const uint8_t c[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  cols->SetData(c, 3);
  model_->Render(false, 0);
  EXPECT_TRUE(QxGraphicsCtx()->flags & QX_GCTX_KEEP_COLOURS);
  EXPECT_EQ(QxGx().streams.colourObject, &cols->stream);
  cols->EndRender();
  EXPECT_FALSE(QxGraphicsCtx()->flags & QX_GCTX_KEEP_COLOURS);
  EXPECT_EQ(QxGx().streams.colourObject, nullptr);
}

TEST_F(ModelDraws, DepthOffsetAndDepthValueHoldOnlyWhileTheModelDraws) {
  make();
  QxGx().depthOffsetCurrent = 5;
  model_->depthOffset = 2;
  model_->Render(false, 0);
  EXPECT_EQ(QxGx().depthOffsetBase, 0);
  EXPECT_EQ(QxGx().depthOffsetCurrent, 7);
  model_->depthValue = 0.5f;
  QxGx().depthValue = 0.25f;
  model_->Render(false, 0);
  EXPECT_EQ(QxGx().depthValue, 0.25f);
}

TEST_F(ModelDraws, AChunkMaskDrawsTheMatchingVisibleChunksInNodeOrderWithoutWalking) {
  make();
  auto* tree = add<CQxModelBlockChunkTree>("tree");
  // Node 0 names only nodes 1 and 2: a walk never reaches nodes 3 to 5.
  const QxModelChunkNode nodes[6] = {{{0, 0, 0}, 5, 25, {1, 2}, nullptr},
                                     {{0, 0, 0}, 1, 1, {0, 0}, chunk(model_, 35, {0, 1, 2})},
                                     {{0, 0, 0}, 1, 1, {0, 0}, chunk(model_, 3, {0, 1, 2})},
                                     {{0, 0, 0}, 1, 1, {0, 0}, chunk(model_, 4, {0, 1, 2})},
                                     {{0, 0, 0}, 1, 1, {0, 0}, chunk(model_, 67, {0, 1, 2})},
                                     {{0, 0, -50}, 1, 1, {0, 0}, chunk(model_, 3, {0, 1, 2})}};
  tree->SetNodes(nodes, 6);
  static_cast<CQxModelBlockGLPrimBase*>(model_->blocks[1])->materialIndex = 99;  // only the chunks draw
  auto ids = [] {
    std::vector<uint32_t> seen;
    for (const Draw& d : g_draws) seen.push_back(d.chunkId);
    return seen;
  };
  QxGraphicsCtx()->chunkMask = 1u << 3;
  model_->Render(false, 0);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{35, 3, 67}));
  // Without a mask the walk visits the second child first.
  g_draws.clear();
  QxGraphicsCtx()->chunkMask = 0;
  model_->Render(false, 0);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{3, 35}));
}

TEST_F(ModelDraws, SpritesFaceTheCameraAndAnEmptyListDrawsNothingButRestoresTheStreams) {
  make();
  auto* none = add<CQxModelBlockGLRenderVerts>("none");
  none->SetIndices(nullptr, 0, 0, 1);
  tris("after none");
  auto* two = add<CQxModelBlockGLRenderVerts>("two");
  const uint16_t list[] = {1, 2};
  two->SetIndices(list, 2, 0, 1);
  tris("after two");
  model_->Render(false, 0);
  ASSERT_EQ(g_draws.size(), 4u);
  // The empty sprite list drew nothing; the triangles after it still draw the model's positions.
  EXPECT_EQ(g_draws[1].positionKind, QX_GX_KIND_MODEL);
  EXPECT_EQ(g_draws[1].positions, g_draws[0].positions);
  EXPECT_TRUE(g_draws[1].uv0 == g_draws[0].uv0);
  // Two sprites: eight view-space corners around the vertices (model at z = 10), six indices each.
  const Draw& sprites = g_draws[2];
  EXPECT_EQ(sprites.positionKind, QX_GX_KIND_VIEW);
  EXPECT_EQ(sprites.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
  ASSERT_EQ(sprites.positions.size(), 24u);
  EXPECT_EQ(std::vector<float>(sprites.positions.begin(), sprites.positions.begin() + 3),
            (std::vector<float>{0.0f, -0.5f, 10.0f}));  // vertex 1 at (1, 0.5, 0), minus the half-size
  EXPECT_EQ(std::vector<float>(sprites.positions.begin() + 21, sprites.positions.end()),
            (std::vector<float>{3.0f, 2.0f, 10.0f}));  // vertex 2 at (2, 1, 0), plus the half-size
  EXPECT_TRUE(sprites.uv0);
  EXPECT_FALSE(sprites.colours);
  EXPECT_EQ(g_draws[3].positionKind, QX_GX_KIND_MODEL);
  EXPECT_FALSE(QxGx().flags & QX_GX_LIGHT_DIFFUSE);
}

TEST_F(ModelDraws, EdgesDrawAsLinesOneStepNearerThanTheFaces) {
  make();
  auto* edges = add<CQxModelBlockGLRenderEdges>("edges");
  const uint16_t pairs[] = {0, 1, 1, 2};
  edges->SetEdges(pairs, 2);
  QxGx().depthOffsetBase = 4;
  model_->depthOffset = 0;
  model_->Render(false, 0);
  ASSERT_EQ(g_draws.size(), 2u);
  EXPECT_EQ(g_draws[1].type, QX_GX_LINE_LIST);
  EXPECT_EQ(g_draws[1].indices, (std::vector<uint16_t>{0, 1, 1, 2}));
  EXPECT_EQ(g_draws[1].material, &edges->edgeMaterial);
  EXPECT_EQ(QxGx().depthOffsetCurrent, 4);
}

TEST_F(ModelDraws, FogIsLeftOutForAModelWhollyNearerThanTheFogStarts) {
  make();
  QxGx().fogNear = 20;
  QxGx().flags |= QX_GX_FOG;
  bool fogWhileDrawing = true;
  static bool* seen;
  seen = &fogWhileDrawing;
  tris("probe")->overrideRender = [](CQxModel*, CQxModelBlock*, int32_t) {
    *seen = (QxGx().flags & QX_GX_FOG) != 0;
    return 0;
  };
  for (const float z : {10.0f, 19.0f}) {  // radius 2: wholly nearer at 10, reaching past 20 at 19
    place(0, 0, z);
    model_->Render(false, 0);
    EXPECT_EQ(fogWhileDrawing, z > 15) << z;
    EXPECT_TRUE(QxGx().flags & QX_GX_FOG) << "set again after the model";
  }
  QxGx().flags &= ~QX_GX_FOG;
}

TEST_F(ModelDraws, FlatPositionsAndFaceFlagsAreHandedOverOnlyWhileTheModelDraws) {
  make();
  static_cast<CQxModelBlock*>(model_->blocks[0])->SetName("unused");
  auto* flat = add<CQxModelBlockVerts2D>("flat");
  const int16_t xy[6] = {1, 2, 3, 4, -5, 6};
  flat->SetData(xy, 3);
  model_->blocks.EraseRange(model_->blocks.Length() - 1, model_->blocks.Length());
  model_->blocks.InsertAt(flat, 0);  // before the 3-D positions, which then stay unset
  auto* faces = add<CQxModelBlockFaceFlags>("faces");
  faces->MakeFlags(1);
  static const uint8_t* flagsSeen;
  model_->blocks.EraseRange(model_->blocks.Length() - 1, model_->blocks.Length());
  model_->blocks.InsertAt(faces, 0);
  tris("probe")->overrideRender = [](CQxModel*, CQxModelBlock*, int32_t) {
    flagsSeen = QxGraphicsCtx()->faceFlags;
    return 0;
  };
  model_->Render(false, 0);
  ASSERT_GE(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].positionKind, QX_GX_KIND_VIEW);
  EXPECT_EQ(g_draws[0].positions, (std::vector<float>{1, 2, 0, 3, 4, 0, -5, 6, 0}));
  EXPECT_EQ(flagsSeen, faces->faceFlags);
  EXPECT_EQ(QxGraphicsCtx()->faceFlags, nullptr);
}

// ---- colours as stored ----

std::vector<uint8_t> writtenColours(const std::vector<uint8_t>& rgba) {
  CQxModelBlockCols block;
  block.SetData(rgba.data(), static_cast<uint32_t>(rgba.size() / 4));
  std::vector<uint8_t> bytes(4096, 0);
  QxSerialMemoryOpen(bytes.data(), 4096, 0);
  block.Serialise();
  bytes.resize(static_cast<size_t>(zyrFileTell(QxSerial.handle)));
  QxSerialClose();
  return bytes;
}

std::vector<uint8_t> readColours(std::vector<uint8_t> bytes, uint32_t version = QX_GROUP_VERSION) {
  CQxModelBlockCols block;
  QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  QxSerial.fileVersion = version;
  block.Serialise();
  QxSerialClose();
  const uint8_t* c = static_cast<const uint8_t*>(block.array);
  return std::vector<uint8_t>(c, c + block.elementCount * 4);
}

TEST_F(Models, ColoursAreStoredInTheSmallestFormTheyAllowAndReadBackWhole) {
  startModels();
  constexpr size_t kHead = 14;  // name hash, tag, count, flags
  struct Case {
    const char* name;
    std::vector<uint8_t> rgba;
    uint8_t format;
    size_t bytesPerColour;
  };
  for (const Case& c : {Case{"opaque greys", {7, 7, 7, 255, 200, 200, 200, 255}, QX_COLOURS_GREY, 1},
                        Case{"translucent first", {1, 2, 3, 9, 4, 5, 6, 255}, QX_COLOURS_ALPHA, 4},
                        Case{"opaque colour first", {1, 2, 3, 255, 4, 5, 6, 9}, 0, 4},
                        Case{"translucent grey", {5, 5, 5, 0}, QX_COLOURS_ALPHA, 4}}) {
    const std::vector<uint8_t> bytes = writtenColours(c.rgba);
    ASSERT_GT(bytes.size(), kHead) << c.name;
    EXPECT_EQ(bytes[kHead], c.format) << c.name;
    if (c.bytesPerColour == 1) {
      EXPECT_EQ(bytes.size(), kHead + 1 + c.rgba.size() / 4) << c.name;
    }
    EXPECT_EQ(readColours(bytes), c.rgba) << c.name;
  }
  // 16-bit colours (never written) read with their bits spread, and alpha 255 unless stored.
  std::vector<uint8_t> shorts = writtenColours({0, 0, 0, 255});
  shorts.resize(kHead);
  const uint16_t packed = 0x1F | (0x3F << 5) | (0x10 << 11);
  shorts.insert(shorts.end(), {QX_COLOURS_SHORT | QX_COLOURS_ALPHA, static_cast<uint8_t>(packed),
                               static_cast<uint8_t>(packed >> 8), 77});
  EXPECT_EQ(readColours(shorts), (std::vector<uint8_t>{0xF8, 0xFC, 0x80, 77}));
}

}  // namespace
