// The name hash, the class factory, the engine array, managed objects and the binary serialiser
// over the loader's real memory files: widths and strides, strings, compressed channels, lists
// through the factory and replacing an object in place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "harness.h"
#include "loader_side.h"
#include "module_on_files.h"
#include "qxcrt/qxcrt.h"
#include "support/temp_folder.h"
#include "util/array.h"
#include "util/geometry.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/managed.h"
#include "util/serial.h"
#include "util/util.h"

namespace {

// ---- hash --------------------------------------------------------------------------------------

TEST(StringHash, FoldsOnlyAsciiCapitalsAndChainsLikeConcatenation) {
  // The empty string returns the starting value 5381. Each further byte gives hash * 33 + byte, so
  // "abc" runs 177670, 5863208, 193485963.
  EXPECT_EQ(QxStringHash(""), 5381u);
  EXPECT_EQ(QxStringHash("abc"), 193485963u);
  EXPECT_EQ(QxStringHash("ABC"), 193485963u);
  EXPECT_EQ(QxStringHash("aBc"), 193485963u);
  // The byte counts as unsigned, so 0xC4 adds 196 and not -60.
  EXPECT_EQ(QxStringHash("\xC4"), 5381u * 33u + 0xC4u);
  // 0xC4 and 0xE4 differ just in bit 0x20, the ASCII case bit. Folding by that bit without a check
  // for A to Z would make these two hashes equal.
  EXPECT_NE(QxStringHash("\xC4"), QxStringHash("\xE4"));
  // A finished hash serves as the seed for the next piece, so a long name can be hashed in parts
  // without joining the strings first.
  EXPECT_EQ(QxStringHashSeeded("def", QxStringHash("abc")), QxStringHash("abcdef"));
  EXPECT_EQ(QxStringHashSeeded("a", 0), 97u);
}

// ---- runtime fixture ---------------------------------------------------------------------------

class Engine : public harness::ModuleOnFiles {
 protected:
  // The open stream and the class registry are global, so both are cleared before the base fixture
  // goes down. Otherwise a stream over this fixture's buffer_, or its registrations, would reach
  // the next test.
  void TearDown() override {
    QxSerialClose();
    QxFactoryReset();
    ModuleOnFiles::TearDown();
  }
  // The last argument of QxSerialMemoryOpen picks the direction: 0 writes, 1 reads. The stream
  // works directly on buffer_, which is how the tests can look at the bytes. A test has 256 bytes
  // to write into.
  void openWrite() {
    buffer_.assign(256, 0xEE);
    QxSerialMemoryOpen(buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    ASSERT_NE(QxSerial.handle, 0);
  }
  // The old stream is closed before buffer_ is replaced, because it still refers to the storage
  // that the move gives up. The stream then ends exactly at the last byte given, which the
  // short-read cases rely on.
  void openRead(std::vector<uint8_t> bytes) {
    QxSerialClose();
    buffer_ = std::move(bytes);
    QxSerialMemoryOpen(buffer_.data(), static_cast<uint32_t>(buffer_.size()), 1);
    ASSERT_NE(QxSerial.handle, 0);
  }
  // Reads back what openWrite's stream produced. The whole 256-byte buffer is opened, fill
  // included, so reading too far yields 0xEE bytes and not a short read.
  void reopenRead() {
    QxSerialClose();
    QxSerialMemoryOpen(buffer_.data(), static_cast<uint32_t>(buffer_.size()), 1);
  }
  // Bytes written before the first untouched byte of the 0xEE fill.
  size_t written() const {
    // The scan runs backwards from the end, so 0xEE bytes inside the data do no harm, but data
    // that ends in 0xEE would be counted too short. Choose test values whose last byte differs.
    size_t n = buffer_.size();
    while (n > 0 && buffer_[n - 1] == 0xEE) --n;
    return n;
  }
  // Backing store of the open memory stream. Close the stream before anything that may reallocate
  // it.
  std::vector<uint8_t> buffer_;
};

// ---- array -------------------------------------------------------------------------------------

using Array = Engine;

// Growth is the length needed plus some spare room. The first element needs 1 and gets 2 spare,
// giving 3. The 17th needs 17 and gets an eighth, rounded down to 2, giving 19.
TEST_F(Array, GrowsByTwoWhenSmallAndByAnEighthWhenLarger) {
  CQxArray<int> a;
  a.Append(1);
  EXPECT_EQ(a.Capacity(), 3);
  CQxArray<int> b(16);
  for (int i = 0; i < 17; ++i) b.Append(i);
  EXPECT_EQ(b.Capacity(), 17 + 2);
}

// The contents go 9 1 2 3 4 5 after the first insert, 9 1 2 3 4 5 8 after the second, 9 1 4 5 8
// after the range is erased and 9 1 5 8 after the 4 is removed. An insert index equal to the
// length is valid and appends; one more is refused.
TEST_F(Array, InsertEraseFindAndAssignKeepOrder) {
  CQxArray<int> a;
  for (int v : {1, 2, 3, 4, 5}) a.Append(v);
  EXPECT_TRUE(a.InsertAt(9, 0));
  EXPECT_TRUE(a.InsertAt(8, a.Length()));
  EXPECT_FALSE(a.InsertAt(7, a.Length() + 1));
  // The range is half open: indexes 2 and 3 go, 4 stays. The result 2 equals both the number
  // removed and the start index, so this case does not tell the two apart.
  EXPECT_EQ(a.EraseRange(2, 4), 2);  // 9 1 [2 3] 4 5 8
  EXPECT_TRUE(a.FindAndErase(4));
  EXPECT_FALSE(a.FindAndErase(42));
  std::vector<int> got(a.m_data, a.m_data + a.Length());
  EXPECT_EQ(got, (std::vector<int>{9, 1, 5, 8}));
  // The large starting capacity makes Assign give up the old buffer for one of exactly four
  // elements, where it could have kept the roomy one.
  CQxArray<int> b(100);
  EXPECT_TRUE(b.Assign(a));
  EXPECT_EQ(b.Capacity(), 4);  // below half of 100
  EXPECT_EQ(std::vector<int>(b.m_data, b.m_data + b.Length()), got);
}

// The array borrows a stack buffer that is already full. Append has to grow, may not, and so
// returns -1. The inner block ends while outside is still alive, so the destructor is also shown
// to leave the borrowed memory alone.
TEST_F(Array, ABufferNotOwnedIsNeverFreedOrGrown) {
  int outside[2] = {1, 2};
  {
    CQxArray<int> a;
    a.m_data = outside;
    a.m_length = a.m_capacity = 2;
    a.m_flags = QX_ARRAY_NOT_OWNED;
    EXPECT_EQ(a.Append(3), -1);
    a.ReleaseBuffer();
    EXPECT_EQ(a.m_data, outside);
  }
  EXPECT_EQ(outside[1], 2);
}

// Just the four-byte count travels here, not the elements. On reading, both length and capacity
// become 3, without the spare room that Append would add, and the caller then fills the slots.
TEST_F(Array, SerialiseCountSizesTheArrayExactly) {
  openWrite();
  CQxArray<void*> a;
  a.Append(nullptr);
  a.Append(nullptr);
  a.Append(nullptr);
  EXPECT_TRUE(a.SerialiseCount());
  EXPECT_EQ(written(), 4u);
  reopenRead();
  CQxArray<void*> b;
  EXPECT_TRUE(b.SerialiseCount());
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Capacity(), 3);
}

// ---- factory -----------------------------------------------------------------------------------

class Thing : public CQxResource {
 public:
  // Follows the base class's four-byte name hash in the stream, so a Thing takes eight bytes.
  uint32_t value = 0;
  const char* GetClassName() const override { return "Thing"; }
  // The base call must stay first, as the byte streams written out by hand in these tests put the
  // name hash before the value.
  void Serialise() override {
    CQxResource::Serialise();
    QxSerialU32(&value, 1);
  }
};
// Adds no data of its own, so in a stream it is just the name hash. Next to Thing it gives a list
// elements of different sizes.
class Other : public CQxResource {
 public:
  const char* GetClassName() const override { return "Other"; }
};
// The factory calls this to build an object, and whoever asked for the object has to delete it.
CQxManaged* makeThing() { return new Thing(); }
CQxManaged* makeOther() { return new Other(); }

using Factory = Engine;

// Registered by the macro below and not by a call in a test, so it turns up in the factory after
// QxFactoryInit in the other tests too.
class Linked : public CQxManaged {
 public:
  const char* GetClassName() const override { return "Linked"; }
};
QX_FACTORY_CLASS(Linked);

// Linking alone does not make the class available: before QxFactoryInit the lookup gives null. The
// size is asked for with "linked" in lower case, which works because the hash folds capitals.
TEST_F(Factory, ClassesLinkedAtLoadAreRegisteredByInit) {
  EXPECT_EQ(QxFactoryMake(QxStringHash("Linked")), nullptr);
  QxFactoryInit(0);
  CQxManaged* object = QxFactoryMake(QxStringHash("Linked"));
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->GetClassName(), "Linked");
  EXPECT_EQ(QxFactoryGetSize(QxStringHash("linked")), sizeof(Linked));
  delete object;
}

// Linked already holds one entry after init, so the loop runs up to a count and not a fixed number
// of times. Registration returns the new entry's index, 192. The new capacity is 193 needed plus
// 193 / 8 = 24 spare, 217.
TEST_F(Factory, GrowsFrom192To217OnThe193rdRegistration) {
  QxFactoryInit(192);
  EXPECT_EQ(QxFactoryCapacity(), 192);
  while (QxFactoryCount() < 192) QxFactoryRegisterHash(1000 + QxFactoryCount(), makeThing, 1);
  EXPECT_EQ(QxFactoryCapacity(), 192);
  EXPECT_EQ(QxFactoryRegisterHash(5, makeThing, 1), 192);
  EXPECT_EQ(QxFactoryCapacity(), 217);
}

// Removing hash 1 from 1, 2, 3 moves 3 into slot 0, leaving 3, 2, so an index is not stable across
// a removal. With hash 2 registered twice, lookup and removal both take the earlier entry (size
// 20), after which the later one (size 21) is found. An unknown hash gives size 0 and a null
// object.
TEST_F(Factory, RemovalMovesTheLastEntryAndDuplicatesFindTheEarlier) {
  QxFactoryInit(0);
  QxFactoryRemove(QxStringHash("Linked"));  // linked at load; not part of this case
  ASSERT_EQ(QxFactoryCount(), 0);
  QxFactoryRegisterHash(1, makeThing, 10);
  QxFactoryRegisterHash(2, makeThing, 20);
  QxFactoryRegisterHash(3, makeThing, 30);
  QxFactoryRemove(1);
  ASSERT_EQ(QxFactoryCount(), 2);
  EXPECT_EQ(QxFactoryAt(0)->hash, 3u);
  EXPECT_EQ(QxFactoryAt(1)->hash, 2u);
  QxFactoryRegisterHash(2, makeThing, 21);
  EXPECT_EQ(QxFactoryGetSize(2), 20u);
  QxFactoryRemove(2);
  EXPECT_EQ(QxFactoryGetSize(2), 21u);
  EXPECT_EQ(QxFactoryGetSize(77), 0u);
  EXPECT_EQ(QxFactoryMake(77), nullptr);
}

// The class hash is passed in, not read from the stream. The eight bytes are the object's own
// data, low byte first: name hash 0x11, then value 0x22. For an unknown hash the error is reported
// and the caller must be ready for null.
TEST_F(Factory, MakeSerialisedReadsTheObjectOrReportsAnUnknownHashAndGivesNull) {
  QxFactoryInit(4);
  QxFactoryRegister("Thing", makeThing, sizeof(Thing));
  openRead({0x11, 0, 0, 0, 0x22, 0, 0, 0});
  CQxManaged* object = QxFactoryMakeSerialised(QxStringHash("thing"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->m_nameHash, 0x11u);
  EXPECT_EQ(static_cast<Thing*>(object)->value, 0x22u);
  delete object;
  EXPECT_EQ(QxFactoryMakeSerialised(0xabc), nullptr);
  ASSERT_FALSE(harness::g_events.empty());
  EXPECT_EQ(harness::g_events.back(), "ErrorShow Class factory does not recognise hash 0xabc");
}

// ---- primitives --------------------------------------------------------------------------------

using Serial = Engine;

// The arguments after the pointer are count, bits and stride in bytes. 0x11223344 is stored as 44
// 33 22 and its top byte is dropped. Reading replaces just the low three bytes, so a caller who
// wants a plain 24-bit number must clear the variable first.
TEST_F(Serial, A24BitU32TakesThreeBytesAndKeepsTheTopByteOnRead) {
  openWrite();
  uint32_t values[2] = {0x11223344, 0x55667788};
  QxSerialU32(values, 2, 24, 4);
  EXPECT_EQ(written(), 6u);
  EXPECT_EQ(buffer_[0], 0x44);
  EXPECT_EQ(buffer_[3], 0x88);
  reopenRead();
  uint32_t back[2] = {0xAB000000, 0xCD000000};
  QxSerialU32(back, 2, 24, 4);
  EXPECT_EQ(back[0], 0xAB223344u);
  EXPECT_EQ(back[1], 0xCD667788u);
}

// Widths of 23, 15 and 7 bits arrive as three, two and one whole bytes. The sign is the top bit of
// the last byte taken: FE FF gives -2, 3F stays 63 and 80 becomes -128.
TEST_F(Serial, SignedValuesWithFewerBitsAreSignExtended) {
  openRead({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x3F, 0x80});
  int32_t a = 0;
  QxSerialS32(&a, 1, 23, 4);
  EXPECT_EQ(a, -1);
  int32_t b = 0;
  QxSerialS32(&b, 1, 15, 4);  // two bytes FE FF
  EXPECT_EQ(b, -2);
  int16_t c[2] = {0, 0};
  QxSerialS16(c, 2, 7, 2);  // one byte each: 3F, 80
  EXPECT_EQ(c[0], 0x3F);
  EXPECT_EQ(c[1], -128);
}

// Three interleaved channels of two floats each take 3 * 2 * 5 = 30 bytes. The 99 behind the array
// is a guard: the last float's fifth byte must not be stored past out[5].
TEST_F(Serial, FloatsInATwelveByteStrideTakeFiveBytesEach) {
  float in[6] = {1, 2, 3, 4, 5, 6};
  openWrite();
  for (int channel = 0; channel < 3; ++channel) QxSerialFloat(in + channel, 2, 32, 12);
  EXPECT_EQ(written(), 30u);
  reopenRead();
  float out[7] = {0, 0, 0, 0, 0, 0, 99};
  for (int channel = 0; channel < 3; ++channel) QxSerialFloat(out + channel, 2, 32, 12);
  EXPECT_EQ(std::vector<float>(out, out + 6), std::vector<float>(in, in + 6));
  EXPECT_EQ(out[6], 99);
}

TEST_F(Serial, BoolsDoublesAndShortStreams) {
  openWrite();
  bool flags[3] = {true, false, true};
  QxSerialBool(flags, 3);
  double d = 2.5;
  QxSerialDouble(&d, 1);
  EXPECT_EQ(written(), 11u);
  EXPECT_EQ(buffer_[2], 1);
  reopenRead();
  bool back[3] = {};
  double dBack = 0;
  QxSerialBool(back, 3);
  QxSerialDouble(&dBack, 1);
  EXPECT_TRUE(back[0] && !back[1] && back[2]);
  EXPECT_EQ(dBack, 2.5);
  // The first value wants three bytes and two are there. The return value counts bytes actually
  // moved, so a caller can tell a short stream by comparing it with the size it asked for.
  openRead({1, 2});
  uint32_t left[2] = {7, 8};
  EXPECT_EQ(QxSerialU32(left, 2, 24, 4), 2u);
  EXPECT_EQ(left[1], 8u);  // nothing came for it
}

// Doubles at a stride that is no multiple of 8 step by that stride: each element's 8 bytes come
// from (and go back to) its own address.
TEST_F(Serial, DoublesAtAnOddStrideStepByTheTrueStride) {
  // With stride 4 the three elements start at bytes 0, 4 and 8, so each eight-byte copy repeats
  // the second half of the one before.
  uint8_t in[24];
  for (int i = 0; i < 24; ++i) in[i] = static_cast<uint8_t>(i + 1);
  openWrite();
  EXPECT_EQ(QxSerialDouble(reinterpret_cast<double*>(in), 3, 64, 4), 24u);
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 5,  6,  7,  8,  5,  6,  7,  8,
                                         9, 10, 11, 12, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 24), expected);

  // Elements are stored in rising order, so a later one wins where they overlap: A4 to A7 are
  // overwritten by A8 to AB, and AC to AF by B0 to B3. The last element ends at byte 16, which
  // leaves the final four at zero.
  std::vector<uint8_t> stream(24);
  for (int i = 0; i < 24; ++i) stream[i] = static_cast<uint8_t>(0xA0 + i);
  openRead(stream);
  uint8_t out[20] = {};
  EXPECT_EQ(QxSerialDouble(reinterpret_cast<double*>(out), 3, 64, 4), 24u);
  // Later elements overlap earlier ones: element i lands at 4 * i.
  const std::vector<uint8_t> landed = {0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xAA, 0xAB, 0xB0, 0xB1,
                                       0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 20), landed);

  // A 12-byte stride: the doubles of a packed record array, padding untouched on read.
  struct Packed {
    // Held as bytes because a double member would usually be aligned to eight and stretch the
    // record from 12 to 16 bytes.
    uint8_t value[8];
    uint8_t tag[4];
  } records[2] = {{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9}}, {{11, 12, 13, 14, 15, 16, 17, 18}, {9, 9, 9, 9}}};
  openWrite();
  QxSerialDouble(reinterpret_cast<double*>(records), 2, 64, 12);
  reopenRead();
  Packed back[2] = {};
  EXPECT_EQ(QxSerialDouble(reinterpret_cast<double*>(back), 2, 64, 12), 16u);
  EXPECT_EQ(std::memcmp(back[0].value, records[0].value, 8), 0);
  EXPECT_EQ(std::memcmp(back[1].value, records[1].value, 8), 0);
  EXPECT_EQ(back[0].tag[0], 0);
}

// The fifth byte of a float at a wide stride is the byte that follows it in memory, except for
// the last element, whose following byte may lie past the array.
TEST_F(Serial, AFiveByteFloatCarriesTheFollowingByteExceptAfterTheLast) {
  // The differing marker bytes 0xA5 and 0x5A show which neighbour was picked up. The first
  // record's marker appears in the stream as the fifth byte, while the last record gets 0 in place
  // of 0x5A.
  struct Record {
    float value;
    uint8_t next[8];
  } records[2] = {{1.0f, {0xA5, 0, 0, 0, 0, 0, 0, 0}}, {2.0f, {0x5A, 0, 0, 0, 0, 0, 0, 0}}};
  // The calls below pass 12 as the stride, so the record must have exactly that size.
  static_assert(sizeof(Record) == 12);
  openWrite();
  EXPECT_EQ(QxSerialFloat(&records[0].value, 2, 32, 12), 10u);
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x80, 0x3F, 0xA5, 0x00, 0x00, 0x00, 0x40, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 10), expected);
  reopenRead();
  Record back[2] = {};
  EXPECT_EQ(QxSerialFloat(&back[0].value, 2, 32, 12), 10u);
  EXPECT_EQ(back[0].value, 1.0f);
  EXPECT_EQ(back[1].value, 2.0f);
  EXPECT_EQ(back[0].next[0], 0);  // the fifth byte is discarded on read
}

// A string is written with its terminator: one byte for the empty one, nine for "abcdefgh".
// Reading into four bytes keeps three characters and a terminator, yet still consumes the
// remaining bytes. Without that, the number after it would be read from the middle of the string.
TEST_F(Serial, StringsAreTerminatedTruncatedToTheBufferAndFullyConsumed) {
  openWrite();
  char empty[1] = "";
  char longer[] = "abcdefgh";
  QxSerialString(empty, 1);
  QxSerialString(longer, 9);
  uint32_t after = 0x12345678;
  QxSerialU32(&after, 1);
  EXPECT_EQ(written(), 1u + 9u + 4u);
  reopenRead();
  char a[4] = "xyz";
  char b[4] = "xyz";
  QxSerialString(a, 4);
  QxSerialString(b, 4);
  uint32_t tail = 0;
  QxSerialU32(&tail, 1);
  EXPECT_STREQ(a, "");
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(tail, 0x12345678u);
}

// After reading, the slot holds the name hash itself in pointer form, not the address of an
// object. It must be looked up and replaced before anyone follows it. A null reference comes back
// as null.
TEST_F(Serial, ManagedReferencesTravelAsNameHashes) {
  Thing thing;
  thing.SetName("Rock");
  CQxManaged* slots[2] = {&thing, nullptr};
  openWrite();
  QxSerialManagedHash(&slots[0]);
  QxSerialManagedHash(&slots[1]);
  reopenRead();
  CQxManaged* back[2] = {&thing, &thing};
  QxSerialManagedHash(&back[0]);
  QxSerialManagedHash(&back[1]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back[0]), QxStringHash("rock"));
  EXPECT_EQ(back[1], nullptr);
}

// The members lie at offsets 0, 4, 8 and 20 without gaps, in the same order as the format words
// that describe them.
struct Vertex {
  int16_t s[2];
  uint8_t colour[4];
  float position[3];
  uint8_t padding[4];
};
static_assert(sizeof(Vertex) == 24);

// A format word has the type in its low bits, 0x10 as the skip mark and the number of channels
// from bit 6 up, so 5 | (2 << 6) is 133. A zero word ends the list.
TEST_F(Serial, CompressedChannelsRoundTripWithOffsetCodingAndLeaveTheCallersDataUnchanged) {
  // s16 offset-coded x2, u8 offset-coded x4, floats x3, then a skipped u8 x4 word.
  const uint16_t format[] = {5 | (2 << 6), 1 | (4 << 6), 9 | (3 << 6), 4 | 0x10 | (4 << 6), 0};
  Vertex in[3] = {{{-100, 300}, {10, 20, 30, 40}, {1, 2, 3}, {1, 1, 1, 1}},
                  {{200, -7}, {250, 0, 1, 2}, {4, 5, 6}, {1, 1, 1, 1}},
                  {{0, 0}, {5, 5, 5, 5}, {7, 8, 9}, {1, 1, 1, 1}}};
  Vertex copy[3];
  // Writing subtracts an offset from the values. The copy proves that this is not left behind in
  // the caller's vertices.
  std::memcpy(copy, in, sizeof in);
  openWrite();
  QxSerialCompressed(format, in, 3, sizeof(Vertex));
  EXPECT_EQ(std::memcmp(copy, in, sizeof in), 0);
  // s16: 2-byte offset + 2*3*2; u8: 1 + 4*3; floats: 3*3*5.
  EXPECT_EQ(written(), (2u + 12u) + (1u + 12u) + 45u);
  // Offset of the s16 channels: floor((-100 + 300) / 2) = 100, then each channel's values less
  // the offset, channel by channel.
  EXPECT_EQ(buffer_[0], 100);
  EXPECT_EQ(buffer_[1], 0);
  const std::vector<uint8_t> s16 = {0x38, 0xFF, 0x64, 0x00, 0x9C, 0xFF,   // -200, 100, -100
                                    0xC8, 0x00, 0x95, 0xFF, 0x9C, 0xFF};  // 200, -107, -100
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin() + 2, buffer_.begin() + 14), s16);
  // The u8 offset starts from 127 and 128: min(127, 0) and max(128, 250) give 125; then the
  // first channel (10, 250, 5) less 125, wrapping.
  EXPECT_EQ(buffer_[14], 125);
  // 10 - 125 = -115, which wraps to 141. 250 - 125 is 125, and 5 - 125 = -120 wraps to 136. Adding
  // the offset back on reading wraps the same way and restores the value.
  EXPECT_EQ(buffer_[15], 141);
  EXPECT_EQ(buffer_[16], 125);
  EXPECT_EQ(buffer_[17], 136);
  reopenRead();
  Vertex out[3];
  // Cleared first so that a zero in padding afterwards means the reader left it alone; the input
  // had 1 there.
  std::memset(out, 0, sizeof out);
  QxSerialCompressed(format, out, 3, sizeof(Vertex));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::memcmp(out[i].s, in[i].s, sizeof in[i].s), 0);
    EXPECT_EQ(std::memcmp(out[i].colour, in[i].colour, 4), 0);
    EXPECT_EQ(std::memcmp(out[i].position, in[i].position, 12), 0);
    EXPECT_EQ(out[i].padding[0], 0);  // skipped: nothing moved
  }
}

// A negative midpoint rounds towards minus infinity: signed 8-bit values -3 and 0 give -2, not -1.
// Signed 32-bit values: the offset is the 4-byte midpoint of the whole range seen.
TEST_F(Serial, OffsetCodingOfSignedChannelsRoundsTheMidpointDown) {
  // With no channel count in the format word, one channel is moved: one offset byte plus two
  // values. Less the offset -2, the values -3 and 0 become -1 (0xFF) and 2.
  const uint16_t bytes8[] = {3, 0};
  int8_t small[2] = {-3, 0};
  openWrite();
  QxSerialCompressed(bytes8, small, 2, 1);
  EXPECT_EQ((std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 3)),
            (std::vector<uint8_t>{0xFE, 0xFF, 0x02}));
  EXPECT_EQ(written(), 3u);

  const uint16_t words32[] = {7, 0};
  // The two ends add up to -1. Division that cuts towards zero would give offset 0 here, so this
  // pair tells the two ways of rounding apart.
  int32_t wide[2] = {-1000001, 1000000};
  openWrite();
  QxSerialCompressed(words32, wide, 2, 4);
  EXPECT_EQ(written(), 12u);
  int32_t stored[3];
  std::memcpy(stored, buffer_.data(), sizeof stored);
  EXPECT_EQ(stored[0], -1);  // floor(-1 / 2)
  EXPECT_EQ(stored[1], -1000000);
  EXPECT_EQ(stored[2], 1000001);
  EXPECT_EQ(wide[0], -1000001);  // the caller's data is unchanged
}

// ---- managed objects and lists -----------------------------------------------------------------

using Managed = Engine;

// The stream is the count, then for each element its class hash followed by its own data: 4 + 12 +
// 8 = 24 bytes. The class hash is what lets the reader ask the factory for the right type. Lookup
// by "A" finds "a" because names compare by folded hash.
TEST_F(Managed, AListRoundTripsThroughTheFactory) {
  QxFactoryInit(4);
  QxFactoryRegister("Thing", makeThing, sizeof(Thing));
  QxFactoryRegister("Other", makeOther, sizeof(Other));
  CQxManagedList list;
  Thing* a = new Thing();
  a->SetName("a");
  a->value = 5;
  Other* b = new Other();
  b->SetName("b");
  list.Append(a);
  list.Append(b);
  openWrite();
  EXPECT_TRUE(list.Serialise());
  EXPECT_EQ(written(), 4u + (4 + 4 + 4) + (4 + 4));
  reopenRead();
  CQxManagedList back;
  EXPECT_TRUE(back.Serialise());
  ASSERT_EQ(back.Length(), 2);
  EXPECT_STREQ(back[0]->GetClassName(), "Thing");
  EXPECT_EQ(static_cast<Thing*>(back.FindNamed("A"))->value, 5u);
  EXPECT_EQ(back.FindHashed(QxStringHash("b")), back[1]);
  // The two lists hold separate objects, since reading built new ones, so each list has to delete
  // its own.
  back.DeleteAll();
  list.DeleteAll();
  EXPECT_EQ(back.Length(), 0);
}

// The count promises three elements, but the second has an unregistered class. Entries carry no
// length, so the reader cannot skip one it does not know. It returns false and shortens the list
// to the one element that was built.
TEST_F(Managed, AnUnknownClassStopsTheListWithTheElementsRead) {
  QxFactoryInit(4);
  QxFactoryRegister("Thing", makeThing, sizeof(Thing));
  uint32_t thing = QxStringHash("Thing");
  std::vector<uint8_t> bytes = {3, 0, 0, 0};
  auto put = [&](uint32_t v) {
    // Low byte first, the order in which the serialiser reads its numbers.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(thing), put(1), put(9);  // Thing "1" value 9
  put(0xdead);                 // unknown
  openRead(bytes);
  CQxManagedList list;
  EXPECT_FALSE(list.Serialise());
  ASSERT_EQ(list.Length(), 1);
  EXPECT_EQ(static_cast<Thing*>(list[0])->value, 9u);
  ASSERT_FALSE(harness::g_events.empty());
  EXPECT_EQ(harness::g_events.back(),
            "ErrorShow Reading in binary CQxManagedList, but class factory does not recognise "
            "classname hash 0xdead. Starting from 0, this is entry 1 in the list. Previous entry "
            "classname is Thing.");
  list.DeleteAll();
}

// The pending hash serves one object and is then used up. The first Serialise takes 42 without
// touching the stream, which is why the second still finds the 7 at its start.
TEST_F(Managed, APendingHashIsTakenInsteadOfReading) {
  openRead({7, 0, 0, 0});
  QxSerialSetPendingHash(42);
  CQxManaged object;
  object.Serialise();
  EXPECT_EQ(object.m_nameHash, 42u);
  object.Serialise();
  EXPECT_EQ(object.m_nameHash, 7u);
}

// The replaced object keeps its address and its count of 3, so pointers held elsewhere stay valid
// while value and name change. ReplaceWith takes charge of the object it is given, so newer and
// other are not deleted here. Replacing an object with itself must leave it alive, as kept is
// deleted afterwards.
TEST_F(Managed, ReplaceWithWithinOneClassKeepsTheAddressAndTheCount) {
  QxFactoryInit(4);
  QxFactoryRegister("Thing", makeThing, sizeof(Thing));
  QxFactoryRegister("Other", makeOther, sizeof(Other));
  Thing* kept = new Thing();
  kept->value = 1;
  kept->m_refCount = 3;
  Thing* newer = new Thing();
  newer->value = 2;
  newer->SetName("n");
  kept->ReplaceWith(newer);
  EXPECT_EQ(kept->value, 2u);
  EXPECT_EQ(kept->m_nameHash, QxStringHash("n"));
  EXPECT_EQ(kept->m_refCount, 3);
  Other* other = new Other();
  kept->ReplaceWith(other);  // another class: deleted, nothing changes
  EXPECT_EQ(kept->value, 2u);
  EXPECT_STREQ(kept->GetClassName(), "Thing");
  kept->ReplaceWith(kept);
  delete kept;
}

// Copy construction and assignment are separate paths, and each must give the new object its own
// string. With a shared pointer, the name's lifetime would hang on the other object.
TEST_F(Managed, CopiesDuplicateTheDebugName) {
  CQxManaged a;
  a.m_debugName = qxcrt::strdup("first");
  CQxManaged b(a);
  ASSERT_NE(b.m_debugName, a.m_debugName);
  EXPECT_STREQ(b.m_debugName, "first");
  CQxManaged c;
  c = a;
  EXPECT_STREQ(c.m_debugName, "first");
}

// The formatted line is the label followed directly by the debug name, with no separator, hence
// "NameBoulder".
TEST_F(Managed, DebugMenuItemsAppendANameItemShowingTheDebugName) {
  CQxManaged object;
  object.m_debugName = qxcrt::strdup("Boulder");
  CQxDebugMenu* menu = QxCrtNew<CQxDebugMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->Append(new CQxMenuItemString("First", nullptr, 0, 0)));
  object.AddDebugMenuItems(menu);
  ASSERT_EQ(menu->Count(), 2);  // appended at the end
  EXPECT_STREQ(menu->At(1)->Label(), "Name");
  char line[64];
  static_cast<CQxMenuItemString*>(menu->At(1))->Format(line, sizeof line);
  EXPECT_STREQ(line, "NameBoulder");
  object.AddDebugMenuItems(nullptr);  // no menu: nothing to do
  // The menu came from QxCrtNew, so it goes back through QxCrtDelete and not plain delete.
  QxCrtDelete(menu);
}

// ---- files and search paths --------------------------------------------------------------------

using SearchPaths = Engine;

TEST_F(SearchPaths, WritingUnderThePrefixMakesItsFoldersAndReadingFindsItFirst) {
  // The null entry ends the list of folders.
  static const char* const reads[] = {"data-gles1", nullptr};
  QxFileSetSearchPaths(reads, "data-gles1");
  QxSerialFileOpen("models/a.bin", 0);
  ASSERT_NE(QxSerial.handle, 0);
  uint32_t value = 0x01020304;
  QxSerialU32(&value, 1);
  QxSerialClose();
  EXPECT_TRUE(std::filesystem::is_regular_file(ram_.file("data-gles1/models/a.bin")));
  // A decoy at the path without the prefix. It is four bytes long as well, so picking the wrong
  // file would show as a wrong number and not as a short read.
  ram_.write("models/a.bin", "nope");
  QxSerialFileOpen("models/a.bin", 1);
  uint32_t back = 0;
  QxSerialU32(&back, 1);
  QxSerialClose();
  EXPECT_EQ(back, 0x01020304u);
  EXPECT_TRUE(QxFileExistsSearched("models/a.bin"));
  // The search paths are global and the fixture's TearDown does not reset them, so they are
  // cleared here for the tests that follow.
  QxFileSetSearchPaths(nullptr, nullptr);
}

// A handle of 0 means that no stream is open. Reads are then harmless: they return 0 bytes and
// leave the variable as it was, so a caller must check the handle or the count to notice the
// failure.
TEST_F(SearchPaths, AMissingFileIsReportedAndLeavesNoStream) {
  QxSerialFileOpen("missing.bin", 1);
  EXPECT_EQ(QxSerial.handle, 0);
  ASSERT_FALSE(harness::g_events.empty());
  EXPECT_EQ(harness::g_events.back(), "ErrorShow Cannot open file missing.bin for serialising (read). ");
  uint32_t untouched = 5;
  EXPECT_EQ(QxSerialU32(&untouched, 1), 0u);
  EXPECT_EQ(untouched, 5u);
}

// A folder that already exists counts as success, so the call can be repeated. The 130-character
// name is refused with 1.
TEST_F(SearchPaths, MakeDirsCreatesEveryMissingFolder) {
  EXPECT_EQ(QxFileMakeDirs("one/two/three"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(ram_.file("one/two/three")));
  EXPECT_EQ(QxFileMakeDirs("one/two/three"), 0);
  EXPECT_EQ(QxFileMakeDirs(std::string(130, 'x').c_str()), 1);
}

// The floats take four bytes each here, without the fifth byte seen at a 12-byte stride: 3 * 4, 2
// * 4 and, for the two 16-bit values, 2 * 2.
TEST_F(Serial, GeometryVectorsSerialiseTheirComponents) {
  CQxVec3 v{1, 2, 3};
  CQxVec2 w{4, 5};
  CQxSVec2 s{-3, 7};
  openWrite();
  v.Serialise();
  w.Serialise();
  s.Serialise();
  EXPECT_EQ(written(), 12u + 8u + 4u);
  reopenRead();
  CQxVec3 v2{};
  CQxVec2 w2{};
  CQxSVec2 s2{};
  v2.Serialise();
  w2.Serialise();
  s2.Serialise();
  EXPECT_EQ(v2.z, 3);
  EXPECT_EQ(w2.y, 5);
  EXPECT_EQ(s2.x, -3);
}

}  // namespace
