// Geometry operations. The float formulas round every product to single precision as it is
// formed (the build does not contract them into fused multiply-adds), so results match bit for
// bit wherever the same formula runs.
#include "util/geometry.h"

#include <bit>
#include <cmath>

#include "util/serial.h"

namespace {

constexpr std::array<int32_t, QX_GEOM_SQRT_TABLE_SIZE> makeSqrtTable() {
  std::array<int32_t, QX_GEOM_SQRT_TABLE_SIZE> table{};
  for (int i = 0; i < QX_GEOM_SQRT_TABLE_SIZE; ++i) table[i] = QxGeomSqrtFixed(uint32_t(i) * 4096u);
  return table;
}

// Threshold below which two quaternions count as equal for interpolation: 2^-15.
constexpr float SLERP_LINEAR_LIMIT = 0.000030517578125f;

int32_t g_initCount;  // calls of QxGeomInitConstants

int highestBit(uint32_t v) { return int(std::bit_width(v)) - 1; }

}  // namespace

constexpr std::array<int32_t, QX_GEOM_SQRT_TABLE_SIZE> QxGeomSqrtTable = makeSqrtTable();
static_assert(QxGeomSqrtTable[4096] == 16777216);

int32_t QxGeomInitConstants() { return ++g_initCount; }

// ---- CQxVec3 ---------------------------------------------------------------------------------

float CQxVec3::GetLength() const { return sqrtf(x * x + y * y + z * z); }

void CQxVec3::Normalise() {
  const float length = GetLength();
  if (length == 0.0f) return;
  const float inverse = 1.0f / length;
  x *= inverse;
  y *= inverse;
  z *= inverse;
}

CQxVec3 CQxVec3::GetNormalised() const {
  CQxVec3 copy = *this;
  copy.Normalise();
  return copy;
}

// ---- CQxMat ----------------------------------------------------------------------------------

void CQxMat::SetAxisAngle(float ax, float ay, float az, float angle) {
  const float c = cosf(angle);
  const float s = sinf(angle);
  const float k = 1.0f - c;
  m[0] = c + ax * ax * k;
  m[1] = ax * ay * k + az * s;
  m[2] = ax * az * k - ay * s;
  m[3] = ax * ay * k - az * s;
  m[4] = c + ay * ay * k;
  m[5] = ay * az * k + ax * s;
  m[6] = ax * az * k + ay * s;
  m[7] = ay * az * k - ax * s;
  m[8] = c + az * az * k;
  tx = ty = tz = 0.0f;
}

// ---- CQxQuat ---------------------------------------------------------------------------------

void CQxQuat::SetAxisAngle(float ax, float ay, float az, float angle) {
  if (angle >= QX_GEOM_TWO_PI) {
    *this = QxGeomQuatIdentity;
    return;
  }
  const float half = angle * 0.5f;
  const float s = sinf(half);
  w = cosf(half);
  x = s * ax;
  y = s * ay;
  z = s * az;
  // q and -q are the same rotation; callers rely on w never being negative.
  if (w < 0.0f) {
    w = -w;
    x = -x;
    y = -y;
    z = -z;
  }
}

void CQxQuat::Slerp(const CQxQuat& from, const CQxQuat& to, float t) {
  if (t == 0.0f) {
    *this = from;
    return;
  }
  float d = from.x * to.x + from.w * to.w + from.y * to.y + from.z * to.z;
  const bool negative = d < 0.0f;
  if (negative) d = -d;
  float b1, b2;
  if (1.0f - d > SLERP_LINEAR_LIMIT) {
    if (d > 1.0f) d = 1.0f;
    const float sinTheta = sqrtf(1.0f - d * d);
    const float theta = atan2f(sinTheta, d);
    b2 = sinf(t * theta) / sinTheta;
    b1 = cosf(t * theta) - d * b2;
  } else {
    b1 = 1.0f - t;
    b2 = t;
  }
  if (negative) b2 = -b2;
  // Read everything before writing: this may be from or to.
  const CQxQuat a = from, b = to;
  w = a.w * b1 + b.w * b2;
  x = a.x * b1 + b.x * b2;
  y = a.y * b1 + b.y * b2;
  z = a.z * b1 + b.z * b2;
}

// ---- CQxSVec2 --------------------------------------------------------------------------------

int32_t CQxSVec2::GetLength() const {
  int32_t vx = x, vy = y;
  // A component of magnitude 32768 would overflow the sum of squares: halve first.
  int h = 0;
  const int top = highestBit(uint32_t(vx < 0 ? -vx : vx) | uint32_t(vy < 0 ? -vy : vy));
  if (top > 14) {
    h = top - 14;
    vx >>= h;
    vy >>= h;
  }
  const uint32_t s = uint32_t(vx * vx + vy * vy);
  const int z = std::countl_zero(s);
  int32_t r;
  if (z > 21) {
    const uint32_t i = s << ((z - 22) & ~1);
    r = QxGeomSqrtTable[i] >> (z / 2 - 5);
  } else {
    const int k = (22 - z) & ~1;
    const uint32_t i = s >> k;
    // Round to the nearer entry by the first bit shifted out.
    const int32_t entry = QxGeomSqrtTable[i + (((2 * s) >> k) & 1)];
    const int q = 6 - k / 2;
    r = q > 0 ? entry >> q : entry << -q;
  }
  return h <= 11 ? r >> (12 - h) : r << (h - 12);
}

// ---- CQxSVec3 and CQxPlane -------------------------------------------------------------------

void CQxSVec3::Normalise() {
  int32_t v[3] = {x, y, z};
  uint32_t magnitudes = 0;
  for (int32_t c : v) magnitudes |= uint32_t(c < 0 ? -c : c);
  if (magnitudes == 0) return;
  // Bring the largest component to bit 12 or 13 so the sum of squares keeps its precision and
  // stays within 32 bits.
  const int top = highestBit(magnitudes);
  for (int32_t& c : v) {
    if (top > 13)
      c >>= top - 13;
    else if (top < 12)
      c *= 1 << (12 - top);
  }
  const uint32_t lengthSquared = uint32_t(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const int64_t length = QxGeomSqrtFixed(lengthSquared);  // length << 12
  // c * 4096 / length, rounded to nearest: (c << 24) / (length << 12).
  int16_t* out[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    const int64_t scaled = int64_t(v[i]) << 24;
    const int64_t rounded = scaled >= 0 ? (scaled + length / 2) / length : (scaled - length / 2) / length;
    *out[i] = int16_t(rounded);
  }
}

void CQxPlane::Set(const CQxSVec3& normalIn, const CQxSVec3& point) {
  normal = normalIn;
  normal.Normalise();
  distance = (int32_t(normal.x) * point.x + int32_t(normal.y) * point.y +
              int32_t(normal.z) * point.z) >> 12;
}

// ---- Serialisation -----------------------------------------------------------------------------

void CQxVec3::Serialise() { QxSerialFloat(&x, 3, 32, 4); }
void CQxVec2::Serialise() { QxSerialFloat(&x, 2, 32, 4); }
void CQxSVec2::Serialise() { QxSerialS16(&x, 2, 15, 2); }
