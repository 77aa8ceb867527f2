// Pictures outside resource groups: pixel arrays read from image files (rows turned over, missing
// bytes filled with 255, an image larger than the array cut to fit), textures loaded from files
// with their memory counted and the power-of-two warning, and tint packs with their layer images.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/texture_files.h"
#include "graphics/texture.h"
#include "image/bitmap.h"
#include "qxcrt/qxcrt.h"
#include "support/test_world.h"
#include "util/hash.h"
#include "util/util.h"

namespace {

// The helpers split the work: makeImage writes a picture with known texels, and decode reads it
// back through the engine. Tests of raw bytes compare against decode, so they need not assume
// whether a format stores red or blue first.
class TextureFiles : public testsupport::GameTest {
 protected:
  void SetUp() override { QxUtilInit(); }
  void TearDown() override { QxUtilStop(); }

  // An image whose texel (x, y) is (40 y + x, 10 x, 200, alpha), written with the engine's writer
  // of the kind given or else of the file's extension: BMP keeps 24 bits, TGA 32. (The readers go
  // by a file's first bytes, not its name. PNG is left out: its data inflates through the system
  // layer's decompression, which the test world does not offer.)
  static bool makeImage(const std::string& path, int width, int height, uint8_t alpha = 255,
                        std::string kind = "") {
    CQxBitmap image;
    image.SetFormat(CQxBitmap::ABGR_8888);
    image.SetWidth(static_cast<uint16_t>(width));
    image.SetHeight(static_cast<uint16_t>(height));
    // The pitch depends on the format and the width, so it is worked out after both are set. The
    // loop below writes through GetTexels, so the storage has to be in place by then.
    image.ComputePitch();
    image.SetBuffers(nullptr, 0, nullptr);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Rows are stepped by the pitch, which may be more than 4 * width. Texel (2, 1), for
        // example, gets the bytes 42, 20, 200, alpha.
        uint8_t* t = image.GetTexels() + y * image.GetPitch() + 4 * x;
        t[0] = static_cast<uint8_t>(40 * y + x);
        t[1] = static_cast<uint8_t>(10 * x);
        t[2] = 200;
        t[3] = alpha;
      }
    // The last three characters stand for the extension, so the path needs at least three. Any
    // kind other than bmp is written as TGA, which is why a BMP under a .png name has to pass its
    // kind.
    if (kind.empty()) kind = path.substr(path.size() - 3);
    return kind == "bmp" ? image.SaveBmp(path.c_str()) : image.SaveTga(path.c_str());
  }
  // The engine's own reading of the file: what the pixel array must show turned over.
  struct Decoded {
    int width, height, pitch, bytes;
    std::vector<uint8_t> texels;
  };
  static Decoded decode(const std::string& path) {
    CQxBitmap image;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(image.LoadFromFile(path.c_str())) << path;
    Decoded d{image.GetWidth(), image.GetHeight(), image.GetPitch(),
              CQxBitmap::GetTexelBitDepth(image.GetFormat()) / 8, {}};
    // Row padding is copied too, so callers index by pitch. The copy also outlives the local
    // bitmap that owned the texels.
    d.texels.assign(image.GetTexels(), image.GetTexels() + d.pitch * d.height);
    return d;
  }
};

struct PixelCase {
  const char* file;
  int width, height;  // of the image
  // 0 keeps the image's own width and height; any other value asks for a square array of that
  // side.
  int size;           // asked for
  uint8_t alpha;      // written
  // With 3 bytes a texel the alpha written is lost, and the fourth byte is expected as 255.
  int bytes;          // bytes of a texel read
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.file << " size " << c.size; }

class Pixels : public TextureFiles, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(Pixels, RowsAreTurnedOverAndEveryPixelIsFilledOut) {
  const PixelCase& c = GetParam();
  ASSERT_TRUE(makeImage(c.file, c.width, c.height, c.alpha));
  const Decoded d = decode(c.file);
  ASSERT_EQ(d.bytes, c.bytes);
  uint32_t* pixels = nullptr;
  // The -1 start values make an output that was never written show up as a mismatch.
  int width = -1, height = -1;
  ReadImagePixels(c.file, &pixels, &width, &height, c.size);
  ASSERT_NE(pixels, nullptr);
  const int outW = c.size ? c.size : c.width;
  const int outH = c.size ? c.size : c.height;
  EXPECT_EQ(width, outW);
  EXPECT_EQ(height, outH);
  const auto* out = reinterpret_cast<const uint8_t*>(pixels);
  for (int i = 0; i < outH; ++i) {
    for (int x = 0; x < outW; ++x) {
      // The array is packed, four bytes a texel and outW texels a row, unlike the decoded image,
      // whose rows follow its pitch.
      const uint8_t* p = out + 4 * (i * outW + x);
      for (int b = 0; b < 4; ++b) {
        // A byte is filler when it lies past the image's rows, past its columns, or is the fourth
        // byte of a 24-bit texel. For narrow.tga, 6 x 2 read at size 3, rows 0 and 1 hold the
        // first three columns and row 2 is all 255.
        const bool fromImage = i < d.height && x < d.width && b < d.bytes;
        // Output row 0 is the image's last row. When small.bmp, 4 x 3, is cut to size 2, rows 2
        // and 1 are kept and the image's top row is the one dropped.
        const uint8_t expected = fromImage ? d.texels[(d.height - 1 - i) * d.pitch + d.bytes * x + b] : 255;
        ASSERT_EQ(p[b], expected) << "row " << i << " column " << x << " byte " << b;
      }
    }
  }
  // The first row holds the image's bottom row: its red is 40 (h - 1).
  const uint8_t bottom = static_cast<uint8_t>(40 * (c.height - 1));
  // The file's byte order is passed through, so red may be byte 0 or byte 2. Blue is 200 and the
  // bottom rows here have red 40, 80 or 120, so blue cannot satisfy the check by accident.
  EXPECT_TRUE(out[0] == bottom || out[2] == bottom);
  EXPECT_EQ(out[3], c.bytes == 4 ? c.alpha : 255);
  EXPECT_EQ(world().saw("does not fit"), c.size != 0 && (c.size < c.width || c.size < c.height));
  // The caller owns the array and gives it back through the engine's allocator.
  qxcrt::free(pixels);
}

// The first three cases keep the image's size. The others ask for a square: 4 x 3 cut on both
// sides, 6 x 2 cut in width but padded in rows, and 3 x 2 padded both ways.
INSTANTIATE_TEST_SUITE_P(Images, Pixels,
                         ::testing::Values(PixelCase{"rgb.bmp", 3, 2, 0, 255, 3},
                                           PixelCase{"rgba.tga", 3, 2, 0, 200, 4},
                                           PixelCase{"odd.tga", 5, 4, 0, 90, 4},
                                           PixelCase{"small.bmp", 4, 3, 2, 255, 3},
                                           PixelCase{"narrow.tga", 6, 2, 3, 128, 4},
                                           PixelCase{"large.bmp", 3, 2, 6, 255, 3}));

TEST_F(TextureFiles, NoImageGivesNoPixels) {
  world().folder().write("notes.png", "not an image at all");
  struct Case {
    const char* path;
    int size;
    int reported;
  };
  // A missing file still reports the size asked for, 4 x 4, though it gives no pixels. A null or
  // empty path reports 0, even when a size is given.
  const Case cases[] = {{nullptr, 0, 0}, {"", 4, 0}, {"absent.png", 0, 0}, {"absent.png", 4, 4}, {"notes.png", 0, 0}};
  for (const Case& c : cases) {
    // A non-null start value that is never followed: the check passes only if the call itself
    // writes null.
    uint32_t* pixels = reinterpret_cast<uint32_t*>(1);
    int width = -1, height = -1;
    ReadImagePixels(c.path, &pixels, &width, &height, c.size);
    EXPECT_EQ(pixels, nullptr) << (c.path ? c.path : "null");
    EXPECT_EQ(width, c.reported);
    EXPECT_EQ(height, c.reported);
  }
  // All three outputs may be null; the call only has to return.
  ReadImagePixels("absent.png", nullptr, nullptr, nullptr, 0);
}

// Colours come out as 8-bit channels, red in the low byte, whatever the file's texel layout; an
// image without alpha reads opaque.
TEST_F(TextureFiles, ImageColoursAreEightBitChannelsRedFirst) {
  struct Case {
    const char* file;
    uint8_t alpha;  // written
    uint32_t alphaRead;
  };
  for (const Case& c : {Case{"row.tga", 200, 200}, Case{"row.bmp", 90, 255}}) {
    SCOPED_TRACE(c.file);
    // One row only, so the order of rows cannot affect the result.
    ASSERT_TRUE(makeImage(c.file, 5, 1, c.alpha));
    int width = -1, height = -1;
    uint32_t* colours = ReadImageColours(c.file, &width, &height);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 1);
    // For x = 2 and alpha 200 this is 0xC8C81402. The operands are unsigned, so shifting 200 into
    // the top byte does not run into a sign bit.
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(colours[x], x | (10 * x) << 8 | 200u << 16 | c.alphaRead << 24) << x;
    qxcrt::free(colours);
  }
  world().folder().write("notes.png", "not an image at all");
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // deduce.
  for (const char* path : {static_cast<const char*>(nullptr), "absent.png", "notes.png"}) {
    int width = -1, height = -1;
    EXPECT_EQ(ReadImageColours(path, &width, &height), nullptr) << (path ? path : "null");
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

TEST_F(TextureFiles, TexturesWarnOfSidesThatAreNotPowersOfTwoAndGiveTheirMemoryBack) {
  struct Case {
    const char* file;
    int width, height;
    bool warns;
  };
  // In both warning cases it is the height, 200 or 12, that is not a power of two. A side of 1
  // counts as one.
  const Case cases[] = {{"wide.bmp", 256, 200, true}, {"square.bmp", 256, 256, false}, {"tall.tga", 4, 12, true},
                        {"tiny.bmp", 1, 1, false}};
  // The counter is shared by all textures, so the checks compare against this starting value
  // instead of zero.
  const uint32_t before = TextureMemoryUsed();
  for (const Case& c : cases) {
    ASSERT_TRUE(makeImage(c.file, c.width, c.height));
    world().clearDebugLines();
    CQxTexture* texture = LoadTextureFile(c.file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->image.GetWidth(), c.width);
    const std::string warning = "Non-power-of-two texture read - " + std::string(c.file) + " (" +
                                std::to_string(c.width) + " x " + std::to_string(c.height) + ")";
    EXPECT_EQ(world().saw(warning), c.warns) << c.file;
    EXPECT_EQ(TextureMemoryUsed(), before + texture->image.GetDataSize());
    // A lower bound only: rows may be padded and TGA texels take four bytes. For wide.bmp it is
    // 256 * 200 * 3 = 153600.
    EXPECT_GE(texture->image.GetDataSize(), static_cast<uint32_t>(c.width * c.height * 3));
    FreeTextureFile(texture);
    EXPECT_EQ(TextureMemoryUsed(), before) << c.file;
  }
  // A missing file still yields a texture object whose data is counted, so it has to be freed like
  // a loaded one.
  CQxTexture* missing = LoadTextureFile("absent.png");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(TextureMemoryUsed(), before + missing->image.GetDataSize());
  FreeTextureFile(missing);
  FreeTextureFile(nullptr);
  EXPECT_EQ(TextureMemoryUsed(), before);
}

// ---- tint packs ---------------------------------------------------------------------------------

class TintPacks : public TextureFiles {
 protected:
  // The pack is released first, while the utility layer the base class stops is still running.
  void TearDown() override {
    FreeTintPack(&pack_);
    TextureFiles::TearDown();
  }
  // Layer images are looked up while the pack is read, so a test that wants one must write it
  // before calling this.
  void load(const std::string& text, const char* path = "packs/pack.csv") {
    world().folder().write(path, text);
    TextureTintPack(&pack_, path);
  }
  // Zeroed at the start, so a colour slot that was never filled reads as 0, which differs from
  // opaque black, 0xFF000000.
  TintPack pack_{};
};

TEST_F(TintPacks, WholeTriplesFillTheColourSlotsInOrder) {
  // Six rows give five entries: the # line is skipped, and short has no whole triple, so it takes
  // no index.
  load("# name, colours\n"
       "six,1,2,3,4,5,6\n"
       "five,10,20,30,40,50\n"
       "gaps,,7,,8,9,\n"
       "short,1,2\n"
       "clamped,300,-5,128\n"
       "many,1,1,1,2,2,2,3,3,3,4,4,4,5,5,5,6,6,6,7,7,7,8,8,8,9,9,9\n");
  ASSERT_EQ(pack_.entryCount, 5);
  EXPECT_STREQ(TintPackEntryName(0), "six");
  // Indexed by triple, then entry. The first number goes to the low byte and the top byte is
  // always 255 for a stored colour, so 1,2,3 becomes 0xFF030201.
  EXPECT_EQ(pack_.colours[0][0], 0xFF030201u);
  EXPECT_EQ(pack_.colours[1][0], 0xFF060504u);
  EXPECT_EQ(pack_.colours[2][0], 0u);
  EXPECT_STREQ(TintPackEntryName(1), "five");
  EXPECT_EQ(pack_.colours[0][1], 0xFF1E140Au);
  EXPECT_EQ(pack_.colours[1][1], 0u) << "a partial triple is not stored";
  EXPECT_STREQ(TintPackEntryName(2), "gaps");
  // Empty fields are passed over, not read as 0, so 7, 8 and 9 form one triple.
  EXPECT_EQ(pack_.colours[0][2], 0xFF090807u);
  EXPECT_STREQ(TintPackEntryName(3), "clamped");
  // 300 is held to 255 and -5 to 0, while 128 stays 0x80.
  EXPECT_EQ(pack_.colours[0][3], 0xFF8000FFu);
  EXPECT_STREQ(TintPackEntryName(4), "many");
  EXPECT_EQ(pack_.colours[7][4], 0xFF080808u);
  EXPECT_EQ(pack_.nameHash, QxStringHash("/pack.csv"));
  // An entry without an image is kept and only reported. The bracketed number is the entry's
  // index, not its row, so many is [4].
  EXPECT_TRUE(world().saw("TextureTintPack - didn't find packs/six.png ref from packs/pack.csv [0]"));
  EXPECT_TRUE(world().saw("TextureTintPack - didn't find packs/many.png ref from packs/pack.csv [4]"));
}

TEST_F(TintPacks, SixteenEntriesAreHeldAndTheRestReported) {
  std::string text;
  // Each row's red equals its number, so a colour tells which row filled a slot.
  for (int i = 0; i < 17; ++i) text += "e" + std::to_string(i) + "," + std::to_string(i) + ",0,0\n";
  load(text);
  EXPECT_EQ(pack_.entryCount, TINT_PACK_ENTRIES);
  EXPECT_STREQ(TintPackEntryName(15), "e15");
  EXPECT_EQ(pack_.colours[0][15], 0xFF00000Fu);
  EXPECT_TRUE(world().saw("more than 16 entries in packs/pack.csv, e16 ignored"));
  // An index past the table gives an empty name.
  EXPECT_STREQ(TintPackEntryName(16), "");
}

TEST_F(TintPacks, TheRestOfALongLineIsNoEntryOfItsOwn) {
  // If the tail were read as a row of its own, hidden would become entry 1 and next would move to
  // 2.
  const std::string longLine = "long,1,2,3," + std::string(300, '9') + ",hidden,4,5,6\n";
  load(longLine + "next,7,8,9\n");
  ASSERT_EQ(pack_.entryCount, 2);
  EXPECT_STREQ(TintPackEntryName(0), "long");
  EXPECT_EQ(pack_.colours[0][0], 0xFF030201u);
  EXPECT_STREQ(TintPackEntryName(1), "next");
}

TEST_F(TintPacks, LayerImagesAreReadFromThePacksFolder) {
  // The folder must exist before the image is written; load only writes the CSV afterwards.
  std::filesystem::create_directories(world().folder().file("packs"));
  ASSERT_TRUE(makeImage("packs/body.png", 4, 2, 255, "bmp"));
  load("body,1,2,3\nhair,4,5,6\n");
  ASSERT_EQ(pack_.entryCount, 2);
  ASSERT_NE(pack_.images[0], nullptr);
  EXPECT_EQ(pack_.images[0][0] >> 24, 255u) << "24-bit layers are opaque";
  const uint32_t first = pack_.images[0][0];
  EXPECT_TRUE((first & 0xFF) == 40u || (first >> 16 & 0xFF) == 40u) << "bottom row first";
  EXPECT_EQ(pack_.images[1], nullptr);
  EXPECT_EQ(pack_.width, 4);
  // hair comes after body and has no image, so a failed lookup must leave the size alone.
  EXPECT_EQ(pack_.height, 2) << "the size of the last image found";
  EXPECT_FALSE(world().saw("didn't find packs/body.png"));
  EXPECT_TRUE(world().saw("didn't find packs/hair.png ref from packs/pack.csv [1]"));
}

TEST_F(TintPacks, AMissingPackHasNoEntries) {
  // A stale count, to show that reading a missing file resets it to 0. The hash is still set.
  pack_.entryCount = 9;
  TextureTintPack(&pack_, "packs/none.csv");
  EXPECT_EQ(pack_.entryCount, 0);
  EXPECT_EQ(pack_.nameHash, HashFileName("packs/none.csv"));
  TextureTintPack(nullptr, "packs/none.csv");
}

TEST(HashFileNameOf, ThePathFromItsLastSeparator) {
  // The separator itself is part of what is hashed, and either slash counts as one. Capitals give
  // the hash of the lower-case name, and a name without a separator is hashed whole.
  EXPECT_EQ(HashFileName("a/b/c.csv"), QxStringHash("/c.csv"));
  EXPECT_EQ(HashFileName("a/b\\C.CSV"), QxStringHash("\\c.csv"));
  EXPECT_EQ(HashFileName("c.csv"), QxStringHash("c.csv"));
  EXPECT_EQ(HashFileName("dir/"), QxStringHash("/"));
}

}  // namespace
