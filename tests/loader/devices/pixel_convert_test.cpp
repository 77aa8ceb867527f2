// Pixel formats and block conversion: packing and unpacking, the generic converter's scaling and
// rotation, the specialised copies against the generic converter over random pixels, and
// rectangle conversion.
//
// Random tests print their seed; set VARNOK_TEST_SEED to replay one.
#include "devices/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks pixel packing and block conversion against hand-worked values, then uses the generic
// converter as the reference for the specialised copies. Block supplies the memory and its
// descriptor, so a test fills a source, converts it into one or more targets and compares pixels
// or whole buffers. The rectangle tests compare part of a target with a full conversion and
// require the rest to stay as it was. Random tests draw from one seed per process, which each
// combines with its own constant, so a single test can be replayed alone with the same data.
uint32_t testSeed() {
  static const uint32_t seed = [] {
    const char* fixed = std::getenv("VARNOK_TEST_SEED");
    // Base 0 accepts decimal as well as 0x notation.
    const uint32_t value = fixed ? uint32_t(std::strtoul(fixed, nullptr, 0)) : std::random_device{}();
    std::printf("pixel conversion seed: %u (VARNOK_TEST_SEED=%u replays it)\n", value, value);
    return value;
  }();
  return seed;
}

// A pixel block that owns exactly its bytes, so a read or write past it is caught by the
// sanitizer build. `padding` extra bytes end every row.
struct Block {
  std::vector<uint8_t> bytes;
  // Points into the bytes above, so the two must be kept together whenever a block is copied.
  zyrSurfaceDesc desc{};

  Block(int32_t width, int32_t height, int32_t type, int32_t padding = 0) {
    desc.width = width;
    desc.height = height;
    // The pitch is in bytes: three 4-byte pixels with a padding of 4 give 16.
    desc.pitch = width * pixelBytes(type) + padding;
    desc.pixelType = type;
    bytes.assign(size_t(desc.pitch) * size_t(height), 0);
    // Taken only after assign, which allocates the storage.
    desc.pixels = bytes.data();
  }
  // A default copy would keep the pointer to the other block's bytes, and converting into the copy
  // would then change the original.
  Block(const Block& other) : bytes(other.bytes), desc(other.desc) { desc.pixels = bytes.data(); }
  Block& operator=(const Block&) = delete;

  // Fills the row padding too, so comparing whole buffers also reveals a stray write between rows.
  void fill(std::mt19937& random) {
    for (uint8_t& b : bytes) b = uint8_t(random());
  }
  // Builds the value from the lowest byte up, whatever the host's byte order. A 32-bit pixel
  // 0xFF010203 lies in memory as 03 02 01 FF.
  uint32_t at(int32_t x, int32_t y) const {
    uint32_t value = 0;
    const uint8_t* p = bytes.data() + size_t(y) * desc.pitch + size_t(x) * pixelBytes(desc.pixelType);
    for (int32_t k = 0; k < pixelBytes(desc.pixelType); ++k) value |= uint32_t(p[k]) << (8 * k);
    return value;
  }
  // Stores only as many low bytes as the pixel has; higher bits of the value are dropped.
  void set(int32_t x, int32_t y, uint32_t value) {
    uint8_t* p = bytes.data() + size_t(y) * desc.pitch + size_t(x) * pixelBytes(desc.pixelType);
    for (int32_t k = 0; k < pixelBytes(desc.pixelType); ++k) p[k] = uint8_t(value >> (8 * k));
  }
};

// ---- Pack, unpack, sizes -------------------------------------------------------------------------

struct PackCase {
  int32_t type, red, green, blue;
  uint32_t packed;
};

class PixelPack : public testing::TestWithParam<PackCase> {};

TEST_P(PixelPack, CutsChannelsPlacesFieldsAndSetsFillerBits) {
  const PackCase& c = GetParam();
  EXPECT_EQ(pixelPack(c.type, c.red, c.green, c.blue), c.packed)
      << std::hex << "type 0x" << c.type << " " << c.red << " " << c.green << " " << c.blue;
}

// The three hex digits of a type are channel order, size and layout. For 0x421 each channel keeps
// its top four bits, so 0x12, 0x34, 0x56 become 0x135, and order 8 reverses them to 0x531. For
// 0x444 a full red is 63 << 12 = 0x3F000 under a filler byte of FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelPack,
    testing::Values(PackCase{0x422, 255, 255, 255, 0xFFFF}, PackCase{0x423, 0, 0, 0, 0x8000},
                    PackCase{0x426, 255, 255, 255, 0xFFFE}, PackCase{0x022, 255, 255, 255, 0},
                    PackCase{0x445, 1, 2, 3, 0xFF010203}, PackCase{0x845, 1, 2, 3, 0xFF030201},
                    PackCase{0x447, 1, 2, 3, 0x010203FF}, PackCase{0x444, 255, 0, 0, 0xFF03F000},
                    PackCase{0x421, 0x12, 0x34, 0x56, 0x135}, PackCase{0x821, 0x12, 0x34, 0x56, 0x531},
                    PackCase{0x822, 0xF8, 0, 0, 0x001F}, PackCase{0x823, 0, 0, 0xF8, 0xFC00},
                    PackCase{0x835, 1, 2, 3, 0xFF030201},
                    // Only the low 8 bits of a channel count.
                    PackCase{0x445, 0x1FF, -1, 0x100, 0xFFFFFF00},
                    // Layouts outside 1 to 7 pack to 0.
                    PackCase{0x420, 255, 255, 255, 0}, PackCase{0x428, 255, 255, 255, 0},
                    PackCase{0x44F, 255, 255, 255, 0},
                    // With both order bits red-first holds.
                    PackCase{0xC45, 1, 2, 3, 0xFF010203}));

struct UnpackCase {
  int32_t type;
  uint32_t value;
  uint8_t red, green, blue;
};

class PixelUnpack : public testing::TestWithParam<UnpackCase> {};

TEST_P(PixelUnpack, ShiftsFieldsToTheTopWithZeroLowBits) {
  const UnpackCase& c = GetParam();
  // Starts at 1 so that an expected 0 has to be written and cannot be left over.
  uint8_t r = 1, g = 1, b = 1;
  ASSERT_TRUE(pixelUnpack(c.type, c.value, &r, &g, &b));
  EXPECT_EQ(r, c.red);
  EXPECT_EQ(g, c.green);
  EXPECT_EQ(b, c.blue);
}

// Fields move to the top of the byte and the low bits are not filled in: five set bits give 31 <<
// 3 = 248 and six give 63 << 2 = 252, so white does not come back as 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelUnpack,
    testing::Values(UnpackCase{0x422, 0xFFFF, 248, 252, 248}, UnpackCase{0x821, 0x0F00, 0, 0, 240},
                    UnpackCase{0x423, 0xFFFF, 248, 248, 248},  // the top bit is ignored
                    UnpackCase{0x426, 0x0001, 0, 0, 0},        // bit 0 is ignored
                    UnpackCase{0x447, 0x010203FF, 1, 2, 3}, UnpackCase{0x845, 0x00030201, 1, 2, 3},
                    UnpackCase{0x444, 0xFF03F000, 252, 0, 0}, UnpackCase{0x435, 0xAB123456, 0x12, 0x34, 0x56}));

TEST(PixelUnpack, UnknownLayoutOrOrderWritesNothing) {
  // The first three have an order but an unknown layout; the last two have a known layout but no
  // order bit.
  for (int32_t type : {0x420, 0x428, 0x42F, 0x022, 0x005}) {
    uint8_t r = 7, g = 8, b = 9;
    EXPECT_FALSE(pixelUnpack(type, 0xFFFFFFFF, &r, &g, &b)) << std::hex << type;
    EXPECT_EQ(r, 7);
    EXPECT_EQ(g, 8);
    EXPECT_EQ(b, 9);
  }
}

TEST(PixelPack, UnpackInvertsPackForEveryTypeInUse) {
  for (int32_t type : {0x421, 0x422, 0x423, 0x822, 0x823, 0x435, 0x835, 0x444, 0x445, 0x845, 0x426, 0x447}) {
    uint8_t r, g, b;
    // The channel values that survive packing come back unchanged; every field is tried alone so
    // a field placed over another shows up.
    for (int v = 0; v < 256; ++v) {
      ASSERT_TRUE(pixelUnpack(type, pixelPack(type, v, 0, 0), &r, &g, &b));
      ASSERT_EQ(g | b, 0) << std::hex << type << " red " << v;
      ASSERT_TRUE(pixelUnpack(type, pixelPack(type, 0, v, 0), &r, &g, &b));
      ASSERT_EQ(r | b, 0) << std::hex << type << " green " << v;
      ASSERT_TRUE(pixelUnpack(type, pixelPack(type, 0, 0, v), &r, &g, &b));
      ASSERT_EQ(r | g, 0) << std::hex << type << " blue " << v;
      ASSERT_TRUE(pixelUnpack(type, pixelPack(type, v, v, v), &r, &g, &b));
      // Unpacking loses low bits, but what remains must pack to the same value again.
      ASSERT_EQ(pixelPack(type, r, g, b), pixelPack(type, v, v, v)) << std::hex << type << " " << v;
      // The four-bit fields lose most: 255 comes back as 240. The next check rules out rounding
      // up.
      ASSERT_LE(v - r, 15);
      ASSERT_GE(v - r, 0);
    }
  }
}

TEST(PixelBytes, SizeCodeGivesBytesPerPixel) {
  // Only the size digit matters here, and codes outside 1 to 4 give 0 bytes.
  const struct {
    int32_t type, bytes;
  } cases[] = {{0x415, 1}, {0x422, 2}, {0x435, 3}, {0x445, 4}, {0x405, 0}, {0x455, 0}, {0x475, 0}};
  for (const auto& c : cases) EXPECT_EQ(pixelBytes(c.type), c.bytes) << std::hex << c.type;
}

TEST(PixelRotateRect, MapsTheRectangleIntoTheTurnedBlock) {
  const struct {
    int32_t rotation;
    int32_t x, y, w, h;
  } cases[] = {{0, 1, 2, 3, 4}, {1, 10 - 2 - 4, 1, 4, 3}, {2, 8 - 1 - 3, 10 - 2 - 4, 3, 4},
               {3, 2, 8 - 1 - 3, 4, 3}, {5, 10 - 2 - 4, 1, 4, 3}};
  for (const auto& c : cases) {
    int32_t x = 1, y = 2, w = 3, h = 4;
    // The block is 8 wide and 10 high. After one quarter turn the new x is 10 - 2 - 4 = 4, the old
    // x becomes y, and width and height change places. Rotation 5 behaves like 1, so only its low
    // two bits count.
    pixelRotateRect(c.rotation, 8, 10, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.rotation;
    EXPECT_EQ(y, c.y) << c.rotation;
    EXPECT_EQ(w, c.w) << c.rotation;
    EXPECT_EQ(h, c.h) << c.rotation;
  }
}

// ---- Whole-block conversion ----------------------------------------------------------------------

TEST(PixelConvert, TwiceReplicatesEachPixelIntoASquareWithFullTopByte) {
  Block source(2, 2, PIXEL_RGB565);
  const uint32_t colours[4] = {0xF800, 0x07E0, 0x001F, 0x1234};
  for (int i = 0; i < 4; ++i) source.set(i % 2, i / 2, colours[i]);
  Block target(4, 4, PIXEL_RGB888_4);
  pixelConvert(source.desc, target.desc, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t r, g, b;
      // Halving each target coordinate finds the source pixel: target (3, 2) reads entry 1 * 2 + 1
      // = 3.
      pixelUnpack(PIXEL_RGB565, colours[(y / 2) * 2 + x / 2], &r, &g, &b);
      EXPECT_EQ(target.at(x, y), 0xFF000000u | r << 16 | g << 8 | b) << x << "," << y;
    }
}

// The step is 3 / 2 = 1.5 source pixels, so the second target pixel lies at 1.5 and takes pixel 1.
// Nothing is averaged, and pixel 2 is not used.
TEST(PixelConvert, ThreePixelsToTwoReadPixelsZeroAndOne) {
  for (int32_t type : {PIXEL_BGR888_3, PIXEL_RGB565}) {  // the generic path and a scaled copy
    Block source(3, 1, type);
    source.set(0, 0, pixelPack(type, 0x10, 0x20, 0x30));
    source.set(1, 0, pixelPack(type, 0x40, 0x50, 0x60));
    source.set(2, 0, pixelPack(type, 0x70, 0x80, 0x90));
    Block target(2, 1, type);
    pixelConvert(source.desc, target.desc, 0);
    EXPECT_EQ(target.at(0, 0), source.at(0, 0));
    EXPECT_EQ(target.at(1, 0), source.at(1, 0));
  }
}

TEST(PixelConvert, QuarterTurnsOfTwoPixels) {
  Block source(2, 1, PIXEL_RGB888_3);
  source.set(0, 0, 0xAAAAAA);
  source.set(1, 0, 0xBBBBBB);
  // Rotation 1 is clockwise, which brings the left pixel to the top; rotation 3 brings the right
  // one there.
  const struct {
    int32_t rotation;
    uint32_t top, bottom;
  } cases[] = {{1, 0xAAAAAA, 0xBBBBBB}, {3, 0xBBBBBB, 0xAAAAAA}};
  for (const auto& c : cases) {
    Block target(1, 2, PIXEL_RGB888_3);
    pixelConvert(source.desc, target.desc, c.rotation);
    EXPECT_EQ(target.at(0, 0), c.top) << c.rotation;
    EXPECT_EQ(target.at(0, 1), c.bottom) << c.rotation;
  }
}

TEST(PixelConvert, GenericRotationsPutEachPixelWhereTheTurnSays) {
  std::mt19937 random(testSeed());
  // Unequal sides make a swapped width and height visible.
  const int32_t w = 5, h = 3;
  Block source(w, h, PIXEL_RGB888_3);
  source.fill(random);
  for (int32_t rotation = 0; rotation < 4; ++rotation) {
    const bool turned = rotation & 1;
    Block target(turned ? h : w, turned ? w : h, PIXEL_RGB888_3);
    pixelConvertGeneric(source.desc, target.desc, rotation);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Entry r of each array is the target coordinate for rotation r. With w = 5 and h = 3,
        // source (4, 0) goes to (2, 4), (0, 2) and (0, 0) for rotations 1, 2 and 3.
        const int32_t tx[4] = {x, h - 1 - y, w - 1 - x, y};
        const int32_t ty[4] = {y, x, h - 1 - y, w - 1 - x};
        ASSERT_EQ(target.at(tx[rotation], ty[rotation]), source.at(x, y))
            << "rotation " << rotation << " source " << x << "," << y;
      }
  }
}

TEST(PixelConvert, SameTypeSameSizeKeepsEveryByteButScalingRefillsTheTopByte) {
  Block source(3, 2, PIXEL_RGB888_4, 4);
  for (int32_t i = 0; i < 6; ++i) source.set(i % 3, i / 3, 0x12345678u + uint32_t(i));
  // A different padding gives the target a pitch of 20 against 16, so the copy has to go row by
  // row.
  Block same(3, 2, PIXEL_RGB888_4, 8);
  std::memset(same.bytes.data(), 0xEE, same.bytes.size());
  pixelConvert(source.desc, same.desc, 0);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(same.at(i % 3, i / 3), 0x12345678u + uint32_t(i));
  // Byte 12 is the first one after the three 4-byte pixels of row 0.
  EXPECT_EQ(same.bytes[12], 0xEE);  // row padding is not written

  Block scaled(6, 4, PIXEL_RGB888_4);
  pixelConvert(source.desc, scaled.desc, 0);
  // Target (5, 3) reads source (2, 1), which holds 0x1234567D. Scaling replaces its top byte 12
  // with FF.
  EXPECT_EQ(scaled.at(5, 3), 0xFF34567Du);
  Block shrunk(2, 1, PIXEL_RGB888_4);
  pixelConvert(source.desc, shrunk.desc, 0);
  EXPECT_EQ(shrunk.at(0, 0), 0xFF345678u);
}

TEST(PixelConvert, LargeEnlargementStaysInsideTheSource) {
  // The rounded-up 16.16 step of a 1-to-1000 enlargement overshoots the only source pixel; every
  // target pixel must still come from it (the sanitizer build checks the reads).
  for (int32_t type : {PIXEL_RGB565, PIXEL_BGR888_3}) {
    Block source(3, 1, type);
    source.set(0, 0, pixelPack(type, 255, 0, 0));
    source.set(1, 0, pixelPack(type, 0, 255, 0));
    source.set(2, 0, pixelPack(type, 0, 0, 255));
    // Three pixels over 1000 need a step of 196.6, rounded up to 197 in units of 1/65536. Target
    // 999 then lies at 196803, past 3 * 65536 = 196608, which would be pixel 3 of a source ending
    // at pixel 2.
    Block target(1000, 700, PIXEL_RGB888_4);
    pixelConvert(source.desc, target.desc, 0);
    Block reference(1000, 700, PIXEL_RGB888_4);
    pixelConvertGeneric(source.desc, reference.desc, 0);
    ASSERT_EQ(target.bytes, reference.bytes);
    const uint32_t full = type == PIXEL_RGB565 ? 0xF8 : 0xFF;  // 255 cut to the source's field
    EXPECT_EQ(target.at(0, 0), 0xFF000000u | full << 16);      // red, the first source pixel
    EXPECT_EQ(target.at(999, 699), 0xFF000000u | full);        // blue, the last
  }
}

TEST(PixelConvert, BadBlocksConvertNothing) {
  std::mt19937 random(testSeed());
  Block source(4, 4, PIXEL_RGB565);
  source.fill(random);
  Block target(4, 4, PIXEL_RGB888_4);
  const std::vector<uint8_t> untouched = target.bytes;
  // Copies only the descriptor. Each variant below spoils a single field, so a refusal can be
  // traced to that field.
  zyrSurfaceDesc bad = source.desc;
  bad.pixels = nullptr;
  EXPECT_EQ(pixelConvert(bad, target.desc, 0), 0);
  bad = source.desc;
  bad.width = -4;
  EXPECT_EQ(pixelConvert(bad, target.desc, 0), 0);
  bad = source.desc;
  bad.height = 0;
  EXPECT_EQ(pixelConvert(bad, target.desc, 1), 0);
  EXPECT_EQ(pixelConvertRect(bad, target.desc, 0, 0, 0, 4, 4), 0);
  zyrSurfaceDesc badTarget = target.desc;
  badTarget.width = 0;
  EXPECT_EQ(pixelConvert(source.desc, badTarget, 0), 0);
  EXPECT_EQ(target.bytes, untouched);
}

// ---- Specialised copies against the generic converter --------------------------------------------

struct Pair {
  int32_t source, target, rotation;
};

// Target sizes for a source of width w and height h: equal, twice, and scaled.
enum class Sizes { Equal, Transposed, Any, AnyButEqual };

struct AcceleratedCase {
  Pair pair;
  Sizes sizes;
};

// GoogleTest finds this by argument type, which is why it sits in the same namespace as
// AcceleratedCase.
void PrintTo(const AcceleratedCase& c, std::ostream* os) {
  *os << std::hex << "0x" << c.pair.source << " -> 0x" << c.pair.target << std::dec << " turn "
      << c.pair.rotation;
}

// Test names may hold only letters and digits here, hence no 0x or arrows: a case reads
// From422To445Turn1.
std::string pairName(const testing::TestParamInfo<AcceleratedCase>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "From%03XTo%03XTurn%d", info.param.pair.source,
                info.param.pair.target, info.param.pair.rotation);
  return name;
}

class PixelAccelerated : public testing::TestWithParam<AcceleratedCase> {};

// Source and target sizes: widths around the 16-pixel unrolling, odd sizes, single rows.
struct SizeCase {
  int32_t sw, sh, tw, th;
};

std::vector<SizeCase> sizeCases(Sizes sizes) {
  const int32_t sources[][2] = {{1, 1}, {7, 3}, {16, 2}, {33, 5}, {64, 17}, {97, 1}};
  std::vector<SizeCase> out;
  for (const auto& s : sources) {
    const int32_t w = s[0], h = s[1];
    switch (sizes) {
      case Sizes::Equal:
        out.push_back({w, h, w, h});
        break;
      case Sizes::Transposed:
        out.push_back({w, h, h, w});
        break;
      case Sizes::Any:
        out.push_back({w, h, w, h});
        // Any is the equal size plus every size that AnyButEqual gets.
        [[fallthrough]];
      case Sizes::AnyButEqual:
        out.push_back({w, h, 2 * w, 2 * h});             // twice
        out.push_back({w, h, w * 3 / 2 + 1, h * 2 + 1});  // enlarged by odd factors
        // Both divisions round up so that no side becomes 0: 7x3 shrinks to 4x1, and 1x1 stays
        // 1x1.
        out.push_back({w, h, (w + 1) / 2, (h + 2) / 3});  // shrunk
        out.push_back({w, h, 2 * w, h});                  // twice across only
        out.push_back({w, h, 37, 3});
        break;
    }
  }
  return out;
}

TEST_P(PixelAccelerated, GivesTheGenericPixelsOverRandomInput) {
  const AcceleratedCase& c = GetParam();
  // Mixing the pair into the seed gives different cases different data, yet the same data when one
  // case is run alone.
  std::mt19937 random(testSeed() ^ uint32_t(c.pair.source * 31 + c.pair.target * 7 + c.pair.rotation));
  for (const SizeCase& s : sizeCases(c.sizes)) {
    // Shrinking 1x1 yields 1x1 again, an equal size that the specialised copies refuse for a
    // single type.
    if (c.sizes == Sizes::AnyButEqual && s.tw == s.sw && s.th == s.sh) continue;
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th
                                    << " (seed " << testSeed() << ")");
    // The paddings of 6 and 4 keep the two pitches independent, so a copy that used one pitch for
    // both would fail.
    Block source(s.sw, s.sh, c.pair.source, 6);
    source.fill(random);
    Block fast(s.tw, s.th, c.pair.target, 4);
    fast.fill(random);
    // Copied before converting, so both targets start with the same random bytes. Equal buffers
    // afterwards therefore cover the padding as well as the pixels.
    Block generic = fast;
    ASSERT_TRUE(pixelConvertAccelerated(source.desc, fast.desc, c.pair.rotation));
    pixelConvertGeneric(source.desc, generic.desc, c.pair.rotation);
    ASSERT_EQ(fast.bytes, generic.bytes);
    // pixelConvert takes the same road.
    Block whole = fast;
    pixelConvert(source.desc, whole.desc, c.pair.rotation);
    ASSERT_EQ(whole.bytes, generic.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PixelAccelerated,
    testing::Values(AcceleratedCase{{0x422, 0x444, 0}, Sizes::Any},
                    AcceleratedCase{{0x422, 0x445, 0}, Sizes::Any},
                    AcceleratedCase{{0x422, 0x445, 1}, Sizes::Transposed},
                    AcceleratedCase{{0x422, 0x445, 2}, Sizes::Equal},
                    AcceleratedCase{{0x422, 0x445, 3}, Sizes::Transposed},
                    AcceleratedCase{{0x845, 0x422, 0}, Sizes::Any},
                    AcceleratedCase{{0x845, 0x445, 0}, Sizes::Any},
                    AcceleratedCase{{0x422, 0x422, 1}, Sizes::Transposed},
                    AcceleratedCase{{0x421, 0x422, 0}, Sizes::Any},
                    AcceleratedCase{{0x445, 0x422, 0}, Sizes::Any},
                    AcceleratedCase{{0x422, 0x422, 0}, Sizes::AnyButEqual},
                    AcceleratedCase{{0x445, 0x445, 0}, Sizes::AnyButEqual}),
    pairName);

TEST(PixelAccelerated, RefusesWhatItDoesNotHandleAndTheGenericPathTakesOver) {
  std::mt19937 random(testSeed() + 1);
  const struct {
    Pair pair;
    int32_t sw, sh, tw, th;
  } cases[] = {
      {{0x422, 0x445, 1}, 4, 3, 4, 3},  // a turn needs the transposed size
      {{0x422, 0x445, 3}, 4, 3, 6, 8},
      {{0x422, 0x445, 2}, 4, 3, 8, 6},  // a half turn needs the equal size
      {{0x422, 0x422, 0}, 4, 3, 4, 3},  // equal size of one type is a byte copy
      {{0x445, 0x445, 0}, 4, 3, 4, 3},
      {{0x422, 0x444, 1}, 4, 3, 3, 4},  // no specialised copy for this turn
      {{0x835, 0x445, 0}, 4, 3, 4, 3},  // nor for this pair
  };
  for (const auto& c : cases) {
    Block source(c.sw, c.sh, c.pair.source);
    source.fill(random);
    Block target(c.tw, c.th, c.pair.target);
    const std::vector<uint8_t> untouched = target.bytes;
    // A refusal must come before the first write, since the caller then hands the same target to
    // the generic path.
    EXPECT_FALSE(pixelConvertAccelerated(source.desc, target.desc, c.pair.rotation))
        << std::hex << c.pair.source << " " << c.pair.target << " " << c.pair.rotation;
    EXPECT_EQ(target.bytes, untouched);
  }
}

// ---- Rectangles ----------------------------------------------------------------------------------

TEST(PixelConvertRect, ChangesOnlyTheTurnedRectangleAndMatchesTheWholeConversion) {
  std::mt19937 random(testSeed() + 2);
  const int32_t w = 23, h = 17;
  for (int32_t type : {PIXEL_RGB565, PIXEL_BGR888_3}) {  // specialised and generic roads
    Block source(w, h, PIXEL_RGB565);
    source.fill(random);
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
      const bool turned = rotation & 1;
      Block whole(turned ? h : w, turned ? w : h, type);
      pixelConvert(source.desc, whole.desc, rotation);
      for (int trial = 0; trial < 8; ++trial) {
        const int32_t x = int32_t(random() % w), y = int32_t(random() % h);
        // The sizes are drawn from what is left beside the corner, so the rectangle stays inside
        // the source and is at least 1x1: at x = 20 the width is 1 to 3.
        const int32_t rw = 1 + int32_t(random() % (w - x)), rh = 1 + int32_t(random() % (h - y));
        Block part(whole.desc.width, whole.desc.height, type);
        // A fixed pattern marks the pixels the conversion should leave alone.
        std::memset(part.bytes.data(), 0x5A, part.bytes.size());
        const Block before = part;
        pixelConvertRect(source.desc, part.desc, rotation, x, y, rw, rh);
        int32_t tx = x, ty = y, tw = rw, th = rh;
        // Takes the source's width and height, not the target's, and turns the rectangle into
        // target coordinates.
        pixelRotateRect(rotation, w, h, &tx, &ty, &tw, &th);
        for (int32_t j = 0; j < part.desc.height; ++j)
          for (int32_t i = 0; i < part.desc.width; ++i) {
            const bool inside = i >= tx && i < tx + tw && j >= ty && j < ty + th;
            ASSERT_EQ(part.at(i, j), inside ? whole.at(i, j) : before.at(i, j))
                << "rotation " << rotation << " rect " << x << "," << y << " " << rw << "x" << rh
                << " at " << i << "," << j << " seed " << testSeed();
          }
      }
    }
  }
}

TEST(PixelConvertRect, ScalesTheRectangleIntoTheLargerTarget) {
  Block source(4, 4, PIXEL_RGB565);
  // The values run from 0x0841 to 0x8410, all different and none 0, so a converted pixel cannot be
  // confused with an untouched one.
  for (int32_t i = 0; i < 16; ++i) source.set(i % 4, i / 4, 0x0841u * uint32_t(i + 1));
  Block target(8, 8, PIXEL_RGB565);
  pixelConvertRect(source.desc, target.desc, 0, 1, 1, 2, 2);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // Doubling the 2x2 rectangle at (1, 1) covers columns and rows 2 to 5 of the target.
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(target.at(x, y), inside ? source.at(x / 2, y / 2) : 0u) << x << "," << y;
    }
}

TEST(PixelConvertRect, WholeZeroAndOutsideRectangles) {
  std::mt19937 random(testSeed() + 3);
  Block source(8, 6, PIXEL_RGB565);
  source.fill(random);
  Block whole(8, 6, PIXEL_RGB888_4);
  pixelConvert(source.desc, whole.desc, 0);

  Block target(8, 6, PIXEL_RGB888_4);
  pixelConvertRect(source.desc, target.desc, 0, -1, 0, 0, 0);  // x = -1: the whole block
  EXPECT_EQ(target.bytes, whole.bytes);

  Block empty(8, 6, PIXEL_RGB888_4);
  // A zero or negative size converts nothing; only an x of -1, as above, makes the size
  // irrelevant.
  pixelConvertRect(source.desc, empty.desc, 0, 2, 2, 0, 3);
  pixelConvertRect(source.desc, empty.desc, 0, 2, 2, 3, 0);
  pixelConvertRect(source.desc, empty.desc, 0, 2, 2, -3, 2);
  pixelConvertRect(source.desc, empty.desc, 0, 9, 0, 4, 4);  // wholly outside
  EXPECT_EQ(empty.bytes, std::vector<uint8_t>(empty.bytes.size(), 0));

  // A rectangle reaching past the source is cut to it.
  Block cut(8, 6, PIXEL_RGB888_4);
  // An x of -3 is an ordinary position, unlike -1. The rectangle is cut to columns 0 to 7 and rows
  // 4 and 5, so rows 0 to 3 must stay 0.
  pixelConvertRect(source.desc, cut.desc, 0, -3, 4, 100, 100);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(cut.at(x, y), y >= 4 ? whole.at(x, y) : 0u) << x << "," << y;
}

}  // namespace
