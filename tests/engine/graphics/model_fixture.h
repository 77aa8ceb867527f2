// Models in-process: the graphics module over the GL call recorder with a back end of the test's
// own whose draw hook keeps what every draw was handed (type, indices, the positions as they
// were at the call, which other streams were set), the model module started, and builders of
// models made with the engine's own block and extension classes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "qxcrt/zyr_api.h"
#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "graphics/model_ext.h"

namespace modeltest {

struct Draw {
  int32_t type;
  int32_t count;
  std::vector<uint16_t> indices;
  int32_t positionKind;
  std::vector<float> positions;  // vertexCount triples, when the positions are client data
  bool normals, colours, uv0;
  CQxMaterial* material;
  uint32_t chunkId;
};
inline std::vector<Draw> g_draws;

inline void recordDraw(int32_t type, const void* indices, int32_t count) {
  const QxGxState& s = QxGx();
  Draw d{type, count, {}, s.streams.positionKind, {}, s.streams.normals || s.streams.normalObject,
         s.streams.colours || s.streams.colourObject, s.streams.uvs[0] || s.streams.uvObjects[0],
         s.currentMaterial, QxGraphicsCtx() ? QxGraphicsCtx()->chunkId : 0};
  const uint16_t* list = static_cast<const uint16_t*>(indices);
  if (!list && s.streams.indexObject) list = static_cast<const uint16_t*>(s.streams.indexObject->data);
  if (list) d.indices.assign(list, list + count);
  const float* p = static_cast<const float*>(s.streams.positions);
  if (p && s.streams.positionKind != QX_GX_KIND_SCREEN_SHORTS)
    d.positions.assign(p, p + static_cast<size_t>(s.streams.vertexCount) * 3);
  g_draws.push_back(std::move(d));
}

inline QxGxBackEnd makeBackEnd() {
  QxGxBackEnd b = gfxtest::makeBackEnd();
  b.hooks.drawPrimitives = recordDraw;
  return b;
}
inline QxGxBackEnd g_backEnd = makeBackEnd();

class Models : public gfxtest::Graphics {
 protected:
  void SetUp() override {
    Graphics::SetUp();
    if (HasFatalFailure()) return;
    g_draws.clear();
  }
  void TearDown() override {
    while (QxGraphicsCtx()) QxGraphicsTerminate();
    Graphics::TearDown();
  }

  // The graphics module (GL ES 2 unless asked) and the model module, as the game starts them.
  void startModels(int glesMajor = 2) {
    testsupport::GlWorld::glesVersion = glesMajor == 1 ? 0x101 : 0x200;
    QxGxSetBackEnd(&g_backEnd);
    QxGxStart();
    QxGxStartGL();
    QxGraphicsInit();
    gl().clear();
    // A camera at the origin looking down +z, 480 x 320 with a near plane at 1.
    QxGxSetViewRect(0, 0, 480, 320);
    QxGxSetPerspMul(240.0f);
    QxGxSetFarZNearZ(1000.0f, 1.0f);
    CQxMat identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};
    QxGxSetViewMatrix(identity);
    place(0, 0, 10);
  }
  // The model matrix: a translation.
  static void place(float x, float y, float z) {
    CQxMat m{{1, 0, 0, 0, 1, 0, 0, 0, 1}, x, y, z};
    QxGxSetModelMatrix(m);
  }

  static CQxMaterial* material(const char* name) {
    CQxMaterial* m = new CQxMaterial();
    m->SetName(name);
    return m;
  }

  // Positions 0..n-1 along x (x = i, y = i / 2, z = 0), the last `shared` repeating the first ones.
  static std::vector<float> positions(uint32_t unique, uint32_t shared) {
    std::vector<float> p;
    for (uint32_t i = 0; i < unique + shared; ++i) {
      const uint32_t k = i < unique ? i : (i - unique) % unique;
      p.insert(p.end(), {static_cast<float>(k), static_cast<float>(k) * 0.5f, 0.0f});
    }
    return p;
  }

  // A model of n vertices (unique of them distinct) with a positions block and one triangle list.
  static CQxModel* simpleModel(uint32_t unique, uint32_t shared, std::vector<uint16_t> triangles,
                               CQxMaterial* mat = nullptr) {
    CQxModel* m = new CQxModel();
    QxModelSetCurrent(nullptr);
    m->SetName("simple");
    m->vertexCount = unique + shared;
    m->uniqueVertexCount = unique;
    m->sphereRadius = 2.0f;
    m->sphereRadiusSq = 4.0f;
    auto* verts = new CQxModelBlockVerts();
    verts->SetName("verts");
    m->AddBlock(verts);
    std::vector<float> p = positions(unique, shared);
    verts->SetData(p.data(), unique + shared);
    auto* tris = new CQxModelBlockGLTriList();
    tris->SetName("tris");
    tris->SetIndices(triangles.data(), static_cast<uint32_t>(triangles.size()), 0);
    m->AddBlock(tris);
    if (mat) m->materials.Append(mat);
    return m;
  }

  // Reads a model back from the stream bytes of one written with Serialise, as a group of the
  // given version would hand it over; null when refused.
  static CQxModel* roundTrip(CQxModel* model, uint32_t version = QX_GROUP_VERSION) {
    return read(written(model), version);
  }
  static std::vector<uint8_t> written(CQxModel* model) {
    std::vector<uint8_t> bytes(1 << 16, 0);
    QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    QxSerial.fileVersion = QX_GROUP_VERSION;
    model->Serialise();
    bytes.resize(static_cast<size_t>(zyrFileTell(QxSerial.handle)));
    QxSerialClose();
    return bytes;
  }
  // Reads stream bytes as a model; null when refused.
  static CQxModel* read(std::vector<uint8_t> bytes, uint32_t version = QX_GROUP_VERSION) {
    QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    QxSerial.fileVersion = version;
    CQxModel* m = new CQxModel();
    m->Serialise();
    QxSerialClose();
    if (m->Refused()) {
      delete m;
      return nullptr;
    }
    return m;
  }

  static CQxModelBlockChunk* chunk(CQxModel* m, uint16_t id, std::vector<uint16_t> triangles) {
    auto* c = new CQxModelBlockChunk();
    c->SetName(("chunk" + std::to_string(id)).c_str());
    c->model = m;
    c->chunkId = id;
    auto* tris = new CQxModelBlockGLTriList();
    tris->SetName("chunktris");
    tris->SetIndices(triangles.data(), static_cast<uint32_t>(triangles.size()), 0);
    c->AddBlock(tris);
    return c;
  }

  // One block of every kind and one extension of every kind over 6 vertices (4 unique), with
  // two materials.
  static CQxModel* everyKind(CQxMaterial* a, CQxMaterial* b) {
    CQxModel* m = simpleModel(4, 2, {0, 1, 2, 3, 4, 5}, a);
    m->SetName("everything");
    m->materials.Append(b);
    m->flags |= QX_MODEL_DYNAMIC_POSITIONS;
    m->sphereCentre = CQxVec3{1, 2, 3};
    m->depthOffset = 3;
    const uint32_t n = 6;
    auto add = [&](CQxModelBlock* block, const char* name, uint16_t flags = 0) {
      block->SetName(name);
      block->blockFlags = flags;
      block->tag = 0x1234;
      m->AddBlock(block);
      return block;
    };
    auto* v2 = static_cast<CQxModelBlockVerts2D*>(add(new CQxModelBlockVerts2D(), "flat"));
    const int16_t flat[] = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
    v2->SetData(flat, n);
    std::vector<float> triples;
    for (uint32_t i = 0; i < n * 3; ++i) triples.push_back(0.25f * static_cast<float>(i) - 1.0f);
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockNorms(), "norms", QX_BLOCK_KEEP_STREAM))
        ->SetData(triples.data(), n);
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockTangents(), "tangents"))->SetData(triples.data(), n);
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockBiTangents(), "bitangents"))->SetData(triples.data(), n);
    const uint8_t colours[] = {10, 20, 30, 255, 40, 50, 60, 128, 1, 2, 3, 4, 255, 0, 0, 255, 9, 9, 9, 9, 7, 7, 7, 255};
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockCols(), "cols"))->SetData(colours, n);
    std::vector<float> pairs;
    for (uint32_t i = 0; i < n * 2; ++i) pairs.push_back(0.125f * static_cast<float>(i));
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockGLUVs(), "uv0"))->SetData(pairs.data(), n);
    static_cast<CQxModelBlockStream*>(add(new CQxModelBlockGLUVs2(), "uv1"))->SetData(pairs.data(), n);
    const uint16_t strip[] = {5, 4, 3, 2};
    static_cast<CQxModelBlockGLPrimBase*>(add(new CQxModelBlockGLTriStrip(), "strip", QX_BLOCK_NO_COLOURS))
        ->SetIndices(strip, 4, 1);
    const uint16_t sprites[] = {0, 5};
    static_cast<CQxModelBlockGLRenderVerts*>(add(new CQxModelBlockGLRenderVerts(), "sprites"))
        ->SetIndices(sprites, 2, 1, 7);
    auto* edges = static_cast<CQxModelBlockGLRenderEdges*>(add(new CQxModelBlockGLRenderEdges(), "edges"));
    const uint16_t ends[] = {0, 1, 1, 2, 2, 5};
    edges->SetEdges(ends, 3);
    std::memcpy(edges->edgeMaterial.colAmbient, "\x11\x22\x33\x44", 4);
    static_cast<CQxModelBlockFaceFlags*>(add(new CQxModelBlockFaceFlags(), "faces"))->MakeFlags(2);
    const uint16_t chunkVerts[] = {3, 4};
    static_cast<CQxModelBlockChunkVerts*>(add(new CQxModelBlockChunkVerts(), "chunkverts"))->SetIndices(chunkVerts, 2);
    auto* lone = chunk(m, 9, {0, 1, 2});
    lone->value = 77;
    add(lone, "lonechunk");
    auto* tree = static_cast<CQxModelBlockChunkTree*>(add(new CQxModelBlockChunkTree(), "tree"));
    const QxModelChunkNode nodes[3] = {{{0, 0, 0}, 5, 25, {1, 2}, nullptr},
                                       {{-1, 0, 0}, 1, 1, {0, 0}, chunk(m, 1, {0, 1, 2})},
                                       {{1, 0, 0}, 1, 1, {0, 0}, chunk(m, 2, {3, 4, 5})}};
    tree->chunkCount = 2;
    tree->SetNodes(nodes, 3);

    auto* pos = new CQxModelExtPos();
    pos->SetName("point");
    pos->value = 5;
    pos->position = CQxVec3{1, 2, 3};
    m->AddExtension(pos);
    auto* sphere = new CQxModelExtSphere();
    sphere->SetName("ball");
    sphere->centre = CQxVec3{4, 5, 6};
    sphere->radius = 2;
    sphere->radiusSq = 4;
    m->AddExtension(sphere);
    auto* verts = new CQxModelExtSelSetVert();
    verts->SetName("vset");
    for (uint16_t i : {0, 2, 5}) verts->vertices.Append(i);
    m->AddExtension(verts);
    auto* edgeSet = new CQxModelExtSelSetEdge();
    edgeSet->SetName("eset");
    edgeSet->edges.Append(0x00050001u);
    m->AddExtension(edgeSet);
    auto* faceSet = new CQxModelExtSelSetFace();
    faceSet->SetName("fset");
    faceSet->bytes[0] = 1;
    faceSet->bytes[2] = 3;
    faceSet->character = 'q';
    faceSet->faces.Append(1);
    m->AddExtension(faceSet);
    return m;
  }

  static bool logged(const std::string& text) {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace modeltest
