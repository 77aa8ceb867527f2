// What the back end asks of a draw's streams: triangle lists from strips, fans and quads, per-face
// flattening, environment-map UVs, the un-indexed index table, and screen rectangles.
#include <cmath>
#include <cstring>

#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"

namespace {

// The largest draw 16-bit indices can name.
constexpr int32_t kMaxIndexable = 65536;

// Owns the shared table that stands in for indices when a draw has none; entry i holds i.
struct ConvertModule {
  uint16_t* unIndexed;  // 0, 1, 2, ...
  int32_t unIndexedSize;
};
ConvertModule g_convert{};

// The new table is filled before the old one is freed, so a failed allocation leaves the old one
// usable. Growth moves the table, and pointers taken earlier die with it. The size must not pass
// 65536, where the last entry is 65535.
bool fillTable(int32_t size) {
  uint16_t* table = static_cast<uint16_t*>(qxcrt::malloc(static_cast<size_t>(size) * sizeof(uint16_t)));
  if (!table) return false;
  for (int32_t i = 0; i < size; ++i) table[i] = static_cast<uint16_t>(i);
  qxcrt::free(g_convert.unIndexed);
  g_convert.unIndexed = table;
  g_convert.unIndexedSize = size;
  return true;
}

// Appends a triangle unless two of its corners are one vertex.
void emit(uint16_t*& out, uint16_t a, uint16_t b, uint16_t c) {
  if (a == b || b == c || a == c) return;
  *out++ = a;
  *out++ = b;
  *out++ = c;
}

// An upper bound used to size the output, since emit drops degenerate triangles. 10 quad-list
// indices give 4, a strip of 5 gives 3, and a quad strip of 6 gives 4; fewer than three strip
// indices give 0.
int32_t triangleCount(int32_t type, int32_t count) {
  const int32_t n = type == QX_GX_QUAD_LIST ? count / 4 * 2 : count - 2;
  return n > 0 ? n : 0;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void normalise3(float* v) {
  const float length = std::sqrt(dot3(v, v));
  // A zero vector stays zero instead of being divided by its length.
  if (length > 0) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

// Compares neighbours within groups of three, by place in the array and not through indices. Three
// red vertices followed by three blue ones do not differ, because the step from 2 to 3 crosses a
// group and is skipped.
bool coloursDiffer(const uint8_t* colours, int32_t count) {
  for (int32_t i = 1; i < count; ++i)
    if (i % 3 != 0 && std::memcmp(colours + 4 * i, colours + 4 * (i - 1), 4) != 0) return true;
  return false;
}

template <typename T>
T* cacheArray(int32_t count, size_t elementBytes) {
  // The block comes from the data cache and is not freed by the functions here. A null result
  // means the cache could not supply it, and callers give up on the conversion.
  return static_cast<T*>(QxGxDataCacheAlloc(static_cast<size_t>(count) * elementBytes));
}

}  // namespace

// ---- the un-indexed index table ----

void QxGxBuildUnIndexedTable(int32_t count) {
  // Zero or less asks for the default size, and anything above 65536 is cut to it.
  if (count <= 0) count = QX_GX_UNINDEXED_DEFAULT;
  if (count > kMaxIndexable) count = kMaxIndexable;
  fillTable(count);
}

void QxGxFreeUnIndexedTable() {
  qxcrt::free(g_convert.unIndexed);
  g_convert = ConvertModule{};
}

int32_t QxGxUnIndexedTableSize() { return g_convert.unIndexedSize; }

// Null means the draw cannot go on without indices: the count is out of range or the table could
// not grow. 65536 vertices still pass, as the highest index is then 65535.
const uint16_t* QxGxUnIndexedTable(int32_t count) {
  if (count < 0 || count > kMaxIndexable) {
    qxcrt::printf("Gx: an un-indexed draw of %d vertices cannot be drawn with 16-bit indices\n", count);
    return nullptr;
  }
  if (count > g_convert.unIndexedSize) {
    // Reading the table past its end would draw whatever follows it; it grows to fit instead.
    qxcrt::printf("Gx: an un-indexed draw of %d vertices is longer than the index table of %d; the table grows\n",
                  count, g_convert.unIndexedSize);
    if (!fillTable(count)) return nullptr;
  }
  return g_convert.unIndexed;
}

// ---- conversions ----

bool QxGxToTriangleList(int32_t* type, const uint16_t** indices, int32_t* count) {
  if (!type || !indices || !count) return false;
  const int32_t t = *type;
  // A list passes through untouched, so its indices may still be null and the caller has to be
  // ready for that.
  if (t == QX_GX_TRIANGLE_LIST) return true;
  // The range test relies on the type values from triangle strip to quad strip being contiguous.
  if (t < QX_GX_TRIANGLE_STRIP || t > QX_GX_QUAD_STRIP || *count < 0) return false;
  const int32_t n = *count;
  const uint16_t* in = *indices ? *indices : QxGxUnIndexedTable(n);
  if (!in) return false;
  const int32_t triangles = triangleCount(t, n);
  // The extra element keeps the request above zero bytes when there are no triangles, so a null
  // result still means failure.
  uint16_t* out = cacheArray<uint16_t>(triangles * 3 + 1, sizeof(uint16_t));
  if (!out) return false;
  uint16_t* start = out;
  switch (t) {
    case QX_GX_TRIANGLE_STRIP:
      // Every second triangle swaps its first two corners to keep the winding: indices 0 1 2 3
      // give (0,1,2) and (2,1,3). The parity comes from i and not from the triangles written, so
      // dropped ones do not flip those after them.
      for (int32_t i = 0; i + 2 < n; ++i) {
        if (i & 1)
          emit(out, in[i + 1], in[i], in[i + 2]);
        else
          emit(out, in[i], in[i + 1], in[i + 2]);
      }
      break;
    case QX_GX_TRIANGLE_FAN:
      // All triangles share the first index: five indices give (0,1,2), (0,2,3) and (0,3,4).
      for (int32_t i = 1; i + 1 < n; ++i) emit(out, in[0], in[i], in[i + 1]);
      break;
    case QX_GX_QUAD_LIST:
      // A quad 0 1 2 3 is cut along its 0-2 diagonal into (0,1,2) and (0,2,3). One to three
      // leftover indices are ignored.
      for (int32_t i = 0; i + 3 < n; i += 4) {
        const uint16_t a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
        if (a == c || b == d) continue;  // a quad folded onto its diagonal covers nothing
        emit(out, a, b, c);
        emit(out, a, c, d);
      }
      break;
    default:  // quad strip: each quad advances by two indices
      // The corners come in pairs across the strip, so the outline runs a, b, d, c. Indices 0 1 2
      // 3 give (0,1,3) and (0,3,2), and the next quad starts at 2.
      for (int32_t i = 0; i + 3 < n; i += 2) {
        const uint16_t a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
        if (a == d || b == c) continue;
        emit(out, a, b, d);
        emit(out, a, d, c);
      }
      break;
  }
  *type = QX_GX_TRIANGLE_LIST;
  *indices = start;
  *count = static_cast<int32_t>(out - start);
  return true;
}

// Gives each triangle three vertices of its own, so that normals, tangents and colours can hold
// one value per face. On false, neither the streams nor the caller's type, indices and count have
// changed.
bool QxGxFlattenStreams(QxGxStreamSet& st, int32_t* type, const uint16_t** indices, int32_t* count) {
  if (!QxGxStatePtr || !st.positions || !type || !indices || !count) return false;
  const QxGxState& s = QxGx();
  if (!st.colours) {
    // Without colours, flattening matters only where diffuse or specular light makes normals
    // visible. With colours, it is worth doing only if they differ within a group of three.
    if (!(s.flags & (QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR))) return false;
  } else {
    const int32_t coloured = st.colourCount > 0 && st.colourCount < st.vertexCount ? st.colourCount : st.vertexCount;
    if (st.vertexCount == 0 || !coloursDiffer(st.colours, coloured)) return false;
  }
  // Works on copies, because a later check can still refuse the draw.
  int32_t t = *type, n = *count;
  const uint16_t* idx = *indices;
  if (!QxGxToTriangleList(&t, &idx, &n)) return false;
  // A list that came without indices is given the shared table, so the loops below need no
  // separate case.
  if (!idx) idx = QxGxUnIndexedTable(n);
  if (!idx) return false;
  // Drops an unfinished last triangle, 7 becoming 6. That keeps the third corner looked up for
  // each vertex within the indices.
  n -= n % 3;
  // Every index must name a vertex the arrays hold; per-face values come from third corners.
  const int32_t normalLimit = st.normalCount > 0 ? st.normalCount : st.vertexCount;
  const int32_t colourLimit = st.colourCount > 0 ? st.colourCount : st.vertexCount;
  for (int32_t k = 0; k < n; ++k) {
    const bool third = k % 3 == 2;
    if (idx[k] >= st.vertexCount || (third && st.normals && idx[k] >= normalLimit) ||
        (third && st.colours && idx[k] >= colourLimit)) {
      qxcrt::printf("Gx: index %d names no vertex of %d; the draw is not flattened\n", idx[k], st.vertexCount);
      return false;
    }
  }
  const size_t positionBytes = st.positionKind == QX_GX_KIND_SCREEN_SHORTS   ? 4
                               : st.positionKind == QX_GX_KIND_SCREEN_FLOATS ? 8
                                                                             : 12;
  uint8_t* positions = cacheArray<uint8_t>(n, positionBytes);
  float* uvs[2] = {st.uvs[0] ? cacheArray<float>(n, 8) : nullptr, st.uvs[1] ? cacheArray<float>(n, 8) : nullptr};
  float* normals = st.normals ? cacheArray<float>(n, 12) : nullptr;
  uint8_t* tangents = st.tangents ? cacheArray<uint8_t>(n, 12) : nullptr;
  uint8_t* bitangents = st.bitangents ? cacheArray<uint8_t>(n, 12) : nullptr;
  uint8_t* colours = st.colours ? cacheArray<uint8_t>(n, 4) : nullptr;
  // All arrays are obtained before anything is written to the stream set. With no vertices left,
  // null blocks are acceptable.
  if (n > 0 && (!positions || (st.uvs[0] && !uvs[0]) || (st.uvs[1] && !uvs[1]) || (st.normals && !normals) ||
                (st.tangents && !tangents) || (st.bitangents && !bitangents) || (st.colours && !colours)))
    return false;
  const uint8_t* inPositions = static_cast<const uint8_t*>(st.positions);
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t v = idx[k];
    // The third corner of the triangle that k belongs to: k of 3, 4 and 5 all give 5. Position and
    // UVs come from the vertex itself, while the values below come from this corner and so are
    // equal across the face.
    const uint16_t face = idx[k - k % 3 + 2];
    std::memcpy(positions + k * positionBytes, inPositions + v * positionBytes, positionBytes);
    for (int u = 0; u < 2; ++u)
      if (uvs[u]) std::memcpy(uvs[u] + 2 * k, st.uvs[u] + 2 * v, 8);
    if (normals) std::memcpy(normals + 3 * k, st.normals + 3 * face, 12);
    if (tangents) std::memcpy(tangents + 12 * k, static_cast<const uint8_t*>(st.tangents) + 12 * face, 12);
    if (bitangents) std::memcpy(bitangents + 12 * k, static_cast<const uint8_t*>(st.bitangents) + 12 * face, 12);
    if (colours) std::memcpy(colours + 4 * k, st.colours + 4 * face, 4);
  }
  // From here the set points at the new arrays; the source arrays were only read.
  st.positions = positions;
  st.vertexCount = n;
  st.uvs[0] = uvs[0];
  st.uvs[1] = uvs[1];
  st.normals = normals;
  st.normalCount = normals ? n : 0;
  st.tangents = tangents;
  st.bitangents = bitangents;
  st.colours = colours;
  st.colourCount = colours ? n : 0;
  // The buffer objects described the old arrays. They are cleared so that the draw takes the
  // flattened data from memory.
  st.positionObject = st.normalObject = st.tangentObject = st.bitangentObject = nullptr;
  st.uvObjects[0] = st.uvObjects[1] = st.colourObject = st.indexObject = nullptr;
  *type = QX_GX_TRIANGLE_LIST;
  *indices = nullptr;
  *count = n;
  return true;
}

bool QxGxMakeEnvMapUVs() {
  if (!QxGxStatePtr) return false;
  QxGxState& s = QxGx();
  const CQxMaterial* m = s.currentMaterial;
  // Applies to shade modes 2 and 3 without a shader, and needs normals to derive the UVs from.
  if (!m || (m->ShadeMode() != 2 && m->ShadeMode() != 3) || m->shader || !s.streams.normals) return false;
  const int32_t n = s.streams.normalCount;
  float* uv = cacheArray<float>(n > 0 ? n : 1, 8);
  if (!uv) return false;
  float r[3][3];
  std::memcpy(r, s.modelViewMatrix.m, sizeof(r));
  // Rebuilds the rotation without scale: row 2 is normalised, row 1 becomes the unit cross product
  // of rows 2 and 0, and row 0 that of rows 1 and 2. Row 0 needs no normalising, being the product
  // of two perpendicular unit vectors.
  normalise3(r[2]);
  cross3(r[2], r[0], r[1]);
  normalise3(r[1]);
  cross3(r[1], r[2], r[0]);
  const float column0[3] = {r[0][0], r[1][0], r[2][0]};
  const float column1[3] = {r[0][1], r[1][1], r[2][1]};
  for (int32_t i = 0; i < n; ++i) {
    const float* normal = s.streams.normals + 3 * i;
    // Maps -1..1 to 0..1. With an identity matrix, a normal of (1,0,0) gives (1, 0.5) and one of
    // (0,0,1) gives the middle, (0.5, 0.5).
    uv[2 * i] = 0.5f + 0.5f * dot3(normal, column0);
    uv[2 * i + 1] = 0.5f + 0.5f * dot3(normal, column1);
  }
  QxGxSetUVStream(uv, 0);
  return true;
}

// ---- screen rectangles ----

namespace {

// True when the material is flagged unlit, or when the emissive colour adds nothing and the
// ambient term is off or at full strength. The ambient colour may be 254, one step short of full,
// while the light itself must be 255.
bool drawsUnlit(const QxGxState& s, const CQxMaterial& m) {
  if (m.flags & QX_MATERIAL_UNLIT) return true;
  const QxGxColour& e = s.emissiveColour;
  const bool noEmissive = !(s.flags & QX_GX_LIGHT_EMISSIVE) || (e.r == 0 && e.g == 0 && e.b == 0);
  const QxGxColour& l = s.lightAmbient;
  const QxGxColour& a = s.ambientColour;
  const bool fullAmbient = !(s.flags & QX_GX_LIGHT_AMBIENT) ||
                           (l.r == 255 && l.g == 255 && l.b == 255 && l.a == 255 && a.r >= 254 && a.g >= 254 &&
                            a.b >= 254 && a.a >= 254);
  return noEmissive && fullAmbient;
}

// One texel a pixel: the UV span times the texture size is the rectangle's size.
bool isSprite(const QxGxState& s, int16_t w, int16_t h, const float* uv, const float* uv2, const uint8_t* colours) {
  const CQxMaterial* m = s.currentMaterial;
  if (!m || colours || !(m->flags & QX_MATERIAL_FLAT)) return false;
  const CQxTexture* t = m->textures[0];
  if (!t) return false;
  const float spanW = (uv2[0] - uv[0]) * static_cast<float>(t->image.m_width);
  const float spanH = (uv2[1] - uv[1]) * static_cast<float>(t->image.m_height);
  // Rounding absorbs float error, so a span of 63.9999 texels still matches a width of 64.
  return std::lround(spanW) == w && std::lround(spanH) == h && drawsUnlit(s, *m);
}

// One cache block serves both forms of the rectangle; the sprite fills just the first four
// positions and UVs.
struct RectVertices {
  int16_t positions[8];
  float uvs[8];
  uint16_t indices[6];
};

}  // namespace

void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h, const float* uv, const float* uv2,
                             const uint8_t* colours) {
  if (!QxGxStatePtr) return;
  QxGxState& s = QxGx();
  static const float kOrigin[2] = {0, 0}, kOne[2] = {1, 1};
  if (!uv) uv = kOrigin;
  if (!uv2) uv2 = kOne;
  RectVertices* v = static_cast<RectVertices*>(QxGxDataCacheAlloc(sizeof(RectVertices)));
  if (!v) return;
  int32_t type, count, vertices;
  const uint16_t* indices = nullptr;
  if (isSprite(s, w, h, uv, uv2, colours)) {
    // The sprite: its position and size, and the UV origin and far corner.
    const int16_t p[4] = {x, y, w, h};
    std::memcpy(v->positions, p, sizeof(p));
    std::memcpy(v->uvs, uv, 8);
    std::memcpy(v->uvs + 2, uv2, 8);
    type = QX_GX_SPRITE;
    count = 1;
    vertices = 2;
  } else {
    // The corners go (x, y), (x, y+h), (x+w, y), (x+w, y+h), and colours must follow the same
    // order. The sums are narrowed to 16 bits, so the far edges have to stay within 32767.
    const int16_t p[8] = {x, y, x, static_cast<int16_t>(y + h), static_cast<int16_t>(x + w), y,
                          static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
    const float u = uv[0], vv = uv[1], du = uv2[0], dv = uv2[1];
    const float t[8] = {u, vv, u, vv + dv, u + du, vv, u + du, vv + dv};
    // Two triangles that share the edge between corners 1 and 2 and wind the same way.
    const uint16_t i[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(v->positions, p, sizeof(p));
    std::memcpy(v->uvs, t, sizeof(t));
    std::memcpy(v->indices, i, sizeof(i));
    indices = v->indices;
    type = QX_GX_TRIANGLE_LIST;
    count = 6;
    vertices = 4;
  }
  s.hooks.setPositions[QX_GX_KIND_SCREEN_SHORTS](QX_GX_KIND_SCREEN_SHORTS, v->positions, vertices, 3);  // whole pixels
  QxGxSetUVStream(v->uvs, 0);
  // One colour for each corner. A null pointer with a count of 0 is passed on, so a previous
  // draw's colours are not used here.
  QxGxSetColStream(colours, colours ? 4 : 0);
  // While a texture is pending the streams are set but nothing is drawn.
  if (s.flags2 & QX_GX2_TEXTURE_PENDING) return;
  s.dirty = 1;
  s.hooks.drawPrimitives(type, indices, count);
}

void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h, const float* uv, const float* uv2) {
  QxGxDrawRectScreenSpace(x, y, w, h, uv, uv2, nullptr);
}

// Without UVs the rectangle uses the range from (0,0) to (1,1), which is the whole texture.
void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h) {
  QxGxDrawRectScreenSpace(x, y, w, h, nullptr, nullptr, nullptr);
}
