// The particle kit wrappers over the graphics module: the device's strip of quads and its colours,
// the manager's table (delete, order, names), the emitter states with the copy they are restored
// from, the atlas pages (a frame scaled nearest-neighbour into its rectangle, from kit texels and
// from an embedded PNG through the image module; binding uploads only dirty pages), the kit's
// calls in their slot order, and the platform's listing of effect files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "image/bitmap.h"
#include "support/particle_world.h"
#include "frame/svc_graphics.h"

namespace {

using testsupport::g_particleDraws;

class ParticleKitWrap : public testsupport::ParticleWorld {};

PtkQuad quadAt(float x, uint32_t colour) {
  PtkQuad q{};
  for (int c = 0; c < 4; ++c) q.corners[c] = PtkVertex{x + c, 1, 2, 0.25f * c, 0.5f};
  q.colour = colour;
  return q;
}

// ---- the device ---------------------------------------------------------------------------------

TEST_F(ParticleKitWrap, TwoQuadsAreOneStripJoinedByRepeatedIndices) {
  MP_Device_WRAP& d = device();
  ASSERT_TRUE(d.EnsureCapacity(2));
  d.AddQuad(quadAt(0, 0x80112233u));
  d.AddQuad(quadAt(10, 0xFF445566u));
  d.Flush();
  ASSERT_EQ(g_particleDraws.size(), 1u);
  const testsupport::ParticleDraw& draw = g_particleDraws[0];
  EXPECT_EQ(draw.type, QX_GX_TRIANGLE_STRIP);
  EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 0, 1, 3, 2, 2, 4, 4, 5, 7, 6, 6}));
  ASSERT_EQ(draw.colours.size(), 32u);
  // 0xAARRGGBB reaches GL as the bytes red, green, blue, alpha, the same for all four corners.
  EXPECT_EQ(std::vector<uint8_t>(draw.colours.begin(), draw.colours.begin() + 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80, 0x11, 0x22, 0x33, 0x80}));
  EXPECT_EQ(std::vector<uint8_t>(draw.colours.begin() + 16, draw.colours.begin() + 20),
            (std::vector<uint8_t>{0x44, 0x55, 0x66, 0xFF}));
  EXPECT_EQ(draw.positions[12], 10.0f) << "the second quad's first corner";
  EXPECT_EQ(draw.uvs[2], 0.25f);
  EXPECT_EQ(d.quadCount, 0);

  // With Gx flag 0x800 the quads are handed over but not drawn, and still emptied.
  QxGx().flags |= QX_GX_LIGHT_EMISSIVE;
  d.AddQuad(quadAt(0, 0));
  d.Flush();
  EXPECT_EQ(g_particleDraws.size(), 1u);
  EXPECT_EQ(d.quadCount, 0);
}

TEST_F(ParticleKitWrap, TheBuffersGrowPastTheirFirstTenQuads) {
  MP_Device_WRAP& d = device();
  EXPECT_EQ(d.quadCapacity, MP_Device_WRAP::kInitialQuads);
  ASSERT_TRUE(d.EnsureCapacity(300));
  for (int i = 0; i < 300; ++i) d.AddQuad(quadAt(static_cast<float>(i), 0xFFFFFFFFu));
  d.Flush();
  ASSERT_EQ(g_particleDraws.size(), 1u);
  EXPECT_EQ(g_particleDraws[0].count, 1800);
  EXPECT_EQ(g_particleDraws[0].indices[1794], 4 * 299);
  EXPECT_FALSE(d.EnsureCapacity(20000)) << "a 16-bit strip holds at most 16,383 quads";
}

// ---- the manager --------------------------------------------------------------------------------

TEST_F(ParticleKitWrap, DeleteAnswersMinusOneWhenFoundAndMinusTwoWhenNot) {
  ASSERT_EQ(loadDemo(), 0);
  MP_Manager& m = manager();
  // Load order: the emitter at the root, then the group inside "effects".
  const uint32_t fire = m.First();
  const uint32_t glow = m.Next(fire);
  EXPECT_STREQ(PtkEmitterName(fire), "fire");
  EXPECT_STREQ(PtkEmitterName(glow), "glow");
  EXPECT_EQ(PtkEmitterPartCount(glow), 2) << "a group folder is one emitter of its entries";
  EXPECT_EQ(m.Next(glow), 0u);
  EXPECT_EQ(m.FindByName("fire"), m.Get(fire));
  EXPECT_EQ(m.FindByName("Fire"), nullptr) << "names match case-sensitively";
  const uint32_t copy = m.Duplicate(fire);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(m.OrderCount(), 3);
  EXPECT_EQ(m.Delete(copy), MP_DELETED);
  EXPECT_EQ(m.Delete(copy), MP_NOT_FOUND);
  EXPECT_EQ(m.Delete(0), MP_NOT_FOUND);
  EXPECT_EQ(m.Get(copy), nullptr);
  EXPECT_FALSE(PtkEmitterExists(copy)) << "the wrapper took the kit emitter with it";
  EXPECT_EQ(m.OrderCount(), 2);
}

TEST_F(ParticleKitWrap, StopPlayAndInterruptChangeTheStateAndPlayRestoresFromTheCopy) {
  ASSERT_EQ(loadDemo(), 0);
  MP_Manager& m = manager();
  const uint32_t h = m.Duplicate(FindParticleEmitter("fire"));
  MP_Emitter* e = m.Get(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, MP_EMITTER_STOPPED) << "templates rest stopped, and a duplicate starts as they are";
  PtkEmitterSetMode(h, 1);
  e->SetState(MP_EMITTER_UPDATING);
  m.Update(500);
  ASSERT_NE(e->copy, nullptr) << "the first update takes the copy";
  EXPECT_GT(PtkEmitterParticleCount(h), 0);
  EXPECT_EQ(PtkEmitterTimeMs(h), 500u);

  e->SetState(MP_EMITTER_INTERRUPTED);
  EXPECT_TRUE(PtkEmitterInterrupted(h));
  const int32_t living = PtkEmitterParticleCount(h);
  m.Update(50);
  EXPECT_LE(PtkEmitterParticleCount(h), living) << "no new particles while interrupted";
  for (int i = 0; i < 100 && e->state != MP_EMITTER_STOPPED; ++i) m.Update(100);
  EXPECT_EQ(e->state, MP_EMITTER_STOPPED) << "an interrupted emitter ends once its particles have";

  e->SetState(MP_EMITTER_UPDATING);
  EXPECT_EQ(PtkEmitterTimeMs(h), 0u) << "restored from the copy taken at its start";
  EXPECT_FALSE(PtkEmitterInterrupted(h));
  m.Update(300);
  EXPECT_GT(PtkEmitterParticleCount(h), 0);
  e->SetState(MP_EMITTER_STOPPED);
  EXPECT_EQ(PtkEmitterParticleCount(h), 0) << "a stop takes every particle at once";
  EXPECT_EQ(e->state, MP_EMITTER_STOPPED);
}

TEST_F(ParticleKitWrap, DuplicatesOfOneTemplateShareOneCopy) {
  ASSERT_EQ(loadDemo(), 0);
  MP_Manager& m = manager();
  const uint32_t t = FindParticleEmitter("fire");
  const uint32_t a = m.Duplicate(t), b = m.Duplicate(t);
  for (uint32_t h : {a, b}) {
    PtkEmitterSetMode(h, 1);
    m.Get(h)->SetState(MP_EMITTER_UPDATING);
  }
  m.Update(100);
  ASSERT_NE(m.Get(a)->copy, nullptr);
  EXPECT_EQ(m.Get(a)->copy, m.Get(b)->copy) << "copy mode 1 shares the copy by the template's key";
  EXPECT_EQ(m.Get(a)->copy->refs, 2);
  EXPECT_EQ(m.CopyCount(), 1);
  m.Delete(a);
  EXPECT_EQ(m.CopyCount(), 1);
  m.Delete(b);
  EXPECT_EQ(m.CopyCount(), 0) << "the last user's release deletes it";
}

// A folder whose name does not lead one level down (empty, "//", or "x/.." beside "x") once sent
// the walk back into the folder it stood in, for ever. Such a folder is passed over; the rest of
// the file loads, including a real "x" and what lies past the odd names.
TEST_F(ParticleKitWrap, AFolderNameThatCannotLeadDownIsPassedOverAndTheWalkEnds) {
  using testsupport::MakeEmitter;
  using testsupport::MakeFolder;
  const ptc::ParticleType dot = testsupport::MakeType("dot", true, 30, 0.5f, 0.2f, 0.0f);
  const auto emitter = [&](const char* name) { return MakeEmitter(name, 1000, 0xFFFFFFFFu, {dot}); };
  uint32_t key = 0xF01D;
  for (const char* odd : {"", "//", "x/..", "..", "\\\\"}) {
    SCOPED_TRACE(odd);
    ++key;
    const ptc::WriteNode tree =
        MakeFolder("", false, {emitter("first"), MakeFolder("x", false, {emitter("inside")}),
                               MakeFolder(odd, false, {emitter("hidden")}), emitter("last")});
    ASSERT_GE(load(key, tree, key), 0);
    EXPECT_NE(FindParticleEmitter("first"), 0u);
    EXPECT_NE(FindParticleEmitter("inside"), 0u);
    EXPECT_NE(FindParticleEmitter("last"), 0u);
    EXPECT_EQ(FindParticleEmitter("hidden"), 0u) << "a folder the kit cannot enter by name is not walked";
    UnloadParticleSystem(-1);
  }
}

// ---- atlas pages --------------------------------------------------------------------------------

std::vector<uint8_t> pixelAt(const MP_Atlas_WRAP& page, int x, int y) {
  const uint8_t* p = page.texture->image.GetTexels() + (y * page.pitch + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(ParticleKitWrap, AFrameIsScaledNearestNeighbourIntoItsRectangle) {
  MP_Atlas_WRAP page(16, 16, nullptr);
  ASSERT_NE(page.texture, nullptr);
  EXPECT_TRUE(page.dirty);
  EXPECT_EQ(page.pitch, 16);
  const uint8_t texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  PtkFrameImage image{};
  image.rgba = texels;
  image.width = image.height = 2;
  page.LoadFrame(4, 8, 4, 6, &image);
  // Columns 4-5 take source column 0, 6-7 column 1; rows 8-10 source row 0, 11-13 row 1.
  EXPECT_EQ(pixelAt(page, 4, 8), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(page, 5, 10), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(page, 6, 10), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(pixelAt(page, 5, 11), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(page, 7, 13), (std::vector<uint8_t>{255, 255, 255, 128}));
  EXPECT_EQ(pixelAt(page, 8, 8), (std::vector<uint8_t>{0, 0, 0, 0})) << "outside the rectangle";
  EXPECT_EQ(pixelAt(page, 4, 14), (std::vector<uint8_t>{0, 0, 0, 0}));
  page.ClearRect(4, 8, 2, 2);
  EXPECT_EQ(pixelAt(page, 5, 9), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(page, 6, 8), (std::vector<uint8_t>{0, 255, 0, 255}));
  // A rectangle off the page is refused whole.
  page.LoadFrame(14, 14, 4, 4, &image);
  EXPECT_EQ(pixelAt(page, 15, 15), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(ParticleKitWrap, AnEmbeddedPngIsReadThroughTheImageModule) {
  CQxBitmap picture;
  picture.SetFormat(CQxBitmap::ABGR_8888);
  picture.SetWidth(2);
  picture.SetHeight(1);
  picture.SetPitch(8);
  picture.SetBuffers(nullptr, 8, nullptr);
  const uint8_t texels[8] = {10, 20, 30, 255, 200, 100, 50, 255};
  std::memcpy(picture.GetTexels(), texels, 8);
  ASSERT_TRUE(picture.SavePng("frame.png"));
  std::ifstream in(world().folder().file("frame.png"), std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 8u);
  MP_Atlas_WRAP page(8, 8, nullptr);
  PtkFrameImage image{};
  image.fileData = png.data();
  image.fileSize = static_cast<uint32_t>(png.size());
  page.LoadFrame(0, 0, 4, 2, &image);
  EXPECT_EQ(pixelAt(page, 1, 1), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(pixelAt(page, 3, 0), (std::vector<uint8_t>{200, 100, 50, 255}));
  // Bytes that are no image leave the rectangle clear.
  const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  image.fileData = junk;
  image.fileSize = sizeof junk;
  page.LoadFrame(0, 0, 4, 2, &image);
  EXPECT_EQ(pixelAt(page, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

int g_uploads = 0;
void countUpload(CQxTexture*) { ++g_uploads; }

TEST_F(ParticleKitWrap, BindingUploadsOnlyDirtyPages) {
  g_uploads = 0;
  QxGx().hooks.textureUpload = countUpload;
  MP_Atlas_WRAP a(8, 8, nullptr), b(8, 8, nullptr);
  a.Bind();
  b.Bind();
  EXPECT_EQ(g_uploads, 2) << "new pages are dirty";
  EXPECT_EQ(device().materials[0]->textures[0], b.texture) << "the bound page is stage 0 of both materials";
  EXPECT_EQ(device().materials[1]->textures[0], b.texture);
  a.Bind();
  b.Bind();
  EXPECT_EQ(g_uploads, 2);
  const uint8_t white[4] = {255, 255, 255, 255};
  PtkFrameImage image{};
  image.rgba = white;
  image.width = image.height = 1;
  a.LoadFrame(0, 0, 2, 2, &image);
  EXPECT_TRUE(a.dirty);
  EXPECT_FALSE(b.dirty);
  const int before = world().calls("glTexImage2D");
  a.Bind();
  b.Bind();
  EXPECT_FALSE(a.dirty);
  EXPECT_EQ(world().calls("glTexImage2D") - before, 1) << "the changed page alone goes to GL again";
  a.ReleaseTexture();
  b.ReleaseTexture();
}

// ---- the kit's calls ----------------------------------------------------------------------------

TEST_F(ParticleKitWrap, AnEmitterIsDrawnPortionByPortionThroughItsAtlasPage) {
  ASSERT_EQ(loadDemo(), 0);
  EXPECT_EQ(manager().AtlasCount(), 1) << "every frame of the file fits one page";
  const float at[3] = {5, 5, 0};
  const uint32_t h = StartParticleEmitter(FindParticleEmitter("fire"), at, 1.0f, 0, false, false, false);
  ASSERT_NE(h, 0u);
  UpdateParticles(0.5f);
  RenderParticles();
  // Two types: the additive flame, then the alpha-blended smoke.
  ASSERT_EQ(g_particleDraws.size(), 2u);
  EXPECT_EQ(g_particleDraws[0].material, device().materials[1]);
  EXPECT_EQ(g_particleDraws[1].material, device().materials[0]);
  const int32_t quads = (g_particleDraws[0].count + g_particleDraws[1].count) / 6;
  EXPECT_EQ(quads, GetParticleCount());
  EXPECT_EQ(quads, PtkEmitterParticleCount(h));
  EXPECT_EQ(device().materials[0]->textures[0], static_cast<MP_Atlas_WRAP*>(manager().AtlasAt(0))->texture);
  // The graphics module draws both portions only at its next flush: the first one's vertices
  // still lie where it was handed them, not overwritten by the second.
  const testsupport::ParticleDraw& first = g_particleDraws[0];
  EXPECT_EQ(std::vector<float>(first.positionsAt, first.positionsAt + first.positions.size()), first.positions);
  EXPECT_NE(first.positionsAt, g_particleDraws[1].positionsAt);
  // The flame's frame is 8 x 16 texels on the 1024 page; every UV lies inside it.
  for (size_t i = 0; i < g_particleDraws[0].uvs.size(); i += 2) {
    EXPECT_LE(g_particleDraws[0].uvs[i], 10.0f / 1024);
    EXPECT_LE(g_particleDraws[0].uvs[i + 1], 18.0f / 1024);
  }
}

TEST_F(ParticleKitWrap, FramesWithoutAFlushStillDrawEveryPortion) {
  ASSERT_EQ(loadDemo(), 0);
  const float at[3] = {5, 5, 0};
  const uint32_t fire = FindParticleEmitter("fire");
  for (int i = 0; i < 200; ++i) ASSERT_NE(StartParticleEmitter(fire, at, 1.0f, 1.0f, true, false, false), 0u);
  // Far more quads than one strip can index, over frames the graphics module never flushes: the
  // device draws what is pending and starts its buffers again.
  for (int frame = 0; frame < 20; ++frame) {
    g_particleDraws.clear();
    UpdateParticles(1.0f / 30);
    RenderParticles();
    EXPECT_EQ(g_particleDraws.size(), 400u) << frame;
    int32_t quads = 0;
    for (const testsupport::ParticleDraw& d : g_particleDraws) quads += d.count / 6;
    EXPECT_EQ(quads, GetParticleCount()) << frame;
  }
}

// ---- the platform -------------------------------------------------------------------------------

TEST_F(ParticleKitWrap, ThePlatformListsTheEffectFilesAndGivesItsFolders) {
  std::filesystem::create_directories(world().folder().file("VFX"));
  for (const char* name : {"a.ptc", "notes.txt", "b.ptc"}) std::ofstream(world().folder().file(std::string("VFX/") + name)) << "x";
  MP_Platform_QUILLMERE platform;
  EXPECT_STREQ(platform.EffectFolder(), "VFX/");
  EXPECT_STREQ(platform.TextureFolder(), "VFX/textures/");
  EXPECT_EQ(platform.TemporaryFolder(), nullptr);
  std::vector<std::string> found;
  for (const char* f = platform.FindFirstEffect(); f; f = platform.FindNextEffect()) found.emplace_back(f);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a.ptc", "b.ptc"}));
  world().advance(250);
  const uint32_t t = platform.Tick();
  world().advance(40);
  EXPECT_EQ(platform.Tick() - t, 40u);
  EXPECT_EQ(platform.DeleteFile("VFX/a.ptc"), 0);
  EXPECT_EQ(platform.DeleteFile("VFX/a.ptc"), 1) << "a second delete fails";
}

}  // namespace
