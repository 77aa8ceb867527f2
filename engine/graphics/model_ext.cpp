// Model extensions as stored, with their checks and the vertex renumbering of selection sets.
#include "graphics/model_ext.h"

#include <cstring>

#include "util/serial.h"

// Sizes the array but does not read its elements: the caller does that after a true result. The
// length is set to 0 first, so a refused count leaves an empty array. The stream must hold count x
// elementBytes before anything is allocated, computed in 64 bits so that a huge count cannot wrap.
// When writing, only the count is handled here.
template <typename T>
bool CQxModelExt::SerialiseArray(CQxArray<T>& array, int elementBytes) {
  if (!QxSerial.reading) return array.SerialiseCount();
  uint32_t count = 0;
  array.m_length = 0;
  if (QxSerialU32(&count, 1) != 4 || count > INT32_MAX ||
      !QxModelStreamHolds(static_cast<uint64_t>(count) * static_cast<uint64_t>(elementBytes)) ||
      !array.SetCapacity(static_cast<int32_t>(count))) {
    readOk_ = false;
    return false;
  }
  // Elements that a short read does not reach stay zero.
  if (count) std::memset(static_cast<void*>(array.m_data), 0, count * sizeof(T));
  array.m_length = static_cast<int32_t>(count);
  return true;
}

void CQxModelExt::Serialise() {
  CQxManaged::Serialise();
  QxSerialU32(&value, 1);
  if (QxSerial.reading) {
    model = QxModelCurrent();
    readOk_ = true;
  }
}

void CQxModelExtPos::Serialise() {
  CQxModelExt::Serialise();
  position.Serialise();
}

void CQxModelExtSphere::Serialise() {
  CQxModelExt::Serialise();
  centre.Serialise();
  QxSerialFloat(&radius, 1);
  QxSerialFloat(&radiusSq, 1);
}

void CQxModelExtSelSetVert::Serialise() {
  CQxModelExt::Serialise();
  if (SerialiseArray(vertices, 2) && vertices.Length())
    QxSerialU16(vertices.m_data, vertices.Length());
}

// Checks every index before changing any, so a false result leaves the set as it was. An empty set
// succeeds even without a table.
bool CQxModelExtSelSetVert::RemapVertices(const uint32_t* table, uint32_t entries) {
  for (int32_t i = 0; i < vertices.Length(); ++i)
    if (!table || vertices[i] >= entries) return false;
  for (int32_t i = 0; i < vertices.Length(); ++i) vertices[i] = static_cast<uint16_t>(table[vertices[i]] & 0xFFFF);
  return true;
}

const char* CQxModelExtSelSetVert::Check(const CQxModel* m) const {
  for (int32_t i = 0; i < vertices.Length(); ++i)
    if (vertices[i] >= m->vertexCount) return "a vertex at or past the vertex count";
  return nullptr;
}

void CQxModelExtSelSetEdge::Serialise() {
  CQxModelExt::Serialise();
  if (!SerialiseArray(edges, 4)) return;
  for (int32_t i = 0; i < edges.Length(); ++i) {
    // The two ends are stored as separate 16-bit values, low half first: 0x00050003 is the edge
    // from 3 to 5. On writing, packing them again gives back the same value.
    uint16_t pair[2] = {static_cast<uint16_t>(edges[i] & 0xFFFF), static_cast<uint16_t>(edges[i] >> 16)};
    if (QxSerialU16Pair(pair) != 4 && QxSerial.reading) {
      readOk_ = false;
      return;
    }
    edges[i] = pair[0] | (static_cast<uint32_t>(pair[1]) << 16);
  }
}

bool CQxModelExtSelSetEdge::RemapVertices(const uint32_t* table, uint32_t entries) {
  for (int32_t i = 0; i < edges.Length(); ++i)
    if (!table || (edges[i] & 0xFFFF) >= entries || (edges[i] >> 16) >= entries) return false;
  // Both ends are looked up in the old value before the new one is stored. With table[3] = 7 and
  // table[5] = 9, 0x00050003 becomes 0x00090007.
  for (int32_t i = 0; i < edges.Length(); ++i)
    edges[i] = (table[edges[i] & 0xFFFF] & 0xFFFF) | ((table[edges[i] >> 16] & 0xFFFF) << 16);
  return true;
}

const char* CQxModelExtSelSetEdge::Check(const CQxModel* m) const {
  for (int32_t i = 0; i < edges.Length(); ++i)
    if ((edges[i] & 0xFFFF) >= m->vertexCount || (edges[i] >> 16) >= m->vertexCount)
      return "an edge end at or past the vertex count";
  return nullptr;
}

void CQxModelExtSelSetFace::Serialise() {
  CQxModelExt::Serialise();
  QxSerialU8(bytes, 3);
  QxSerialChar(&character, 1);
  if (SerialiseArray(faces, 2) && faces.Length()) QxSerialU16(faces.m_data, faces.Length());
}
