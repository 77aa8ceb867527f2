// The engine's geometry: float and fixed-point vectors, matrices, quaternions and planes, the
// fixed-point square root with its table, and the constant values the graphics module and the
// game share.
//
// Floats are single precision. Fixed point has 12 fractional bits (1.0 = 4096) unless a type
// says otherwise. Several results here are relied on bit for bit (the axis-angle matrix, the
// fixed square root, the fast 2-D length), so their arithmetic is written out step by step.
//
// Reads no settings.
#pragma once

#include <array>
#include <cstdint>

// ---- Float types -----------------------------------------------------------------------------

struct CQxVec2 {
  float x, y;

  // Through the open binary serialiser (util/serial.h), in its direction.
  void Serialise();
};
static_assert(sizeof(CQxVec2) == 8);

struct CQxVec3 {
  float x, y, z;

  float GetLength() const;
  // Divides by the length in place; a zero vector stays unchanged.
  void Normalise();
  CQxVec3 GetNormalised() const;
  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  void Serialise();
};
static_assert(sizeof(CQxVec3) == 12);

// Nine rotation elements m[0] to m[8] in the order SetAxisAngle writes them, then the translation.
struct CQxMat {
  float m[9];
  float tx, ty, tz;

  // Rotation about a unit axis by an angle in radians; the translation becomes 0.
  void SetAxisAngle(float axisX, float axisY, float axisZ, float angle);
};
static_assert(sizeof(CQxMat) == 48);

// w first.
struct CQxQuat {
  float w, x, y, z;

  void CopyFrom(const CQxQuat& other) { *this = other; }
  // Rotation about a unit axis; an angle of a full turn or more gives the identity, and the
  // result never has a negative w.
  void SetAxisAngle(float axisX, float axisY, float axisZ, float angle);
  // Spherical interpolation along the short arc; this = from at t = 0.
  void Slerp(const CQxQuat& from, const CQxQuat& to, float t);
};
static_assert(sizeof(CQxQuat) == 16);

// ---- Fixed-point types -----------------------------------------------------------------------

struct CQxSVec2 {
  int16_t x, y;

  // Wraps like the 32-bit sum it is when both components are -32768.
  int32_t GetLengthSquared() const { return int32_t(uint32_t(x * x) + uint32_t(y * y)); }
  // Integer length by table look-up: close to the true length, a few units off for long vectors.
  int32_t GetLength() const;
  void Serialise();
};
static_assert(sizeof(CQxSVec2) == 4);

struct CQxSVec3 {
  int16_t x, y, z;

  int32_t GetLengthSquared() const {
    return int32_t(uint32_t(x * x) + uint32_t(y * y) + uint32_t(z * z));
  }
  // Scales to length 4096; a zero vector stays zero and axis vectors land exactly on 4096.
  void Normalise();
};
static_assert(sizeof(CQxSVec3) == 6);

// 32-bit fixed-point vector.
struct CQxFixedVec3 {
  int32_t x, y, z;
};
static_assert(sizeof(CQxFixedVec3) == 12);

// The twelve elements of CQxMat in 32-bit fixed point.
struct CQxFixedMat {
  int32_t m[9];
  int32_t tx, ty, tz;
};
static_assert(sizeof(CQxFixedMat) == 48);

// Fixed-point quaternion with 30 fractional bits (1.0 = 0x40000000), w first.
struct CQxFixedQuat {
  int32_t w, x, y, z;
};
static_assert(sizeof(CQxFixedQuat) == 16);

// A plane: unit normal (length 4096) and the signed distance from the origin.
struct CQxPlane {
  CQxSVec3 normal;
  int32_t distance;

  // The normal is normalised unless it is zero; distance = (normal . point) >> 12.
  void Set(const CQxSVec3& normalIn, const CQxSVec3& point);
};
static_assert(sizeof(CQxPlane) == 12);

// ---- Fixed-point square root -------------------------------------------------------------------

// Square root with 12 fractional bits by the bitwise method. Perfect squares give the root times
// 4096 (9 gives 12288); other values get the fraction these exact steps produce (2 gives 6144),
// which stored data and the table below depend on.
constexpr int32_t QxGeomSqrtFixed(uint32_t value) {
  uint32_t result = 0, bits = 0, digit = 0x40000000u, add = 0x8000000u;
  do {
    const uint32_t trial = digit + bits;
    if (trial == 0) break;
    bits >>= 1;
    if (trial <= value) {
      value -= trial;
      result += add;
      bits |= digit;
    }
    digit >>= 2;
    add >>= 1;
  } while (add != 0);
  return int32_t(result);
}

constexpr int QX_GEOM_SQRT_TABLE_SIZE = 4097;  // entries 0 to 4096
// Entry i = QxGeomSqrtFixed(i * 4096). Built by the compiler, so it is ready before any
// initialiser runs.
extern const std::array<int32_t, QX_GEOM_SQRT_TABLE_SIZE> QxGeomSqrtTable;

// ---- Constants -------------------------------------------------------------------------------

constexpr int32_t QX_FIXED_ONE = 4096;
constexpr int32_t QX_FIXED_QUAT_ONE = 0x40000000;
constexpr float QX_GEOM_TWO_PI = 6.2831855f;  // 2 pi in single precision

// Every constant is fixed at compile time; none of them needs a start-up to be valid.
inline constexpr CQxMat QxGeomMatIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};
inline constexpr CQxFixedMat QxGeomFixedMatIdentity = {
    {QX_FIXED_ONE, 0, 0, 0, QX_FIXED_ONE, 0, 0, 0, QX_FIXED_ONE}, 0, 0, 0};
inline constexpr CQxQuat QxGeomQuatIdentity = {1, 0, 0, 0};
inline constexpr CQxFixedQuat QxGeomFixedQuatIdentity = {QX_FIXED_QUAT_ONE, 0, 0, 0};

inline constexpr CQxVec3 QxGeomVec3Zero = {0, 0, 0};
inline constexpr CQxVec3 QxGeomVec3AxisX = {1, 0, 0};
inline constexpr CQxVec3 QxGeomVec3AxisY = {0, 1, 0};
inline constexpr CQxVec3 QxGeomVec3AxisZ = {0, 0, 1};

inline constexpr CQxFixedVec3 QxGeomFixedVec3Zero = {0, 0, 0};
inline constexpr CQxFixedVec3 QxGeomFixedVec3AxisX = {QX_FIXED_ONE, 0, 0};
inline constexpr CQxFixedVec3 QxGeomFixedVec3AxisY = {0, QX_FIXED_ONE, 0};
inline constexpr CQxFixedVec3 QxGeomFixedVec3AxisZ = {0, 0, QX_FIXED_ONE};

inline constexpr CQxSVec3 QxGeomSVec3Zero = {0, 0, 0};
inline constexpr CQxSVec3 QxGeomSVec3AxisX = {QX_FIXED_ONE, 0, 0};
inline constexpr CQxSVec3 QxGeomSVec3AxisY = {0, QX_FIXED_ONE, 0};
inline constexpr CQxSVec3 QxGeomSVec3AxisZ = {0, 0, QX_FIXED_ONE};

inline constexpr CQxVec2 QxGeomVec2Zero = {0, 0};
inline constexpr CQxVec2 QxGeomVec2AxisX = {1, 0};
inline constexpr CQxVec2 QxGeomVec2AxisY = {0, 1};
inline constexpr CQxSVec2 QxGeomSVec2Zero = {0, 0};
inline constexpr CQxSVec2 QxGeomSVec2AxisX = {QX_FIXED_ONE, 0};
inline constexpr CQxSVec2 QxGeomSVec2AxisY = {0, QX_FIXED_ONE};

// The planes through the origin whose normals are the axes.
inline constexpr CQxPlane QxGeomPlaneX = {QxGeomSVec3AxisX, 0};
inline constexpr CQxPlane QxGeomPlaneY = {QxGeomSVec3AxisY, 0};
inline constexpr CQxPlane QxGeomPlaneZ = {QxGeomSVec3AxisZ, 0};

// Called by the graphics module's start. The constants and the table are built by the compiler,
// so the call only counts; it returns how many times it has been called, this call included.
int32_t QxGeomInitConstants();
