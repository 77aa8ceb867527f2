// The animation resources: the module's start and stop with the class registrations and the
// built-in skeleton, bones and skeletons with their matrices, key frames, animations and skins,
// each read with the checks that keep outside data inside the tables it indexes.
#include <bit>
#include <cstring>

#include "anim/anim.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"

namespace {

struct AnimClass {
  const char* name;
  QxFactoryCreate create;
  uint32_t size;
};
// QxAnimInit walks this table forwards to register the classes and QxAnimTerminate walks it
// backwards to remove them, so one new row covers both.
constexpr AnimClass kAnimClasses[] = {
    {"CQxAnim", &QxFactoryCreateOf<CQxAnim>, sizeof(CQxAnim)},
    {"CQxAnimBone", &QxFactoryCreateOf<CQxAnimBone>, sizeof(CQxAnimBone)},
    {"CQxAnimKeyFrame", &QxFactoryCreateOf<CQxAnimKeyFrame>, sizeof(CQxAnimKeyFrame)},
    {"CQxAnimSkel", &QxFactoryCreateOf<CQxAnimSkel>, sizeof(CQxAnimSkel)},
    {"CQxAnimSkin", &QxFactoryCreateOf<CQxAnimSkin>, sizeof(CQxAnimSkin)},
    {"CQxAnimSkinSet", &QxFactoryCreateOf<CQxAnimSkinSet>, sizeof(CQxAnimSkinSet)},
};

// `starts` counts nested QxAnimInit calls: the first builds the module and the matching last
// QxAnimTerminate takes it down. The identity table keeps its contents after a stop.
struct AnimModule {
  QxAnimContext context;
  uint8_t identity[QX_ANIM_MAX_BONES];
  CQxAnimSkel* singleBone;
  int starts;
};
constinit AnimModule g = {};

// The pointer is tested first, so a headless run answers false without touching the graphics
// state, and no bind records are built.
bool programmableBackEnd() { return QxGxStatePtr && QxGx().glApi == 2; }

// The highest bone a mask names plus one (0 for an empty mask).
uint32_t maskBoneEnd(const uint32_t* mask, uint32_t words) {
  // Searches from the top word down and stops at the first non-zero one. With word 1 = 0x5 and
  // nothing above it, countl_zero is 29 and the result is 32 + 32 - 29 = 35: bone 34 is the
  // highest.
  for (uint32_t w = words; w-- > 0;)
    if (mask[w]) return w * 32 + 32 - static_cast<uint32_t>(std::countl_zero(mask[w]));
  return 0;
}

// A key frame has one record per set bit, so this count sizes its record block and index table.
uint32_t maskBits(const uint32_t* mask, uint32_t words) {
  uint32_t n = 0;
  for (uint32_t w = 0; w < words; ++w) n += static_cast<uint32_t>(std::popcount(mask[w]));
  return n;
}

// The index table of a mask: record k belongs to the k-th set bit.
void fillIndexTable(uint8_t* table, const uint32_t* mask, uint32_t words) {
  // A mask word of 0b10110 gives the table 1, 2, 4. The caller provides one byte per set bit; no
  // length is checked here.
  uint32_t k = 0;
  for (uint32_t bone = 0; bone < words * 32 && bone < QX_ANIM_MAX_BONES; ++bone)
    if (mask[bone / 32] >> (bone % 32) & 1u) table[k++] = static_cast<uint8_t>(bone);
}

// Compares bytes, not float values: 0.0 and -0.0 count as a change, while a NaN with the same bits
// does not.
bool sameMat(const CQxMat& a, const CQxMat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Depth first, so a parent's matrix is final before its children multiply by it. A bone without
// QX_BONE_FROM_ROTATION keeps the matrix it has, and its children still build on that one. A null
// parentMatrix makes the local transform the whole matrix.
void walkBones(CQxAnimBone* bone, const CQxMat* parentMatrix) {
  if (bone->flags & QX_BONE_FROM_ROTATION) {
    const CQxMat local = QxAnimQuatToMat(bone->rotation, bone->position);
    const CQxMat m = parentMatrix ? QxAnimMatMul(*parentMatrix, local) : local;
    // The changed flag is set when the bytes differ and is not cleared by the walk, so it stays up
    // over several passes until something else resets it.
    if (!sameMat(m, bone->matrix)) {
      bone->matrix = m;
      bone->flags |= QX_BONE_CHANGED;
    }
  }
  // Parents come before their children in the skeleton, so the walk ends.
  for (int32_t i = 0; i < bone->children.Length(); ++i) walkBones(bone->children[i], &bone->matrix);
}

bool readOk(uint32_t moved, uint32_t expected) { return moved == expected && !QxSerial.limitReached; }

}  // namespace

// ---- module ------------------------------------------------------------------------------------

QxAnimContext* QxAnimGetContext() { return &g.context; }
// Key frames compare against this address: a key whose index table is this pointer has record i
// for bone i, and FreeData leaves the table alone.
const uint8_t* QxAnimIdentityTable() { return g.identity; }
// Null before the first start and after the last stop. The module owns the skeleton, so a caller
// must not delete it.
CQxAnimSkel* QxAnimSingleBoneSkel() { return g.singleBone; }

void QxAnimInit() {
  // A nested start just raises the count; the context and the built-in skeleton in use are left as
  // they are.
  if (g.starts++ > 0) return;
  g.context = QxAnimContext{};
  for (int i = 0; i < QX_ANIM_MAX_BONES; ++i) g.identity[i] = static_cast<uint8_t>(i);
  // A class the factory already knows (a test's stand-in, an earlier start) keeps its entry.
  for (const AnimClass& c : kAnimClasses)
    if (QxFactoryGetSize(QxStringHash(c.name)) == 0) QxFactoryRegister(c.name, c.create, c.size);
  CQxAnimSkel* skel = new CQxAnimSkel();
  CQxAnimBone* bone = new CQxAnimBone();
  if (skel && bone) {
    skel->SetName("SingleBone");
    bone->SetName("SingleBone");
    skel->AddBone(bone);
    // Has to come before MakeBindRecords, which copies the bones' finished matrices.
    skel->ComputeMatrices();
    if (programmableBackEnd()) skel->MakeBindRecords();
  } else {
    delete bone;
  }
  g.singleBone = skel;
}

void QxAnimTerminate() {
  // After two starts the first stop takes the count from 2 to 1 and returns; the second does the
  // work. A stop without a start is ignored.
  if (g.starts == 0 || --g.starts > 0) return;
  for (int i = static_cast<int>(std::size(kAnimClasses)); i-- > 0;)
    QxFactoryRemove(QxStringHash(kAnimClasses[i].name));
  delete g.singleBone;
  g.singleBone = nullptr;
  g.context = QxAnimContext{};
}

// ---- matrices ----------------------------------------------------------------------------------

CQxMat QxAnimQuatToMat(const CQxQuat& q, const CQxVec3& t) {
  // Expects a unit quaternion, as nothing here normalises it. The matrix is stored by columns. A
  // quarter turn about z (w = z = 0.7071) has zz = wz = 0.5, so m[0] = 0, m[1] = 1 and m[3] = -1:
  // the x axis goes to y.
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  CQxMat m;
  m.m[0] = 1.0f - 2.0f * (yy + zz);
  m.m[1] = 2.0f * (xy + wz);
  m.m[2] = 2.0f * (xz - wy);
  m.m[3] = 2.0f * (xy - wz);
  m.m[4] = 1.0f - 2.0f * (xx + zz);
  m.m[5] = 2.0f * (yz + wx);
  m.m[6] = 2.0f * (xz + wy);
  m.m[7] = 2.0f * (yz - wx);
  m.m[8] = 1.0f - 2.0f * (xx + yy);
  m.tx = t.x;
  m.ty = t.y;
  m.tz = t.z;
  return m;
}

CQxVec3 QxAnimMatApply(const CQxMat& m, const CQxVec3& p) {
  // Sums the columns m[0..2], m[3..5] and m[6..8] weighted by x, y and z, then adds the
  // translation.
  return {p.x * m.m[0] + p.y * m.m[3] + p.z * m.m[6] + m.tx, p.x * m.m[1] + p.y * m.m[4] + p.z * m.m[7] + m.ty,
          p.x * m.m[2] + p.y * m.m[5] + p.z * m.m[8] + m.tz};
}

CQxMat QxAnimMatMul(const CQxMat& outer, const CQxMat& inner) {
  CQxMat r;
  // The product acts on a point as inner first, then outer, so the parent's matrix goes in as
  // outer. Swapping the arguments would rotate parents about their children.
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      r.m[c * 3 + row] = outer.m[0 * 3 + row] * inner.m[c * 3 + 0] + outer.m[1 * 3 + row] * inner.m[c * 3 + 1] +
                         outer.m[2 * 3 + row] * inner.m[c * 3 + 2];
  // The inner translation is a point in outer's space, so it takes outer's rotation and
  // translation. With a quarter turn about z and translation (0, 0, 1) as outer, an inner
  // translation (2, 0, 0) becomes (0, 2, 1).
  const CQxVec3 t = QxAnimMatApply(outer, {inner.tx, inner.ty, inner.tz});
  r.tx = t.x;
  r.ty = t.y;
  r.tz = t.z;
  return r;
}

// ---- bones and skeletons -----------------------------------------------------------------------

CQxAnimBone::CQxAnimBone() = default;

void CQxAnimBone::Serialise() {
  CQxManaged::Serialise();
  // Without a linked parent the hash read earlier is written back, so an unresolved link survives
  // being saved.
  if (!QxSerial.reading) parentHash = parent ? parent->m_nameHash : parentHash;
  const uint32_t moved = QxSerialU32(&parentHash, 1) + QxSerialFloat(&rotation.w, 4) +
                         QxSerialFloat(&position.x, 3) + QxSerialU16(&index, 1) + QxSerialU16(&flags, 1);
  // A bone cannot refuse itself; it leaves this mark, and CQxAnimSkel::Serialise refuses the whole
  // skeleton when it finds it.
  readShort = QxSerial.reading && !readOk(moved, 4 + 16 + 12 + 2 + 2);
}

void CQxAnimBone::Resolve() {
  // The skeleton being read puts itself in the context before it calls this. A parent hash of 0
  // marks a bone without a parent.
  CQxAnimSkel* skel = QxAnimGetContext()->skeleton;
  if (!skel || parentHash == 0) return;
  for (int32_t i = 0; i < skel->BoneCount(); ++i) {
    CQxAnimBone* candidate = skel->Bone(i);
    // Stopping at the bone itself means just earlier bones can become parents. That order keeps
    // the child links free of cycles, which walkBones needs to end.
    if (candidate == this) break;
    if (candidate && candidate->m_nameHash == parentHash) {
      // The child entry is made first, so a failed append leaves `parent` null and the two links
      // never disagree.
      if (candidate->children.Append(this) < 0) return;
      parent = candidate;
      return;
    }
  }
}

CQxAnimSkel::~CQxAnimSkel() {
  QxAnimContext* ctx = QxAnimGetContext();
  // Otherwise a bone resolved later would search a deleted skeleton through the context.
  if (ctx->skeleton == this) ctx->skeleton = nullptr;
  bones.DeleteAll();
  qxcrt::free(bindRecords);
}

void CQxAnimSkel::Refuse(const char* reason) {
  // The first reason wins: later calls neither print nor replace it. The object stays alive, so
  // its users have to ask Refused().
  if (Refused()) return;
  m_resFlags |= kRefused;
  qxcrt::printf("Skeleton %08x refused: %s\n", m_nameHash, reason);
}

// On success the skeleton owns the bone and deletes it in its destructor. On false, for a null
// bone, a full skeleton or a failed append, ownership stays with the caller and the index is
// unchanged.
bool CQxAnimSkel::AddBone(CQxAnimBone* bone) {
  if (!bone || bones.Length() >= QX_ANIM_MAX_BONES) return false;
  const uint16_t index = static_cast<uint16_t>(bones.Length());
  if (!bones.Append(bone)) return false;
  bone->index = index;
  return true;
}

// Starts at bone 0 and follows the child links, so a bone not linked below it keeps its old
// matrix.
void CQxAnimSkel::ComputeMatrices(const CQxMat* world) {
  CQxAnimBone* root = Bone(0);
  if (!root) return;
  if (!world) {
    walkBones(root, nullptr);
    return;
  }
  // With a world matrix the root is computed here even when it lacks QX_BONE_FROM_ROTATION.
  const CQxMat m = QxAnimMatMul(*world, QxAnimQuatToMat(root->rotation, root->position));
  if (!sameMat(m, root->matrix)) {
    root->matrix = m;
    root->flags |= QX_BONE_CHANGED;
  }
  // With the flag down, walkBones passes over the root and goes on to its children; left up, it
  // would overwrite the world placement with the root's local matrix. The flag is put back
  // afterwards.
  const uint16_t kept = root->flags & QX_BONE_FROM_ROTATION;
  root->flags &= static_cast<uint16_t>(~QX_BONE_FROM_ROTATION);
  walkBones(root, nullptr);
  root->flags |= kept;
}

// The caller owns the result, or gets null when memory runs out. Bone flags and bind records are
// not carried over: the new bones have the flags their constructor gives them.
CQxAnimSkel* CQxAnimSkel::Copy() const {
  auto* copy = new CQxAnimSkel();
  if (!copy) return nullptr;
  copy->CopyHash(this);
  for (int32_t i = 0; i < BoneCount(); ++i) {
    const CQxAnimBone* from = Bone(i);
    auto* bone = new CQxAnimBone();
    if (!bone || !copy->AddBone(bone)) {
      // The bone is not in the copy's list yet, so it is deleted by itself; deleting the copy then
      // frees the bones added before it.
      delete bone;
      delete copy;
      return nullptr;
    }
    bone->CopyHash(from);
    bone->rotation = from->rotation;
    bone->position = from->position;
    bone->index = from->index;
    bone->matrix = from->matrix;
    bone->parentHash = from->parentHash;
    // Parents come before their children, so the copied parent already exists at its index.
    if (from->parent && from->parent->index < i) {
      // Looked up by index in the copy, not taken from the source pointer, so the two skeletons
      // share no bones.
      CQxAnimBone* parent = copy->Bone(from->parent->index);
      if (parent->children.Append(bone) >= 0) bone->parent = parent;
    }
  }
  return copy;
}

bool CQxAnimSkel::MakeBindRecords() {
  // The extra record keeps the size above zero, so a null result means out of memory even for a
  // skeleton without bones.
  CQxMat* records = static_cast<CQxMat*>(qxcrt::calloc(static_cast<size_t>(BoneCount()) + 1, sizeof(CQxMat)));
  if (!records) return false;
  for (int32_t i = 0; i < BoneCount(); ++i) {
    const CQxMat& m = Bone(i)->matrix;
    CQxMat& r = records[i];
    // Stores the transposed 3x3, for example r.m[1] = m.m[3], which for a pure rotation is its
    // inverse. The translation is copied as it is, so the record as a whole is not the inverse
    // matrix.
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) r.m[c * 3 + row] = m.m[row * 3 + c];
    r.tx = m.tx;
    r.ty = m.ty;
    r.tz = m.tz;
  }
  // Freed once the new records are complete, so a failed allocation keeps the old ones.
  qxcrt::free(bindRecords);
  bindRecords = records;
  return true;
}

void CQxAnimSkel::Serialise() {
  const bool reading = QxSerial.reading;
  CQxResource::Serialise();
  if (!reading) {
    bones.Serialise();
    return;
  }
  QxAnimContext* ctx = QxAnimGetContext();
  // CQxAnimBone::Resolve finds its parent through this pointer, so it must be set before the bones
  // are resolved below.
  ctx->skeleton = this;
  if (!bones.Serialise() || QxSerial.limitReached) Refuse("a bone could not be read");
  if (!Refused() && bones.Length() > QX_ANIM_MAX_BONES) Refuse("more than 256 bones");
  if (!Refused() && bones.Length() == 0) Refuse("no bones");
  // Checks the type, the read and the index of every entry before the next loop, which uses Bone()
  // on later entries too. Once these pass, a bone's index can be used to find it in the list.
  for (int32_t i = 0; i < bones.Length() && !Refused(); ++i) {
    CQxAnimBone* bone = dynamic_cast<CQxAnimBone*>(bones[i]);
    if (!bone) Refuse("an entry of the bone list is not a bone");
    else if (bone->readShort) Refuse("a bone could not be read");
    else if (bone->index != i) Refuse("a bone's index is not its place in the list");
  }
  for (int32_t i = 0; i < bones.Length() && !Refused(); ++i) {
    CQxAnimBone* bone = Bone(i);
    // A parent hash that matches no bone in the list is accepted and leaves the bone without a
    // parent; one that matches this bone or a later one is refused.
    bone->Resolve();
    // A parent later in the list (or the bone itself) could make the matrix walk a cycle.
    if (bone->parentHash && !bone->parent)
      for (int32_t j = i; j < bones.Length() && !Refused(); ++j)
        if (Bone(j)->m_nameHash == bone->parentHash) Refuse("a bone's parent comes after it");
  }
  if (Refused()) return;
  // Waits for the checks above, as the matrix walk relies on parents coming first.
  ComputeMatrices();
  if (programmableBackEnd() && !MakeBindRecords()) Refuse("out of memory");
}

void CQxAnimSkel::ApplyScale(float factor) {
  for (int32_t i = 0; i < BoneCount(); ++i) {
    CQxVec3& p = Bone(i)->position;
    p.x *= factor;
    p.y *= factor;
    p.z *= factor;
  }
  ComputeMatrices();
  // Scaling each local position scales the accumulated translations alike: offsets 1 and 2 in line
  // reach 3, and doubled they reach 2 + 4 = 6. Rotations do not change, so the 3x3 part of a bind
  // record stays.
  if (bindRecords)
    for (int32_t i = 0; i < BoneCount(); ++i) {
      bindRecords[i].tx *= factor;
      bindRecords[i].ty *= factor;
      bindRecords[i].tz *= factor;
    }
}

// ---- key frames --------------------------------------------------------------------------------

CQxAnimKeyFrame::~CQxAnimKeyFrame() { FreeData(); }

void CQxAnimKeyFrame::FreeData() {
  // Init and Serialise put the table at the end of the records block or use the shared one, so it
  // is freed on its own just when the flag marks a separate allocation.
  if ((flags & QX_KEY_OWN_INDEX_TABLE) && indexTable != QxAnimIdentityTable())
    qxcrt::free(const_cast<uint8_t*>(indexTable));
  qxcrt::free(records);
  qxcrt::free(maskWords);
  records = nullptr;
  maskWords = nullptr;
  indexTable = nullptr;
  recordCount = 0;
  flags &= static_cast<uint8_t>(~QX_KEY_OWN_INDEX_TABLE);
}

bool CQxAnimKeyFrame::IsIdentity() const {
  // The address settles it quickly; otherwise the entries are compared. A key without records
  // counts as identity, one with records but no table does not.
  if (indexTable == QxAnimIdentityTable()) return true;
  for (uint32_t i = 0; i < recordCount; ++i)
    if (!indexTable || indexTable[i] != i) return false;
  return true;
}

bool CQxAnimKeyFrame::Init(float keyTime, const uint32_t* mask, uint8_t words, bool rotationOnly) {
  if (!mask || words == 0 || maskBoneEnd(mask, words) > QX_ANIM_MAX_BONES) return false;
  const uint32_t count = maskBits(mask, words);
  const uint32_t floats = rotationOnly ? 4u : 7u;
  // Both allocations are made before FreeData, so when memory runs out the key keeps its old
  // contents.
  uint32_t* ownMask = nullptr;
  if (words > 1) {
    ownMask = static_cast<uint32_t*>(qxcrt::malloc(static_cast<size_t>(words) * 4));
    if (!ownMask) return false;
    std::memcpy(ownMask, mask, static_cast<size_t>(words) * 4);
  }
  // One block holds the records and, behind them, one index byte per record. Three bones with 7
  // floats take 84 + 3 bytes and one spare, which keeps the size above zero for an empty mask.
  float* block = static_cast<float*>(qxcrt::calloc(static_cast<size_t>(count) * floats * 4 + count + 1, 1));
  if (!block) {
    qxcrt::free(ownMask);
    return false;
  }
  FreeData();
  time = keyTime;
  flags = rotationOnly ? QX_KEY_ROTATION_ONLY : 0;
  maskWordCount = words;
  maskWords = ownMask;
  if (!ownMask) maskInPlace = mask[0];
  recordCount = count;
  records = block;
  uint8_t* table = reinterpret_cast<uint8_t*>(block + static_cast<size_t>(count) * floats);
  fillIndexTable(table, Mask(), words);
  indexTable = table;
  // The block starts zeroed, and a rotation of all zeros is no rotation, so w becomes 1. It lies
  // four floats before the record's end: at float 3 of a 7-float record, at 0 of a rotation-only
  // one.
  for (uint32_t i = 0; i < count; ++i) records[i * floats + floats - 4] = 1.0f;  // rotation w
  return true;
}

void CQxAnimKeyFrame::Serialise() {
  CQxManaged::Serialise();
  if (!QxSerial.reading) {
    bool identity = IsIdentity();
    QxSerialFloat(&time, 1);
    // The flag describes how this object's memory is laid out, so it is kept out of the data.
    uint8_t stored = flags & static_cast<uint8_t>(~QX_KEY_OWN_INDEX_TABLE);
    QxSerialU8(&stored, 1);
    position.Serialise();
    QxSerialU8(&maskWordCount, 1);
    QxSerialU32(Mask(), maskWordCount);
    QxSerialU32(&recordCount, 1);
    QxSerialBool(&identity, 1);
    QxSerialFloat(records, static_cast<int>(recordCount * RecordFloats()));
    return;
  }
  FreeData();
  fault = nullptr;
  bool ok = readOk(QxSerialFloat(&time, 1), 4) && readOk(QxSerialU8(&flags, 1), 1);
  // Were this bit taken from the data, FreeData would pass qxcrt::free a pointer into the middle
  // of the records block. It is cleared before the first early return because the destructor runs
  // FreeData too.
  flags &= static_cast<uint8_t>(~QX_KEY_OWN_INDEX_TABLE);
  position.Serialise();
  ok = ok && readOk(QxSerialU8(&maskWordCount, 1), 1);
  if (!ok) {
    fault = "the key frame ends early";
    return;
  }
  // Bits past 256 would name bones the index tables and pose buffers cannot hold.
  if (maskWordCount == 0 || maskWordCount > QX_ANIM_MAX_BONES / 32) {
    fault = "the key frame's mask word count is outside 1 to 8";
    maskWordCount = 1;
    return;
  }
  if (maskWordCount > 1) {
    maskWords = static_cast<uint32_t*>(qxcrt::calloc(maskWordCount, 4));
    if (!maskWords) {
      fault = "out of memory";
      maskWordCount = 1;
      return;
    }
  }
  // Held in a local: recordCount stays 0 until the block exists, so an early return leaves a key
  // without records.
  uint32_t count = 0;
  bool identity = false;
  ok = readOk(QxSerialU32(Mask(), maskWordCount), 4u * maskWordCount) && readOk(QxSerialU32(&count, 1), 4) &&
       readOk(QxSerialBool(&identity, 1), 1);
  if (!ok) {
    fault = "the key frame ends early";
    return;
  }
  // fillIndexTable writes one byte per set bit into a table of `count` bytes, so the two must
  // agree.
  if (count != maskBits(Mask(), maskWordCount)) {
    fault = "the key frame's record count does not match its mask";
    return;
  }
  // An identity table gives record i to bone i, so the mask must name bones 0 .. count-1.
  if (identity && maskBoneEnd(Mask(), maskWordCount) != count) {
    // A mask of 0b1011 has three records but ends at bone 4, so it cannot use the identity table.
    fault = "the key frame's records are marked as bones 0 on but its mask names others";
    return;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * RecordFloats() * 4;
  if (!QxModelStreamHolds(bytes)) {
    fault = "the key frame has more records than its record holds";
    return;
  }
  // An identity key needs no table of its own behind the records.
  float* block = static_cast<float*>(qxcrt::malloc(bytes + (identity ? 0 : count) + 1));
  if (!block) {
    fault = "out of memory";
    return;
  }
  // Stored before the read, so FreeData releases the block even when the read fails.
  records = block;
  recordCount = count;
  if (!readOk(QxSerialFloat(records, static_cast<int>(count * RecordFloats())), static_cast<uint32_t>(bytes))) {
    fault = "the key frame ends early";
    return;
  }
  if (identity) {
    indexTable = QxAnimIdentityTable();
  } else {
    uint8_t* table = reinterpret_cast<uint8_t*>(records) + bytes;
    fillIndexTable(table, Mask(), maskWordCount);
    indexTable = table;
  }
}

// ---- animations --------------------------------------------------------------------------------

CQxAnim::~CQxAnim() { keyFrames.DeleteAll(); }

void CQxAnim::Refuse(const char* reason) {
  if (Refused()) return;
  m_resFlags |= kRefused;
  qxcrt::printf("Animation %08x refused: %s\n", m_nameHash, reason);
}

void CQxAnim::Serialise() {
  const bool reading = QxSerial.reading;
  CQxResource::Serialise();
  if (!reading) {
    // Resolved pointers win over the hashes as read, so an animation that was never resolved still
    // writes its links.
    uint32_t hash = skeleton ? skeleton->m_nameHash : skeletonHash;
    uint32_t bones = skeleton ? static_cast<uint32_t>(skeleton->BoneCount()) : boneCount;
    QxSerialU32(&hash, 1);
    QxSerialU32(&bones, 1);
    // The word count is rounded up: 33 bones take 2 words. Words the mask does not have are
    // written as 0, because the reader derives their number from the bone count alone.
    for (uint32_t w = 0; w < (bones + 31) / 32; ++w) {
      uint32_t word = w < static_cast<uint32_t>(mask.Length()) ? mask[static_cast<int32_t>(w)] : 0;
      QxSerialU32(&word, 1);
    }
    keyFrames.Serialise();
    QxSerialFloat(&duration, 1);
    hash = linked ? linked->m_nameHash : linkedHash;
    QxSerialU32(&hash, 1);
    return;
  }
  // The links stay null until Resolve turns the hashes into pointers.
  skeleton = nullptr;
  linked = nullptr;
  if (!readOk(QxSerialU32(&skeletonHash, 1), 4) || !readOk(QxSerialU32(&boneCount, 1), 4)) {
    Refuse("the record ends early");
    return;
  }
  if (boneCount > QX_ANIM_MAX_BONES) {
    Refuse("more than 256 bones");
    return;
  }
  const int32_t words = static_cast<int32_t>((boneCount + 31) / 32);
  // The spare word keeps the capacity above zero when the animation has no bones.
  if (!mask.SetCapacity(words + 1)) {
    Refuse("out of memory");
    return;
  }
  mask.m_length = words;
  if (words && !readOk(QxSerialU32(&mask[0], words), 4u * static_cast<uint32_t>(words))) {
    Refuse("the record ends early");
    return;
  }
  if (!keyFrames.Serialise() || QxSerial.limitReached) {
    Refuse("a key frame could not be read");
    return;
  }
  float previous = 0;
  // A faulty key frame cannot refuse the animation itself, so its fault text is passed on here. No
  // key may name a bone at or past boneCount, which Resolve in turn compares with the skeleton.
  for (int32_t i = 0; i < keyFrames.Length(); ++i) {
    CQxAnimKeyFrame* key = dynamic_cast<CQxAnimKeyFrame*>(keyFrames[i]);
    if (!key) return Refuse("an entry of the key frame list is not a key frame");
    if (key->Fault()) return Refuse(key->Fault());
    if (maskBoneEnd(key->Mask(), key->maskWordCount) > boneCount)
      return Refuse("a key frame animates a bone past the skeleton's");
    // Equal times pass. The negated test also refuses a NaN, which a plain `<` would let through.
    if (i > 0 && !(key->time >= previous)) return Refuse("the key frames are not in time order");
    previous = key->time;
  }
  if (!readOk(QxSerialFloat(&duration, 1), 4) || !readOk(QxSerialU32(&linkedHash, 1), 4))
    Refuse("the record ends early");
}

void CQxAnim::Resolve() {
  CQxResource::Resolve();
  if (skeletonHash == QX_ANIM_SINGLE_BONE_HASH) {
    skeleton = QxAnimSingleBoneSkel();
  } else {
    // The slot goes in holding the hash in place of a pointer. It has to hold an object or null
    // afterwards, as dynamic_cast reads the object.
    CQxResource* slot = reinterpret_cast<CQxResource*>(static_cast<uintptr_t>(skeletonHash));
    QxResManagerResolve(&slot, "CQxAnimSkel", 0);
    skeleton = dynamic_cast<CQxAnimSkel*>(slot);
  }
  // A larger skeleton is accepted; a smaller one would leave key frame records without a bone.
  if (skeleton && static_cast<uint32_t>(skeleton->BoneCount()) < boneCount) {
    qxcrt::printf("Animation %08x: skeleton %08x has %d bones, the animation %u; it plays nothing\n", m_nameHash,
                  skeletonHash, skeleton->BoneCount(), boneCount);
    skeleton = nullptr;
  }
  CQxResource* slot = reinterpret_cast<CQxResource*>(static_cast<uintptr_t>(linkedHash));
  QxResManagerResolve(&slot, "CQxAnim", 0);
  linked = dynamic_cast<CQxAnim*>(slot);
  if (linked == this) linked = nullptr;  // an offset animation of itself would nest forever
}

void CQxAnim::ApplyScale(float factor) {
  for (int32_t i = 0; i < KeyFrameCount(); ++i) {
    CQxAnimKeyFrame* key = KeyFrame(i);
    // A rotation-only key has no positions in its 4-float records, just the key's single
    // `position`. In the 7-float layout the first three floats are the position, so record 2
    // scales floats 14 to 16.
    if (key->flags & QX_KEY_ROTATION_ONLY) {
      key->position.x *= factor;
      key->position.y *= factor;
      key->position.z *= factor;
      continue;
    }
    for (uint32_t r = 0; r < key->recordCount; ++r)
      for (int c = 0; c < 3; ++c) key->records[r * 7 + c] *= factor;
  }
}

// ---- skins -------------------------------------------------------------------------------------

CQxAnimSkinSet::~CQxAnimSkinSet() { FreeData(); }

void CQxAnimSkinSet::FreeData() {
  qxcrt::free(boneIndices);
  qxcrt::free(vertexEntries);
  qxcrt::free(offsets);
  qxcrt::free(weights);
  boneIndices = nullptr;
  vertexEntries = nullptr;
  offsets = nullptr;
  weights = nullptr;
  vertexCount = 0;
  boneCount = 0;
  hasOffsets = false;
}

bool CQxAnimSkinSet::Allocate(uint32_t v, uint8_t b, bool withOffsets) {
  // There is one weight, and with offsets one offset, per vertex and bone: 100 vertices and 3
  // bones need 300 of each. The added element keeps each size above zero.
  const size_t n = static_cast<size_t>(v) * b;
  uint8_t* bi = static_cast<uint8_t*>(qxcrt::calloc(b + 1u, 1));
  uint16_t* ve = static_cast<uint16_t*>(qxcrt::calloc(v + 1u, 2));
  CQxVec3* of = withOffsets ? static_cast<CQxVec3*>(qxcrt::calloc(n + 1, sizeof(CQxVec3))) : nullptr;
  float* we = static_cast<float*>(qxcrt::calloc(n + 1, 4));
  // Nothing of the old set is touched until the whole new group exists; a partial group is freed
  // and the set stays as it was.
  if (!bi || !ve || !we || (withOffsets && !of)) {
    qxcrt::free(bi);
    qxcrt::free(ve);
    qxcrt::free(of);
    qxcrt::free(we);
    return false;
  }
  FreeData();
  vertexCount = v;
  boneCount = b;
  hasOffsets = withOffsets;
  boneIndices = bi;
  vertexEntries = ve;
  offsets = of;
  weights = we;
  return true;
}

void CQxAnimSkinSet::Serialise() {
  CQxManaged::Serialise();
  if (!QxSerial.reading) {
    const int n = static_cast<int>(vertexCount * boneCount);
    QxSerialU32(&vertexCount, 1);
    QxSerialU8(&boneCount, 1);
    QxSerialBool(&hasOffsets, 1);
    QxSerialU8(boneIndices, boneCount);
    QxSerialU16(vertexEntries, static_cast<int>(vertexCount));
    if (hasOffsets) QxSerialFloat(&offsets[0].x, 3 * n);
    QxSerialFloat(weights, n);
    return;
  }
  FreeData();
  fault = nullptr;
  // Read into locals, so the set stays empty until Allocate has arrays to match the counts.
  uint32_t v = 0;
  uint8_t b = 0;
  bool withOffsets = false;
  if (!readOk(QxSerialU32(&v, 1), 4) || !readOk(QxSerialU8(&b, 1), 1) || !readOk(QxSerialBool(&withOffsets, 1), 1)) {
    fault = "the skin set ends early";
    return;
  }
  if (b == 0) {
    fault = "a skin set without bones";
    return;
  }
  // Worked out in 64 bits so that a huge vertex count cannot wrap and pass. 100 vertices and 3
  // bones with offsets need 3 + 200 + 3600 + 1200 = 5003 bytes, and the record must hold them
  // before anything is allocated.
  const uint64_t n = static_cast<uint64_t>(v) * b;
  if (!QxModelStreamHolds(b + 2ull * v + (withOffsets ? 12 * n : 0) + 4 * n)) {
    fault = "the skin set has more vertices than its record holds";
    return;
  }
  if (!Allocate(v, b, withOffsets)) {
    fault = "out of memory";
    return;
  }
  bool ok = readOk(QxSerialU8(boneIndices, b), b) && readOk(QxSerialU16(vertexEntries, static_cast<int>(v)), 2 * v);
  if (ok && withOffsets) ok = readOk(QxSerialFloat(&offsets[0].x, static_cast<int>(3 * n)), static_cast<uint32_t>(12 * n));
  ok = ok && readOk(QxSerialFloat(weights, static_cast<int>(n)), static_cast<uint32_t>(4 * n));
  if (!ok) {
    fault = "the skin set ends early";
    return;
  }
  // The normal's bone is a place in this set's own bone list, so it can be checked here. The
  // vertex number in the same entry needs the model and waits for CQxAnimSkin::CheckSets.
  for (uint32_t i = 0; i < v; ++i)
    if (NormalBoneOf(vertexEntries[i]) >= b) {
      fault = "a vertex's normal bone is past the set's bones";
      return;
    }
}

// The skin constructed last is the current one in the context; the destructor clears the entry if
// it still names this skin.
CQxAnimSkin::CQxAnimSkin() { QxAnimGetContext()->skin = this; }

CQxAnimSkin::~CQxAnimSkin() {
  QxAnimContext* ctx = QxAnimGetContext();
  if (ctx->skin == this) ctx->skin = nullptr;
  sets.DeleteAll();
  weightStream.Release();
  indexStream.Release();
  qxcrt::free(sourceVertex);
}

void CQxAnimSkin::Refuse(const char* reason) {
  if (Refused()) return;
  m_resFlags |= kRefused;
  qxcrt::printf("Skin %08x refused: %s\n", m_nameHash, reason);
}

// Returns the reason or null. A missing skeleton or model skips its half, so null vouches just for
// those set at the time of the call.
const char* CQxAnimSkin::CheckSets() const {
  for (int32_t s = 0; s < SetCount(); ++s) {
    const CQxAnimSkinSet* set = Set(s);
    if (bindSkeleton)
      for (uint32_t j = 0; j < set->boneCount; ++j)
        if (set->boneIndices[j] >= bindSkeleton->BoneCount()) return "a skin set names a bone past the skeleton's";
    if (model)
      for (uint32_t i = 0; i < set->vertexCount; ++i)
        if (CQxAnimSkinSet::VertexOf(set->vertexEntries[i]) >= model->vertexCount)
          return "a skin set names a vertex past the model's";
  }
  return nullptr;
}

void CQxAnimSkin::Serialise() {
  const bool reading = QxSerial.reading;
  CQxResource::Serialise();
  if (!reading) {
    uint32_t hash = model ? model->m_nameHash : modelHash;
    QxSerialU32(&flags, 1);
    QxSerialU32(&hash, 1);
    hash = bindSkeleton ? bindSkeleton->m_nameHash : skeletonHash;
    QxSerialU32(&hash, 1);
    sets.Serialise();
    return;
  }
  // Another skin may have been constructed since this one, so the context is pointed back here
  // before the sets are read.
  QxAnimGetContext()->skin = this;
  model = nullptr;
  bindSkeleton = nullptr;
  if (!readOk(QxSerialU32(&flags, 1), 4) || !readOk(QxSerialU32(&modelHash, 1), 4) ||
      !readOk(QxSerialU32(&skeletonHash, 1), 4)) {
    Refuse("the record ends early");
    return;
  }
  // Fetched now and not in a later resolve step, because CheckSets below compares the sets with
  // them. Without a manager both stay null.
  if (CQxResManager* manager = QxResManager()) {
    if (modelHash) model = dynamic_cast<CQxModel*>(manager->GetResHashed(modelHash, "CQxModel", 0));
    if (skeletonHash) bindSkeleton = dynamic_cast<CQxAnimSkel*>(manager->GetResHashed(skeletonHash, "CQxAnimSkel", 0));
  }
  if (!sets.Serialise() || QxSerial.limitReached) {
    Refuse("a skin set could not be read");
    return;
  }
  for (int32_t i = 0; i < sets.Length(); ++i) {
    CQxAnimSkinSet* set = dynamic_cast<CQxAnimSkinSet*>(sets[i]);
    if (!set) return Refuse("an entry of the set list is not a skin set");
    if (set->Fault()) return Refuse(set->Fault());
  }
  if (const char* why = CheckSets()) return Refuse(why);
  // Reached just by a skin that no check above has refused.
  Attach();
}

void CQxAnimSkin::ApplyScale(float factor) {
  if (factor == 1.0f) return;
  for (int32_t s = 0; s < SetCount(); ++s) {
    CQxAnimSkinSet* set = Set(s);
    // Weights are ratios and do not scale; a set without offsets holds no lengths.
    if (!set->hasOffsets) continue;
    for (size_t i = 0; i < static_cast<size_t>(set->vertexCount) * set->boneCount; ++i) {
      set->offsets[i].x *= factor;
      set->offsets[i].y *= factor;
      set->offsets[i].z *= factor;
    }
  }
}
