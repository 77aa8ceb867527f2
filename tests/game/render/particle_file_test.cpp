// Particle effect files: the open codes of the kit (signatures, editor versions, a second open of
// one image, the identity of a version-0 header), the older and newer record forms (folder nodes
// without the marker, parameter blocks with old keys and without the marker, the counted block of
// a picture entry), a writer-made file read back field for field, and damaged or hostile files
// refused without an over-read or a large allocation (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "particles/particle_kit.h"
#include "particles/ptc_file.h"
#include "support/particle_files.h"
#include "support/test_world.h"

namespace {

using testsupport::Bytes;

class ParticleFile : public testsupport::GameTest {
 protected:
  void TearDown() override { PtkShutdown(); }
};

// ---- open codes ---------------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::vector<uint8_t> image;
  int32_t expected;
};

TEST_F(ParticleFile, OpenCodesFollowSignatureVersionAndDirectory) {
  const std::vector<OpenCase> cases = {
      {"early signature with a version", Bytes().u32(ptc::kEarlySignature).str("1.45 (release)").bytes, -3},
      {"early signature, empty version", Bytes().u32(ptc::kEarlySignature).str("").bytes, -2},
      {"unknown signature", Bytes().u32(0x12345678).str("1.45 (release)").bytes, -2},
      {"editor 1.17", testsupport::SmallEffectFile("1.17 (release)"), -3},
      {"editor 1.18", testsupport::SmallEffectFile("1.18 (release)"), -1},
      {"editor 1.45", testsupport::SmallEffectFile("1.45 (release)"), -1},
      {"editor 1.46", testsupport::SmallEffectFile("1.46 (release)"), -3},
      {"no directory", testsupport::HeaderOnly(0), -3},
      {"nothing", {}, -2},
  };
  for (const OpenCase& c : cases) {
    int32_t handle = 99;
    EXPECT_EQ(PtkFileOpen(c.image.data(), static_cast<uint32_t>(c.image.size()), nullptr, &handle), c.expected)
        << c.name;
    if (c.expected == -1) {
      EXPECT_GT(handle, 0) << c.name;
      PtkFileClose(handle);
    } else {
      EXPECT_EQ(handle, 0) << c.name << ": a refused file leaves nothing open";
    }
  }
  EXPECT_EQ(PtkFileFirst(), 0);
}

TEST_F(ParticleFile, TheSameImageOpenedTwiceIsRefusedTheSecondTime) {
  const std::vector<uint8_t> image = testsupport::SmallEffectFile("1.45 (release)");
  int32_t first = 0, second = 0;
  ASSERT_EQ(PtkFileOpen(image.data(), static_cast<uint32_t>(image.size()), nullptr, &first), -1);
  EXPECT_EQ(PtkFileOpen(image.data(), static_cast<uint32_t>(image.size()), nullptr, &second), -2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(PtkFileNext(first), 0) << "only the first is open";
  // Once the first is closed the image opens again, in the first free slot.
  PtkFileClose(first);
  EXPECT_EQ(PtkFileOpen(image.data(), static_cast<uint32_t>(image.size()), nullptr, &second), -1);
  EXPECT_EQ(second, 1);
}

TEST_F(ParticleFile, AVersionZeroHeaderTakesTheSumOfItsFourWordsAsIdentity) {
  // Version 0: no flag F, atlas list, flag H or identity; the old picture-offset form.
  Bytes b;
  b.u32(ptc::kSignature).str("1.30 (release)").i32(0).u8(1).u8(1).i32(7);
  const size_t directoryAt = b.size();
  b.i32(0).i32(1000).i32(0).i32(2000);  // directory offset (patched), D, picture offset 0, E
  b.patch(directoryAt, static_cast<int32_t>(b.size()));
  b.str("").i32(0).i32(0);  // the root: no marker, no children
  ptc::File f;
  ASSERT_EQ(ptc::ReadContainer(f, b.bytes.data(), static_cast<uint32_t>(b.size()), nullptr), -1);
  EXPECT_EQ(f.header.version, 0);
  EXPECT_FALSE(f.header.markerForm);
  EXPECT_EQ(f.identity, static_cast<uint32_t>(directoryAt + 16 + 1000 + 0 + 2000));
}

// ---- record forms -------------------------------------------------------------------------------

TEST_F(ParticleFile, AFolderNodeWithoutTheMarkerReadsItsChildCountFirst) {
  Bytes b = testsupport::HeaderBytes(/*directory*/ 0);
  const size_t directoryAt = b.size();
  b.patch(testsupport::kDirectoryOffsetAt, static_cast<int32_t>(directoryAt));
  b.str("").i32(0).i32(2);           // root: child count 2, straight after the item offset
  b.u8(1).str("spark").i32(1234);    // an emitter entry
  b.u8(0).str("sub").i32(0).i32(1);  // a folder node, again without the marker
  b.u8(1).str("smoke").i32(5678);
  ptc::File f;
  ASSERT_EQ(ptc::ReadContainer(f, b.bytes.data(), static_cast<uint32_t>(b.size()), nullptr), -1);
  ASSERT_EQ(f.nodes.size(), 4u);
  EXPECT_EQ(f.nodes[0].children, (ptc::Vec<int32_t>{1, 2}));
  EXPECT_STREQ(f.nodes[1].name.text, "spark");
  EXPECT_EQ(f.nodes[1].itemOffset, 1234);
  EXPECT_TRUE(f.nodes[2].folder);
  EXPECT_EQ(f.nodes[2].groupFlag, 0);
  EXPECT_EQ(ptc::ResolvePath(f, "//sub/smoke"), 3);
  EXPECT_EQ(ptc::ResolvePath(f, "sub\\..\\spark"), 1);
  EXPECT_EQ(ptc::ResolvePath(f, "sub/missing"), -1);
}

TEST_F(ParticleFile, ParameterBlocksReadOldKeysAndTheUnmarkedForm) {
  // The marker with block version 0: two old keys of {x, y, flag}, nothing after them.
  Bytes old;
  old.i32(ptc::kParamMarker).i32(0).i32(2).f32(0.5f).f32(7.0f).u8(1).f32(1.0f).f32(3.0f).u8(0).u32(0xABCDEF01);
  // No marker: the first word is the key count, every field up to version 7 follows.
  Bytes full;
  full.i32(1).f32(0.25f).f32(9.0f).f32(-10).f32(0).f32(10).f32(0).u8(ptc::kKeyExtended).i32(5).f32(1).u8(1).u8(0).u8(0);
  full.i32(0).i32(-1).i32(-1).i32(-1);
  for (int i = 0; i < 6; ++i) full.i32(0);
  for (int i = 0; i < 6; ++i) full.f32(0);
  for (int i = 0; i < 6; ++i) full.i32(0);
  full.u8(1).u8(0).f32(0).f32(0).u32(0xABCDEF01);
  struct Case {
    const char* name;
    const Bytes& bytes;
    int32_t keys;
    float firstY;
  } cases[] = {{"old keys", old, 2, 7.0f}, {"no marker", full, 1, 9.0f}};
  for (const Case& c : cases) {
    ptc::Reader r(c.bytes.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    ptc::ParamBlock block;
    ptc::ReadPlainParamBlock(r, &block);
    EXPECT_TRUE(r.Ok()) << c.name;
    EXPECT_EQ(block.keyCount, c.keys) << c.name;
    EXPECT_EQ(block.firstY, c.firstY) << c.name;
    EXPECT_EQ(r.Remaining(), 4u) << c.name << ": the block ends where the trailing word starts";
    EXPECT_EQ(r.U32(), 0xABCDEF01u) << c.name;
  }
}

TEST_F(ParticleFile, APictureEntryWithACountBelowNineStillCarriesTenWords) {
  const uint8_t picture[3] = {1, 2, 3};
  for (int32_t count : {0, 3, 9, 12}) {
    Bytes b;
    b.str("a").str("b").i32(3).raw(picture, 3).i32(count);
    for (int i = 0; i < 10; ++i) b.i32(i);
    for (int i = 9; i < count; ++i) b.i32(100 + i);  // the words beyond nine
    b.u32(0xFEEDFACE);
    ptc::Reader r(b.bytes.data(), static_cast<uint32_t>(b.size()));
    ptc::Picture p;
    ptc::ReadPictureEntry(r, &p);
    ASSERT_TRUE(r.Ok()) << count;
    EXPECT_STREQ(p.name3.text, "a") << "without the marker the third name is the first";
    EXPECT_EQ(p.dataLength, 3u);
    EXPECT_EQ(r.U32(), 0xFEEDFACEu) << "count " << count;
  }
}

TEST_F(ParticleFile, AWriterMadeFileReadsBackFieldForField) {
  const ptc::WriteNode root = testsupport::DemoTree();
  ptc::WriteOptions options;
  options.identity = 0x1234;
  const ptc::Vec<uint8_t> image = ptc::WriteFile(root, options);
  ptc::File f;
  ASSERT_EQ(ptc::ReadContainer(f, image.data(), static_cast<uint32_t>(image.size()), nullptr), -1);
  EXPECT_EQ(f.header.version, 6);
  EXPECT_TRUE(f.header.markerForm);
  EXPECT_STREQ(f.header.editorVersion.text, "1.45 (release)");
  EXPECT_EQ(f.identity, 0x1234u);
  EXPECT_NE(f.header.pairTableOffset, 0);
  // Root: "fire" (emitter), "effects" (folder) holding "glow" (group folder with two emitters).
  ASSERT_EQ(f.nodes.size(), 6u);
  const int32_t fire = ptc::ResolvePath(f, "//fire");
  const int32_t group = ptc::ResolvePath(f, "//effects/glow");
  ASSERT_GE(fire, 0);
  ASSERT_GE(group, 0);
  EXPECT_TRUE(f.nodes[group].folder);
  EXPECT_EQ(f.nodes[group].groupFlag, 1);
  EXPECT_TRUE(ptc::ReadFolderAt(f, f.nodes[group].itemOffset));
  EXPECT_TRUE(ptc::ReadFolderAt(f, f.nodes[0].itemOffset)) << "the root's record holds every child inline";

  const ptc::WriteNode& written = root.children[0];
  ptc::ParticleSystem s;
  ASSERT_TRUE(ptc::ReadParticleSystemAt(f, f.nodes[fire].itemOffset, s));
  EXPECT_STREQ(s.name.text, "fire");
  EXPECT_EQ(s.version, 16);
  EXPECT_EQ(s.lifetimeMs, written.system.lifetimeMs);
  EXPECT_EQ(s.infinite, written.system.infinite);
  EXPECT_EQ(s.colour, written.system.colour);
  ASSERT_EQ(s.types.size(), written.system.types.size());
  for (size_t i = 0; i < s.types.size(); ++i) {
    const ptc::ParticleType& a = s.types[i];
    const ptc::ParticleType& w = written.system.types[i];
    EXPECT_STREQ(a.name.text, w.name.text);
    EXPECT_EQ(a.version, 20);
    EXPECT_EQ(a.additive, w.additive);
    EXPECT_EQ(a.shapeCode, w.shapeCode);
    for (int p = 0; p < ptc::TYPE_PARAMS; ++p) EXPECT_EQ(a.Param(p), w.Param(p)) << a.name.text << " param " << p;
    const ptc::Vec<uint8_t>& picture = written.typePictures[i];
    ASSERT_EQ(a.hasPicture, !picture.empty());
    if (a.hasPicture) {
      ASSERT_EQ(a.picture.dataLength, picture.size());
      EXPECT_EQ(std::memcmp(image.data() + a.picture.dataOffset, picture.data(), picture.size()), 0);
    }
  }
  for (const char* name : {"//effects/glow/inner", "//effects/glow/outer"}) {
    const int32_t n = ptc::ResolvePath(f, name);
    ASSERT_GE(n, 0) << name;
    ASSERT_TRUE(ptc::ReadParticleSystemAt(f, f.nodes[n].itemOffset, s)) << name;
    EXPECT_STREQ(s.name.text, f.nodes[n].name.text);
  }
}

// ---- damaged and hostile files -------------------------------------------------------------------

TEST_F(ParticleFile, EveryTruncationIsRefusedOrLoadsNothingBroken) {
  const ptc::Vec<uint8_t> image = ptc::WriteFile(testsupport::DemoTree(), ptc::WriteOptions{});
  for (size_t cut = 0; cut < image.size(); ++cut) {
    // A copy of exactly the cut size, so the sanitizer sees any read past it.
    std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
    int32_t file = 0;
    const int32_t result = PtkFileOpen(part.data(), static_cast<uint32_t>(cut), nullptr, &file);
    if (result != -1) {
      EXPECT_TRUE(result == -2 || result == -3) << cut;
      EXPECT_EQ(file, 0);
      continue;
    }
    // The directory survived the cut: the records it points at may not have.
    for (const char* path : {"//fire", "//effects/glow"}) {
      const uint32_t e = PtkEmitterLoad(file, path);
      if (e) PtkEmitterDestroy(e);
    }
    PtkFileClose(file);
  }
  EXPECT_EQ(PtkFileFirst(), 0);
}

TEST_F(ParticleFile, HostileCountsNestingAndKindsAreRefused) {
  // A child count of 2^31 - 1 in the root of a short file.
  Bytes count = testsupport::HeaderBytes(0);
  count.patch(testsupport::kDirectoryOffsetAt, static_cast<int32_t>(count.size()));
  count.str("").i32(0).i32(0x7FFFFFFF).u8(1);
  // Folders nested one deeper than the cap.
  Bytes deep = testsupport::HeaderBytes(0);
  deep.patch(testsupport::kDirectoryOffsetAt, static_cast<int32_t>(deep.size()));
  deep.str("").i32(0).i32(1);
  for (int i = 0; i <= ptc::kMaxFolderDepth; ++i) deep.u8(0).str("f").i32(0).i32(1);
  deep.u8(1).str("e").i32(0);
  // A negative count.
  Bytes negative = testsupport::HeaderBytes(0);
  negative.patch(testsupport::kDirectoryOffsetAt, static_cast<int32_t>(negative.size()));
  negative.str("").i32(0).i32(-5);
  for (const Bytes* b : {&count, &deep, &negative}) {
    ptc::File f;
    const char* why = nullptr;
    EXPECT_EQ(ptc::ReadContainer(f, b->bytes.data(), static_cast<uint32_t>(b->size()), &why), -2);
    EXPECT_STREQ(why, "the directory is damaged");
    EXPECT_TRUE(f.nodes.empty());
  }
}

TEST_F(ParticleFile, AnUnknownChildKindInAGroupFolderRefusesTheGroup) {
  ptc::WriteNode root = testsupport::DemoTree();
  ptc::Vec<uint8_t> image = ptc::WriteFile(root, ptc::WriteOptions{});
  ptc::File f;
  ASSERT_EQ(ptc::ReadContainer(f, image.data(), static_cast<uint32_t>(image.size()), nullptr), -1);
  const int32_t group = ptc::ResolvePath(f, "//effects/glow");
  ASSERT_GE(group, 0);
  // The group's record: the item header, the marker form, then its first child kind. Find the
  // kind byte by reading the record up to it.
  const size_t kindAt = testsupport::FirstChildKindAt(image, f.nodes[group].itemOffset);
  ASSERT_EQ(image[kindAt], 0) << "the first child is a particle system";
  image[kindAt] = 7;
  int32_t file = 0;
  ASSERT_EQ(PtkFileOpen(image.data(), static_cast<uint32_t>(image.size()), nullptr, &file), -1);
  EXPECT_EQ(PtkEmitterLoad(file, "//effects/glow"), 0u);
  EXPECT_STREQ(PtkLastError(), "the folder record is refused");
  EXPECT_NE(PtkEmitterLoad(file, "//fire"), 0u) << "the rest of the file still loads";
}

}  // namespace
