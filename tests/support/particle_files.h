// Particle effect files for tests: a little-endian byte builder for hand-made records, a header of
// the newest form with its directory offset at a known place, and writer-made files (a one-emitter
// file under a chosen editor version, and a tree with an emitter, a folder and a group folder of
// two emitters).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "particles/ptc_file.h"

namespace testsupport {

struct Bytes {
  std::vector<uint8_t> bytes;
  Bytes& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Bytes& i32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  Bytes& u32(uint32_t v) { return i32(static_cast<int32_t>(v)); }
  Bytes& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u32(u);
  }
  Bytes& str(const char* s) {
    const size_t n = std::strlen(s);
    bytes.push_back(static_cast<uint8_t>(n));
    bytes.insert(bytes.end(), s, s + n);
    return *this;
  }
  Bytes& raw(const uint8_t* data, size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    return *this;
  }
  void patch(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  size_t size() const { return bytes.size(); }
};

// Where HeaderBytes keeps the directory offset.
constexpr size_t kDirectoryOffsetAt = 4 + 15 + 4 + 2 + 4;

// A version-6 header in the marker form without pair table or pictures.
inline Bytes HeaderBytes(int32_t directory, uint32_t identity = 77) {
  Bytes b;
  b.u32(ptc::kSignature).str("1.45 (release)").i32(6).u8(1).u8(1).i32(0);
  b.i32(directory).i32(0).i32(ptc::kPairTableMarker).i32(0).i32(0).i32(0);
  b.u8(0).str("").i32(0).u8(0).u32(identity);
  return b;
}
inline std::vector<uint8_t> HeaderOnly(int32_t directory) { return HeaderBytes(directory).bytes; }

inline ptc::ParticleType MakeType(const char* name, bool additive, float rate, float life, float size, float rise) {
  ptc::ParticleType t;
  t.name.Set(name);
  t.additive = additive ? 1 : 0;
  t.params[ptc::PARAM_RATE] = ptc::ParamOf(rate);
  t.params[ptc::PARAM_LIFE] = ptc::ParamOf(life);
  t.params[ptc::PARAM_SIZE] = ptc::ParamOf(size);
  t.params[ptc::PARAM_RISE] = ptc::ParamOf(rise);
  t.params[ptc::PARAM_FADE] = ptc::ParamOf(0.5f);
  return t;
}

inline ptc::WriteNode MakeEmitter(const char* name, int32_t lifetimeMs, uint32_t colour,
                                  std::vector<ptc::ParticleType> types,
                                  std::vector<std::vector<uint8_t>> pictures = {}) {
  ptc::WriteNode n;
  n.name.Set(name);
  n.system.name.Set(name);
  n.system.lifetimeMs = lifetimeMs;
  n.system.colour = colour;
  for (ptc::ParticleType& t : types) n.system.types.push_back(t);
  for (size_t i = 0; i < n.system.types.size(); ++i) {
    n.typePictures.emplace_back();
    if (i < pictures.size()) n.typePictures.back().assign(pictures[i].begin(), pictures[i].end());
  }
  return n;
}

inline ptc::WriteNode MakeFolder(const char* name, bool group, std::vector<ptc::WriteNode> children) {
  ptc::WriteNode n;
  n.folder = true;
  n.name.Set(name);
  n.groupFlag = group ? 1 : 0;
  for (ptc::WriteNode& c : children) n.children.push_back(c);
  return n;
}

// Bytes that begin as a PNG of the given size (enough for the kit's size check).
inline std::vector<uint8_t> PngLike(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.resize(40, 0);
  return b;
}

// "fire" (two types, the first with a picture), "effects" holding the group folder "glow" of
// "inner" and "outer".
inline ptc::WriteNode DemoTree() {
  ptc::ParticleType flame = MakeType("flame", true, 20, 0.8f, 0.6f, 1.5f);
  flame.params[ptc::PARAM_RADIUS] = ptc::ParamOf(0.3f);
  flame.shapeCode = 0;
  const ptc::ParticleType smoke = MakeType("smoke", false, 5, 2.0f, 1.0f, 0.7f);
  ptc::WriteNode fire = MakeEmitter("fire", 3000, 0xFF2080FFu, {flame, smoke}, {PngLike(8, 16)});
  fire.system.infinite = 1;
  ptc::WriteNode inner = MakeEmitter("inner", 1000, 0xFFFFFFFFu, {MakeType("dot", true, 30, 0.5f, 0.2f, 0.0f)});
  ptc::WriteNode outer = MakeEmitter("outer", 1500, 0x80FF0000u, {MakeType("ring", false, 10, 1.0f, 0.8f, 0.2f)});
  return MakeFolder("", false, {fire, MakeFolder("effects", false, {MakeFolder("glow", true, {inner, outer})})});
}

// A file of one emitter "puff" under the editor version.
inline std::vector<uint8_t> SmallEffectFile(const char* editorVersion, uint32_t identity = 0) {
  ptc::WriteOptions options;
  options.editorVersion = editorVersion;
  options.identity = identity;
  const ptc::Vec<uint8_t> v =
      ptc::WriteFile(MakeFolder("", false, {MakeEmitter("puff", 1000, 0xFFFFFFFFu, {MakeType("p", false, 10, 1, 1, 1)})}),
                     options);
  return std::vector<uint8_t>(v.begin(), v.end());
}

// The kind byte of a folder record's first child: the byte before the child's item header, which
// the writer opens with the item marker, three zero words and the record version (16).
inline size_t FirstChildKindAt(const ptc::Vec<uint8_t>& image, int32_t folderOffset) {
  static const uint8_t kOpening[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0};
  for (size_t at = static_cast<size_t>(folderOffset); at + sizeof kOpening < image.size(); ++at)
    if (std::memcmp(image.data() + at, kOpening, sizeof kOpening) == 0) return at - 1;
  return 0;
}

}  // namespace testsupport
