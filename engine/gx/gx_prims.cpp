// The rewrites of primitive submission that GL cannot draw as they are: quad lists, polygon lists
// (ear clipping) and sprite lists, and the half-alpha colours of blend mode 1.
#include <cmath>
#include <cstring>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx_backend.h"

namespace {

// The outline sizes the ear clipping works on without taking memory from the heap; longer
// outlines get a working array of their own size.
constexpr int32_t kPolygonStackVertices = 64;
// Ear tests before a polygon is given up as a fan: 2 * 63 * 63 for the outlines of up to 64
// vertices, 2 * n * n for longer ones (enough for any simple outline), never more than this cap,
// so that a huge self-crossing outline cannot hold up a frame.
constexpr int32_t kEarTestsSmall = 7938;
constexpr int64_t kEarTestsCap = int64_t{1} << 22;
// 16-bit indices name at most 65,536 corners: 16,384 sprites a draw.
constexpr int32_t kSpritesPerDraw = 16384;
// The alpha of every vertex of a blend mode 1 material.
constexpr uint8_t kHalfAlpha = 0x80;

struct Point {
  float x, y;
};

float cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Reads vertex v of the position stream as a point in the plane the polygon is drawn in; dropAxis
// is the axis left out of 3-D positions (2 = z, 1 = y, 0 = x).
Point pointOf(const void* positions, int32_t kind, uint16_t v, int dropAxis) {
  if (kind == QX_GX_KIND_SCREEN_SHORTS) {
    int16_t p[2];
    std::memcpy(p, static_cast<const uint8_t*>(positions) + 4 * v, sizeof p);
    return Point{static_cast<float>(p[0]), static_cast<float>(p[1])};
  }
  if (kind == QX_GX_KIND_SCREEN_FLOATS) {
    Point p;
    std::memcpy(&p, static_cast<const uint8_t*>(positions) + 8 * v, sizeof p);
    return p;
  }
  float p[3];
  std::memcpy(p, static_cast<const uint8_t*>(positions) + 12 * v, sizeof p);
  if (dropAxis == 2) return Point{p[0], p[1]};
  if (dropAxis == 1) return Point{p[0], p[2]};
  return Point{p[1], p[2]};
}

// The axis a 3-D polygon is flattened along: z unless it spreads further than x or y, then y when
// x spreads at least as far as y, else x.
int dropAxisOf(const void* positions, int32_t kind, const uint16_t* poly, int32_t n) {
  if (kind == QX_GX_KIND_SCREEN_SHORTS || kind == QX_GX_KIND_SCREEN_FLOATS) return 2;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    float p[3];
    std::memcpy(p, static_cast<const uint8_t*>(positions) + 12 * poly[i], sizeof p);
    for (int a = 0; a < 3; ++a) {
      if (i == 0 || p[a] < lo[a]) lo[a] = p[a];
      if (i == 0 || p[a] > hi[a]) hi[a] = p[a];
    }
  }
  const float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
  if (ez <= ex && ez <= ey) return 2;
  return ex >= ey ? 1 : 0;
}

// Doubled signed area of the outline of the points named by order.
float areaOf(const Point* points, const int32_t* order, int32_t n) {
  float area = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Point& a = points[order[i == 0 ? n - 1 : i - 1]];
    const Point& b = points[order[i]];
    area += a.x * b.y - a.y * b.x;
  }
  return area;
}

void emitFan(const uint16_t* poly, int32_t n, uint16_t*& out) {
  for (int32_t i = 2; i < n; ++i) {
    *out++ = poly[0];
    *out++ = poly[i - 1];
    *out++ = poly[i];
  }
}

// One outline of n >= 3 vertices into triangles at out; true when it counts as convex (every ear
// test cut an ear, or it was drawn as a fan).
bool triangulate(const uint16_t* poly, int32_t n, const void* positions, int32_t kind, uint16_t*& out) {
  Point stackPoints[kPolygonStackVertices] = {};
  int32_t stackOrder[kPolygonStackVertices] = {};
  Point* points = stackPoints;
  int32_t* order = stackOrder;
  void* heap = nullptr;
  if (n > kPolygonStackVertices) {
    heap = qxcrt::malloc(static_cast<size_t>(n) * (sizeof(Point) + sizeof(int32_t)));
    if (!heap) {
      emitFan(poly, n, out);
      return true;
    }
    points = static_cast<Point*>(heap);
    order = reinterpret_cast<int32_t*>(points + n);
  }
  const int drop = dropAxisOf(positions, kind, poly, n);
  for (int32_t i = 0; i < n; ++i) points[i] = pointOf(positions, kind, poly[i], drop);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  const float area = areaOf(points, order, n);
  bool convex = true;
  if (area == 0) {
    emitFan(poly, n, out);
  } else {
    // The outline runs counter-clockwise from here on, whatever the caller's winding.
    const bool reversed = area < 0;
    for (int32_t i = 0; i < n; ++i) order[i] = reversed ? (i == 0 ? 0 : n - i) : i;
    uint16_t* const start = out;
    const int64_t wide = 2 * int64_t{n} * n;
    const int64_t limit = n <= kPolygonStackVertices ? kEarTestsSmall : (wide < kEarTestsCap ? wide : kEarTestsCap);
    int32_t remaining = n, k = 0, misses = 0;
    int64_t tests = 0;
    while (remaining >= 3) {
      if (tests >= limit) {
        out = start;
        emitFan(poly, n, out);
        tests = n - 2;  // the fan counts as convex
        break;
      }
      ++tests;
      const int32_t ia = order[k % remaining], ib = order[(k + 1) % remaining], ic = order[(k + 2) % remaining];
      const Point &a = points[ia], &b = points[ib], &c = points[ic];
      bool ear = cross(a, b, c) > 0;
      for (int32_t j = 0; ear && j < remaining; ++j) {
        const int32_t v = order[j];
        if (v == ia || v == ib || v == ic) continue;
        const Point& p = points[v];
        // On either of the first two edges counts as inside; on the closing edge as outside.
        if (cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) > 0) ear = false;
      }
      if (!ear) {
        k = (k + 1) % remaining;
        // A whole round without an ear: what is left may be a run of collinear corners that the
        // ears cut so far already enclose; it covers nothing, and a fan over the whole outline
        // would draw outside it.
        if (++misses >= remaining && areaOf(points, order, remaining) == 0) break;
        continue;
      }
      misses = 0;
      *out++ = reversed ? poly[ib] : poly[ia];
      *out++ = reversed ? poly[ia] : poly[ib];
      *out++ = poly[ic];
      const int32_t middle = (k + 1) % remaining;
      std::memmove(order + middle, order + middle + 1, static_cast<size_t>(remaining - middle - 1) * sizeof(int32_t));
      --remaining;
      if (middle < k) --k;  // the removed vertex was before k (the triple wrapped)
      if (remaining > 0) k %= remaining;
    }
    convex = tests == n - 2;
  }
  qxcrt::free(heap);
  return convex;
}

}  // namespace

// ---- quads ----

bool QxGxRewriteQuads(const uint16_t** indices, int32_t* count) {
  const int32_t quads = *count / 4;
  const size_t bytes = (static_cast<size_t>(quads) * 6 * sizeof(uint16_t) + 3) & ~size_t{3};
  auto* out = static_cast<uint16_t*>(QxGxDataCacheAlloc(bytes ? bytes : 4));
  if (!out) return false;
  const uint16_t* in = *indices;
  for (int32_t q = 0; q < quads; ++q) {
    const uint16_t a = in[4 * q], b = in[4 * q + 1], c = in[4 * q + 2], d = in[4 * q + 3];
    uint16_t* t = out + 6 * q;
    t[0] = a;
    t[1] = b;
    t[2] = d;
    t[3] = d;
    t[4] = b;
    t[5] = c;
  }
  *indices = out;
  *count = quads * 6;
  return true;
}

// ---- polygons ----

int32_t QxGxTriangulatePolygons(const uint16_t* indices, int32_t count, const void* positions, int32_t kind,
                                uint16_t* out, bool* convexSingle) {
  uint16_t* const start = out;
  bool single = true, convex = true;
  int32_t i = 0;
  while (i < count) {
    const uint16_t first = indices[i];
    int32_t end = i + 1;
    while (end < count && indices[end] != first) ++end;
    const bool terminated = end < count;
    const int32_t n = end - i;
    if (terminated || i > 0) single = false;
    if (n >= 3) {
      if (positions)
        convex = triangulate(indices + i, n, positions, kind, out) && convex;
      else
        emitFan(indices + i, n, out);  // nothing to clip against: the outline is taken as drawn
    }
    i = end + 1;  // past the terminator
  }
  *convexSingle = single && convex && positions != nullptr;
  return static_cast<int32_t>(out - start);
}

bool QxGxRewritePolygons(int32_t* type, const uint16_t** indices, int32_t* count) {
  const QxGxState& s = QxGx();
  const QxGxStreamSet& st = s.streams;
  const int32_t n = *count;
  const uint16_t* in = *indices;
  for (int32_t i = 0; i < n; ++i)
    if (st.positions && in[i] >= st.vertexCount) {
      qxcrt::printf("Gx: polygon index %d names no vertex of %d; the polygons are not drawn\n", in[i], st.vertexCount);
      return false;
    }
  const size_t bytes = (static_cast<size_t>(n) * 3 * sizeof(uint16_t) + 3) & ~size_t{3};
  auto* out = static_cast<uint16_t*>(QxGxDataCacheAlloc(bytes ? bytes : 4));
  if (!out) return false;
  bool convexSingle = false;
  const int32_t produced = QxGxTriangulatePolygons(in, n, st.positions, st.positionKind, out, &convexSingle);
  if (convexSingle) {
    *type = QX_GX_TRIANGLE_FAN;
    return true;
  }
  *type = QX_GX_TRIANGLE_LIST;
  *indices = out;
  *count = produced;
  return true;
}

// ---- sprites ----

void QxGxExpandSprites(const uint16_t* indices, int32_t count) {
  QxGxState& s = QxGx();
  // The streams as the caller set them: each chunk below replaces them with its corners.
  const QxGxStreamSet in = s.streams;
  if (in.positionKind != QX_GX_KIND_SCREEN_SHORTS || !in.positions || !in.uvs[0]) {
    qxcrt::printf("Gx: sprites need screen positions in shorts and a UV rectangle each; none drawn\n");
    return;
  }
  const uint8_t* colours = in.colourObject ? nullptr : in.colours;
  const float* normals = in.normalObject ? nullptr : in.normals;
  const int32_t colourLimit = in.colourCount > 0 ? in.colourCount : in.vertexCount;
  const int32_t normalLimit = in.normalCount > 0 ? in.normalCount : in.vertexCount;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t v = indices[i];
    if (v >= in.vertexCount || (colours && v >= colourLimit) || (normals && v >= normalLimit)) {
      qxcrt::printf("Gx: sprite index %d names no vertex of %d; the sprites are not drawn\n", v, in.vertexCount);
      return;
    }
  }
  const CQxMaterial* m = s.currentMaterial ? s.currentMaterial : s.defaultMaterial;
  const CQxTexture* texture = m ? m->textures[0] : nullptr;
  const float texW = texture ? static_cast<float>(texture->image.m_width) : 0.0f;
  const float texH = texture ? static_cast<float>(texture->image.m_height) : 0.0f;
  for (int32_t first = 0; first < count; first += kSpritesPerDraw) {
    const int32_t n = count - first < kSpritesPerDraw ? count - first : kSpritesPerDraw;
    auto* positions = static_cast<int16_t*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 4));
    auto* uvs = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 8));
    auto* corners = normals ? static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 12)) : nullptr;
    auto* tints = colours ? static_cast<uint8_t*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 4)) : nullptr;
    auto* out = static_cast<uint16_t*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 6 * sizeof(uint16_t)));
    if (!positions || !uvs || (normals && !corners) || (colours && !tints) || !out) return;
    for (int32_t k = 0; k < n; ++k) {
      const uint16_t v = indices[first + k];
      int16_t p[2];
      std::memcpy(p, static_cast<const uint8_t*>(in.positions) + 4 * v, sizeof p);
      const float* r = in.uvs[0] + 4 * v;  // s0, t0, s1, t1
      const int16_t w = static_cast<int16_t>(std::fabs(r[2] - r[0]) * texW);
      const int16_t h = static_cast<int16_t>(std::fabs(r[3] - r[1]) * texH);
      const int16_t x = p[0], y = p[1];
      const int16_t corner[8] = {x, y, x, static_cast<int16_t>(y + h), static_cast<int16_t>(x + w),
                                 static_cast<int16_t>(y + h), static_cast<int16_t>(x + w), y};
      const float cornerUV[8] = {r[0], r[1], r[0], r[3], r[2], r[3], r[2], r[1]};
      std::memcpy(positions + 8 * k, corner, sizeof corner);
      std::memcpy(uvs + 8 * k, cornerUV, sizeof cornerUV);
      for (int c = 0; c < 4; ++c) {
        if (corners) std::memcpy(corners + 12 * k + 3 * c, normals + 3 * v, 12);
        if (tints) std::memcpy(tints + 16 * k + 4 * c, colours + 4 * v, 4);
      }
      const uint16_t base = static_cast<uint16_t>(4 * k);
      const uint16_t six[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                               static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
      std::memcpy(out + 6 * k, six, sizeof six);
    }
    s.hooks.setPositions[QX_GX_KIND_SCREEN_SHORTS](QX_GX_KIND_SCREEN_SHORTS, positions, 4 * n, 3);
    QxGxSetUVStream(uvs, 0);
    QxGxSetNormStream(corners, corners ? 4 * n : 0);
    QxGxSetColStream(tints, tints ? 4 * n : 0);
    if (s.flags2 & QX_GX2_TEXTURE_PENDING) continue;
    s.hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, out, 6 * n);
    s.dirty = 1;
  }
}

// ---- colours ----

const uint8_t* QxGxPrepareColours(const CQxMaterial* material) {
  QxGxState& s = QxGx();
  const QxGxStreamSet& st = s.streams;
  const uint8_t* result = nullptr;
  if (material && material->BlendMode() == 1 && st.colours && !st.colourObject) {
    const int32_t n = st.colourCount > 0 ? st.colourCount : st.vertexCount;
    auto* out = static_cast<uint8_t*>(s.convertedColours);
    if (!out) out = static_cast<uint8_t*>(QxGxDataCacheAlloc(((static_cast<size_t>(n) * 4 + 3) & ~size_t{3}) + 4));
    if (out) {
      for (int32_t i = 0; i < n; ++i) {
        std::memcpy(out + 4 * i, st.colours + 4 * i, 3);
        out[4 * i + 3] = kHalfAlpha;
      }
      result = out;
    }
  }
  if (!(s.flags & QX_GX_KEEP_COLOUR_STREAM)) s.convertedColours = nullptr;
  return result;
}
