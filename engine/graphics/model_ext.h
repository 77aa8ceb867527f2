// Model extensions: named points, spheres and selection sets of vertices, edges and faces that
// tools and game code find by name on a loaded model. They are read and written with the model,
// take no part in drawing, keep their size when the model is scaled, and belong to the model that
// was being read when they were created.
#pragma once
#include <cstdint>

#include "graphics/model.h"
#include "util/array.h"
#include "util/managed.h"

class CQxModelExt : public CQxManaged {
 public:
  CQxModel* model = nullptr;
  uint32_t value = 0;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  const char* GetClassName() const override { return "CQxModelExt"; }
  virtual void ApplyScale(float) {}
  // Index i becomes the low 16 bits of table[i]. False, with nothing changed, when an index lies
  // at or past the table's entries.
  virtual bool RemapVertices(const uint32_t*, uint32_t) { return true; }
  // Why the extension's indices do not fit the model, or null when they do.
  virtual const char* Check(const CQxModel*) const { return nullptr; }
  // False while reading when the stored data broke the layout (the model is refused).
  bool ReadOk() const { return readOk_; }

 protected:
  bool readOk_ = true;
  // Reads a u32 count and sizes the array to it; false when the stream cannot hold it.
  template <typename T>
  bool SerialiseArray(CQxArray<T>& array, int elementBytes);
};

class CQxModelExtPos : public CQxModelExt {
 public:
  CQxVec3 position{};
  const char* GetClassName() const override { return "CQxModelExtPos"; }
  void Serialise() override;
};

class CQxModelExtSphere : public CQxModelExt {
 public:
  CQxVec3 centre{};
  float radius = 0;
  float radiusSq = 0;
  const char* GetClassName() const override { return "CQxModelExtSphere"; }
  void Serialise() override;
};

class CQxModelExtSelSet : public CQxModelExt {
 public:
  const char* GetClassName() const override { return "CQxModelExtSelSet"; }
};

class CQxModelExtSelSetVert : public CQxModelExtSelSet {
 public:
  CQxArray<uint16_t> vertices;
  int32_t parseState = 0;
  const char* GetClassName() const override { return "CQxModelExtSelSetVert"; }
  void ParseBegin(CQxTextParser*) override { parseState = 0; }
  void Serialise() override;
  bool RemapVertices(const uint32_t* table, uint32_t entries) override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelExtSelSetEdge : public CQxModelExtSelSet {
 public:
  CQxArray<uint32_t> edges;  // first index in the low 16 bits, second in the high
  int32_t parseState = 0;
  const char* GetClassName() const override { return "CQxModelExtSelSetEdge"; }
  void ParseBegin(CQxTextParser*) override { parseState = 0; }
  void Serialise() override;
  bool RemapVertices(const uint32_t* table, uint32_t entries) override;
  const char* Check(const CQxModel* model) const override;
};

class CQxModelExtSelSetFace : public CQxModelExtSelSet {
 public:
  uint8_t bytes[3] = {};
  char character = 0;
  CQxArray<uint16_t> faces;
  const char* GetClassName() const override { return "CQxModelExtSelSetFace"; }
  void Serialise() override;
};
