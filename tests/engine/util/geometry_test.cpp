// Geometry: float normalisation, axis-angle forms, slerp, the fixed square root and its table, the
// fast 2-D length, fixed-point normalisation, planes and the constants.
#include "util/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

constexpr float PI = 3.14159265358979f;

void expectQuatNear(const CQxQuat& q, float w, float x, float y, float z, float tolerance = 1e-6f) {
  EXPECT_NEAR(q.w, w, tolerance);
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
}

TEST(GeometryVec3, NormaliseDividesByLengthAndLeavesZeroAlone) {
  CQxVec3 v = {3, 0, 4};
  EXPECT_FLOAT_EQ(v.GetLength(), 5.0f);
  const CQxVec3 copy = v.GetNormalised();
  EXPECT_FLOAT_EQ(v.x, 3.0f);  // the copy leaves the original as it was
  v.Normalise();
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  EXPECT_EQ(copy.x, v.x);
  EXPECT_EQ(copy.z, v.z);

  CQxVec3 zero = {0, 0, 0};
  zero.Normalise();
  EXPECT_TRUE(zero.IsZero());
  EXPECT_FALSE(std::isnan(zero.x));
  EXPECT_FALSE((CQxVec3{0, -0.5f, 0}.IsZero()));
}

TEST(GeometryQuat, FullTurnGivesIdentity) {
  for (float angle : {QX_GEOM_TWO_PI, 7.0f, 100.0f}) {
    CQxQuat q = {0.5f, 0.5f, 0.5f, 0.5f};
    q.SetAxisAngle(0, 0, 1, angle);
    EXPECT_EQ(q.w, 1.0f) << angle;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
  }
}

TEST(GeometryQuat, HalfCosineBelowZeroIsFlippedToPositiveW) {
  // Angle 4: cos 2 < 0, so the quaternion is negated as a whole.
  CQxQuat q;
  q.SetAxisAngle(0, 1, 0, 4.0f);
  EXPECT_GT(q.w, 0.0f);
  expectQuatNear(q, -cosf(2.0f), 0, -sinf(2.0f), 0);
  // A negative angle is used as given.
  q.SetAxisAngle(1, 0, 0, -1.0f);
  expectQuatNear(q, cosf(0.5f), sinf(-0.5f), 0, 0);
  // Just below a full turn: not the identity branch, but w still positive.
  q.SetAxisAngle(0, 0, 1, std::nextafter(QX_GEOM_TWO_PI, 0.0f));
  EXPECT_GT(q.w, 0.99999f);
}

TEST(GeometryMat, AxisAngleLaysOutElementsAsTheQuaternionRotation) {
  CQxMat m;
  m.SetAxisAngle(0, 0, 1, PI / 2);
  // m1 = z*s and m3 = -z*s: the quarter turn about z puts +1 in m1.
  EXPECT_NEAR(m.m[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(m.m[1], 1.0f);
  EXPECT_FLOAT_EQ(m.m[3], -1.0f);
  EXPECT_FLOAT_EQ(m.m[8], 1.0f);
  EXPECT_EQ(m.m[2], 0.0f);
  EXPECT_EQ(m.m[6], 0.0f);

  // Any axis: the same rotation as the quaternion, element k = R[k % 3][k / 3].
  const float axis[3] = {2.0f / 7, 3.0f / 7, 6.0f / 7};
  for (float angle : {0.3f, 1.7f, -2.5f}) {
    m.tx = m.ty = m.tz = 9.0f;
    m.SetAxisAngle(axis[0], axis[1], axis[2], angle);
    CQxQuat q;
    q.SetAxisAngle(axis[0], axis[1], axis[2], angle);
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], r[k % 3][k / 3], 2e-6f) << angle << " m" << k;
    EXPECT_EQ(m.tx, 0.0f);
    EXPECT_EQ(m.ty, 0.0f);
    EXPECT_EQ(m.tz, 0.0f);
  }

  m.SetAxisAngle(1, 0, 0, 0.0f);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], QxGeomMatIdentity.m[k]);
}

struct SlerpCase {
  const char* name;
  CQxQuat from, to;
  float t;
  CQxQuat expected;
};

void PrintTo(const SlerpCase& c, std::ostream* os) { *os << c.name << " at t " << c.t; }

class GeometrySlerp : public testing::TestWithParam<SlerpCase> {};

TEST_P(GeometrySlerp, Interpolates) {
  const SlerpCase& c = GetParam();
  CQxQuat q;
  q.Slerp(c.from, c.to, c.t);
  expectQuatNear(q, c.expected.w, c.expected.x, c.expected.y, c.expected.z);
}

const float C45 = cosf(PI / 8), S45 = sinf(PI / 8);
const float C90 = cosf(PI / 4), S90 = sinf(PI / 4);
const CQxQuat Q90Z = {C90, 0, 0, S90};  // a quarter turn about z
const CQxQuat Q_ODD = {0.5f, 0.5f, -0.5f, 0.5f};

INSTANTIATE_TEST_SUITE_P(
    Cases, GeometrySlerp,
    testing::Values(
        // Nearly equal quaternions take the linear branch and come back unchanged.
        SlerpCase{"EqualLinear", Q_ODD, Q_ODD, 0.5f, Q_ODD},
        // q and -q are one rotation: the short arc stays put.
        SlerpCase{"OppositeSignLinear", Q_ODD, {-0.5f, -0.5f, 0.5f, -0.5f}, 0.5f, Q_ODD},
        // The spherical branch: half way to a quarter turn is an eighth turn.
        SlerpCase{"Spherical", QxGeomQuatIdentity, Q90Z, 0.5f, {C45, 0, 0, S45}},
        SlerpCase{"SphericalEnd", QxGeomQuatIdentity, Q90Z, 1.0f, Q90Z},
        // Towards the negated quarter turn it still takes the short arc.
        SlerpCase{"SphericalShortArc", QxGeomQuatIdentity, {-C90, 0, 0, -S90}, 0.5f, {C45, 0, 0, S45}},
        SlerpCase{"ZeroTGivesFrom", Q90Z, Q_ODD, 0.0f, Q90Z}),
    [](const testing::TestParamInfo<SlerpCase>& info) { return info.param.name; });

TEST(GeometryQuat, SlerpIntoOneOfItsInputs) {
  CQxQuat q = QxGeomQuatIdentity;
  q.Slerp(q, Q90Z, 0.5f);
  expectQuatNear(q, C45, 0, 0, S45);
  CQxQuat r;
  r.CopyFrom(q);
  EXPECT_EQ(r.w, q.w);
  EXPECT_EQ(r.z, q.z);
}

TEST(GeometrySqrt, BitwiseMethodGivesItsExactValues) {
  const struct {
    uint32_t value;
    int32_t root;
  } cases[] = {{0, 0},          {1, 4096},         {2, 6144},
               {9, 12288},      {16777216, 16777216}, {4096, 262144},
               {123456789, 45511111}, {0xFFFFFFFFu, 268435455}};
  for (const auto& c : cases) EXPECT_EQ(QxGeomSqrtFixed(c.value), c.root) << c.value;
}

TEST(GeometrySqrt, TableHoldsTheRootOfEachMultipleOf4096) {
  EXPECT_EQ(QxGeomSqrtTable.size(), 4097u);
  EXPECT_EQ(QxGeomSqrtTable[0], 0);
  EXPECT_EQ(QxGeomSqrtTable[1], 64 * 4096);
  EXPECT_EQ(QxGeomSqrtTable[4], 128 * 4096);
  EXPECT_EQ(QxGeomSqrtTable[4096], 16777216);
  for (int i = 0; i < 4097; i += 97) EXPECT_EQ(QxGeomSqrtTable[i], QxGeomSqrtFixed(i * 4096u)) << i;
}

TEST(GeometrySVec2, LengthByTable) {
  const struct {
    int16_t x, y;
    int32_t length;
  } cases[] = {{0, 0, 0},          {3, 4, 5},           {-3, 4, 5},           {3, 0, 3},
               {-32768, 0, 32768},  {0, -32768, 32768},  {30000, 0, 29994},    {1, 0, 1},
               {100, 0, 100},       {-1, -1, 1}};
  for (const auto& c : cases) {
    const CQxSVec2 v = {c.x, c.y};
    EXPECT_EQ(v.GetLength(), c.length) << c.x << ", " << c.y;
  }
  EXPECT_EQ((CQxSVec2{3, 4}.GetLengthSquared()), 25);
  EXPECT_EQ((CQxSVec3{-3, 4, 12}.GetLengthSquared()), 169);
}

TEST(GeometrySVec2, LengthStaysCloseToTheTrueLengthEverywhere) {
  // A sweep over all magnitudes, both signs and the 16-bit extremes: the table method is a few
  // units off for long vectors, never more than 1 in 1000 of the length.
  for (int32_t x = -32768; x <= 32767; x += 257) {
    for (int32_t y : {-32768, -20001, -4095, -37, 0, 1, 13, 255, 4096, 15000, 32767}) {
      const CQxSVec2 v = {int16_t(x), int16_t(y)};
      const double truth = std::sqrt(double(x) * x + double(y) * y);
      const int32_t length = v.GetLength();
      ASSERT_GE(length, 0);
      ASSERT_NEAR(length, truth, 1.0 + truth / 1000) << x << ", " << y;
    }
  }
}

TEST(GeometrySVec3, NormaliseKeepsAxesExactAndZeroAtZero) {
  const struct {
    CQxSVec3 in, out;
  } axes[] = {{{1, 0, 0}, {4096, 0, 0}},       {{0, 300, 0}, {0, 4096, 0}},
              {{0, 0, -32768}, {0, 0, -4096}}, {{4096, 0, 0}, {4096, 0, 0}},
              {{0, -7000, 0}, {0, -4096, 0}},  {{0, 0, 0}, {0, 0, 0}}};
  for (const auto& c : axes) {
    CQxSVec3 v = c.in;
    v.Normalise();
    EXPECT_EQ(v.x, c.out.x) << c.in.x << " " << c.in.y << " " << c.in.z;
    EXPECT_EQ(v.y, c.out.y);
    EXPECT_EQ(v.z, c.out.z);
  }
  // Other directions land within a unit of the true direction.
  for (CQxSVec3 v : {CQxSVec3{3, 0, 4}, CQxSVec3{-300, 0, 400}, CQxSVec3{20000, -20000, 32767},
                     CQxSVec3{1, 1, 1}}) {
    const double n = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    const CQxSVec3 in = v;
    v.Normalise();
    EXPECT_NEAR(v.x, in.x * 4096 / n, 2.0);
    EXPECT_NEAR(v.y, in.y * 4096 / n, 2.0);
    EXPECT_NEAR(v.z, in.z * 4096 / n, 2.0);
  }
}

TEST(GeometryPlane, SetNormalisesAndMeasuresTheDistance) {
  CQxPlane plane;
  plane.Set({0, 0, 5}, {10, 20, 30});
  EXPECT_EQ(plane.normal.z, 4096);
  EXPECT_EQ(plane.distance, 30);
  plane.Set({0, -2, 0}, {0, 7, 0});
  EXPECT_EQ(plane.normal.y, -4096);
  EXPECT_EQ(plane.distance, -7);
  // A zero normal stays zero and every point lies at distance 0.
  plane.Set({0, 0, 0}, {100, 200, 300});
  EXPECT_EQ(plane.normal.x, 0);
  EXPECT_EQ(plane.normal.y, 0);
  EXPECT_EQ(plane.normal.z, 0);
  EXPECT_EQ(plane.distance, 0);
}

TEST(GeometryConstants, InitCountsCallsAndTheConstantsHoldTheirValues) {
  const int32_t first = QxGeomInitConstants();
  EXPECT_EQ(QxGeomInitConstants(), first + 1);
  EXPECT_EQ(QxGeomFixedMatIdentity.m[0], 4096);
  EXPECT_EQ(QxGeomFixedMatIdentity.m[4], 4096);
  EXPECT_EQ(QxGeomFixedMatIdentity.m[8], 4096);
  EXPECT_EQ(QxGeomFixedMatIdentity.m[1], 0);
  EXPECT_EQ(QxGeomMatIdentity.m[8], 1.0f);
  EXPECT_EQ(QxGeomFixedQuatIdentity.w, 0x40000000);
  EXPECT_EQ(QxGeomQuatIdentity.w, 1.0f);
  EXPECT_EQ(QxGeomSVec3AxisY.y, 4096);
  EXPECT_EQ(QxGeomFixedVec3AxisZ.z, 4096);
  EXPECT_EQ(QxGeomVec2AxisX.x, 1.0f);
  // The axis planes are what Set makes of an axis through the origin.
  for (const CQxPlane* constant : {&QxGeomPlaneX, &QxGeomPlaneY, &QxGeomPlaneZ}) {
    CQxPlane built;
    built.Set(constant->normal, QxGeomSVec3Zero);
    EXPECT_EQ(built.normal.x, constant->normal.x);
    EXPECT_EQ(built.normal.y, constant->normal.y);
    EXPECT_EQ(built.normal.z, constant->normal.z);
    EXPECT_EQ(built.distance, constant->distance);
  }
}

}  // namespace
