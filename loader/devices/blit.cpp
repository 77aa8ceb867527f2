// The specialised copies of the frequent pixel-type pairs: the surface into the display, video
// and camera frames into the surface. Each converts a pixel with shifts and masks only, runs a row
// 16 pixels per loop step (the remainder first) and scales with a 16.16 accumulator, so no pixel
// costs a division. Each gives exactly the generic converter's pixels and refuses what it does not
// handle, so the generic path can take over.
#include "devices/pixel_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Blocks up to this size keep every 16.16 value within 32 bits.
constexpr int32_t MAX_SIDE = 65535;

template <class T>
inline T load(const uint8_t* p) {
  T value;
  memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
inline void store(uint8_t* p, T value) {
  memcpy(p, &value, sizeof value);
}

// ---- Pixel conversions: Source and Target are the stored pixel words ----------------------------

struct Rgb565ToRgb666 {
  using Source = uint16_t;
  using Target = uint32_t;
  static Target apply(uint32_t p) {
    return 0xFF000000u | (p & 0xF800) << 2 | (p & 0x07E0) << 1 | (p & 0x001F) << 1;
  }
};

struct Rgb565ToRgb888 {
  using Source = uint16_t;
  using Target = uint32_t;
  static Target apply(uint32_t p) {
    return 0xFF000000u | (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x001F) << 3;
  }
};

struct Bgr888ToRgb565 {
  using Source = uint32_t;
  using Target = uint16_t;
  static Target apply(uint32_t p) {
    return Target((p & 0xF8) << 8 | (p >> 5 & 0x07E0) | (p >> 19 & 0x001F));
  }
};

struct Bgr888ToRgb888 {
  using Source = uint32_t;
  using Target = uint32_t;
  static Target apply(uint32_t p) {
    return 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
  }
};

struct Rgb444ToRgb565 {
  using Source = uint16_t;
  using Target = uint16_t;
  static Target apply(uint32_t p) {
    return Target((p & 0x0F00) << 4 | (p & 0x00F0) << 3 | (p & 0x000F) << 1);
  }
};

struct Rgb888ToRgb565 {
  using Source = uint32_t;
  using Target = uint16_t;
  static Target apply(uint32_t p) {
    return Target((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
  }
};

struct Rgb565Copy {
  using Source = uint16_t;
  using Target = uint16_t;
  static Target apply(uint32_t p) { return Target(p); }
};

// Converting 0x445 to itself sets the filler byte, as packing does.
struct Rgb888Refill {
  using Source = uint32_t;
  using Target = uint32_t;
  static Target apply(uint32_t p) { return p | 0xFF000000u; }
};

// ---- Row loops ---------------------------------------------------------------------------------

// n pixels from s (stride in bytes, negative to walk backwards or up) into the row at d.
template <class C>
inline void convertLine(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int32_t n) {
  using S = typename C::Source;
  using T = typename C::Target;
  constexpr ptrdiff_t out = sizeof(T);
  for (int32_t k = n % 16; k > 0; --k, s += stride, d += out) store<T>(d, C::apply(load<S>(s)));
  for (int32_t blocks = n / 16; blocks > 0; --blocks, s += 16 * stride, d += 16 * out) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) store<T>(d + k * out, C::apply(load<S>(s + k * stride)));
  }
}

// n source pixels into 2n target pixels, each written twice.
template <class C>
inline void convertLineTwice(const uint8_t* s, uint8_t* d, int32_t n) {
  using S = typename C::Source;
  using T = typename C::Target;
  constexpr ptrdiff_t in = sizeof(S), out = sizeof(T);
  auto pair = [](const uint8_t* from, uint8_t* to) {
    const T value = C::apply(load<S>(from));
    store<T>(to, value);
    store<T>(to + out, value);
  };
  for (int32_t k = n % 16; k > 0; --k, s += in, d += 2 * out) pair(s, d);
  for (int32_t blocks = n / 16; blocks > 0; --blocks, s += 16 * in, d += 32 * out) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) pair(s + k * in, d + 2 * k * out);
  }
}

// n target pixels read from s at a 16.16 step; from pixel `exact` on the rounded-up step would
// pass the last source pixel `last`, so those repeat it.
template <class C>
inline void convertLineScaled(const uint8_t* s, uint32_t step, int32_t exact, int32_t last,
                              uint8_t* d, int32_t n) {
  using S = typename C::Source;
  using T = typename C::Target;
  constexpr ptrdiff_t in = sizeof(S), out = sizeof(T);
  uint32_t accumulator = 0;
  for (int32_t k = exact % 16; k > 0; --k, accumulator += step, d += out)
    store<T>(d, C::apply(load<S>(s + ptrdiff_t(accumulator >> 16) * in)));
  for (int32_t blocks = exact / 16; blocks > 0; --blocks, d += 16 * out) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k, accumulator += step)
      store<T>(d + k * out, C::apply(load<S>(s + ptrdiff_t(accumulator >> 16) * in)));
  }
  if (exact < n) {
    const T value = C::apply(load<S>(s + ptrdiff_t(last) * in));
    for (int32_t k = exact; k < n; ++k, d += out) store<T>(d, value);
  }
}

// ---- Block copies ------------------------------------------------------------------------------

inline const uint8_t* row(const zyrSurfaceDesc& block, int32_t y) {
  return static_cast<const uint8_t*>(block.pixels) + ptrdiff_t(y) * block.pitch;
}

inline uint8_t* mutableRow(const zyrSurfaceDesc& block, int32_t y) {
  return static_cast<uint8_t*>(block.pixels) + ptrdiff_t(y) * block.pitch;
}

// The rounded-up 16.16 step of the generic converter.
inline uint32_t scaleStep(int32_t sourceSteps, int32_t targetSteps) {
  return uint32_t(((uint64_t(sourceSteps) << 16) + uint64_t(targetSteps) - 1) / uint64_t(targetSteps));
}

// Rotation 0 at any size: equal, exactly twice in both directions, or 16.16 scaled.
template <class C, bool EqualSize>
bool copyStraight(const zyrSurfaceDesc& source, const zyrSurfaceDesc& target) {
  constexpr ptrdiff_t in = sizeof(typename C::Source), out = sizeof(typename C::Target);
  const int32_t sw = source.width, sh = source.height, tw = target.width, th = target.height;
  if (sw == tw && sh == th) {
    if (!EqualSize) return false;
    for (int32_t y = 0; y < sh; ++y) convertLine<C>(row(source, y), in, mutableRow(target, y), sw);
    return true;
  }
  if (tw == 2 * sw && th == 2 * sh) {
    for (int32_t y = 0; y < sh; ++y) {
      uint8_t* first = mutableRow(target, 2 * y);
      convertLineTwice<C>(row(source, y), first, sw);
      memcpy(mutableRow(target, 2 * y + 1), first, size_t(tw) * out);
    }
    return true;
  }
  const uint32_t across = scaleStep(sw, tw), down = scaleStep(sh, th);
  // Target pixels whose source index stays inside the row.
  const int32_t exact =
      int32_t(std::min<uint64_t>(tw, ((uint64_t(sw) << 16) + across - 1) / across));
  uint32_t accumulator = 0;
  for (int32_t y = 0; y < th; ++y, accumulator += down) {
    const int32_t sy = std::min<int32_t>(int32_t(accumulator >> 16), sh - 1);
    convertLineScaled<C>(row(source, sy), across, exact, sw - 1, mutableRow(target, y), tw);
  }
  return true;
}

// Rotation 1 or 3 between blocks of transposed size. Target row i is source column i walked
// upwards (1) or source column W-1-i walked downwards (3).
template <class C, int Rotation>
bool copyTurned(const zyrSurfaceDesc& source, const zyrSurfaceDesc& target) {
  constexpr ptrdiff_t in = sizeof(typename C::Source);
  if (target.width != source.height || target.height != source.width) return false;
  for (int32_t i = 0; i < target.height; ++i) {
    if (Rotation == 1)
      convertLine<C>(row(source, source.height - 1) + i * in, -ptrdiff_t(source.pitch),
                     mutableRow(target, i), target.width);
    else
      convertLine<C>(row(source, 0) + (source.width - 1 - i) * in, source.pitch,
                     mutableRow(target, i), target.width);
  }
  return true;
}

// Rotation 2 between blocks of equal size: target row i is source row H-1-i backwards.
template <class C>
bool copyHalfTurn(const zyrSurfaceDesc& source, const zyrSurfaceDesc& target) {
  constexpr ptrdiff_t in = sizeof(typename C::Source);
  if (target.width != source.width || target.height != source.height) return false;
  for (int32_t i = 0; i < target.height; ++i)
    convertLine<C>(row(source, source.height - 1 - i) + (source.width - 1) * in, -in,
                   mutableRow(target, i), target.width);
  return true;
}

struct AcceleratedPair {
  int32_t source;
  int32_t target;
  int32_t rotation;
  bool (*copy)(const zyrSurfaceDesc&, const zyrSurfaceDesc&);
};

constexpr AcceleratedPair ACCELERATED[] = {
    {PIXEL_RGB565, PIXEL_RGB666, 0, copyStraight<Rgb565ToRgb666, true>},
    {PIXEL_RGB565, PIXEL_RGB888_4, 0, copyStraight<Rgb565ToRgb888, true>},
    {PIXEL_RGB565, PIXEL_RGB888_4, 1, copyTurned<Rgb565ToRgb888, 1>},
    {PIXEL_RGB565, PIXEL_RGB888_4, 2, copyHalfTurn<Rgb565ToRgb888>},
    {PIXEL_RGB565, PIXEL_RGB888_4, 3, copyTurned<Rgb565ToRgb888, 3>},
    {PIXEL_BGR888_4, PIXEL_RGB565, 0, copyStraight<Bgr888ToRgb565, true>},
    {PIXEL_BGR888_4, PIXEL_RGB888_4, 0, copyStraight<Bgr888ToRgb888, true>},
    {PIXEL_RGB565, PIXEL_RGB565, 1, copyTurned<Rgb565Copy, 1>},
    {PIXEL_RGB444, PIXEL_RGB565, 0, copyStraight<Rgb444ToRgb565, true>},
    {PIXEL_RGB888_4, PIXEL_RGB565, 0, copyStraight<Rgb888ToRgb565, true>},
    // Equal sizes of one type are a plain byte copy (filler bytes kept), done by the caller.
    {PIXEL_RGB565, PIXEL_RGB565, 0, copyStraight<Rgb565Copy, false>},
    {PIXEL_RGB888_4, PIXEL_RGB888_4, 0, copyStraight<Rgb888Refill, false>},
};

bool fits(const zyrSurfaceDesc& block) {
  return block.pixels != nullptr && block.width > 0 && block.height > 0 &&
         block.width <= MAX_SIDE && block.height <= MAX_SIDE;
}

}  // namespace

bool pixelConvertAccelerated(const zyrSurfaceDesc& source, const zyrSurfaceDesc& destination,
                             int32_t rotation) {
  if (!fits(source) || !fits(destination)) return false;
  for (const AcceleratedPair& pair : ACCELERATED)
    if (pair.source == source.pixelType && pair.target == destination.pixelType &&
        pair.rotation == (rotation & 3))
      return pair.copy(source, destination);
  return false;
}
