// Models as stored: every block and extension kind through a group file, the versions that
// changed the layout, shared positions, preparation and uploads, copies, replacement and scaling,
// and stored models that break their own counts.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "model_fixture.h"

namespace {

using modeltest::Models;

CQxModel* asModel(CQxResource* r) { return dynamic_cast<CQxModel*>(r); }

TEST_F(Models, EveryBlockAndExtensionKindComesBackFromAGroupFieldByField) {
  startModels();
  CQxResGroup* group = new CQxResGroup();
  group->SetName("models");
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "models");
  QxResManager()->AddGroup(group);
  CQxMaterial* a = material("matA");
  CQxMaterial* b = material("matB");
  group->AddRes("CQxMaterial", a);
  group->AddRes("CQxMaterial", b);
  CQxModel* original = everyKind(a, b);
  group->AddRes("CQxModel", original);
  const std::vector<uint8_t> before = written(original);

  std::vector<uint8_t> file(1 << 16, 0);
  uint32_t size = 0;
  ASSERT_TRUE(QxResManager()->WriteGroupToMemory(group, file.data(), static_cast<uint32_t>(file.size()), &size));
  // The resource-group fuzz corpus holds this group ("models"); VARNOK_WRITE_MODEL_CORPUS names
  // the file to write it to again after a format change.
  if (const char* corpus = std::getenv("VARNOK_WRITE_MODEL_CORPUS")) {
    std::ofstream out(corpus, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), size);
  }
  {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/tests/fuzz/corpus/engine_resources_groups/models",
                     std::ios::binary);
    const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, std::vector<uint8_t>(file.begin(), file.begin() + size))
        << "the stored model format changed; write the corpus entry again";
  }
  QxResManager()->DestroyGroup(group);
  CQxResGroup* loaded = QxResManager()->LoadGroupFromMemory(file.data(), size);
  ASSERT_NE(loaded, nullptr);
  CQxModel* back = asModel(loaded->GetResNamed(h("everything"), "CQxModel", 0, false));
  ASSERT_NE(back, nullptr);

  // The stored form of every block and extension is the same bytes again.
  EXPECT_EQ(written(back), before);
  EXPECT_EQ(back->blocks.Length(), 16);
  EXPECT_EQ(back->extensions.Length(), 5);
  EXPECT_EQ(back->vertexCount, 6u);
  EXPECT_EQ(back->uniqueVertexCount, 4u);
  EXPECT_EQ(back->flags & ~QX_MODEL_STORED_POSITIONS, QX_MODEL_FLAGS_AT_CONSTRUCTION | QX_MODEL_DYNAMIC_POSITIONS);
  EXPECT_EQ(back->sphereCentre.z, 3.0f);
  EXPECT_EQ(back->sphereRadius, 2.0f);
  EXPECT_EQ(back->chunkCount, 2u);
  // Materials are found by hash in the group being read.
  ASSERT_EQ(back->materials.Length(), 2);
  EXPECT_EQ(back->materials[0]->m_nameHash, h("matA"));
  EXPECT_EQ(back->materials[1]->m_nameHash, h("matB"));
  // Every block belongs to the model and the model points at the stream blocks' data.
  for (int i = 0; i < back->blocks.Length(); ++i)
    EXPECT_EQ(static_cast<CQxModelBlock*>(back->blocks[i])->model, back) << i;
  auto* norms = static_cast<CQxModelBlockStream*>(back->FindBlock(h("norms")));
  ASSERT_NE(norms, nullptr);
  EXPECT_EQ(back->normals, norms->array);
  EXPECT_EQ(back->normalCount, 6u);
  EXPECT_EQ(back->normals[17], 0.25f * 17 - 1.0f);
  EXPECT_EQ(back->colourCount, 6u);
  EXPECT_EQ(back->colours[7], 128);
  EXPECT_EQ(back->uvCount, 6u);
  EXPECT_EQ(back->uvs1[11], 0.125f * 11);
  EXPECT_NE(back->tangents, nullptr);
  EXPECT_NE(back->bitangents, nullptr);
  auto* strip = static_cast<CQxModelBlockGLPrimBase*>(back->FindBlock(h("strip")));
  EXPECT_EQ(strip->materialIndex, 1u);
  EXPECT_EQ(strip->blockFlags, QX_BLOCK_NO_COLOURS);
  EXPECT_EQ(strip->tag, 0x1234u);
  EXPECT_EQ(static_cast<CQxModelBlockGLRenderVerts*>(back->FindBlock(h("sprites")))->halfSize, 7);
  auto* edges = static_cast<CQxModelBlockGLRenderEdges*>(back->FindBlock(h("edges")));
  EXPECT_EQ(0, std::memcmp(edges->edgeMaterial.colAmbient, "\x11\x22\x33\x44", 4));
  EXPECT_EQ(static_cast<CQxModelBlockFaceFlags*>(back->FindBlock(h("faces")))->faceFlags[1], 8);
  auto* tree = static_cast<CQxModelBlockChunkTree*>(back->FindBlock(h("tree")));
  ASSERT_EQ(tree->nodeCount, 3);
  EXPECT_EQ(tree->nodes[0].chunk, nullptr);
  ASSERT_NE(tree->nodes[2].chunk, nullptr);
  EXPECT_EQ(tree->nodes[2].chunk->chunkId, 2);
  EXPECT_EQ(tree->nodes[2].chunk->SubBlock(0)->model, back);
  EXPECT_EQ(static_cast<CQxModelBlockChunk*>(back->FindBlock(h("lonechunk")))->value, 77);
  auto* face = static_cast<CQxModelExtSelSetFace*>(back->extensions.FindNamed("fset"));
  EXPECT_EQ(face->character, 'q');
  EXPECT_EQ(face->model, back);
  EXPECT_EQ(static_cast<CQxModelExtSelSetEdge*>(back->extensions.FindNamed("eset"))->edges[0], 0x00050001u);
}

TEST_F(Models, GroupsUpToVersion030200StoreTheNoUploadBitInverted) {
  startModels();
  for (const bool set : {true, false}) {
    CQxModel* m = simpleModel(3, 0, {0, 1, 2});
    if (set) m->flags |= QX_MODEL_NO_UPLOAD;
    for (const uint32_t version : {0x030200u, 0x030201u}) {
      CQxModel* back = roundTrip(m, version);
      ASSERT_NE(back, nullptr);
      const bool inverted = version <= 0x030200;
      EXPECT_EQ((back->flags & QX_MODEL_NO_UPLOAD) != 0, set != inverted) << set << " " << std::hex << version;
      delete back;
    }
    delete m;
  }
}

TEST_F(Models, AModelWithoutSharedPositionsNeverChangesForm) {
  startModels();
  CQxModel* m = simpleModel(4, 0, {0, 1, 2, 1, 2, 3}, material("m"));
  const std::vector<float> p = positions(4, 0);
  // A stored-positions flag without stored indices is not taken from the file: coordinates
  // would otherwise be read as indices.
  m->flags |= QX_MODEL_STORED_POSITIONS;
  CQxModel* back = roundTrip(m);
  m->flags &= ~QX_MODEL_STORED_POSITIONS;
  ASSERT_NE(back, nullptr);
  back->Render(false, 0);
  for (CQxModel* model : {m, back}) {
    EXPECT_EQ(model->flags & QX_MODEL_STORED_POSITIONS, 0u);
    EXPECT_EQ(std::vector<float>(model->positions, model->positions + 12), p);
  }
  delete back;
  delete m->materials[0];
  delete m;
}

TEST_F(Models, SharedPositionsStoreAsIndicesAndExpandBack) {
  startModels();
  CQxModel* m = simpleModel(3, 3, {0, 1, 2, 3, 4, 5});
  const std::vector<float> p = positions(3, 3);
  ASSERT_TRUE(m->StorePositions());
  EXPECT_TRUE(m->flags & QX_MODEL_STORED_POSITIONS);
  uint16_t index;
  std::memcpy(&index, m->positions + 5 * 3, 2);
  EXPECT_EQ(index, 2);
  m->ExpandPositions();
  EXPECT_FALSE(m->flags & QX_MODEL_STORED_POSITIONS);
  EXPECT_EQ(std::vector<float>(m->positions, m->positions + 18), p);
  // Written stored, read back and expanded for its upload: the same coordinates.
  ASSERT_TRUE(m->StorePositions());
  CQxModel* whole = simpleModel(6, 0, {0, 1, 2, 3, 4, 5});
  EXPECT_LT(written(m).size(), written(whole).size());
  delete whole;
  CQxModel* back = roundTrip(m);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->flags & QX_MODEL_STORED_POSITIONS);
  EXPECT_EQ(std::vector<float>(back->positions, back->positions + 18), p);
  delete back;
  delete m;
}

TEST_F(Models, StoringRefusesPositionsThatMatchNoUniqueOne) {
  startModels();
  CQxModel* m = simpleModel(3, 1, {0, 1, 2});
  m->positions[9] = 42.0f;  // the fourth position is no copy of the first three
  EXPECT_FALSE(m->StorePositions());
  EXPECT_FALSE(m->flags & QX_MODEL_STORED_POSITIONS);
  EXPECT_EQ(m->positions[9], 42.0f);
  // Written as coordinates, it reads back whole.
  CQxModel* back = roundTrip(m);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->positions[9], 42.0f);
  delete back;
  delete m;
}

TEST_F(Models, AfterANoUploadModelIsPreparedNoLaterStreamReachesTheDriver) {
  startModels();
  CQxModel* first = simpleModel(3, 0, {0, 1, 2});
  CQxModel* quiet = simpleModel(3, 0, {0, 1, 2});
  quiet->flags |= QX_MODEL_NO_UPLOAD;
  CQxModel* later = simpleModel(3, 0, {0, 1, 2});
  gl().clear();
  CQxModel* uploaded = roundTrip(first);
  EXPECT_EQ(gl().count("glBufferData"), 2);  // positions and indices
  CQxModel* none = roundTrip(quiet);
  CQxModel* after = roundTrip(later);
  EXPECT_EQ(gl().count("glBufferData"), 2);
  EXPECT_TRUE(QxGraphicsCtx()->flags & QX_GCTX_NO_UPLOAD);
  for (CQxModel* m : {first, quiet, later, uploaded, none, after}) delete m;
}

TEST_F(Models, DynamicPositionsStayInMemoryOnTheFixedFunctionBackEnd) {
  startModels(1);
  CQxModel* m = simpleModel(3, 1, {0, 1, 3});
  m->flags |= QX_MODEL_DYNAMIC_POSITIONS;
  gl().clear();
  CQxModel* back = roundTrip(m);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(gl().count("glBufferData"), 1);  // the indices only
  EXPECT_TRUE(back->flags & QX_MODEL_STORED_POSITIONS);
  delete back;
  delete m;
}

TEST_F(Models, ACopyOfAStoredModelExpandsItsSourceAndBothDrawTheSamePositions) {
  settings()["GX/UploadStreams"] = 0;
  startModels();
  CQxMaterial* mat = material("m");
  CQxModel* m = simpleModel(3, 3, {0, 1, 2, 3, 4, 5}, mat);
  ASSERT_TRUE(m->StorePositions());
  CQxModel* copy = m->Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->NeedsExpansion());
  copy->Render(false, 0);
  EXPECT_FALSE(m->flags & QX_MODEL_STORED_POSITIONS);
  m->Render(false, 0);
  ASSERT_EQ(modeltest::g_draws.size(), 2u);
  EXPECT_EQ(modeltest::g_draws[0].positions, positions(3, 3));
  EXPECT_EQ(modeltest::g_draws[1].positions, modeltest::g_draws[0].positions);
  // The copy draws with its own material copy; the blocks stay the source's.
  EXPECT_NE(modeltest::g_draws[0].material, mat);
  EXPECT_EQ(modeltest::g_draws[0].material->m_nameHash, mat->m_nameHash);
  EXPECT_EQ(modeltest::g_draws[1].material, mat);
  delete copy;
  EXPECT_EQ(static_cast<CQxModelBlock*>(m->blocks[0])->model, m);
  delete m;
  delete mat;
}

TEST_F(Models, ReplaceWithKeepsMatchedBlocksInPlaceAndOwnsEveryBlockOnce) {
  startModels();
  CQxModel* target = simpleModel(3, 0, {0, 1, 2});
  CQxModelBlock* kept = target->FindBlock(h("tris"));
  CQxModelBlock* gone = target->FindBlock(h("verts"));
  CQxModel* other = simpleModel(4, 0, {0, 1, 2, 1, 2, 3});
  other->SetName("simple");
  static_cast<CQxModelBlock*>(other->blocks[0])->SetName("newverts");
  auto* extra = new CQxModelBlockGLTriList();
  extra->SetName("extra");
  other->AddBlock(extra);
  auto* point = new CQxModelExtPos();
  point->SetName("p");
  other->AddExtension(point);
  target->m_refCount = 3;
  target->ReplaceWith(other);
  EXPECT_EQ(target->m_refCount, 3);
  EXPECT_EQ(target->vertexCount, 4u);
  // The matched block stays at its address with the new content, first in the list; then the
  // unmatched blocks of both.
  ASSERT_EQ(target->blocks.Length(), 4);
  EXPECT_EQ(target->blocks[0], gone);
  EXPECT_EQ(target->blocks[1], kept);
  EXPECT_EQ(static_cast<CQxModelBlock*>(kept)->elementCount, 6u);
  for (int i = 0; i < target->blocks.Length(); ++i)
    EXPECT_EQ(static_cast<CQxModelBlock*>(target->blocks[i])->model, target) << i;
  EXPECT_EQ(point->model, target);
  // AddressSanitizer sees every block and the extension freed exactly once here.
  delete target;
}

// Copies (the game's model variants) share their source's blocks, extensions and arrays. A group
// reloaded under them replaces the source in place; the copies then draw the new data, and a copy
// whose source has gone draws nothing. Under AddressSanitizer any pointer a copy kept into what the
// replacement freed shows as a use after free when the copy draws or is deleted.
TEST_F(Models, CopiesFollowAGroupReloadedUnderThemAndOutliveTheirSourceDrawingNothing) {
  settings()["GX/UploadStreams"] = 0;
  startModels();
  CQxMaterial* mat = material("m");
  // A model whose sprite block reads the positions of the model that draws it.
  auto withSpritesAndPoint = [&](uint32_t unique, std::vector<uint16_t> triangles, float pointX) {
    CQxModel* m = simpleModel(unique, 0, std::move(triangles), mat);
    auto* sprites = new CQxModelBlockGLRenderVerts();
    sprites->SetName("sprites");
    const uint16_t list[] = {0, static_cast<uint16_t>(unique - 1)};
    sprites->SetIndices(list, 2, 0, 1);
    m->AddBlock(sprites);
    auto* point = new CQxModelExtPos();
    point->SetName("p");
    point->position = CQxVec3{pointX, 0, 0};
    m->AddExtension(point);
    return m;
  };
  CQxResManager& manager = *QxResManager();
  auto group = [&](const char* name, CQxModel* model) {
    auto* g = new CQxResGroup();
    g->SetName(name);
    manager.AddGroup(g);
    g->AddRes("CQxModel", model);
    return g;
  };
  CQxModel* source = withSpritesAndPoint(3, {0, 1, 2}, 1.0f);
  CQxResGroup* world = group("world", source);
  CQxModel* copies[2] = {source->Copy(), source->Copy()};
  ASSERT_TRUE(copies[0] && copies[1]);

  // The group is read again: the same model with four vertices and the point moved.
  CQxModel* reloaded = withSpritesAndPoint(4, {0, 1, 2, 1, 2, 3}, 5.0f);
  world->ReplaceWith(group("world again", reloaded));
  ASSERT_EQ(world->GetList("CQxModel")->Find(h("simple")), source) << "replaced in place";
  ASSERT_EQ(source->vertexCount, 4u);
  for (CQxModel* copy : copies) {
    EXPECT_EQ(copy->source, source);
    EXPECT_EQ(copy->vertexCount, 4u);
    EXPECT_EQ(copy->positions, source->positions);
    ASSERT_EQ(copy->extensions.Length(), 1);
    EXPECT_EQ(static_cast<CQxModelExtPos*>(copy->extensions[0])->position.x, 5.0f);
    ASSERT_EQ(copy->blocks.Length(), source->blocks.Length());
    modeltest::g_draws.clear();
    copy->Render(false, 0);
    ASSERT_FALSE(modeltest::g_draws.empty());
    EXPECT_EQ(modeltest::g_draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(modeltest::g_draws[0].positions, positions(4, 0));
    EXPECT_NE(modeltest::g_draws[0].material, mat) << "still drawn with the copy's own material";
  }
  delete copies[0];

  // The source goes with its group; the copy left is emptied, draws nothing and is deleted alone.
  manager.DestroyGroup(world);
  EXPECT_EQ(copies[1]->source, nullptr);
  EXPECT_EQ(copies[1]->positions, nullptr);
  EXPECT_EQ(copies[1]->blocks.Length(), 0);
  modeltest::g_draws.clear();
  copies[1]->Render(false, 0);
  EXPECT_TRUE(modeltest::g_draws.empty());
  delete copies[1];
  delete mat;
}

TEST_F(Models, ADynamicModelOnTheFixedFunctionBackEndDrawsItsPositionsStored) {
  settings()["GX/UploadStreams"] = 0;
  startModels(1);
  CQxMaterial* mat = material("m");
  CQxModel* m = simpleModel(3, 2, {0, 1, 4}, mat);
  m->flags |= QX_MODEL_DYNAMIC_POSITIONS;
  m->Render(false, 0);
  EXPECT_TRUE(m->flags & QX_MODEL_STORED_POSITIONS) << "kept for the skinning code";
  // The same model without the flag is expanded for drawing.
  m->flags &= ~QX_MODEL_DYNAMIC_POSITIONS;
  m->Render(false, 0);
  EXPECT_FALSE(m->flags & QX_MODEL_STORED_POSITIONS);
  EXPECT_EQ(std::vector<float>(m->positions, m->positions + 15), positions(3, 2));
  delete m;
  delete mat;
}

TEST_F(Models, OlderGroupsNameBlockMaterialsByHashAndTheyBecomeIndices) {
  startModels();
  CQxResGroup* group = new CQxResGroup();
  group->SetName("old");
  QxResManager()->AddGroup(group);
  CQxMaterial* a = material("matA");
  CQxMaterial* b = material("matB");
  group->AddRes("CQxMaterial", a);
  group->AddRes("CQxMaterial", b);
  CQxModel* m = simpleModel(3, 0, {0, 1, 2}, b);
  m->materials.Append(a);
  // Stored the old way: the block holds the material's hash where newer groups hold its index.
  auto* tris = static_cast<CQxModelBlockGLPrimBase*>(m->FindBlock(h("tris")));
  tris->materialIndex = h("matA");
  auto* lost = new CQxModelBlockGLTriList();
  lost->SetName("lost");
  lost->SetIndices(nullptr, 0, h("nowhere"));
  m->AddBlock(lost);
  CQxModel* back = read(written(m), 0x030402);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->materials.Length(), 2);
  EXPECT_EQ(static_cast<CQxModelBlockGLPrimBase*>(back->FindBlock(h("tris")))->materialIndex, 1u);
  EXPECT_EQ(static_cast<CQxModelBlockGLPrimBase*>(back->FindBlock(h("lost")))->materialIndex, 2u)
      << "a material found nowhere becomes the material count: nothing is drawn";
  delete back;
  m->materials.m_length = 0;
  delete m;
}

TEST_F(Models, ReplacingWithAModelOfAnUnknownClassDeletesIt) {
  startModels();
  CQxModel* target = simpleModel(3, 0, {0, 1, 2});
  CQxModel* other = simpleModel(4, 0, {0, 1, 2});
  QxFactoryRemove(h("CQxModel"));
  target->ReplaceWith(other);  // other is gone (AddressSanitizer would see a leak otherwise)
  EXPECT_EQ(target->vertexCount, 3u);
  EXPECT_EQ(target->blocks.Length(), 2);
  delete target;
}

TEST_F(Models, ScalingScalesTheSphereAndPositionsButNotTheExtensions) {
  startModels();
  CQxModel* m = everyKind(material("a"), material("b"));
  m->ApplyScale(2.0f);
  EXPECT_EQ(m->sphereRadius, 4.0f);
  EXPECT_EQ(m->sphereRadiusSq, 16.0f);
  EXPECT_EQ(m->sphereCentre.y, 4.0f);
  EXPECT_FALSE(m->flags & QX_MODEL_STORED_POSITIONS);
  EXPECT_EQ(m->positions[5 * 3], 2.0f);  // the shared copy of vertex 1, expanded and scaled
  auto* tree = static_cast<CQxModelBlockChunkTree*>(m->FindBlock(h("tree")));
  EXPECT_EQ(tree->nodes[1].centre.x, -2.0f);
  EXPECT_EQ(tree->nodes[0].radiusSq, 100.0f);
  auto* point = static_cast<CQxModelExtPos*>(m->extensions.FindNamed("point"));
  EXPECT_EQ(point->position.x, 1.0f);
  EXPECT_EQ(point->position.z, 3.0f);
  auto* ball = static_cast<CQxModelExtSphere*>(m->extensions.FindNamed("ball"));
  EXPECT_EQ(ball->centre.y, 5.0f);
  EXPECT_EQ(ball->radius, 2.0f);
  delete m->materials[0];
  delete m->materials[1];
  delete m;
}

TEST_F(Models, AnEmptyVertexSetIsItsBaseLayoutAndAZeroCount) {
  startModels();
  CQxModelExtSelSetVert set;
  set.m_nameHash = 0xAABBCCDD;
  set.value = 7;
  std::vector<uint8_t> bytes(64, 0xEE);
  QxSerialMemoryOpen(bytes.data(), 64, 0);
  set.Serialise();
  const int32_t size = zyrFileTell(QxSerial.handle);
  QxSerialClose();
  EXPECT_EQ(size, 12);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA, 7, 0, 0, 0, 0, 0, 0, 0}));
  CQxModelExtSelSetVert back;
  QxSerialMemoryOpen(bytes.data(), 12, 1);
  back.vertices.Append(3);
  back.Serialise();
  QxSerialClose();
  EXPECT_TRUE(back.ReadOk());
  EXPECT_EQ(back.vertices.Length(), 0);
  EXPECT_EQ(back.value, 7u);
}

TEST_F(Models, RemappingRenumbersTheSetsOrRefusesATableOutsideTheVertices) {
  startModels();
  CQxModel* m = everyKind(material("a"), material("b"));
  auto* vset = static_cast<CQxModelExtSelSetVert*>(m->extensions.FindNamed("vset"));
  auto* eset = static_cast<CQxModelExtSelSetEdge*>(m->extensions.FindNamed("eset"));
  const uint32_t reverse[6] = {5, 4, 3, 2, 1, 0};
  ASSERT_TRUE(m->RemapVertices(reverse, 6));
  EXPECT_EQ(std::vector<uint16_t>(vset->vertices.m_data, vset->vertices.m_data + 3), (std::vector<uint16_t>{5, 3, 0}));
  EXPECT_EQ(eset->edges[0], 0x00000004u);
  struct Case {
    const char* name;
    std::vector<uint32_t> table;
  };
  for (const Case& c : {Case{"entry past the vertices", {0, 1, 2, 3, 4, 6}}, Case{"short table", {0, 1, 2}},
                        Case{"huge entry", {0, 1, 2, 3, 0x10000, 5}}}) {
    harness::g_output.clear();
    EXPECT_FALSE(m->RemapVertices(c.table.data(), static_cast<uint32_t>(c.table.size()))) << c.name;
    EXPECT_TRUE(logged("vertex remap refused")) << c.name;
    EXPECT_EQ(std::vector<uint16_t>(vset->vertices.m_data, vset->vertices.m_data + 3),
              (std::vector<uint16_t>{5, 3, 0}))
        << c.name;
  }
  delete m->materials[0];
  delete m->materials[1];
  delete m;
}

// ---- stored models that break their own counts ----

// Offsets into the stream bytes of simpleModel(3, 1, {0, 1, 2}): the model header is 36 bytes
// (hash, flags, counts, sphere), the block list count 4, then per block its class hash.
struct BadCase {
  const char* name;
  const char* logLine;
  void (*spoil)(CQxModel* m);
};

TEST_F(Models, StoredModelsThatBreakTheirCountsAreRefusedWithOneLogLine) {
  startModels();
  const BadCase cases[] = {
      {"shared index past the unique count", "a shared position names one",
       [](CQxModel* m) {
         ASSERT_TRUE(m->StorePositions());
         const uint16_t past = 3;
         std::memcpy(m->positions + 9, &past, 2);
       }},
      {"triangle index past the vertex count", "an index at or past the vertex count",
       [](CQxModel* m) { static_cast<CQxModelBlockGLPrimBase*>(m->FindBlock(QxStringHash("tris")))->indices[2] = 4; }},
      {"cyclic chunk tree", "reached twice",
       [](CQxModel* m) {
         auto* tree = new CQxModelBlockChunkTree();
         tree->SetName("cycle");
         m->AddBlock(tree);
         const QxModelChunkNode nodes[2] = {{{0, 0, 0}, 1, 1, {1, 1}, nullptr}, {{0, 0, 0}, 1, 1, {0, 0}, nullptr}};
         tree->SetNodes(nodes, 2);
       }},
      {"chunk child outside the nodes", "a child index outside the nodes",
       [](CQxModel* m) {
         auto* tree = new CQxModelBlockChunkTree();
         tree->SetName("wide");
         m->AddBlock(tree);
         const QxModelChunkNode nodes[1] = {{{0, 0, 0}, 1, 1, {9, 0}, nullptr}};
         tree->SetNodes(nodes, 1);
       }},
      {"sprite past the vertex count", "a sprite vertex",
       [](CQxModel* m) {
         auto* sprites = new CQxModelBlockGLRenderVerts();
         const uint16_t list[] = {4};
         sprites->SetIndices(list, 1, 0, 1);
         m->AddBlock(sprites);
       }},
      {"edge past the vertex count", "an edge end",
       [](CQxModel* m) {
         auto* edges = new CQxModelBlockGLRenderEdges();
         const uint16_t list[] = {0, 7};
         edges->SetEdges(list, 1);
         m->AddBlock(edges);
       }},
      {"vertex set past the vertex count", "a vertex at or past",
       [](CQxModel* m) {
         auto* set = new CQxModelExtSelSetVert();
         set->vertices.Append(4);
         m->AddExtension(set);
       }},
      {"normals fewer than the vertices", "fewer elements than the model's vertices",
       [](CQxModel* m) {
         auto* norms = new CQxModelBlockNorms();
         m->AddBlock(norms);
         const float n[6] = {};
         norms->SetData(n, 2);
       }},
      {"more unique vertices than vertices", "more unique vertices", [](CQxModel* m) { m->uniqueVertexCount = 9; }},
  };
  for (const BadCase& c : cases) {
    CQxModel* m = simpleModel(3, 1, {0, 1, 2});
    c.spoil(m);
    const std::vector<uint8_t> bytes = written(m);
    harness::g_output.clear();
    EXPECT_EQ(read(bytes), nullptr) << c.name;
    int lines = 0;
    for (const std::string& line : harness::g_output)
      if (line.find("refused") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1) << c.name;
    EXPECT_TRUE(logged(c.logLine)) << c.name;
    delete m;
  }
}

TEST_F(Models, ListsHoldingObjectsOfAnotherClassAreRefused) {
  startModels();
  struct Case {
    const char* name;
    CQxManaged* stranger;
    bool inBlocks;
    const char* logLine;
  };
  for (const Case& c : {Case{"extension among the blocks", new CQxModelExtPos(), true, "holds an object of another class"},
                        Case{"model among the blocks", simpleModel(3, 0, {0, 1, 2}), true, "a model inside a model"},
                        Case{"block among the extensions", new CQxModelBlockFaceFlags(), false,
                             "holds an object of another class"}}) {
    QxModelSetCurrent(nullptr);
    CQxModel* m = simpleModel(3, 0, {0, 1, 2});
    CQxManagedList& list = c.inBlocks ? m->blocks : m->extensions;
    list.Append(c.stranger);
    const std::vector<uint8_t> bytes = written(m);
    list.m_length--;
    delete c.stranger;
    harness::g_output.clear();
    EXPECT_EQ(read(bytes), nullptr) << c.name;
    EXPECT_TRUE(logged(c.logLine)) << c.name;
    EXPECT_EQ(QxModelCurrent(), nullptr) << c.name;
    delete m;
  }
}

TEST_F(Models, ChunksNestedDeeperThanAChunkInAChunkAreRefused) {
  startModels();
  CQxModel* m = simpleModel(3, 0, {0, 1, 2});
  CQxModelBlockChunk* outer = chunk(m, 1, {0, 1, 2});
  CQxModelBlockChunk* middle = chunk(m, 2, {0, 1, 2});
  outer->AddBlock(middle);
  m->AddBlock(outer);
  CQxModel* back = roundTrip(m);
  ASSERT_NE(back, nullptr) << "a chunk in a chunk reads";
  delete back;
  middle->AddBlock(chunk(m, 3, {0, 1, 2}));
  harness::g_output.clear();
  EXPECT_EQ(roundTrip(m), nullptr);
  EXPECT_TRUE(logged("chunks nested too deeply"));
  delete m;
}

TEST_F(Models, CountsLargerThanTheRecordAreRefusedBeforeAnythingIsAllocated) {
  startModels();
  CQxModel* m = simpleModel(3, 0, {0, 1, 2});
  std::vector<uint8_t> bytes = written(m);
  // The positions block's element count: after the model header (36), the list count (4), the
  // block's class hash (4), its name hash and tag (8).
  const size_t at = 36 + 4 + 4 + 8;
  uint32_t count;
  std::memcpy(&count, &bytes[at], 4);
  ASSERT_EQ(count, 3u);
  count = 0x7FFFFFF0u;
  std::memcpy(&bytes[at], &count, 4);
  harness::g_output.clear();
  EXPECT_EQ(read(bytes), nullptr);
  EXPECT_TRUE(logged("more elements than the record holds"));
  // A cut record is refused too.
  bytes = written(m);
  bytes.resize(bytes.size() - 3);
  EXPECT_EQ(read(bytes), nullptr);
  delete m;
}

}  // namespace
