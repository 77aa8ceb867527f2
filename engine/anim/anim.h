// Skeletal animation data as engine resources: skeletons of bones, animations made of key frames
// and skins that bind a model's vertices to bones, read from group files; the animation context
// through which game code names the skeleton and skin of the next skinned draw; and the built-in
// one-bone skeleton "SingleBone". A skeleton lists its root first and a parent always before its
// children; its bone matrices are computed from rotation and position when it is read, and on GL
// ES 2 its bind records too. A key frame holds one record for each set bit of its bone mask, and
// the records of bones 0, 1, 2 ... share one identity index table.
//
// Skinned models draw with the player's skeleton and the skin the context names: a skin with
// per-bone offsets goes to the GPU as a palette of bone matrices with per-vertex weight and index
// streams on GL ES 2 (at most 32 bones; a skin that needs more is skinned on the CPU and logged
// once); every other case is skinned on the CPU (positions, and normals when the draw asks for
// them).
//
// Animation data is outside data: every count and index is checked while it is read, and a resource
// that breaks them is refused (the group reader drops it, so references to it resolve to null) with
// one log line ("Skeleton/Animation/Skin %08x refused: reason"). The player's pose buffers and the
// key frames' index tables hold 256 bones, so a skeleton of more bones is refused rather than
// indexed past them; a key frame's record count must match its mask, and a skin set's vertex and
// bone indices must lie inside its model and bind skeleton.
//
// Application thread only; the context and the built-in skeleton are process-wide.
#pragma once
#include <cstdint>

#include "graphics/model.h"
#include "gx/gx_stream.h"
#include "util/array.h"
#include "util/geometry.h"
#include "util/managed.h"

class CQxAnimSkel;
class CQxAnimSkin;

constexpr int32_t QX_ANIM_MAX_BONES = 256;
constexpr uint32_t QX_ANIM_SINGLE_BONE_HASH = 0x4DB7C78B;  // QxStringHash("SingleBone")

// Bone flags.
constexpr uint16_t QX_BONE_FROM_ROTATION = 1;  // the matrix is computed from rotation and position
constexpr uint16_t QX_BONE_CHANGED = 2;        // the matrix changed since this bit was cleared

// Key frame flags.
constexpr uint8_t QX_KEY_ROTATION_ONLY = 1;
constexpr uint8_t QX_KEY_OWN_INDEX_TABLE = 2;

// Skin flags.
constexpr uint32_t QX_SKIN_OFFSETS = 1;

struct QxAnimContext {
  CQxAnimSkel* skeleton;     // drives skinning; its bind positions fill rotation-only key frames
  CQxAnimSkin* skin;
  float* skinnedPositions;   // always null here
};
// Never null; all references none outside QxAnimInit .. QxAnimTerminate.
QxAnimContext* QxAnimGetContext();

// Reference counted; the first start clears the context, fills the identity table, registers the
// six classes and makes the built-in skeleton; the last stop undoes it.
void QxAnimInit();
void QxAnimTerminate();
// Entry i is i.
const uint8_t* QxAnimIdentityTable();
// The built-in skeleton (one bone, "SingleBone"); null outside QxAnimInit .. QxAnimTerminate.
CQxAnimSkel* QxAnimSingleBoneSkel();

// Matrices in the engine's layout (CQxMat): a point p maps to (p.x*m0 + p.y*m3 + p.z*m6 + tx, ...).
CQxMat QxAnimQuatToMat(const CQxQuat& q, const CQxVec3& translation);
// The transform that applies `inner` first, then `outer`.
CQxMat QxAnimMatMul(const CQxMat& outer, const CQxMat& inner);
CQxVec3 QxAnimMatApply(const CQxMat& m, const CQxVec3& p);

class CQxAnimBone : public CQxManaged {
 public:
  CQxVec3 position{};  // relative to the parent
  uint16_t index = 0;  // in its skeleton
  uint16_t flags = QX_BONE_FROM_ROTATION | QX_BONE_CHANGED;
  CQxQuat rotation{1, 0, 0, 0};
  CQxMat matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};  // model space
  CQxAnimBone* parent = nullptr;
  CQxArray<CQxAnimBone*> children;
  uint32_t parentHash = 0;  // as read, until Resolve finds the parent
  bool readShort = false;   // the stream ended inside the bone

  CQxAnimBone();
  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  // Finds the parent by name hash among the current skeleton's bones before this one and adds
  // itself to its children.
  void Resolve() override;
  const char* GetClassName() const override { return "CQxAnimBone"; }
};

class CQxAnimSkel : public CQxResource {
 public:
  CQxManagedList bones;  // CQxAnimBone, the root first
  CQxMat* bindRecords = nullptr;  // one per bone, on the programmable back end only

  CQxAnimSkel() = default;
  ~CQxAnimSkel() override;
  CQxAnimSkel(const CQxAnimSkel&) = delete;
  CQxAnimSkel& operator=(const CQxAnimSkel&) = delete;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  const char* GetClassName() const override { return "CQxAnimSkel"; }
  void ApplyBuildScale(int32_t scale) override { ApplyScale(static_cast<float>(scale) / 4096.0f); }
  virtual void ApplyScale(float factor);

  int32_t BoneCount() const { return bones.Length(); }
  CQxAnimBone* Bone(int32_t i) const {
    return i >= 0 && i < bones.Length() ? static_cast<CQxAnimBone*>(bones[i]) : nullptr;
  }
  // Takes the bone (owned from now on) and gives it the next index; false past 256 bones.
  bool AddBone(CQxAnimBone* bone);
  // Recomputes every bone matrix from the root; with a world matrix the root is placed by it.
  void ComputeMatrices(const CQxMat* world = nullptr);
  // Transposed rotations of the bone matrices with their translations; false out of memory.
  bool MakeBindRecords();
  bool Refused() const { return (m_resFlags & kRefused) != 0; }
  void Refuse(const char* reason);
  // A new skeleton of the same name hash whose bones copy rotation, position, index, name hash
  // and matrix, linked in the same shape; null out of memory.
  CQxAnimSkel* Copy() const;
};

class CQxAnimKeyFrame : public CQxManaged {
 public:
  float time = 0;
  uint8_t flags = 0;
  uint8_t maskWordCount = 1;
  CQxVec3 position{};  // record 0's position in a rotation-only key frame
  uint32_t recordCount = 0;
  const uint8_t* indexTable = nullptr;  // record -> bone; the identity table or in `records`' block
  float* records = nullptr;              // 7 floats (position, rotation) or 4 (rotation only)

  CQxAnimKeyFrame() = default;
  ~CQxAnimKeyFrame() override;
  CQxAnimKeyFrame(const CQxAnimKeyFrame&) = delete;
  CQxAnimKeyFrame& operator=(const CQxAnimKeyFrame&) = delete;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  const char* GetClassName() const override { return "CQxAnimKeyFrame"; }

  // One word is kept in place; more are allocated.
  uint32_t* Mask() { return maskWords ? maskWords : &maskInPlace; }
  const uint32_t* Mask() const { return maskWords ? maskWords : &maskInPlace; }
  bool MaskInPlace() const { return maskWords == nullptr; }
  bool HasBone(uint32_t bone) const {
    return bone < 32u * maskWordCount && (Mask()[bone / 32] >> (bone % 32) & 1u) != 0;
  }
  uint32_t RecordFloats() const { return (flags & QX_KEY_ROTATION_ONLY) ? 4u : 7u; }
  // Sets the mask and allocates the records (zero) of its bones, in increasing bone order, with
  // the index table; false (nothing changed) for a mask naming bones past 256 or out of memory.
  bool Init(float keyTime, const uint32_t* mask, uint8_t words, bool rotationOnly);
  bool IsIdentity() const;
  // Why reading failed, or null.
  const char* Fault() const { return fault; }

 private:
  uint32_t maskInPlace = 0;
  uint32_t* maskWords = nullptr;
  const char* fault = nullptr;
  void FreeData();
};

class CQxAnim : public CQxResource {
 public:
  CQxAnimSkel* skeleton = nullptr;
  CQxArray<uint32_t> mask;  // one bit per bone of the skeleton
  CQxManagedList keyFrames;  // CQxAnimKeyFrame, in time order
  float duration = 0;
  CQxAnim* linked = nullptr;  // played alongside as the offset animation
  uint32_t skeletonHash = 0;  // as read, until Resolve
  uint32_t linkedHash = 0;
  uint32_t boneCount = 0;  // as read

  CQxAnim() = default;
  ~CQxAnim() override;
  CQxAnim(const CQxAnim&) = delete;
  CQxAnim& operator=(const CQxAnim&) = delete;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  // "SingleBone" names the built-in skeleton; other hashes name skeleton resources. A skeleton
  // with fewer bones than the key frames animate is dropped (the animation then does nothing).
  void Resolve() override;
  const char* GetClassName() const override { return "CQxAnim"; }
  void ApplyBuildScale(int32_t scale) override { ApplyScale(static_cast<float>(scale) / 4096.0f); }
  virtual void ApplyScale(float factor);

  int32_t KeyFrameCount() const { return keyFrames.Length(); }
  CQxAnimKeyFrame* KeyFrame(int32_t i) const {
    return i >= 0 && i < keyFrames.Length() ? static_cast<CQxAnimKeyFrame*>(keyFrames[i]) : nullptr;
  }
  bool Refused() const { return (m_resFlags & kRefused) != 0; }
  void Refuse(const char* reason);
};

class CQxAnimSkinSet : public CQxManaged {
 public:
  uint32_t vertexCount = 0;
  uint8_t boneCount = 0;
  bool hasOffsets = false;
  uint8_t* boneIndices = nullptr;      // skeleton bone indices
  uint16_t* vertexEntries = nullptr;   // vertex index in bits 0-13, the normal's bone in 14-15
  CQxVec3* offsets = nullptr;          // entry j + boneCount*i, only with offsets
  float* weights = nullptr;            // entry j + boneCount*i

  CQxAnimSkinSet() = default;
  ~CQxAnimSkinSet() override;
  CQxAnimSkinSet(const CQxAnimSkinSet&) = delete;
  CQxAnimSkinSet& operator=(const CQxAnimSkinSet&) = delete;

  void ParseEnd(CQxTextParser*) override {}
  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  const char* GetClassName() const override { return "CQxAnimSkinSet"; }

  static uint32_t VertexOf(uint16_t entry) { return entry & 0x3FFFu; }
  static uint32_t NormalBoneOf(uint16_t entry) { return entry >> 14; }
  // Allocates zeroed arrays for v vertices and b bones; false (nothing changed) out of memory.
  bool Allocate(uint32_t v, uint8_t b, bool withOffsets);
  // Why reading failed, or null.
  const char* Fault() const { return fault; }

 private:
  const char* fault = nullptr;
  void FreeData();
};

class CQxAnimSkin : public CQxResource {
 public:
  uint32_t flags = 0;
  CQxModel* model = nullptr;
  CQxAnimSkel* bindSkeleton = nullptr;
  CQxManagedList sets;  // CQxAnimSkinSet

  CQxAnimSkin();
  ~CQxAnimSkin() override;
  CQxAnimSkin(const CQxAnimSkin&) = delete;
  CQxAnimSkin& operator=(const CQxAnimSkin&) = delete;

  void ParseBegin(CQxTextParser*) override {}
  void ParseEnd(CQxTextParser*) override {}
  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  const char* GetClassName() const override { return "CQxAnimSkin"; }
  void ApplyBuildScale(int32_t scale) override { ApplyScale(static_cast<float>(scale) / 4096.0f); }
  virtual void ApplyScale(float factor);

  int32_t SetCount() const { return sets.Length(); }
  CQxAnimSkinSet* Set(int32_t i) const {
    return i >= 0 && i < sets.Length() ? static_cast<CQxAnimSkinSet*>(sets[i]) : nullptr;
  }
  // Why the sets do not fit the model and the bind skeleton (either may be null: not checked
  // against it), or null when they do.
  const char* CheckSets() const;
  bool Refused() const { return (m_resFlags & kRefused) != 0; }
  void Refuse(const char* reason);

  // Skinning (anim_skin.cpp). Attach gives the model's positions block the skinning entry, marks
  // its positions dynamic and inserts the normal transformer after its last normals, tangents or
  // bitangents block; it also records which unique vertex every shared vertex repeats. On the
  // programmable back end it builds and uploads the bone weights and indices streams. Reading a
  // skin attaches it; a skin built in code calls it once its sets are complete.
  void Attach();
  // The highest skeleton bone a set names plus one: more than 32 cannot go to the GPU palette.
  uint32_t BonesNeeded() const { return bonesNeeded; }
  // Per model vertex, the vertex whose position and weights it takes (itself for a unique one).
  const uint16_t* SourceVertices() const { return sourceVertex; }

  CQxGxStream weightStream{};  // four floats per model vertex, programmable back end only
  CQxGxStream indexStream{};   // four bytes per model vertex
  bool cpuFallbackReported = false;

 private:
  uint32_t modelHash = 0;
  uint32_t skeletonHash = 0;
  uint16_t* sourceVertex = nullptr;
  uint32_t sourceCount = 0;
  uint32_t bonesNeeded = 0;
  bool BuildSources();
  bool BuildStreams();
};

// The skinning entry points the model calls in place of a block's Render (Attach sets them), and
// the CPU skinning they use, for the skin and skeleton the animation context names.
// Draw flags of a skinned model's Render: which way the normal transformer skins normals.
constexpr int32_t QX_ANIM_DRAW_RIGID_NORMALS = 2;     // each by its vertex's major bone
constexpr int32_t QX_ANIM_DRAW_WEIGHTED_NORMALS = 4;  // by the weighted sum of its bones
int32_t QxAnimBindSkinning(CQxModel* model, CQxModelBlock* block, int32_t drawFlags);
int32_t QxAnimOffsetSkinning(CQxModel* model, CQxModelBlock* block, int32_t drawFlags);
int32_t QxAnimNormalTransformer(CQxModel* model, CQxModelBlock* block, int32_t drawFlags);
// Model-space positions of every model vertex (vertexCount triples) skinned by `current`: from
// the bind pose (bind form) or from the sets' per-bone offsets (offset form; a set without
// offsets takes them from the bind pose). Vertices no set names keep their position; shared
// vertices repeat their source. False when the skin has no model or positions.
bool QxAnimSkinPositions(const CQxAnimSkin* skin, const CQxAnimSkel* current, const float* positions,
                         bool offsetForm, float* out);
// Normals skinned the same way (rotation only, not renormalised); rigid takes each vertex's
// normal bone alone.
bool QxAnimSkinNormals(const CQxAnimSkin* skin, const CQxAnimSkel* current, const float* normals, bool rigid,
                       float* out);
// The GPU palette: `count` matrices of 16 floats, bone i = current bone i after the inverse of
// bind bone i, laid out for the shaders' "inSkinMats".
void QxAnimSkinPalette(const CQxAnimSkel* current, const CQxAnimSkel* bind, uint32_t count, float* out);
