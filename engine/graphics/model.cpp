// The model resource: the module's start and stop with the class registrations, the stored
// model with its checks, preparation, shared positions, copies, replacement and scaling.
#include "graphics/model.h"

#include <cstring>

#include "graphics/model_blocks.h"
#include "graphics/model_ext.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"

namespace {

struct ModelModule {
  QxGraphicsContext* context;
  CQxModel* current;
  CQxModel* reading;  // the model whose record is being read
  int starts;
};
constinit ModelModule g = {};

CQxModelBlock* blockAt(const CQxManagedList& list, int32_t i) { return static_cast<CQxModelBlock*>(list[i]); }
CQxModelExt* extAt(const CQxManagedList& list, int32_t i) { return static_cast<CQxModelExt*>(list[i]); }

// The slot size of the shared positions: 4-byte slots when the model carries 2-D positions.
uint32_t slotBytes(const CQxModel* model) {
  return model->FindBlock(QxStringHash("CQxModelBlockVerts2D")) ? 4u : 12u;
}

uint16_t indexInSlot(const uint8_t* slot) {
  uint16_t index;
  std::memcpy(&index, slot, 2);
  return index;
}

// Every block of the model, the blocks that chunks and trees hold included.
template <typename F>
void forEachBlock(CQxModelBlock* block, F&& fn, int depth = 0) {
  // Chunks hold blocks and trees hold chunks; stored data cannot nest deeper than a tree of
  // chunks of blocks, and a hostile file must not recurse without end.
  if (!block || depth > 4) return;
  fn(block);
  for (int32_t i = 0; i < block->SubBlockCount(); ++i) forEachBlock(block->SubBlock(i), fn, depth + 1);
}

// The positions at or after the unique ones, as indices (the stored form).
bool storedIndicesFit(const CQxModel* model) {
  if (!model->positions) return true;
  const uint32_t slot = slotBytes(model);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(model->positions);
  for (uint32_t i = model->uniqueVertexCount; i < model->vertexCount; ++i)
    if (indexInSlot(p + static_cast<size_t>(i) * slot) >= model->uniqueVertexCount) return false;
  return true;
}

}  // namespace

// ---- module ------------------------------------------------------------------------------------

QxGraphicsContext* QxGraphicsCtx() { return g.context; }
CQxModel* QxModelCurrent() { return g.current; }
void QxModelSetCurrent(CQxModel* model) { g.current = model; }

void QxGraphicsInit() {
  if (g.starts++ == 0) {
    g.context = new QxGraphicsContext();
    QxResManagerInit();
  }
  // The data classes belong to the first start and the GL blocks to every start; a class the
  // factory already knows is not registered again, so repeated starts (and a factory emptied
  // for a new run of the module) leave exactly one entry each.
  for (const QxModelClass& c : kQxModelClasses)
    if (QxFactoryGetSize(QxStringHash(c.name)) == 0) QxFactoryRegister(c.name, c.create, c.size);
}

void QxGraphicsTerminate() {
  if (g.starts == 0 || --g.starts > 0) return;
  if (QxGxStatePtr) QxGxEndBatch();
  for (const QxModelClass& c : kQxModelClasses) QxFactoryRemove(QxStringHash(c.name));
  delete g.context;
  g.context = nullptr;
  g.current = nullptr;
  g.reading = nullptr;
  QxResManagerTerminate();
}

bool QxModelStreamHolds(uint64_t bytes) {
  if (!QxSerial.reading) return true;
  if (!QxSerial.handle) return bytes == 0;
  const int64_t at = zyrFileTell(QxSerial.handle);
  int64_t end = zyrFileGetSize(QxSerial.handle);
  if (QxSerial.readLimit > 0 && QxSerial.readLimit < end) end = QxSerial.readLimit;
  if (at < 0 || end < at) return bytes == 0;
  return bytes <= static_cast<uint64_t>(end - at);
}

// ---- construction ------------------------------------------------------------------------------

CQxModel::CQxModel() { g.current = this; }

CQxModel::~CQxModel() {
  if (g.current == this) g.current = nullptr;
  // A copy's lists are its source's. A block or extension in the list of a model of its own
  // without a model (read while no model was current) has no other owner either.
  if (isCopy) {
    blocks.m_length = 0;
    extensions.m_length = 0;
  }
  for (int32_t i = 0; i < blocks.Length(); ++i) {
    CQxModelBlock* block = blockAt(blocks, i);
    if (block && (block->model == this || !block->model)) delete block;
  }
  blocks.m_length = 0;
  for (int32_t i = 0; i < extensions.Length(); ++i) {
    CQxModelExt* ext = extAt(extensions, i);
    if (ext && (ext->model == this || !ext->model)) delete ext;
  }
  extensions.m_length = 0;
  if (isCopy)
    for (int32_t i = 0; i < materials.Length(); ++i) delete materials[i];
  if (source) {
    for (CQxModel** link = &source->firstCopy; *link; link = &(*link)->nextCopy) {
      if (*link != this) continue;
      *link = nextCopy;
      break;
    }
  }
  // The blocks and extensions the copies share go with this model.
  while (CQxModel* copy = firstCopy) {
    firstCopy = copy->nextCopy;
    copy->source = nullptr;
    copy->nextCopy = nullptr;
    copy->TakeSourceData(nullptr);
  }
}

bool CQxModel::TakeSourceData(const CQxModel* from) {
  if (!from) {
    // Nothing of the source is left to share: the copy keeps no pointer into it and draws nothing.
    positions = normals = tangents = bitangents = uvs0 = uvs1 = nullptr;
    colours = nullptr;
    vertexCount = uniqueVertexCount = normalCount = colourCount = uvCount = 0;
    flags &= ~QX_MODEL_STORED_POSITIONS;
    blocks.m_length = 0;
    extensions.m_length = 0;
    return true;
  }
  flags = from->flags;
  vertexCount = from->vertexCount;
  uniqueVertexCount = from->uniqueVertexCount;
  normalCount = from->normalCount;
  colourCount = from->colourCount;
  uvCount = from->uvCount;
  positions = from->positions;
  normals = from->normals;
  tangents = from->tangents;
  bitangents = from->bitangents;
  colours = from->colours;
  uvs0 = from->uvs0;
  uvs1 = from->uvs1;
  sphereCentre = from->sphereCentre;
  sphereRadius = from->sphereRadius;
  sphereRadiusSq = from->sphereRadiusSq;
  if (extensions.Assign(from->extensions) && blocks.Assign(from->blocks)) return true;
  // A copy that cannot hold the lists draws nothing rather than what may be gone.
  extensions.m_length = 0;
  blocks.m_length = 0;
  return false;
}

bool CQxModel::AddBlock(CQxModelBlock* block) {
  if (!block || !blocks.Append(block)) return false;
  block->model = this;
  block->Attach(this);
  return true;
}

bool CQxModel::AddExtension(CQxManaged* extension) {
  CQxModelExt* ext = dynamic_cast<CQxModelExt*>(extension);
  if (!ext || !extensions.Append(ext)) return false;
  ext->model = this;
  return true;
}

CQxModelBlock* CQxModel::FindBlock(uint32_t hash) const {
  return static_cast<CQxModelBlock*>(blocks.FindHashed(hash));
}

CQxMaterial* CQxModel::MaterialAt(uint32_t index) const {
  const QxGraphicsContext* ctx = g.context;
  if (ctx && ctx->materials) {
    return index < static_cast<uint32_t>(ctx->materials->Length()) ? (*ctx->materials)[static_cast<int32_t>(index)]
                                                                   : nullptr;
  }
  return index < static_cast<uint32_t>(materials.Length()) ? materials[static_cast<int32_t>(index)] : nullptr;
}

void CQxModel::Refuse(const char* block, const char* reason) {
  if (Refused()) return;
  m_resFlags |= kRefused;
  qxcrt::printf("Model %08x refused: %s: %s\n", m_nameHash, block ? block : "model", reason);
}

// ---- reading and writing -----------------------------------------------------------------------

void CQxModel::Serialise() {
  const bool reading = QxSerial.reading;
  // Models do not nest: one named inside another's lists is refused before it reads anything,
  // and the outer model, finding it where a block belongs, is refused too.
  if (reading && g.reading && g.reading != this) {
    Refuse(nullptr, "a model inside a model");
    g.current = g.reading;
    return;
  }
  CQxModel* outer = g.reading;
  g.reading = this;
  g.current = this;
  CQxResource::Serialise();
  // Shared positions are written as indices.
  if (!reading && vertexCount != uniqueVertexCount && !(flags & QX_MODEL_STORED_POSITIONS)) StorePositions();
  bool ok = QxSerialU32(&flags, 1) == 4;
  if (reading) {
    if (QxSerial.fileVersion <= QX_MODEL_VERSION_NO_UPLOAD_INVERTED) flags ^= QX_MODEL_NO_UPLOAD;
    // The positions block says whether it holds indices; a flag without them would have
    // coordinates read as indices.
    flags &= ~QX_MODEL_STORED_POSITIONS;
  }
  ok = ok && QxSerialU32(&vertexCount, 1) == 4 && QxSerialU32(&uniqueVertexCount, 1) == 4;
  sphereCentre.Serialise();
  ok = ok && QxSerialFloat(&sphereRadius, 1) == 4 && QxSerialFloat(&sphereRadiusSq, 1) == 4;
  if (!ok && reading) Refuse(nullptr, "the record ends early");
  if (!Refused() && !blocks.Serialise()) Refuse(nullptr, "a block could not be read");
  if (reading && !QxModelKeepOnly<CQxModelBlock>(blocks)) Refuse(nullptr, "the block list holds an object of another class");
  if (!Refused() && !extensions.Serialise()) Refuse(nullptr, "an extension could not be read");
  if (reading && !QxModelKeepOnly<CQxModelExt>(extensions))
    Refuse(nullptr, "the extension list holds an object of another class");

  uint32_t count = static_cast<uint32_t>(materials.Length());
  if (!Refused() && QxSerialU32(&count, 1) != 4) Refuse(nullptr, "the material list ends early");
  if (!reading) {
    for (int32_t i = 0; i < materials.Length(); ++i) {
      uint32_t hash = materials[i] ? materials[i]->m_nameHash : 0;
      QxSerialU32(&hash, 1);
    }
  } else if (!Refused()) {
    if (!QxModelStreamHolds(static_cast<uint64_t>(count) * 4)) {
      Refuse(nullptr, "more materials than the record holds");
    } else if (!materials.SetCapacity(static_cast<int32_t>(count))) {
      Refuse(nullptr, "out of memory");
    } else {
      materials.m_length = 0;
      CQxResManager* manager = QxResManager();
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t hash = 0;
        QxSerialU32(&hash, 1);
        CQxMaterial* material = nullptr;
        if (hash && manager)
          material = static_cast<CQxMaterial*>(manager->GetResHashed(hash, "CQxMaterial", 0));
        materials.Append(material);
      }
    }
  }
  if (reading && !Refused()) {
    if (QxSerial.fileVersion < QX_MODEL_VERSION_MATERIAL_INDICES)
      for (int32_t i = 0; i < blocks.Length(); ++i)
        forEachBlock(blockAt(blocks, i), [](CQxModelBlock* b) { b->ConvertLegacyMaterial(); });
    if (QxSerial.limitReached) Refuse(nullptr, "the record ends early");
  }
  if (reading && !Refused()) {
    if (uniqueVertexCount > vertexCount) Refuse(nullptr, "more unique vertices than vertices");
    for (int32_t i = 0; i < blocks.Length() && !Refused(); ++i) {
      forEachBlock(blockAt(blocks, i), [this](CQxModelBlock* b) {
        if (Refused()) return;
        if (b->model != this) {
          Refuse(b->GetClassName(), "the block belongs to another model");
          return;
        }
        if (const char* why = b->Check(this)) Refuse(b->GetClassName(), why);
      });
    }
    for (int32_t i = 0; i < extensions.Length() && !Refused(); ++i) {
      CQxModelExt* ext = extAt(extensions, i);
      if (!ext->ReadOk()) Refuse(ext->GetClassName(), "the stored set is larger than its record");
      else if (const char* why = ext->Check(this)) Refuse(ext->GetClassName(), why);
    }
    if (!Refused() && (flags & QX_MODEL_STORED_POSITIONS) && !storedIndicesFit(this))
      Refuse("CQxModelBlockVerts", "a shared position names one at or past the unique count");
  }
  if (!Refused()) Prepare();
  g.reading = outer;
  g.current = outer;
}

void CQxModel::Resolve() {
  CQxResource::Resolve();
  for (int32_t i = 0; i < blocks.Length(); ++i)
    if (blocks[i]) blocks[i]->Resolve();
  for (int32_t i = 0; i < extensions.Length(); ++i)
    if (extensions[i]) extensions[i]->Resolve();
}

// ---- preparation -------------------------------------------------------------------------------

void CQxModel::Prepare() {
  QxGraphicsContext* ctx = g.context;
  if ((flags & QX_MODEL_NO_UPLOAD) && ctx) ctx->flags |= QX_GCTX_NO_UPLOAD;
  const bool uploads = QxSerial.reading && QxGxStatePtr && !(ctx && (ctx->flags & QX_GCTX_NO_UPLOAD));
  if (!uploads) return;
  const bool fixedFunction = QxGxStatePtr && QxGx().glApi == 1;
  for (int32_t i = 0; i < blocks.Length(); ++i) {
    forEachBlock(blockAt(blocks, i), [&](CQxModelBlock* b) {
      CQxGxStream* stream = b->GetStream();
      if (!stream) return;
      const bool positions = b->GetStreamKind() == QX_STREAM_KIND_POSITIONS;
      if (positions && (flags & QX_MODEL_DYNAMIC_POSITIONS) && fixedFunction) return;
      if (positions && NeedsExpansion()) {
        ExpandPositions();
        stream = b->GetStream();  // the client data again, now expanded
      }
      stream->Upload(true, true);
    });
  }
}

bool CQxModel::NeedsExpansion() const {
  return (flags & QX_MODEL_STORED_POSITIONS) || (source && (source->flags & QX_MODEL_STORED_POSITIONS));
}

void CQxModel::ExpandPositions() {
  if (source) {
    // Copies share the source's data.
    if (source->flags & QX_MODEL_STORED_POSITIONS) source->ExpandPositions();
  } else if (positions && (flags & QX_MODEL_STORED_POSITIONS)) {
    const uint32_t slot = slotBytes(this);
    uint8_t* p = reinterpret_cast<uint8_t*>(positions);
    for (uint32_t i = uniqueVertexCount; i < vertexCount; ++i) {
      const uint16_t index = indexInSlot(p + static_cast<size_t>(i) * slot);
      // Checked when read; a slot that does not hold an index cannot be expanded.
      if (index >= uniqueVertexCount) continue;
      std::memmove(p + static_cast<size_t>(i) * slot, p + static_cast<size_t>(index) * slot, slot);
    }
  }
  flags &= ~QX_MODEL_STORED_POSITIONS;
}

bool CQxModel::StorePositions() {
  if (source) {
    bool ok = (source->flags & QX_MODEL_STORED_POSITIONS) || source->StorePositions();
    if (ok) flags |= QX_MODEL_STORED_POSITIONS;
    return ok;
  }
  if (!positions || uniqueVertexCount == 0 || uniqueVertexCount > 0xFFFF) return false;
  const uint32_t slot = slotBytes(this);
  uint8_t* p = reinterpret_cast<uint8_t*>(positions);
  auto match = [&](uint32_t i) -> int32_t {
    for (uint32_t j = 0; j < uniqueVertexCount; ++j)
      if (std::memcmp(p + static_cast<size_t>(i) * slot, p + static_cast<size_t>(j) * slot, slot) == 0)
        return static_cast<int32_t>(j);
    return -1;
  };
  // All or nothing: a position without an equal unique one would be read back as an index.
  for (uint32_t i = uniqueVertexCount; i < vertexCount; ++i)
    if (match(i) < 0) return false;
  for (uint32_t i = uniqueVertexCount; i < vertexCount; ++i) {
    const uint16_t index = static_cast<uint16_t>(match(i));
    std::memcpy(p + static_cast<size_t>(i) * slot, &index, 2);
  }
  flags |= QX_MODEL_STORED_POSITIONS;
  return true;
}

// ---- copies, replacement, scaling --------------------------------------------------------------

CQxModel* CQxModel::Copy() {
  CQxModel* previousCurrent = g.current;
  CQxModel* copy = new CQxModel();
  g.current = previousCurrent;
  if (!copy) return nullptr;
  copy->depthOffset = depthOffset;
  copy->depthValue = depthValue;
  copy->m_nameHash = m_nameHash;
  copy->source = this;
  copy->nextCopy = firstCopy;
  firstCopy = copy;
  copy->isCopy = true;
  bool ok = copy->TakeSourceData(this) && copy->materials.SetCapacity(materials.Length());
  for (int32_t i = 0; ok && i < materials.Length(); ++i) {
    CQxMaterial* material = materials[i] ? new CQxMaterial(*materials[i]) : nullptr;
    if ((materials[i] && !material) || copy->materials.Append(material) < 0) {
      delete material;
      ok = false;
    }
  }
  if (!ok) {
    delete copy;
    return nullptr;
  }
  return copy;
}

void CQxModel::ReplaceWith(CQxManaged* otherManaged) {
  if (!otherManaged || otherManaged == this) return;
  CQxModel* other = dynamic_cast<CQxModel*>(otherManaged);
  if (!other || QxFactoryGetSize(QxStringHash(other->GetClassName())) == 0) {
    delete otherManaged;
    return;
  }
  // This model's blocks stay at their addresses (others may hold them); those with a match take
  // over its content.
  for (int32_t i = 0; i < blocks.Length(); ++i) {
    CQxModelBlock* mine = blockAt(blocks, i);
    if (!mine) continue;
    for (int32_t j = 0; j < other->blocks.Length(); ++j) {
      CQxModelBlock* found = blockAt(other->blocks, j);
      if (!found || found->m_nameHash != mine->m_nameHash) continue;
      found->model = this;
      found->overrideRender = mine->overrideRender;
      other->blocks.EraseRange(j, j + 1);
      mine->ReplaceWith(found);
      break;
    }
  }
  // The other's blocks without a match become this model's too, so that exactly one model
  // deletes them.
  for (int32_t j = 0; j < other->blocks.Length(); ++j)
    if (CQxModelBlock* b = blockAt(other->blocks, j); b && b->model == other) b->model = this;
  for (int32_t i = blocks.Length() - 1; i >= 0; --i) other->blocks.InsertAt(blocks[i], 0);
  blocks.m_length = 0;
  for (int32_t i = 0; i < other->extensions.Length(); ++i)
    if (CQxModelExt* ext = extAt(other->extensions, i); ext && ext->model == other) ext->model = this;
  if (g.current == other) g.current = this;
  // The copies stay linked to this model across the replacement (the destruction it runs would
  // empty them), and then share the new blocks, extensions and arrays.
  CQxModel* copies = firstCopy;
  firstCopy = nullptr;
  CQxManagedRefCount::ReplaceWith(other);
  firstCopy = copies;
  for (CQxModel* copy = firstCopy; copy; copy = copy->nextCopy) copy->TakeSourceData(this);
}

void CQxModel::ApplyScale(float factor) {
  sphereCentre.x *= factor;
  sphereCentre.y *= factor;
  sphereCentre.z *= factor;
  sphereRadius *= factor;
  sphereRadiusSq = sphereRadius * sphereRadius;
  if (NeedsExpansion()) ExpandPositions();
  for (int32_t i = 0; i < blocks.Length(); ++i)
    if (blocks[i]) blockAt(blocks, i)->ApplyScale(factor);
  for (int32_t i = 0; i < extensions.Length(); ++i)
    if (extensions[i]) extAt(extensions, i)->ApplyScale(factor);
  Prepare();
}

bool CQxModel::RemapVertices(const uint32_t* table, uint32_t entries) {
  const char* why = nullptr;
  if (!table || entries < vertexCount) why = "the table is shorter than the vertex count";
  for (uint32_t i = 0; !why && i < vertexCount; ++i)
    if (table[i] >= vertexCount) why = "the table names a vertex past the vertex count";
  for (int32_t i = 0; !why && i < extensions.Length(); ++i) {
    CQxModelExt* ext = extAt(extensions, i);
    if (ext && ext->Check(this)) why = "a selection set names a vertex past the vertex count";
  }
  if (why) {
    qxcrt::printf("Model %08x: vertex remap refused: %s\n", m_nameHash, why);
    return false;
  }
  for (int32_t i = 0; i < extensions.Length(); ++i)
    if (extensions[i]) extAt(extensions, i)->RemapVertices(table, entries);
  return true;
}
