// Model blocks: the data of a model, one kind a block (positions, 2-D positions, normals,
// tangents, bitangents, colours, UV sets, face flags, index lists of triangles, sprites and
// edges, chunks of blocks and a bounding-sphere tree of chunks). Each reads and writes its part of
// the stored model, offers a vertex stream where it holds one, and binds or draws its data while
// its model draws. A block belongs to the model that was current when it was read and is deleted
// by that model (or by the chunk or tree node that holds it).
//
// Every index a block reads is checked against the counts it indexes (Check, run by the model
// after reading); a block whose data breaks them has its model refused.
#pragma once
#include <cstdint>

#include "graphics/model.h"
#include "gx/gx_stream.h"
#include "util/managed.h"

// Block flags.
constexpr uint16_t QX_BLOCK_NO_NORMALS = 0x1;  // triangle blocks
constexpr uint16_t QX_BLOCK_NO_COLOURS = 0x2;  // triangle blocks
constexpr uint16_t QX_BLOCK_KEEP_STREAM = 0x8;  // stream blocks: stays set after the model

// Stream kinds (GetStreamKind).
constexpr int32_t QX_STREAM_KIND_POSITIONS = 0;
constexpr int32_t QX_STREAM_KIND_COLOURS = 1;
constexpr int32_t QX_STREAM_KIND_NORMALS = 2;
constexpr int32_t QX_STREAM_KIND_UV0 = 4;
constexpr int32_t QX_STREAM_KIND_UV1 = 5;
constexpr int32_t QX_STREAM_KIND_NONE = 6;
constexpr int32_t QX_STREAM_KIND_TANGENTS = 7;
constexpr int32_t QX_STREAM_KIND_BITANGENTS = 8;

// Colours block format byte.
constexpr uint8_t QX_COLOURS_GREY = 0x1;
constexpr uint8_t QX_COLOURS_ALPHA = 0x2;
constexpr uint8_t QX_COLOURS_SHORT = 0x4;

class CQxModelBlock : public CQxManaged {
 public:
  uint32_t tag = 0;
  uint32_t elementCount = 0;
  uint16_t blockFlags = 0;
  CQxModel* model = nullptr;
  QxModelBlockRenderFn overrideRender = nullptr;

  void Serialise() override;
  const char* GetClassName() const override { return "CQxModelBlock"; }
  virtual uint32_t GetElementSize() const { return 0; }
  virtual uint32_t GetTag() const { return tag; }
  virtual void ApplyScale(float) {}
  // Bit 0 of the result ends the model's block list.
  virtual int32_t Render(CQxModel*, int32_t) { return 0; }
  virtual void EndRender() {}
  virtual void ConvertLegacyMaterial() {}
  virtual int32_t GetStreamKind() const { return QX_STREAM_KIND_NONE; }
  virtual CQxGxStream* GetStream() { return nullptr; }
  // What the model checks and prepares beside its own list: the blocks a chunk or tree holds.
  virtual int32_t SubBlockCount() const { return 0; }
  virtual CQxModelBlock* SubBlock(int32_t) const { return nullptr; }
  // Why the block's indices do not fit the model, or null when they do.
  virtual const char* Check(const CQxModel*) const { return nullptr; }
  // Points the model's data fields at the block's data (as reading does).
  virtual void Attach(CQxModel*) {}
};

// Builders of blocks in memory (tests and the data builder): each copies the caller's data.
// False when memory runs out (the block is then left empty).

// ---- stream blocks: an array of elements and a stream object over it ----

class CQxModelBlockStream : public CQxModelBlock {
 public:
  CQxGxStream stream{};
  void* array = nullptr;  // count x element size bytes, owned

  ~CQxModelBlockStream() override;
  CQxGxStream* GetStream() override;
  // The stream object moves with the block; the context shadow is told.
  void ReplaceWith(CQxManaged* other) override;
  // count elements of ArrayElementBytes() each.
  bool SetData(const void* elements, uint32_t count);
  virtual uint32_t ArrayElementBytes() const { return GetElementSize(); }
  virtual uint16_t StreamFormat() const { return QX_STREAM_THREE_FLOATS; }

 protected:
  // Reads or writes the base layout; on reading allocates the array (false when the stream
  // cannot hold that many elements or memory runs out: the model is refused).
  bool SerialiseHead();
  void BuildStream(uint16_t format);
};

class CQxModelBlockVerts : public CQxModelBlockStream {
 public:
  uint16_t uniqueCount = 0;  // positions stored as coordinates; the rest hold indices
  const char* GetClassName() const override { return "CQxModelBlockVerts"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 12; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_POSITIONS; }
  void Attach(CQxModel* model) override;
  void ApplyScale(float factor) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelBlockVerts2D : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockVerts2D"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 4; }
  uint16_t StreamFormat() const override { return QX_STREAM_TWO_SHORTS; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_POSITIONS; }
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  // Both coordinates times a 12-bit fixed-point factor.
  virtual void ScaleFixed(int32_t factor);
};

class CQxModelBlockNorms : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockNorms"; }
  bool ParseAttribute(CQxTextParser*, const char*) override { return true; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 12; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_NORMALS; }
  void Attach(CQxModel* model) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  void EndRender() override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelBlockTangents : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockTangents"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 12; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_TANGENTS; }
  void Attach(CQxModel* model) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelBlockBiTangents : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockBiTangents"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 12; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_BITANGENTS; }
  void Attach(CQxModel* model) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelBlockCols : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockCols"; }
  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 4; }
  uint16_t StreamFormat() const override { return QX_STREAM_FOUR_BYTES; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_COLOURS; }
  void Attach(CQxModel* model) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  void EndRender() override;
  const char* Check(const CQxModel* model) const override;
  // The format byte the colours are written with.
  uint8_t FormatOf() const;
};

class CQxModelBlockGLUVs : public CQxModelBlockStream {
 public:
  const char* GetClassName() const override { return "CQxModelBlockGLUVs"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 4; }
  uint32_t ArrayElementBytes() const override { return 8; }
  uint16_t StreamFormat() const override { return QX_STREAM_TWO_FLOATS; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_UV0; }
  void Attach(CQxModel* model) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  void EndRender() override;
  const char* Check(const CQxModel* model) const override;

 protected:
  virtual int32_t Stage() const { return 0; }
};

class CQxModelBlockGLUVs2 : public CQxModelBlockGLUVs {
 public:
  const char* GetClassName() const override { return "CQxModelBlockGLUVs2"; }
  int32_t GetStreamKind() const override { return QX_STREAM_KIND_UV1; }

 protected:
  int32_t Stage() const override { return 1; }
};

// ---- index blocks ----

// Base of the triangle blocks (not registered): a material and an index stream.
class CQxModelBlockGLPrimBase : public CQxModelBlock {
 public:
  uint32_t materialIndex = 0;
  CQxMaterial* legacyMaterial = nullptr;  // from groups that stored a reference, until converted
  CQxGxStream indexStream{};
  uint16_t* indices = nullptr;  // owned

  ~CQxModelBlockGLPrimBase() override;
  const char* GetClassName() const override { return "CQxModelBlockGLPrimBase"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 2; }
  void ConvertLegacyMaterial() override;
  CQxGxStream* GetStream() override;
  void ReplaceWith(CQxManaged* other) override;
  const char* Check(const CQxModel* model) const override;
  bool SetIndices(const uint16_t* list, uint32_t count, uint32_t material);
  // Makes the block's material current; false (nothing to draw) without one or when hidden.
  virtual bool SetUpMaterial(CQxModel* model);

 protected:
  int32_t DrawTriangles(CQxModel* model, int32_t type);
};

class CQxModelBlockGLTriList : public CQxModelBlockGLPrimBase {
 public:
  const char* GetClassName() const override { return "CQxModelBlockGLTriList"; }
  int32_t Render(CQxModel* model, int32_t) override { return DrawTriangles(model, 0); }
};

class CQxModelBlockGLTriStrip : public CQxModelBlockGLPrimBase {
 public:
  const char* GetClassName() const override { return "CQxModelBlockGLTriStrip"; }
  int32_t Render(CQxModel* model, int32_t) override { return DrawTriangles(model, 1); }
};

// One square sprite, facing the camera, per listed vertex.
class CQxModelBlockGLRenderVerts : public CQxModelBlock {
 public:
  uint32_t materialIndex = 0;
  CQxMaterial* legacyMaterial = nullptr;
  int32_t halfSize = 0;
  uint16_t* indices = nullptr;  // owned

  ~CQxModelBlockGLRenderVerts() override;
  const char* GetClassName() const override { return "CQxModelBlockGLRenderVerts"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 2; }
  void ConvertLegacyMaterial() override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  const char* Check(const CQxModel* model) const override;
  bool SetIndices(const uint16_t* list, uint32_t count, uint32_t material, int32_t half);
};

// Edges drawn as lines over the faces.
class CQxModelBlockGLRenderEdges : public CQxModelBlock {
 public:
  CQxMaterial edgeMaterial;
  uint16_t* edges = nullptr;  // count pairs, owned

  ~CQxModelBlockGLRenderEdges() override;
  const char* GetClassName() const override { return "CQxModelBlockGLRenderEdges"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 4; }
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  const char* Check(const CQxModel* model) const override;
  // count pairs of vertex indices.
  bool SetEdges(const uint16_t* pairs, uint32_t count);
};

class CQxModelBlockFaceFlags : public CQxModelBlock {
 public:
  uint8_t* faceFlags = nullptr;  // owned

  ~CQxModelBlockFaceFlags() override;
  const char* GetClassName() const override { return "CQxModelBlockFaceFlags"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 1; }
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  void EndRender() override;
  // n flags of value 8 in place of the block's own.
  virtual bool MakeFlags(uint32_t n);
  virtual void Unused() {}
};

class CQxModelBlockChunkVerts : public CQxModelBlock {
 public:
  uint16_t* vertexIndices = nullptr;  // owned

  ~CQxModelBlockChunkVerts() override;
  const char* GetClassName() const override { return "CQxModelBlockChunkVerts"; }
  void Serialise() override;
  uint32_t GetElementSize() const override { return 2; }
  const char* Check(const CQxModel* model) const override;
  bool SetIndices(const uint16_t* list, uint32_t count);
};

// A group of blocks drawn together under one chunk id.
class CQxModelBlockChunk : public CQxModelBlock {
 public:
  uint16_t value = 0;
  uint16_t chunkId = 0;
  CQxManagedList subBlocks;  // owned

  ~CQxModelBlockChunk() override;
  const char* GetClassName() const override { return "CQxModelBlockChunk"; }
  void Serialise() override;
  void ApplyScale(float factor) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  int32_t SubBlockCount() const override { return subBlocks.Length(); }
  CQxModelBlock* SubBlock(int32_t i) const override;
  // Takes the block; it joins the chunk's model.
  bool AddBlock(CQxModelBlock* block);
  // False when a sub-block could not be read.
  bool ReadOk() const { return readOk_; }

 private:
  bool readOk_ = true;
};

struct QxModelChunkNode {
  CQxVec3 centre;
  float radius;
  float radiusSq;
  uint16_t children[2];
  CQxModelBlockChunk* chunk;  // owned, or null
};

// Chunks in a tree of bounding spheres: only the visible ones draw.
class CQxModelBlockChunkTree : public CQxModelBlock {
 public:
  uint16_t nodeCount = 0;
  uint16_t chunkCount = 0;
  QxModelChunkNode* nodes = nullptr;  // owned

  ~CQxModelBlockChunkTree() override;
  const char* GetClassName() const override { return "CQxModelBlockChunkTree"; }
  void Serialise() override;
  void Resolve() override;
  void ApplyScale(float factor) override;
  int32_t Render(CQxModel* model, int32_t drawFlags) override;
  int32_t SubBlockCount() const override { return nodeCount; }
  CQxModelBlock* SubBlock(int32_t i) const override;
  const char* Check(const CQxModel* model) const override;
  // Copies the nodes; the tree takes the chunks they name.
  bool SetNodes(const QxModelChunkNode* list, uint16_t count);

 private:
  void DrawNode(CQxModel* model, const QxModelChunkNode& node, int32_t drawFlags);
};

// The 22 classes in registration order: the model and the extensions, the data blocks, then the
// GL blocks (from kQxModelGLClassesFrom on).
struct QxModelClass {
  const char* name;
  CQxManaged* (*create)();
  uint32_t size;
};
constexpr int kQxModelClassCount = 22;
constexpr int kQxModelGLClassesFrom = 16;
extern const QxModelClass kQxModelClasses[kQxModelClassCount];
