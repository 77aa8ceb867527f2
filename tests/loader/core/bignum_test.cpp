// The big-integer store against a plain reference written here (32-bit limbs, schoolbook
// multiplication, bit-by-bit division), over random numbers of RSA sizes. Set VARNOK_TEST_SEED
// to replay a run; every test prints the seed it used.
#include "bignum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "errors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

// ---- Reference arithmetic: a sign and a magnitude of 32-bit limbs, least significant first ----

struct Ref {
  bool negative = false;
  // The comparison decides by length first, so a leading zero limb would make a number look larger
  // than it is.
  std::vector<uint32_t> limbs;  // no leading zero limbs; zero is empty
};

// Restores the form that the other functions rely on. Clearing the sign of zero matters because
// compare looks at signs first and would put a negative zero below zero.
void trim(Ref& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
  if (a.limbs.empty()) a.negative = false;
}

// The first byte is the most significant, so it sets the limb count and later bytes only fill in.
// For 01 00 the bit positions are 8 and 0, giving 256.
Ref fromBytes(const Bytes& bytes) {
  Ref r;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t bit = 8 * (bytes.size() - 1 - i);
    if (r.limbs.size() <= bit / 32) r.limbs.resize(bit / 32 + 1);
    // The byte is widened to unsigned before the shift; as a promoted int, a shift by 24 could run
    // into the sign bit.
    r.limbs[bit / 32] |= uint32_t{bytes[i]} << (bit % 32);
  }
  trim(r);
  return r;
}

Ref fromU64(uint64_t v) {
  Ref r;
  r.limbs = {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  trim(r);
  return r;
}

// Most significant byte first and without the sign, which the caller has to handle. 256 unpacks to
// 00 00 01 00 and is cut to 01 00; zero has no limbs and gives no bytes.
Bytes toBytes(const Ref& a) {
  Bytes out;
  for (size_t i = a.limbs.size(); i-- > 0;)
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(a.limbs[i] >> (8 * k)));
  size_t skip = 0;
  while (skip + 1 < out.size() && out[skip] == 0) ++skip;
  return Bytes(out.begin() + static_cast<long>(skip), out.end());
}

std::string hex(const Ref& a) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s = a.negative ? "-" : "";
  const Bytes b = toBytes(a);
  // Zero has no bytes and would otherwise print as an empty string. Other values print two digits
  // a byte, so 5 appears as "05".
  if (b.empty()) return "0";
  for (uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  return s;
}

// Ignores the signs and needs both numbers trimmed: the longer one is larger, and at equal length
// the highest differing limb decides.
int magnitudeCompare(const Ref& a, const Ref& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (size_t i = a.limbs.size(); i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

Ref magnitudeAdd(const Ref& a, const Ref& b) {
  Ref r;
  uint64_t carry = 0;
  // The loop goes on while a carry is left, so the sum can grow by a limb: 0xFFFFFFFF + 1 gives
  // the limbs 0 and 1.
  for (size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()) || carry; ++i) {
    uint64_t s = carry;
    if (i < a.limbs.size()) s += a.limbs[i];
    if (i < b.limbs.size()) s += b.limbs[i];
    r.limbs.push_back(static_cast<uint32_t>(s));
    carry = s >> 32;
  }
  trim(r);
  return r;
}

Ref magnitudeSub(const Ref& a, const Ref& b) {  // |a| >= |b|
  Ref r;
  int64_t borrow = 0;
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    int64_t d = int64_t{a.limbs[i]} - borrow - (i < b.limbs.size() ? int64_t{b.limbs[i]} : 0);
    borrow = d < 0;
    // A negative difference borrows 2^32 from the next limb. For 2^32 - 1 the low limb is 0 - 1,
    // which becomes 0xFFFFFFFF, and the borrow turns the high limb into 0, which trim removes.
    if (d < 0) d += int64_t{1} << 32;
    r.limbs.push_back(static_cast<uint32_t>(d));
  }
  trim(r);
  return r;
}

// With unlike signs the smaller magnitude is taken from the larger, whose sign wins: 5 + (-7) is
// -(7 - 5) = -2. Equal magnitudes give zero, and trim drops the sign.
Ref add(const Ref& a, const Ref& b) {
  Ref r;
  if (a.negative == b.negative) {
    r = magnitudeAdd(a, b);
    r.negative = a.negative;
  } else if (magnitudeCompare(a, b) >= 0) {
    r = magnitudeSub(a, b);
    r.negative = a.negative;
  } else {
    r = magnitudeSub(b, a);
    r.negative = b.negative;
  }
  trim(r);
  return r;
}

// Trimming is needed even though no limb changes, because it turns a negated zero back into plain
// zero.
Ref negate(Ref a) {
  a.negative = !a.negative;
  trim(a);
  return a;
}

// Unlike signs settle the order at once, which is right only because zero is not stored as
// negative. Between two negative numbers the larger magnitude is the smaller value.
int compare(const Ref& a, const Ref& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int m = magnitudeCompare(a, b);
  return a.negative ? -m : m;
}

Ref multiply(const Ref& a, const Ref& b) {
  Ref r;
  r.limbs.assign(a.limbs.size() + b.limbs.size() + 1, 0);
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs.size(); ++j) {
      // This cannot overflow 64 bits: with all three 32-bit inputs at their largest, (2^32 - 1)^2
      // + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const uint64_t t = uint64_t{a.limbs[i]} * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // The rest of the row's carry goes into the limb just above it and ripples up from there.
    for (size_t k = i + b.limbs.size(); carry; ++k) {
      const uint64_t t = uint64_t{r.limbs[k]} + carry;
      r.limbs[k] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  r.negative = a.negative != b.negative;
  trim(r);
  return r;
}

// Quotient rounded towards zero and the remainder with the dividend's sign, bit by bit.
void divideMod(const Ref& a, const Ref& b, Ref* q, Ref* r) {
  // The divisor must not be zero. The remainder starts empty and stays trimmed throughout, as
  // magnitudeCompare requires.
  Ref quotient, remainder;
  const size_t bits = a.limbs.size() * 32;
  quotient.limbs.assign(a.limbs.size(), 0);
  Ref divisor = b;
  divisor.negative = false;
  for (size_t i = bits; i-- > 0;) {
    // remainder = remainder * 2 + bit i
    uint32_t carry = (a.limbs[i / 32] >> (i % 32)) & 1;
    for (uint32_t& limb : remainder.limbs) {
      const uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    // A bit shifted out of the top becomes a new limb. This is also how the empty remainder gets
    // its first limb, and since only a non-zero carry is appended no leading zero arises.
    if (carry) remainder.limbs.push_back(carry);
    // One subtraction is enough: the remainder was below the divisor, so doubling it and adding a
    // bit leaves it below twice the divisor.
    if (magnitudeCompare(remainder, divisor) >= 0) {
      remainder = magnitudeSub(remainder, divisor);
      quotient.limbs[i / 32] |= 1u << (i % 32);
    }
  }
  // The division worked on magnitudes, so the signs come last: -7 by 2 gives the quotient -3 and
  // the remainder -1.
  quotient.negative = a.negative != b.negative;
  remainder.negative = a.negative;
  trim(quotient);
  trim(remainder);
  // Stored only at the end, so an output may be the same object as an input. Null skips a result
  // that is not wanted.
  if (q) *q = quotient;
  if (r) *r = remainder;
}

// Moves the remainder into 0 to m - 1 for a positive m: -7 by 3 leaves -1, and adding 3 gives 2.
Ref mod(const Ref& a, const Ref& m) {
  Ref r;
  divideMod(a, m, nullptr, &r);
  if (r.negative) r = add(r, m);
  return r;
}

Ref modPower(Ref base, Ref exponent, const Ref& m) {
  // Reduced from the start, so that the zero exponent is right for modulus 1 too, where the answer
  // is 0 and not 1.
  Ref result = mod(fromU64(1), m);
  base = mod(base, m);
  // Takes the exponent from its lowest bit while the base is squared each round: for 5, binary
  // 101, the result collects the first and the fourth power.
  for (size_t i = 0; i < exponent.limbs.size() * 32; ++i) {
    if ((exponent.limbs[i / 32] >> (i % 32)) & 1) result = mod(multiply(result, base), m);
    base = mod(multiply(base, base), m);
  }
  return result;
}

// ---- Between the store and the reference ----------------------------------------------------

Ref toRef(const bigint* x) {
  Ref r;
  // Components hold 31 bits each with the least significant first, so the value is built from the
  // top: {0, 1} becomes 1 * 2^31 + 0. The sign is applied after the loop, because the components
  // are added as positive amounts.
  for (int i = x->size - 1; i >= 0; --i) {
    r = multiply(r, fromU64(uint64_t{1} << 31));
    r = add(r, fromU64(static_cast<uint64_t>(x->components[i])));
  }
  r.negative = x->sign < 0;
  trim(r);
  return r;
}

// Import knows only non-negative numbers, so a negative one is made as zero minus its magnitude.
// The caller gets a reference that it must free or hand to an operation.
bigint* toStore(const Ref& a) {
  const Bytes b = toBytes(a);
  bigint* x = bint_import(b.data(), static_cast<uint32_t>(b.size()));
  if (a.negative) {
    static const uint8_t kZero = 0;
    x = bint_subtract(bint_import(&kZero, 1), x);
  }
  return x;
}

// Takes the result's reference and compares it with the reference value.
::testing::AssertionResult same(bigint* x, const Ref& expected) {
  if (!x) return ::testing::AssertionFailure() << "null result";
  const Ref got = toRef(x);
  // A single component may be zero, since that is how the store writes zero. In a longer number
  // the top one must not be.
  const bool normal = x->size >= 1 && (x->size == 1 || x->components[x->size - 1] != 0);
  // Freed before any verdict, so that a failed comparison does not also show up as a leak.
  bint_free(x);
  if (!normal) return ::testing::AssertionFailure() << "not normalised";
  if (compare(got, expected) != 0)
    return ::testing::AssertionFailure() << "got " << hex(got) << "\nwant " << hex(expected);
  return ::testing::AssertionSuccess();
}

uint64_t testSeed() {
  const char* text = std::getenv("VARNOK_TEST_SEED");
  // Base 0 accepts decimal as well as 0x notation, so the seed can be given in either form.
  return text ? std::strtoull(text, nullptr, 0) : 0x5EEDC0DEull;
}

Bytes randomBytes(std::mt19937_64& rng, int bits) {
  Bytes b(static_cast<size_t>((bits + 7) / 8));
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  // Number of bits used in the first byte. For 62 bits there are eight bytes and six bits in the
  // first: the mask is 0x3F and the forced top bit 0x20. For 1024 bits the mask is 0xFF and the
  // top bit 0x80.
  const int top = bits % 8 ? bits % 8 : 8;
  b[0] &= static_cast<uint8_t>((1u << top) - 1);
  b[0] |= static_cast<uint8_t>(1u << (top - 1));  // exactly `bits` bits
  return b;
}

class BigInt : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    // Reading the error also clears it, so this drops anything left over from before the test.
    zyrCryptoGetError();
    bint_start();
    seed_ = testSeed();
    rng_.seed(seed_);
    RecordProperty("seed", std::to_string(seed_));
    std::printf("seed %llu (VARNOK_TEST_SEED replays it)\n", static_cast<unsigned long long>(seed_));
  }
  void TearDown() override {
    if (started_) bint_terminate();
    errorRecordingPop();
  }
  // Ends the cycle here rather than in TearDown.
  void terminate() {
    // Ending the store reports unfreed numbers through the error record, so a test that wants to
    // see them has to end it before it reads the error.
    bint_terminate();
    started_ = false;
  }
  Ref random(int bits) { return fromBytes(randomBytes(rng_, bits)); }
  static bigint* imp(const Bytes& b) { return bint_import(b.data(), static_cast<uint32_t>(b.size())); }

  uint64_t seed_ = 0;
  // Numbers are drawn in sequence from one generator, so an extra draw changes those after it, and
  // an old seed then no longer replays the same values.
  std::mt19937_64 rng_;
  bool started_ = true;
};

// ---- Import ----------------------------------------------------------------------------------

struct ImportCase {
  Bytes bytes;
  // Least significant first, 31 bits to a component.
  std::vector<int64_t> components;
};

class BigIntImport : public BigInt, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(BigIntImport, BytesBecomeNormalisedComponents) {
  bigint* x = imp(GetParam().bytes);
  ASSERT_NE(x, nullptr);
  // The sign is 1 for zero as well; the list includes both an empty input and leading zero bytes.
  EXPECT_EQ(x->sign, 1);
  EXPECT_EQ(std::vector<int64_t>(x->components, x->components + x->size), GetParam().components);
  bint_free(x);
  terminate();
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
}

// 80 00 00 00 is 2^31, one more than a component holds, so it becomes {0, 1}. Five FF bytes are 40
// one bits: 31 fill the first component and the other nine give 0x1FF.
INSTANTIATE_TEST_SUITE_P(
    , BigIntImport,
    ::testing::Values(ImportCase{{0x01, 0x00}, {256}}, ImportCase{{0x80, 0, 0, 0}, {0, 1}},
                      ImportCase{{}, {0}}, ImportCase{{0, 0, 0, 5}, {5}},
                      ImportCase{{0x7F, 0xFF, 0xFF, 0xFF}, {0x7FFFFFFF}},
                      ImportCase{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7FFFFFFF, 0x1FF}}));

// ---- Arithmetic against the reference --------------------------------------------------------

struct SizeCase {
  int bitsA, bitsB;
};

class BigIntArithmetic : public BigInt, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BigIntArithmetic, MatchesReferenceOnRandomNumbers) {
  for (int round = 0; round < 4; ++round) {
    Ref a = random(GetParam().bitsA), b = random(GetParam().bitsB);
    // The two low bits of the round choose the signs, so the four rounds cover all four
    // combinations of a and b.
    if (round & 1) a = negate(a);
    if (round & 2) b = negate(b);
    SCOPED_TRACE("a = " + hex(a) + "\nb = " + hex(b));
    // The operations use up the references they are given, so both numbers are put into the store
    // anew for each call.
    EXPECT_TRUE(same(bint_multiply(toStore(a), toStore(b)), multiply(a, b)));
    EXPECT_TRUE(same(bint_add(toStore(a), toStore(b)), add(a, b)));
    EXPECT_TRUE(same(bint_subtract(toStore(a), toStore(b)), add(a, negate(b))));
    EXPECT_EQ(bint_compare(toStore(a), toStore(b)), compare(a, b));
    Ref q;
    divideMod(a, b, &q, nullptr);
    EXPECT_TRUE(same(bint_divide(toStore(a), toStore(b)), q));
    // A negative modulus is an error for bint_mod and has its own test below. Zero cannot occur,
    // because random sets the top bit.
    if (!b.negative) {
      EXPECT_TRUE(same(bint_mod(toStore(a), toStore(b)), mod(a, b)));
    }
    if (!a.negative) {
      Ref half;
      divideMod(a, fromU64(2), &half, nullptr);
      EXPECT_TRUE(same(bint_halve(toStore(a)), half));
    }
    // Shifting by two keeps the magnitude below 2^62, so it fits an int64_t and can be negated
    // without overflow.
    const int64_t d = static_cast<int64_t>(rng_() >> 2) * ((round & 1) ? -1 : 1);
    Ref dq;
    divideMod(a, d < 0 ? negate(fromU64(static_cast<uint64_t>(-d))) : fromU64(static_cast<uint64_t>(d)), &dq, nullptr);
    EXPECT_TRUE(same(bint_int_divide(toStore(a), d), dq));
  }
  // Every result was freed: only the four constants remain.
  EXPECT_EQ(bint_active_count(), 4);
  terminate();
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
}

// The pairs include a dividend shorter than its divisor, where the quotient is zero, and sizes at
// component boundaries: 62 and 31 bits are exactly two and one.
INSTANTIATE_TEST_SUITE_P(, BigIntArithmetic,
                         ::testing::Values(SizeCase{1024, 1024}, SizeCase{2048, 1024},
                                           SizeCase{2048, 2048}, SizeCase{1024, 2048},
                                           SizeCase{4096, 2048}, SizeCase{2048, 100},
                                           SizeCase{300, 64}, SizeCase{62, 31}),
                         [](const auto& info) {
                           return std::to_string(info.param.bitsA) + "By" +
                                  std::to_string(info.param.bitsB);
                         });

TEST_F(BigInt, ModOfTwoToThe100PlusFiveByTwoToThe62PlusOne) {
  // 2^100 does not fit in 64 bits, so it is built as 2^50 * 2^50.
  const Ref a = add(multiply(fromU64(uint64_t{1} << 50), fromU64(uint64_t{1} << 50)), fromU64(5));
  const Ref m = fromU64((uint64_t{1} << 62) + 1);
  const Ref expected = mod(a, m);
  // Worked by hand: 2^62 is -1 modulo m, so 2^100 = 2^62 * 2^38 is -2^38, and adding 5 and m gives
  // 2^62 - 2^38 + 6. The literal checks the reference arithmetic too.
  EXPECT_EQ(hex(expected), "3fffffc000000006");  // 2^62 - 2^38 + 6
  EXPECT_TRUE(same(bint_mod(toStore(a), toStore(m)), expected));
}

// Quotients whose first estimate is one too large (remainder just below the divisor) and exact
// multiples, where the estimate and its correction meet.
TEST_F(BigInt, DivisionIsExactAtTheEdgesOfTheEstimate) {
  for (int round = 0; round < 6; ++round) {
    // The divisor grows by 31 bits a round, which is one component, from 1024 to 1179 bits.
    const Ref b = random(1024 + 31 * round), q = random(900);
    const Ref exact = multiply(b, q);
    EXPECT_TRUE(same(bint_divide(toStore(exact), toStore(b)), q));
    EXPECT_TRUE(same(bint_mod(toStore(exact), toStore(b)), Ref{}));
    // One below the multiple: b * q - 1 is b * (q - 1) + (b - 1), so the quotient drops to q - 1
    // with the largest possible remainder.
    const Ref below = add(exact, negate(fromU64(1)));
    EXPECT_TRUE(same(bint_divide(toStore(below), toStore(b)), add(q, negate(fromU64(1)))));
    // One below the next multiple: b * q + b - 1 keeps the quotient q, again with the remainder b
    // - 1.
    const Ref beforeNext = add(add(exact, b), negate(fromU64(1)));
    EXPECT_TRUE(same(bint_divide(toStore(beforeNext), toStore(b)), q));
  }
}

struct PowerCase {
  int modulusBits;
  const char* exponent;  // "random" for a random 64-bit exponent
};

class BigIntModPower : public BigInt, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(BigIntModPower, MatchesReference) {
  Ref m = random(GetParam().modulusBits);
  // Makes the modulus odd, as RSA moduli are.
  m.limbs[0] |= 1;
  // Three bits shorter than the modulus and therefore smaller than it.
  const Ref base = random(GetParam().modulusBits - 3);
  const std::string e = GetParam().exponent;
  const Ref exponent = e == "random" ? fromU64(rng_()) : fromU64(std::stoull(e, nullptr, 0));
  SCOPED_TRACE("m = " + hex(m) + "\nbase = " + hex(base) + "\ne = " + hex(exponent));
  EXPECT_TRUE(same(bint_mod_power(toStore(base), toStore(exponent), toStore(m)),
                   modPower(base, exponent, m)));
  EXPECT_EQ(bint_active_count(), 4);
}

// 0x80000001 is 2^31 + 1, so it is stored as two components, {1, 1}, and its bits have to be taken
// from both.
INSTANTIATE_TEST_SUITE_P(
    , BigIntModPower,
    ::testing::Values(PowerCase{1024, "65537"}, PowerCase{2048, "65537"},
                      PowerCase{1024, "0x80000001"}, PowerCase{2048, "0x80000001"},
                      PowerCase{1024, "random"}, PowerCase{1024, "0"}, PowerCase{1024, "1"}),
    [](const auto& info) {
      std::string e = info.param.exponent;
      if (e == "0x80000001") e = "TwoComponents";
      return std::to_string(info.param.modulusBits) + "Exponent" + e;
    });

TEST_F(BigInt, ZeroExponentWithModulusOneIsZero) {
  // 7 to the power 0 is 1, and 1 modulo 1 is 0. A result that starts at an unreduced 1 would fail
  // here.
  EXPECT_TRUE(same(bint_mod_power(toStore(fromU64(7)), toStore(Ref{}), toStore(fromU64(1))), Ref{}));
}

// ---- Store bookkeeping and its reports -------------------------------------------------------

TEST_F(BigInt, UnfreedNumberIsReportedAtTerminateAndReleased) {
  // The result is dropped on purpose, which leaves one reference that nobody frees.
  imp({1, 2, 3});
  terminate();
  EXPECT_EQ(zyrCryptoGetError(), uint32_t{ZYR_ERR_DEVICE});
  EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr("bint_terminate: there were 1 un-freed bigints"));
  // Ending the store releases the four constants and the free list as well as the leaked number,
  // so both counts are zero.
  EXPECT_EQ(bint_active_count(), 0);
  EXPECT_EQ(bint_free_count(), 0);
}

TEST_F(BigInt, FreedRecordsAreReusedAndCopiesCounted) {
  bigint* x = imp({9});
  // A copy is the same record with one more reference, so each copy needs its own free.
  EXPECT_EQ(bint_copy(x), x);
  EXPECT_EQ(x->refs, 2);
  bigint* y = bint_clone(x);  // shared: a new record, x keeps one reference
  EXPECT_NE(y, x);
  EXPECT_EQ(x->refs, 1);
  EXPECT_EQ(bint_clone(y), y);  // sole owner: the same record
  bint_free(x);
  EXPECT_EQ(bint_free_count(), 1);
  bigint* z = imp({4});
  // The same address shows that the record was reused and not allocated afresh.
  EXPECT_EQ(z, x);  // taken back from the free list
  EXPECT_EQ(bint_free_count(), 0);
  bint_free(y);
  bint_free(z);
  terminate();
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
}

TEST_F(BigInt, DoubleFreeIsReportedAndTheStoreStaysSound) {
  bigint* x = imp({7});
  bint_free(x);
  bint_free(x);
  EXPECT_EQ(zyrCryptoGetError(), uint32_t{ZYR_ERR_DEVICE});
  EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr("check: "));
  EXPECT_EQ(bint_free_count(), 1);  // linked once, so the free list cannot loop
  EXPECT_TRUE(same(bint_add(imp({1}), imp({2})), fromU64(3)));
  terminate();
  // The error was cleared when it was read above, so 0 here means that ending the store found
  // nothing wrong after the double free.
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
}

TEST_F(BigInt, UseOfAFreedNumberIsReportedAtEveryCheckLevel) {
  bigint* x = imp({7});
  bint_free(x);
  bint_free(bint_copy(x));
  EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr("check: attempt to use a bigint not on the active list"));
  terminate();

  bint_start();
  // A second cycle begins in this test, so TearDown has to be told that there is a store to end
  // again.
  started_ = true;
  bint_set_check_level(2);
  bigint* a = imp({1});
  bigint* b = imp({2});
  bint_free(a);
  bint_free(b);  // b now links to a on the free list
  // Clears earlier errors, so that the one read next can only come from the second free of b.
  zyrCryptoGetError();
  bint_free(b);
  EXPECT_EQ(zyrCryptoGetError(), uint32_t{ZYR_ERR_DEVICE});
  EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr("check: attempt to use a bigint from the free list"));
}

// The callback builds its own operands and returns the operation's result; report is a part of the
// text expected in the error string.
struct MisuseCase {
  const char* name;
  bigint* (*run)();
  const char* report;
};

bigint* imp1(uint8_t v) { return bint_import(&v, 1); }

class BigIntMisuse : public BigInt, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(BigIntMisuse, IsReportedAndAnswersWithoutFault) {
  bigint* r = GetParam().run();
  EXPECT_EQ(zyrCryptoGetError(), uint32_t{ZYR_ERR_DEVICE});
  EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr(GetParam().report));
  bint_free(r);
  // Only the constants remain, so the operands are released on the error paths too.
  EXPECT_EQ(bint_active_count(), 4);
}

// The negative operands are made as 0 - 3, because an import yields only non-negative numbers.
INSTANTIATE_TEST_SUITE_P(
    , BigIntMisuse,
    ::testing::Values(
        MisuseCase{"DivideByZero", [] { return bint_divide(imp1(9), imp1(0)); },
                   "bint_divide: divide by zero"},
        MisuseCase{"IntDivideByZero", [] { return bint_int_divide(imp1(9), 0); },
                   "bint_int_divide: divide by zero"},
        MisuseCase{"ModByZero", [] { return bint_mod(imp1(9), imp1(0)); },
                   "bint_mod: zero or negative modulus"},
        MisuseCase{"ModByNegative",
                   [] { return bint_mod(imp1(9), bint_subtract(imp1(0), imp1(3))); },
                   "bint_mod: zero or negative modulus"},
        MisuseCase{"NegativeExponent",
                   [] { return bint_mod_power(imp1(9), bint_subtract(imp1(0), imp1(3)), imp1(7)); },
                   "bint_mod_power: does not take negative exponents"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
