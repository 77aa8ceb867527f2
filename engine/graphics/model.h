// Static models: a list of data blocks (model_blocks.h: positions, with shared positions stored as
// indices of equal earlier ones; 2-D positions, normals, tangents, bitangents, colours, two UV
// sets, face flags, triangle lists and strips, sprites, edges, chunks and a sphere tree of chunks)
// drawn in order, a list of extension records (model_ext.h: points, spheres, and vertex, edge and
// face selection sets), the materials the primitive blocks address by index and a bounding
// sphere. Models are read and written by the engine's serialiser, prepared once (vertex streams
// uploaded into static GL buffers unless a QX_MODEL_NO_UPLOAD model has switched uploads off for
// good) and drawn by Render, which culls by the sphere and lets every block bind
// or draw its data. The module also keeps the graphics context (the state a model shares with its
// blocks while it is read or drawn) and registers every model, block and extension class.
//
// Model files are outside data: every index and count is checked while the model is read against
// the element counts it indexes, and a model that breaks them is refused (the group reader drops
// it, so a reference to it resolves to null) with one log line naming the model and the block
// ("Model %08x refused: block: reason"); so is a vertex remap table that points outside the
// vertices.
//
// Application thread only; the current model and the context are process-wide.
#pragma once
#include <cstdint>

#include "graphics/material.h"
#include "util/array.h"
#include "util/geometry.h"
#include "util/managed.h"

class CQxModel;
class CQxModelBlock;

// Model flags.
constexpr uint32_t QX_MODEL_DYNAMIC_POSITIONS = 0x10000;  // kept stored on GL ES 1 for skinning
constexpr uint32_t QX_MODEL_STORED_POSITIONS = 0x20000;   // shared positions hold indices
constexpr uint32_t QX_MODEL_NO_UPLOAD = 0x80000;          // switches stream uploads off for good
constexpr uint32_t QX_MODEL_FLAGS_AT_CONSTRUCTION = 0xF00000;

// Graphics context flags.
constexpr uint32_t QX_GCTX_KEEP_COLOURS = 0x8;
constexpr uint32_t QX_GCTX_KEEP_NORMALS = 0x10;
constexpr uint32_t QX_GCTX_KEEP_UV0 = 0x20;
constexpr uint32_t QX_GCTX_KEEP_UV1 = 0x40;
constexpr uint32_t QX_GCTX_NO_UPLOAD = 0x80;
constexpr uint32_t QX_GCTX_MODEL_DRAWN = 0x1000000;
constexpr uint32_t QX_GCTX_RESTORE_MATRIX = 0x2000000;

// Group versions at which the stored model changed.
constexpr uint32_t QX_MODEL_VERSION_NO_UPLOAD_INVERTED = 0x030200;  // up to this one the bit is inverted
constexpr uint32_t QX_MODEL_VERSION_MATERIAL_INDICES = 0x030403;    // before: material references
constexpr uint32_t QX_MODEL_VERSION_SHORT_COLOURS = 0x030506;

struct QxGraphicsContext : QxCrtAllocated {
  uint32_t flags = 0;
  uint32_t chunkId = 0;    // set by a chunk while it draws
  uint32_t chunkMask = 0;  // non-zero: chunk trees draw only the chunks whose id bit is set
  CQxMaterial defaultMaterial;
  const uint8_t* faceFlags = nullptr;  // of the face-flags block drawing now
  uint32_t faceFlagCount = 0;
  CQxArray<CQxMaterial*>* materials = nullptr;  // replaces the drawing model's own when set
  CQxMat modelMatrix{};                         // restored after the model when flag 0x2000000
};

// Null outside QxGraphicsInit .. QxGraphicsTerminate.
QxGraphicsContext* QxGraphicsCtx();
// The model being read or drawn; the blocks and extensions read now attach to it.
CQxModel* QxModelCurrent();
void QxModelSetCurrent(CQxModel* model);
// Drops every element of a list read from a file that is not of class T (deleting it); false when
// there was one. Stored lists may name any class the factory knows.
template <typename T>
bool QxModelKeepOnly(CQxManagedList& list) {
  bool clean = true;
  for (int32_t i = list.Length() - 1; i >= 0; --i) {
    if (dynamic_cast<T*>(list[i])) continue;
    delete list[i];
    list.EraseRange(i, i + 1);
    clean = false;
  }
  return clean;
}

// Reference counted; the first start makes the context, starts the resource manager and
// registers the 22 model, block and extension classes; the last stop undoes it.
void QxGraphicsInit();
void QxGraphicsTerminate();

// While reading: whether the open stream (up to the record's read limit) still holds that many
// bytes. Counts read from a file are checked with it before anything is allocated for them.
bool QxModelStreamHolds(uint64_t bytes);

// Whether a sphere in model space can be seen through the graphics module's model-view matrix
// and frustum (the near and far planes and the four sides).
bool QxModelSphereVisible(const CQxVec3& centre, float radius);

// A block's override: called in place of its Render while the model draws (skinning sets them).
using QxModelBlockRenderFn = int32_t (*)(CQxModel* model, CQxModelBlock* block, int32_t drawFlags);

class CQxModel : public CQxResource {
 public:
  CQxManagedList blocks;
  CQxManagedList extensions;
  CQxArray<CQxMaterial*> materials;
  CQxVec3 sphereCentre{};
  float sphereRadius = 0;
  float sphereRadiusSq = 0;
  uint32_t flags = QX_MODEL_FLAGS_AT_CONSTRUCTION;
  uint32_t vertexCount = 0;
  uint32_t uniqueVertexCount = 0;
  uint32_t normalCount = 0;
  uint32_t colourCount = 0;
  uint32_t uvCount = 0;
  uint32_t chunkCount = 0;
  // Owned by their blocks; the model points at them so that blocks and skinning find each other.
  float* positions = nullptr;
  float* normals = nullptr;
  float* tangents = nullptr;
  float* bitangents = nullptr;
  uint8_t* colours = nullptr;
  float* uvs0 = nullptr;
  float* uvs1 = nullptr;
  int16_t depthOffset = 0;
  float depthValue = -1.0f;  // -1: none
  CQxModel* source = nullptr;  // the model this one was copied from
  // The live copies of this model, linked through nextCopy: a replacement of this model re-points
  // them at its new data, and its destruction leaves them empty, so that no copy keeps a pointer
  // into blocks, extensions or arrays that are gone.
  CQxModel* firstCopy = nullptr;
  CQxModel* nextCopy = nullptr;
  bool isCopy = false;  // its materials are its own; its blocks and extensions never are

  CQxModel();
  ~CQxModel() override;
  CQxModel(const CQxModel&) = delete;
  CQxModel& operator=(const CQxModel&) = delete;

  void Serialise() override;
  void Resolve() override;
  const char* GetClassName() const override { return "CQxModel"; }
  void ReplaceWith(CQxManaged* other) override;
  virtual void ApplyScale(float factor);
  virtual void Render(bool cull, int32_t drawFlags);

  // A model sharing this one's blocks and extensions with copies of its materials; null when
  // memory runs out. It follows this model through a replacement (ReplaceWith) and draws nothing
  // once this model is destroyed.
  CQxModel* Copy();
  // What a copy shares with its source: the flags, counts, data pointers, sphere, blocks and
  // extensions of the model (nothing at all for null). Its materials and depth stay its own.
  // False, with empty lists, when the lists could not be held.
  bool TakeSourceData(const CQxModel* from);
  // Uploads the streams where allowed (after reading and after scaling).
  void Prepare();
  bool NeedsExpansion() const;
  void ExpandPositions();
  // False (nothing changed) when a position after the unique ones equals none of them: its slot
  // could not hold an index.
  bool StorePositions();
  // Renumbers the vertices of the selection sets: index i becomes table[i]. The table is refused
  // whole (false, one log line, nothing changed) when it is shorter than the vertex count, names
  // a vertex outside it, or a set holds an index past it.
  bool RemapVertices(const uint32_t* table, uint32_t entries);

  // Takes the block (or extension) into the model's list as reading does: it belongs to this
  // model and points the model's data fields at its data. False when the list cannot grow.
  bool AddBlock(CQxModelBlock* block);
  bool AddExtension(CQxManaged* extension);
  int32_t GetMaterialCount() const { return materials.Length(); }
  // The flag word of a material; null for an index outside the list or a material not found.
  uint32_t* GetMaterialFlags(int32_t index) {
    return index >= 0 && index < materials.Length() && materials[index] ? &materials[index]->flags : nullptr;
  }
  // The block whose name hash this is, else null.
  CQxModelBlock* FindBlock(uint32_t hash) const;
  // The material a primitive block's index selects while this model draws.
  CQxMaterial* MaterialAt(uint32_t index) const;
  // Marks the model refused while it is read, with the one log line naming it and the block.
  void Refuse(const char* block, const char* reason);
  bool Refused() const { return (m_resFlags & kRefused) != 0; }
};
