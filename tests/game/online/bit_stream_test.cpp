// The bit stream, the bit counter and the byte buffer: the exact bit order and widths the wire
// formats depend on, and the bounds that keep every write inside its buffer and every read inside
// the received bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "online/bit_stream.h"
#include "support/test_world.h"

namespace {

// Exercises BitStream, BitCounter and ByteBuffer on small local arrays: a stream writes into an
// array, then a second stream made from a const pointer to it reads the bits back. Position and
// Failed() are checked along the way, since a refused write must leave the position where it was.
// Tests that meet strings, refusals or heap blocks run on this fixture, while those on plain
// widths and number encodings need no world.
class BitStreamTest : public testsupport::GameTest {};

std::vector<uint8_t> bytesOf(const uint8_t* buffer, uint32_t count) { return {buffer, buffer + count}; }

// The width is the bits needed to hold the range value itself: 518 lies between 512 and 1023, so
// it takes 10. Zero still takes one bit, which the empty range below relies on.
TEST(BitWidth, IsTheBitsOfTheRangeAndOneForZero) {
  const std::pair<uint32_t, int> cases[] = {{0, 1},   {1, 1},   {2, 2},    {3, 2},    {4, 3},   {16, 5},
                                            {64, 7},  {128, 8}, {256, 9},  {518, 10}, {1023, 10},
                                            {1024, 11}, {0x7FFFFFFFu, 31}, {0xFFFFFFFFu, 32}};
  for (const auto& [range, width] : cases) EXPECT_EQ(BitWidth(range), width) << range;
}

TEST(BitStreamBytes, CountsBytesOfBits) {
  EXPECT_EQ(BitStream::GetByteCount(0), 0u);
  EXPECT_EQ(BitStream::GetByteCount(1), 1u);
  EXPECT_EQ(BitStream::GetByteCount(8), 1u);
  EXPECT_EQ(BitStream::GetByteCount(9), 2u);
}

TEST(BitStreamOrder, FillsBytesFromTheLowBitAndWordsLowFirst) {
  uint8_t buffer[16] = {};
  BitStream s(buffer, sizeof buffer);
  // 5 is 101 in binary and fills bits 0 to 2; the true bit lands in bit 3, so the byte is 5 + 8 =
  // 0x0D.
  s.WriteBits(5, 3);
  s.WriteBit(true);
  EXPECT_EQ(buffer[0], 0x0D);
  EXPECT_EQ(s.GetPosition(), 4u);

  uint8_t words[8] = {};
  BitStream w(words, sizeof words);
  // The low 32-bit word (2) goes out before the high one (1), each with its low byte first.
  w.WriteU64((uint64_t{1} << 32) + 2);
  EXPECT_EQ(bytesOf(words, 8), (std::vector<uint8_t>{0x02, 0, 0, 0, 0x01, 0, 0, 0}));
}

TEST(BitStreamOrder, WritingOverSetBitsReplacesOnlyThoseBits) {
  uint8_t buffer[3] = {0xFF, 0xFF, 0xFF};
  BitStream s(buffer, sizeof buffer);
  s.SetPosition(6);
  s.WriteBits(0x5, 4);  // bits 6..9: 1, 0, 1, 0
  // Bit 7 is the top bit of byte 0 and bit 9 the second bit of byte 1, so the zeros give 0xFF -
  // 0x80 and 0xFF - 0x02. A writer that only ORed its bits in would leave both bytes at 0xFF.
  EXPECT_EQ(buffer[0], 0x7F);
  EXPECT_EQ(buffer[1], 0xFD);
  EXPECT_EQ(buffer[2], 0xFF);
}

TEST(BitStreamRanged, RoundTripsAndAnEmptyRangeTakesOneBit) {
  uint8_t buffer[16] = {};
  BitStream s(buffer, sizeof buffer);
  s.WriteRanged(34, 0, 518);
  s.WriteRanged(-7, -10, 10);
  s.WriteRanged(5, 5, 5);
  // Widths come from hi - lo: 518 takes 10 bits, 20 takes 5 and 0 takes 1. The reader must pass
  // the same bounds or every later field shifts.
  EXPECT_EQ(s.GetPosition(), 10u + 5u + 1u);
  BitStream r(static_cast<const uint8_t*>(buffer), sizeof buffer);
  int32_t a = 0, b = 0, c = 0;
  r.ReadRanged(&a, 0, 518);
  r.ReadRanged(&b, -10, 10);
  r.ReadRanged(&c, 5, 5);
  EXPECT_EQ(a, 34);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(c, 5);
  EXPECT_FALSE(r.Failed());
}

// step is the raw 12-bit number expected on the wire, readBack the float decoded from it.
struct QuantCase {
  float value;
  float lo;
  float hi;
  uint32_t step;
  float readBack;
};

TEST(BitStreamQuantised, RoundsWithTheAddendBelowAHalfAndClampsOutsideValues) {
  // Twelve bits give steps 0 to 4095. 512 of 1023 scales to about 2049.501 and rounds up to 2050;
  // 0 in -180..180 scales to exactly 2047.5 and must go down to 2047, which an addend of a full
  // half would not do. 1024 and -5 lie outside their range and take the end steps.
  const QuantCase cases[] = {
      {512.0f, 0.0f, 1023.0f, 2050, 512.12457f},
      {0.0f, -180.0f, 180.0f, 2047, -0.043956f},
      {1024.0f, 0.0f, 1023.0f, 4095, 1023.0f},
      {-5.0f, 0.0f, 1023.0f, 0, 0.0f},
  };
  for (const QuantCase& c : cases) {
    uint8_t buffer[4] = {};
    BitStream w(buffer, sizeof buffer);
    w.WriteQuantisedFloat(c.value, 12, c.lo, c.hi);
    EXPECT_EQ(w.GetPosition(), 12u);
    BitStream r(static_cast<const uint8_t*>(buffer), sizeof buffer);
    EXPECT_EQ(r.ReadBits(12), c.step) << c.value;
    r.SetPosition(0);
    float out = 0;
    r.ReadQuantisedFloat(&out, 12, c.lo, c.hi);
    EXPECT_NEAR(out, c.readBack, 1e-4) << c.value;
  }
}

TEST_F(BitStreamTest, StringsCarryTheirLengthInTheWidthOfTheirMax) {
  uint8_t buffer[64] = {};
  BitStream w(buffer, sizeof buffer);
  w.WriteString("", 128);
  // Max 128 needs an 8-bit length, and an empty string sends nothing else.
  EXPECT_EQ(w.GetPosition(), 8u);
  w.WriteString("hey", 16);
  // Max 16 needs a 5-bit length, then three characters of 8 bits; the terminator is not sent.
  EXPECT_EQ(w.GetPosition(), 8u + 5u + 24u);
  BitCounter counter;
  counter.AddString("", 128);
  counter.AddString("hey", 16);
  EXPECT_EQ(counter.Bits(), w.GetPosition());

  BitStream r(static_cast<const uint8_t*>(buffer), sizeof buffer);
  // Starts non-empty, so the check below shows that a zero length still writes the terminator.
  char empty[128] = "x";
  char hey[16] = {};
  r.ReadString(empty, 128);
  r.ReadString(hey, 16);
  EXPECT_STREQ(empty, "");
  EXPECT_STREQ(hey, "hey");
  EXPECT_FALSE(r.Failed());
}

TEST_F(BitStreamTest, AStringAsLongAsItsMaxIsRefusedBothWays) {
  uint8_t buffer[64] = {};
  BitStream w(buffer, sizeof buffer);
  w.WriteString("0123456789abcdef", 16);  // 16 characters: no room for the terminator
  EXPECT_TRUE(w.Failed());
  // The refusal comes before the length field is written, so no half string is left in the stream.
  EXPECT_EQ(w.GetPosition(), 0u);

  // A reader meets a length field of 16 for a 16-byte buffer (the field could hold up to 31).
  uint8_t body[32] = {};
  // Built from raw bits because WriteString refuses this length. All 5 + 128 bits fit in the body,
  // so the read fails on the length and not for want of data.
  BitStream forged(body, sizeof body);
  forged.WriteBits(16, 5);
  for (int i = 0; i < 16; ++i) forged.WriteBits('A', 8);
  // Four bytes longer than the max passed to ReadString, so a terminator written at index 16 would
  // show.
  char guard[20];
  std::memset(guard, '#', sizeof guard);
  BitStream r(static_cast<const uint8_t*>(body), sizeof body);
  r.ReadString(guard, 16);
  EXPECT_TRUE(r.Failed());
  EXPECT_STREQ(guard, "");
  EXPECT_EQ(guard[16], '#');
}

TEST_F(BitStreamTest, ReadsPastTheEndFailAndGiveZero) {
  const uint8_t body[2] = {0xFF, 0xFF};
  BitStream r(body, sizeof body);
  EXPECT_EQ(r.ReadBits(12), 0xFFFu);
  // A short read gives zero, not the 4 set bits that remain.
  EXPECT_EQ(r.ReadBits(5), 0u);  // 4 bits are left
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.ReadBits(1), 0u);  // a failed stream reads nothing more
  uint64_t wide = 7;
  BitStream r2(body, sizeof body);
  r2.ReadU64(&wide);
  EXPECT_EQ(wide, 0u);
  EXPECT_TRUE(r2.Failed());
}

TEST_F(BitStreamTest, WritesStopAtTheBufferEnd) {
  // The stream is told of 4 bytes only; the fifth is a guard against writing past the end.
  uint8_t buffer[5] = {0, 0, 0, 0, 0xAA};
  BitStream w(buffer, 4);
  // Exactly 32 bits fill the buffer, which is not yet a failure.
  w.WriteU32(0x11223344);
  EXPECT_FALSE(w.Failed());
  w.WriteBit(true);
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(buffer[4], 0xAA);
  EXPECT_EQ(w.GetPosition(), 32u);
  uint8_t bytes[8] = {};
  BitStream small(bytes, sizeof bytes);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  small.WriteBytes(block, 5);  // 32 + 40 bits do not fit in 64
  EXPECT_TRUE(small.Failed());
  EXPECT_EQ(small.GetPosition(), 0u);
  const uint8_t reader[4] = {};
  // A const pointer makes a read-only stream, so the write fails although there is room.
  BitStream readOnly(reader, sizeof reader);
  readOnly.WriteBit(true);
  EXPECT_TRUE(readOnly.Failed());
}

TEST_F(BitStreamTest, ByteBlocksRoundTripAndAnEmptyBlockIsStillAllocated) {
  uint8_t buffer[32] = {};
  BitStream w(buffer, sizeof buffer);
  const uint8_t block[3] = {9, 8, 7};
  w.WriteBytes(block, 3);
  w.WriteBytes(nullptr, 0);
  EXPECT_EQ(w.GetPosition(), 32u + 24u + 32u);

  BitStream r(static_cast<const uint8_t*>(buffer), sizeof buffer);
  // With true as its last argument ReadBytes puts its own block in place of the caller's, so a
  // non-null pointer must come from the qxcrt heap.
  uint8_t* data = static_cast<uint8_t*>(qxcrt::malloc(10));
  uint32_t n = 0;
  r.ReadBytes(&data, &n, true);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(bytesOf(data, 3), (std::vector<uint8_t>{9, 8, 7}));
  // Counted after the first read, so only the free made by the second one is measured.
  const int freesBefore = harness::g_frees;
  r.ReadBytes(&data, &n, true);
  EXPECT_EQ(harness::g_frees, freesBefore + 1);  // the earlier block went back
  EXPECT_EQ(n, 0u);
  EXPECT_NE(data, nullptr);
  EXPECT_FALSE(r.Failed());
  qxcrt::free(data);
}

TEST_F(BitStreamTest, AByteBlockLongerThanTheBodyOrTheCallersBufferFails) {
  uint8_t body[8] = {};
  BitStream w(body, sizeof body);
  w.WriteU32(1000);  // claims 1,000 bytes, 4 follow
  BitStream r(static_cast<const uint8_t*>(body), sizeof body);
  uint8_t* data = nullptr;
  uint32_t n = 0;
  r.ReadBytes(&data, &n, true);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(n, 0u);

  uint8_t body2[16] = {};
  BitStream w2(body2, sizeof body2);
  const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  // This block is whole and fits its body; only the caller's 4-byte capacity makes the read fail.
  w2.WriteBytes(block, 6);
  uint8_t small[4] = {};
  uint8_t* into = small;
  uint32_t capacity = sizeof small;
  BitStream r2(static_cast<const uint8_t*>(body2), sizeof body2);
  // With false the count is the capacity going in and the length coming out, zero on failure.
  // Nothing is copied, not even the part that would fit.
  r2.ReadBytes(&into, &capacity, false);
  EXPECT_TRUE(r2.Failed());
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(small[0], 0);
}

TEST_F(BitStreamTest, ByteBuffersOwnOrBorrow) {
  uint8_t outside[4] = {1, 2, 3, 4};
  ByteBuffer borrowed;
  borrowed.Set(outside, 4, false);
  // Releasing a borrowed buffer keeps both pointer and size, as the bytes belong to the caller.
  borrowed.Release();
  EXPECT_EQ(borrowed.data, outside);
  EXPECT_EQ(borrowed.size, 4u);
  // A copy of a borrowed buffer borrows the same bytes, so they must outlive both.
  ByteBuffer shared(borrowed);
  EXPECT_EQ(shared.data, outside);

  ByteBuffer owned;
  ASSERT_TRUE(owned.Set(outside, 4, true));
  EXPECT_NE(owned.data, outside);
  ByteBuffer copy(owned);
  EXPECT_NE(copy.data, owned.data);
  EXPECT_EQ(bytesOf(copy.data, copy.size), bytesOf(outside, 4));
  ByteBuffer assigned;
  assigned = owned;
  const ByteBuffer& itself = assigned;  // assigned to itself on purpose: it keeps its bytes
  // Freeing the old block before copying from the source would lose the bytes here.
  assigned = itself;
  EXPECT_EQ(bytesOf(assigned.data, assigned.size), bytesOf(outside, 4));
  owned.Release();
  EXPECT_EQ(owned.data, nullptr);
  EXPECT_EQ(owned.size, 0u);
  EXPECT_EQ(bytesOf(copy.data, copy.size), bytesOf(outside, 4));
}

}  // namespace
