/*
 * Hashes text and bytes, draws numbers in a range and does small vector and matrix sums. String
 * ids and the key-seeded randoms share the same steps: a state word starts at 0, takes in bytes,
 * and is mixed once at the end. The caller owns that word, so bytes can be fed in several pieces.
 * Nothing here keeps state of its own; RandomRange alone draws on the runtime's generator.
 */
#include "frame/hashes.h"

#include <cmath>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {
constexpr int kSha1Bytes = 20;
constexpr float kRandMax = 32767.0f;
}  // namespace

void OneAtATimeHash(uint32_t* state, const char* text) {
  *state = 0;
  // A null text leaves the state at 0, which the final mixing keeps at 0, so HashStringId gives 0
  // for it.
  if (text) OneAtATimeHashUpdate(state, text, static_cast<unsigned int>(std::strlen(text)));
}

void OneAtATimeHashUpdate(uint32_t* state, const void* bytes, unsigned int length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t h = *state;
  for (unsigned int i = 0; i < length; ++i) {
    // Multiplying by 1025 equals h + (h << 10); unsigned arithmetic wraps at 32 bits, which the
    // hash relies on.
    h = (h + p[i]) * 1025u;
    h ^= h >> 6;
  }
  *state = h;
}

uint32_t OneAtATimeHashFinal(const uint32_t* state) {
  uint32_t h = *state * 9u;
  h ^= h >> 11;
  return h * 32769u;
}

uint32_t HashStringId(const char* text) {
  uint32_t state = 0;
  OneAtATimeHash(&state, text);
  return OneAtATimeHashFinal(&state);
}

uint64_t HashBuffer64(const void* bytes, int length) {
  if (length < 0 || (!bytes && length > 0)) return 0;
  uint8_t digest[kSha1Bytes] = {};
  if (zyrCryptoSha1(bytes, static_cast<uint32_t>(length), digest) != 0) return 0;
  uint64_t value = 0;
  // Runs from byte 7 down, so digest[0] ends in the lowest 8 bits whatever the machine's byte
  // order.
  for (int i = 7; i >= 0; --i) value = value << 8 | digest[i];
  return value;
}

// A draw of 32767 gives b itself, unlike HashRandomRange, which stays below its upper end.
float RandomRange(float a, float b) { return a + (b - a) * (static_cast<float>(qxcrt::rand()) / kRandMax); }

namespace {
constexpr int kHashKeyBytes = 8;
uint32_t hashKeyAndSeed(const void* key, uint32_t seed) {
  uint32_t state = 0;
  OneAtATimeHashUpdate(&state, key, kHashKeyBytes);
  // Split by shifts rather than copied from memory, so the seed hashes alike on every byte order.
  const uint8_t seedBytes[4] = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                                static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
  OneAtATimeHashUpdate(&state, seedBytes, sizeof seedBytes);
  return OneAtATimeHashFinal(&state) & 0xFFFFu;
}
}  // namespace

int32_t HashRandomInt(const void* key, uint32_t seed, int32_t lo, int32_t hi) {
  // Widened so that a span near the whole int range neither overflows nor wraps its sign.
  const int64_t span = static_cast<int64_t>(hi) - lo;
  // The 16-bit hash acts as a fraction of 65536: with lo 10 and hi 20, the largest hash 65535
  // gives 655350 >> 16 = 9, so 19.
  return static_cast<int32_t>(lo + ((static_cast<int64_t>(hashKeyAndSeed(key, seed)) * span) >> 16));
}

float HashRandomRange(const void* key, uint32_t seed, float lo, float hi) {
  return lo + (static_cast<float>(hashKeyAndSeed(key, seed)) / 65536.0f) * (hi - lo);
}

CQxVec3* SetVec3(CQxVec3* vector, float x, float y, float z) {
  vector->x = x;
  vector->y = y;
  vector->z = z;
  return vector;
}

float* ScaleMatrix33(float* matrix, float s) {
  for (int i = 0; i < 9; ++i) matrix[i] *= s;
  return matrix;
}

float DistanceSquared2D(const float* p, const float* q) {
  const float dx = q[0] - p[0];
  const float dy = q[1] - p[1];
  return dx * dx + dy * dy;
}

float AngleBetween2D(float ax, float ay, float, float bx, float by) {
  // Cross product against dot product, so the vectors need not be unit length: (1, 0) to (0, 1)
  // gives atan2(1, 0), a positive quarter turn.
  return std::atan2(ax * by - bx * ay, ax * bx + ay * by);
}

namespace {
CQxVec3 cross(const CQxVec3& a, const CQxVec3& b) {
  return CQxVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
}  // namespace

void SetLookRotation(float* matrix, const CQxVec3* eye, const CQxVec3* target, const CQxVec3* up) {
  CQxVec3 forward{target->x - eye->x, target->y - eye->y, target->z - eye->z};
  forward.Normalise();
  // The operand order fixes the handedness: up (0, 1, 0) and forward (0, 0, 1) give right (1, 0,
  // 0). Swapping them would negate it.
  CQxVec3 right = cross(*up, forward);
  if (right.IsZero())
    right = CQxVec3{1.0f, 0.0f, 0.0f};
  else
    right.Normalise();
  const CQxVec3 trueUp = cross(forward, right);
  const CQxVec3 rows[3] = {right, trueUp, forward};
  for (int r = 0; r < 3; ++r) {
    matrix[r * 3 + 0] = rows[r].x;
    matrix[r * 3 + 1] = rows[r].y;
    matrix[r * 3 + 2] = rows[r].z;
  }
}

char* AssignText(char* buffer, const char* text) {
  // Clears the first byte before the text is read, so the text must not lie in the same buffer.
  buffer[0] = '\0';
  if (text) std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}
