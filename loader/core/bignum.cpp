// The big-integer store. Numbers are sign and magnitude in base 2^31 held in 64-bit slots, so
// that sums and products of components fit before normalisation carries them.
#include "bignum.h"

#include <cstdarg>
#include <cstring>

#include "compression.h"
#include "errors.h"

namespace {

// Does signed big-integer arithmetic on reference-counted records that come from, and return to, a
// reuse list. An arithmetic call uses up one reference to each operand, so a caller that still
// needs a number passes bint_copy of it; a null operand makes the call release the others and
// return null, which lets calls nest without a test at each step. Work in place needs a record
// with a single reference, obtained through bint_clone, and raw component sums go through
// bint_normalise before anyone else sees them. The store is one global without a lock of its own,
// so calls must not overlap. bint_start must run first, because results and the import use its
// constants.
struct Store {
  bigint* active;     // live records (check level 3)
  int activeCount;    // records handed out and not freed, at every level
  bigint* freeList;   // freed records kept for reuse until bint_terminate
  int freeCount;
  int level;
  bigint* zero;
  bigint* one;
  bigint* minusOne;
  bigint* c256;
};
Store g_store;

constexpr int64_t kMask = BINT_BASE - 1;

// Returns to its caller after raising the error, so each place that reports must still choose its
// own fallback, such as null, zero or the unchanged operand.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_CRYPTO, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, format, args);
  va_end(args);
}

bool isPermanent(const bigint* x) { return x->refs == BINT_PERMANENT; }
bool isZero(const bigint* x) { return x->size == 1 && x->components[0] == 0; }

// Compares addresses only and never reads x, so the answer does not depend on what the record
// holds.
bool onActiveList(const bigint* x) {
  for (const bigint* y = g_store.active; y; y = y->next)
    if (y == x) return true;
  return false;
}

// Walks the links rather than the records, so removing the head needs no special case. A record
// that is not on the list changes nothing.
void removeFromActiveList(bigint* x) {
  for (bigint** link = &g_store.active; *link; link = &(*link)->next) {
    if (*link == x) {
      *link = x->next;
      x->next = nullptr;
      return;
    }
  }
}

// Walks the whole free list and compares its length with freeCount. Bad counts are reported once
// per walk, however many records have them.
void double_check() {
  int counted = 0;
  bool reported = false;
  for (const bigint* y = g_store.freeList; y; y = y->next) {
    if (y->refs != 0 && !reported) {
      report("double_check: found a non-zero ref on the free list");
      reported = true;
    }
    ++counted;
  }
  if (counted != g_store.freeCount)
    report("double_check: free_count is %d but the free list has %d items", g_store.freeCount,
           counted);
}

void triple_check() {
  int counted = 0;
  bool reported = false;
  for (const bigint* y = g_store.active; y; y = y->next) {
    if (y->refs == 0 && !reported) {
      report("triple_check: found a zero ref on the active list");
      reported = true;
    }
    ++counted;
  }
  if (counted != g_store.activeCount)
    report("triple_check: active_count is %d but active_list has %d items", g_store.activeCount,
           counted);
}

// Each level adds to the one below: 1 looks at the record itself, 2 also walks the free list, 3
// also walks the active list. Problems are only reported; the operation goes on.
void check(const bigint* x) {
  const int level = g_store.level;
  if (level >= 1) {
    if (x->refs == 0) report("check: zero refs in bigint");
    else if (x->refs < 0) report("check: negative refs in bigint");
  }
  // Both lists link through the same next field. Below level 3 alloc leaves it null, so a non-null
  // next there marks a freed record. The last record of the free list has a null next too, and is
  // caught by its zero count instead.
  if (level >= 3) {
    if (!onActiveList(x)) report("check: attempt to use a bigint not on the active list");
  } else if (level >= 1 && x->next) {
    report("check: attempt to use a bigint from the free list");
  }
  if (level >= 2) double_check();
  if (level >= 3) triple_check();
}

// Sets the size to n as well as growing the buffer, so n must not be below the current size or the
// top components would be cut off.
bool more_comps(bigint* x, int n) {
  if (x->capacity < n) {
    // Doubling keeps repeated growth by one component cheap: capacity 4 asked for 5 becomes 8,
    // while asked for 20 it becomes 20.
    const int capacity = 2 * x->capacity > n ? 2 * x->capacity : n;
    auto* grown = static_cast<int64_t*>(
        codecHeapRealloc(x->components, static_cast<size_t>(capacity) * sizeof(int64_t)));
    if (!grown) {
      report("more_comps: out of memory");
      return false;
    }
    x->components = grown;
    x->capacity = capacity;
  }
  // A reused buffer still holds the components of an earlier number, so the added slots are
  // cleared even when nothing was allocated.
  for (int i = x->size; i < n; ++i) x->components[i] = 0;
  x->size = n;
  return true;
}

// A zero record of n components with one reference.
bigint* alloc(int n) {
  if (n < 1) n = 1;
  bigint* x = g_store.freeList;
  if (x) {
    g_store.freeList = x->next;
    --g_store.freeCount;
    x->next = nullptr;
    if (g_store.level >= 1 && x->refs != 0) report("alloc: refs was not 0");
    // Size 0 makes more_comps clear every component, not just those beyond the old size.
    x->size = 0;
    if (!more_comps(x, n)) {
      // Puts the record back with its count, so a failed growth leaves the free list as it was.
      x->next = g_store.freeList;
      g_store.freeList = x;
      ++g_store.freeCount;
      return nullptr;
    }
  } else {
    x = static_cast<bigint*>(codecHeapAlloc(sizeof(bigint)));
    auto* components = static_cast<int64_t*>(codecHeapCalloc(static_cast<size_t>(n), sizeof(int64_t)));
    if (!x || !components) {
      report("out of memory");
      codecHeapFree(x);
      codecHeapFree(components);
      return nullptr;
    }
    x->components = components;
    x->capacity = n;
    x->size = n;
  }
  x->refs = 1;
  x->sign = 1;
  x->next = nullptr;
  // Only records handed out at level 3 are linked here, while activeCount goes up at every level.
  if (g_store.level >= 3) {
    x->next = g_store.active;
    g_store.active = x;
  }
  ++g_store.activeCount;
  return x;
}

void releaseRecord(bigint* x) {
  codecHeapFree(x->components);
  codecHeapFree(x);
}

// The special count makes bint_copy and bint_free leave the record alone, so a constant can be
// passed or returned as an operand without counting.
bigint* makeConstant(int64_t magnitude, int32_t sign) {
  bigint* x = alloc(1);
  if (!x) return nullptr;
  x->components[0] = magnitude;
  x->sign = sign;
  if (x->refs != 1) report("bint_permanent: refs was not 1");
  x->refs = BINT_PERMANENT;
  return x;
}

void dropConstant(bigint*& x) {
  if (!x) return;
  if (!isPermanent(x)) report("bint_depermanent: bigint was not permanent");
  // bint_free ignores permanent records, so the count has to become an ordinary single reference
  // first.
  x->refs = 1;
  bint_free(x);
  x = nullptr;
}

// Brings every component but the top into 0 .. 2^31 - 1, carrying (or borrowing) into the next.
void carryLower(bigint* x) {
  int64_t* c = x->components;
  for (int i = 0; i + 1 < x->size; ++i) {
    const int64_t carry = c[i] >> 31;  // floor division by 2^31
    c[i] &= kMask;
    c[i + 1] += carry;
  }
}

// Frees every operand given (null ones are skipped) and returns null: the result of an operation
// whose operand or storage is missing.
template <typename... T>
bigint* dropAll(T*... xs) {
  (bint_free(xs), ...);
  return nullptr;
}

// Components from..to-1 of x as a non-negative number (x keeps its reference).
bigint* part(const bigint* x, int from, int to) {
  // Clamping lets a caller ask beyond the top of x: a range wholly above it gives zero in one
  // component, as for the high half of a short operand in karatsuba.
  if (to > x->size) to = x->size;
  const int n = to > from ? to - from : 1;
  bigint* y = alloc(n);
  if (!y) return nullptr;
  if (to > from) std::memcpy(y->components, x->components + from, sizeof(int64_t) * n);
  bint_normalise(y);
  return y;
}

// Long multiplication of the magnitudes, which leaves both references with the caller. Row i
// carries into slot i + sb, which earlier rows have not touched, so sa + sb slots are enough.
bigint* schoolbook(const bigint* a, const bigint* b) {
  const int sa = a->size, sb = b->size;
  bigint* r = alloc(sa + sb);
  if (!r) return nullptr;
  int64_t* rc = r->components;
  for (int i = 0; i < sa; ++i) {
    const int64_t ai = a->components[i];
    if (ai == 0) continue;
    for (int j = 0; j < sb; ++j) rc[i + j] += ai * b->components[j];
    // Carry this row before the next adds to it, so no slot exceeds 2^62 + 2^32.
    for (int k = i; k < i + sb; ++k) {
      rc[k + 1] += rc[k] >> 31;
      rc[k] &= kMask;
    }
  }
  r->sign = a->sign * b->sign;
  bint_normalise(r);
  return r;
}

// Splits both magnitudes at h components and replaces four half-size products by three: the middle
// term is (highA + lowA) * (highB + lowB) - z2 - z0. With a = {2, 3} and b = {4, 5}, lowest
// component first, z0 = 8, z2 = 15 and z1 = 5 * 9 - 15 - 8 = 22, which equals 2 * 5 + 3 * 4. The
// caller keeps its references to a and b.
bigint* karatsuba(const bigint* a, const bigint* b) {
  const int sa = a->size, sb = b->size;
  const int h = ((sa > sb ? sa : sb) + 1) / 2;
  bigint* lowA = part(a, 0, h);
  bigint* highA = part(a, h, sa);
  bigint* lowB = part(b, 0, h);
  bigint* highB = part(b, h, sb);
  if (!lowA || !highA || !lowB || !highB) return dropAll(lowA, highA, lowB, highB);
  bigint* z2 = bint_multiply(bint_copy(highA), bint_copy(highB));
  bigint* z0 = bint_multiply(bint_copy(lowA), bint_copy(lowB));
  // The additions use up the four halves, so this product must come after the two that only copy
  // them.
  bigint* z1 = bint_multiply(bint_add(highA, lowA), bint_add(highB, lowB));
  if (!z2 || !z0 || !z1) return dropAll(z0, z1, z2);
  z1 = bint_subtract(bint_subtract(z1, bint_copy(z2)), bint_copy(z0));
  bigint* r = z1 ? alloc(sa + sb + 2) : nullptr;
  if (!r) return dropAll(z0, z1, z2);
  int64_t* rc = r->components;
  // The three products overlap, so they are added into the zeroed result and the carries are left
  // to bint_normalise.
  for (int i = 0; i < z0->size; ++i) rc[i] += z0->components[i];
  for (int i = 0; i < z1->size && h + i < r->size; ++i) rc[h + i] += z1->components[i];
  for (int i = 0; i < z2->size && 2 * h + i < r->size; ++i) rc[2 * h + i] += z2->components[i];
  bint_free(z0);
  bint_free(z1);
  bint_free(z2);
  r->sign = a->sign * b->sign;
  bint_normalise(r);
  return r;
}

// x without its lowest k components (x's reference is taken).
bigint* dropLow(bigint* x, int k) {
  x = bint_clone(x);
  if (!x) return nullptr;
  if (x->size <= k) {
    x->size = 1;
    x->components[0] = 0;
    x->sign = 1;
  } else {
    std::memmove(x->components, x->components + k, sizeof(int64_t) * (x->size - k));
    x->size -= k;
  }
  return x;
}

// Quotient of a >= 0 by b (two or more components, top at least BINT_SCALE) by estimate and
// correction: the true quotient or one more.
bigint* divideEstimate(bigint* a, bigint* b) {
  const int k = b->size - 1;
  // Dividing by the top component alone ignores the rest of b, so d is never below the true
  // quotient.
  bigint* d = dropLow(bint_int_divide(bint_copy(a), b->components[k]), k);
  if (!d) return dropAll(a, b);
  // r is how far d * b overshoots a. An overshoot below b is close enough; a larger one is itself
  // divided by b and taken off d. In decimal digits, 40 / 19 first gives d = 4 and r = 36; 36 / 19
  // is estimated as 1, so the result is 3, one above the true 2, which bint_divide then corrects.
  bigint* r = bint_subtract(bint_multiply(bint_copy(d), bint_copy(b)), a);
  if (!r) return dropAll(d, b);
  if (bint_compare(bint_copy(r), bint_copy(b)) < 0) {
    bint_free(r);
    bint_free(b);
    return d;
  }
  return bint_subtract(d, divideEstimate(r, b));
}

}  // namespace

void bint_start() {
  g_store = {};
  // Set before the constants are made, so that they are linked into the active list too.
  g_store.level = 3;
  g_store.zero = makeConstant(0, 1);
  g_store.one = makeConstant(1, 1);
  g_store.minusOne = makeConstant(1, -1);
  g_store.c256 = makeConstant(256, 1);
}

// The constants count as active, so they go first; whatever is still counted after that was never
// freed by its user. Dropping them moves them to the free list, which is therefore emptied last.
void bint_terminate() {
  dropConstant(g_store.zero);
  dropConstant(g_store.one);
  dropConstant(g_store.minusOne);
  dropConstant(g_store.c256);
  if (g_store.activeCount != 0)
    report("bint_terminate: there were %d un-freed bigints", g_store.activeCount);
  if (g_store.level >= 2) double_check();
  if (g_store.level >= 3) {
    triple_check();
    for (bigint* x = g_store.active; x;) {
      bigint* next = x->next;
      releaseRecord(x);
      x = next;
    }
  }
  for (bigint* x = g_store.freeList; x;) {
    bigint* next = x->next;
    releaseRecord(x);
    x = next;
  }
  g_store = {};
}

void bint_set_check_level(int level) { g_store.level = level < 0 ? 0 : level > 3 ? 3 : level; }
int bint_active_count() { return g_store.activeCount; }
int bint_free_count() { return g_store.freeCount; }

bigint* bint_copy(bigint* x) {
  if (!x) return nullptr;
  check(x);
  // A freed record stays freed: counting it up again would let it be freed (and linked) twice.
  if (!isPermanent(x) && x->refs > 0) ++x->refs;
  return x;
}

// Trades the caller's reference for a record that nobody else holds and that may be changed in
// place. A sole reference gives the same record back; otherwise the number is copied and one
// reference to the original is released, even when the copy fails.
bigint* bint_clone(bigint* x) {
  if (!x) return nullptr;
  check(x);
  if (x->refs == 1) return x;
  bigint* y = alloc(x->size);
  if (y) {
    std::memcpy(y->components, x->components, sizeof(int64_t) * x->size);
    y->sign = x->sign;
  }
  bint_free(x);
  return y;
}

void bint_free(bigint* x) {
  if (!x) return;
  check(x);
  if (isPermanent(x)) return;
  // A record freed twice (or unknown to the active list) was reported by the check; linking it
  // into the free list again would make the list loop.
  if (x->refs <= 0) return;
  if (g_store.level >= 3 && !onActiveList(x)) return;
  if (--x->refs > 0) return;
  // Must come before the next line, which overwrites the link that the active list needs.
  if (g_store.level >= 3) removeFromActiveList(x);
  x->next = g_store.freeList;
  g_store.freeList = x;
  --g_store.activeCount;
  ++g_store.freeCount;
  if (g_store.level >= 1 && g_store.activeCount < 0)
    report("bint_free: active_count went negative - double-freed bigint?");
}

// Accepts components of either sign and any size left by sums or shifts, and restores the stored
// form: each component in 0 .. 2^31 - 1, no zero at the top, the sign held apart, and zero always
// positive. bint_compare relies on that form.
void bint_normalise(bigint* x) {
  if (!x) return;
  carryLower(x);
  int64_t* c = x->components;
  // After the first carry a negative top means the whole value is negative, so all components and
  // the sign are flipped. For {-1, 0} the carry gives {2^31 - 1, -1}, flipping gives {-(2^31 - 1),
  // 1}, and the second carry gives {1, 0}, trimmed to 1.
  if (c[x->size - 1] < 0) {
    x->sign = -x->sign;
    for (int i = 0; i < x->size; ++i) c[i] = -c[i];
    carryLower(x);
  }
  while (c[x->size - 1] >= BINT_BASE) {
    const int64_t carry = c[x->size - 1] >> 31;
    c[x->size - 1] &= kMask;
    if (!more_comps(x, x->size + 1)) break;
    // Growing may have moved the buffer, so the pointer is read again.
    c = x->components;
    c[x->size - 1] = carry;
  }
  while (x->size > 1 && c[x->size - 1] == 0) --x->size;
  if (isZero(x)) x->sign = 1;
}

// Reads the bytes most significant first: 0x01, 0x02 gives 1 * 256 + 2 = 258. No bytes give zero.
// Normalising after each shift keeps components below 2^31, so the next shift by 8 stays within 64
// bits.
bigint* bint_import(const uint8_t* bytes, uint32_t length) {
  bigint* x = bint_clone(g_store.zero);
  if (!x) return nullptr;
  for (uint32_t i = 0; i < length; ++i) {
    for (int j = 0; j < x->size; ++j) x->components[j] <<= 8;
    bint_normalise(x);
    x->components[0] += bytes[i];
    bint_normalise(x);
  }
  return x;
}

namespace {

bigint* addOrSubtract(bigint* a, bigint* b, bool subtract) {
  if (!a || !b) return dropAll(a, b);
  check(b);
  // From here a is changed in place. When both operands are the same record, cloning separates
  // them, so b still reads the original value.
  a = bint_clone(a);
  if (!a) return dropAll(b);
  if (a->size < b->size && !more_comps(a, b->size)) return dropAll(a, b);
  // The result starts with the sign of a, and b is added or taken away relative to it. For 3 - 5
  // the component becomes -2, which bint_normalise turns into 2 with the sign flipped; for -3 - 5
  // the magnitudes add to 8 and the sign stays negative.
  const bool magnitudesAdd = (a->sign == b->sign) != subtract;
  for (int i = 0; i < b->size; ++i)
    a->components[i] += magnitudesAdd ? b->components[i] : -b->components[i];
  bint_free(b);
  bint_normalise(a);
  return a;
}

}  // namespace

bigint* bint_add(bigint* a, bigint* b) { return addOrSubtract(a, b, false); }
bigint* bint_subtract(bigint* a, bigint* b) { return addOrSubtract(a, b, true); }

// Uses up both references like the arithmetic does, so callers pass copies of numbers they still
// need. A null sorts below any number, and two nulls are equal.
int bint_compare(bigint* a, bigint* b) {
  if (!a || !b) {
    dropAll(a, b);
    return a ? 1 : b ? -1 : 0;
  }
  check(a);
  check(b);
  int result = 0;
  if (a == b) {
    result = 0;
  } else if (a->sign != b->sign) {
    result = a->sign > 0 ? 1 : -1;
  } else {
    // With no zero components at the top, the longer magnitude is the larger one. The order is
    // reversed afterwards when both numbers are negative.
    if (a->size != b->size) {
      result = a->size > b->size ? 1 : -1;
    } else {
      for (int i = a->size - 1; i >= 0 && result == 0; --i)
        if (a->components[i] != b->components[i])
          result = a->components[i] > b->components[i] ? 1 : -1;
    }
    result *= a->sign;
  }
  bint_free(a);
  bint_free(b);
  return result;
}

bigint* bint_multiply(bigint* a, bigint* b) {
  if (!a || !b) return dropAll(a, b);
  check(a);
  check(b);
  const int smaller = a->size < b->size ? a->size : b->size;
  bigint* r = smaller < BINT_KARATSUBA_MIN ? schoolbook(a, b) : karatsuba(a, b);
  bint_free(a);
  bint_free(b);
  return r;
}

// Divides the magnitude and sets the sign separately, so the quotient rounds toward zero: -7 / 2
// gives -3. Division by zero is reported and hands a back unchanged.
bigint* bint_int_divide(bigint* a, int64_t d) {
  if (!a) return nullptr;
  if (d == 0) {
    check(a);
    report("bint_int_divide: divide by zero");
    return a;
  }
  a = bint_clone(a);
  if (!a) return nullptr;
  uint64_t divisor = static_cast<uint64_t>(d);
  if (d < 0) {
    a->sign = -a->sign;
    // Negating as unsigned also works for the lowest 64-bit value, which has no positive
    // counterpart.
    divisor = 0 - divisor;
  }
  // The remainder stays below the divisor, which may need up to 64 bits, so with 31 more bits
  // shifted in it needs the wider type. Each quotient component then fits in 31 bits.
  unsigned __int128 remainder = 0;
  for (int i = a->size - 1; i >= 0; --i) {
    const unsigned __int128 x = (remainder << 31) | static_cast<uint64_t>(a->components[i]);
    a->components[i] = static_cast<int64_t>(x / divisor);
    remainder = x % divisor;
  }
  bint_normalise(a);
  return a;
}

bigint* bint_halve(bigint* x) {
  x = bint_clone(x);
  if (!x) return nullptr;
  int64_t* c = x->components;
  for (int i = 0; i < x->size; ++i) {
    // The bit shifted out of a component is worth 2^30 in the one below. That one is already
    // halved and so below 2^30, which means the sum cannot carry: {0, 1} becomes {2^30}.
    if ((c[i] & 1) && i > 0) c[i - 1] += BINT_BASE / 2;
    c[i] >>= 1;
  }
  while (x->size > 1 && c[x->size - 1] == 0) --x->size;
  return x;
}

// Works on magnitudes and applies the sign at the end, so the quotient rounds toward zero.
// Division by zero is reported and gives zero.
bigint* bint_divide(bigint* a, bigint* b) {
  if (!a || !b) return dropAll(a, b);
  check(a);
  check(b);
  if (isZero(b)) {
    report("bint_divide: divide by zero");
    dropAll(a, b);
    return g_store.zero;
  }
  bool negate = false;
  if (b->sign < 0) {
    b = bint_clone(b);
    if (!b) return dropAll(a);
    b->sign = 1;
    negate = !negate;
  }
  if (a->sign < 0) {
    a = bint_clone(a);
    if (!a) return dropAll(b);
    a->sign = 1;
    negate = !negate;
  }
  if (isZero(a)) {
    dropAll(a, b);
    return g_store.zero;
  }
  const int order = bint_compare(bint_copy(a), bint_copy(b));
  if (order <= 0) {
    dropAll(a, b);
    // The constants can be returned without taking a reference because their count is permanent.
    return order < 0 ? g_store.zero : negate ? g_store.minusOne : g_store.one;
  }
  bigint* q;
  if (b->size == 1) {
    const int64_t d = b->components[0];
    bint_free(b);
    q = bint_int_divide(a, d);
  } else {
    if (b->components[b->size - 1] < BINT_SCALE) {
      // Scaling both leaves the quotient alone and makes the top divisor component large
      // enough for the estimate to be close.
      a = bint_clone(a);
      b = bint_clone(b);
      if (!a || !b) return dropAll(a, b);
      for (int i = 0; i < a->size; ++i) a->components[i] *= BINT_SCALE;
      for (int i = 0; i < b->size; ++i) b->components[i] *= BINT_SCALE;
      bint_normalise(a);
      bint_normalise(b);
    }
    q = divideEstimate(bint_copy(a), bint_copy(b));
    // The estimate may be one too large: take it back when q * b exceeds a.
    bigint* remainder = bint_subtract(a, bint_multiply(bint_copy(q), b));
    if (!q || !remainder) return dropAll(q, remainder);
    if (remainder->sign < 0) q = bint_subtract(q, g_store.one);
    bint_free(remainder);
  }
  if (negate && q) {
    q = bint_clone(q);
    if (q && !isZero(q)) q->sign = -q->sign;
  }
  return q;
}

// The division rounds toward zero, so the remainder takes the sign of a and a negative one is
// raised by m. For -7 mod 3 the quotient is -2, the remainder -1 and the result 2.
bigint* bint_mod(bigint* a, bigint* m) {
  if (!a || !m) return dropAll(a, m);
  check(a);
  check(m);
  if (m->sign < 0 || isZero(m)) {
    report("bint_mod: zero or negative modulus");
    dropAll(a, m);
    return g_store.zero;
  }
  bigint* q = bint_divide(bint_copy(a), bint_copy(m));
  bigint* r = bint_subtract(a, bint_multiply(q, bint_copy(m)));
  if (r && r->sign < 0 && !isZero(r)) return bint_add(r, m);
  bint_free(m);
  return r;
}

// Square and multiply from the lowest exponent bit, reducing after each product so that numbers
// stay near the size of m. For 3^5 mod 7 the result becomes 3, the base goes 3, 2, 4 as the
// exponent goes 5, 2, 1, and the last step gives 3 * 4 mod 7 = 5.
bigint* bint_mod_power(bigint* base, bigint* exponent, bigint* m) {
  if (!base || !exponent || !m) return dropAll(base, exponent, m);
  check(base);
  check(exponent);
  check(m);
  if (exponent->sign < 0) {
    report("bint_mod_power: does not take negative exponents");
    dropAll(base, exponent, m);
    return g_store.zero;
  }
  // 1 mod m, so that a zero exponent with a modulus of 1 gives 0.
  bigint* result = bint_mod(g_store.one, bint_copy(m));
  for (;;) {
    if (!result || !base || !exponent) break;
    if (exponent->components[0] & 1)
      result = bint_mod(bint_multiply(result, bint_copy(base)), bint_copy(m));
    exponent = bint_halve(exponent);
    // Leaving as soon as the exponent reaches zero saves a last squaring that nothing would use.
    if (!exponent || isZero(exponent) || exponent->sign < 0) break;
    base = bint_mod(bint_multiply(bint_copy(base), base), bint_copy(m));
  }
  dropAll(base, exponent, m);
  return result;
}
