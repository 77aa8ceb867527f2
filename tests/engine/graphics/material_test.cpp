// Materials: the sheet animation's UV offsets and its list in the graphics state, the current and
// locked material, per-frame materials, resolving, the stored short form through a group file,
// and the GL state the apply-material hook gives each blend, cull and alpha-test mode.
#include <filesystem>

#include "graphics_fixture.h"

namespace {

using gfxtest::Graphics;
using testsupport::glArgs;
using F = CQxBitmap::Format;

// Builds materials in memory, runs them through the module's setters, tick, resolve step or group
// files, and checks the graphics state or the recorded GL calls that follow. Animated materials
// share one list in that state: creating an animation on a heap material enters it, and deleting
// the material takes it out. The hook tests fill in a material's flags and textures, call
// applyMaterial directly and read the recorder, so the module has to be started first. Where the
// GL state outlives one apply, the recorder is cleared between applies to tell old calls from new
// ones.
CQxMaterial* withSheet(CQxTexture* stage0, float framesPerRow, float cell) {
  CQxMaterial* m = new CQxMaterial();
  m->textures[0] = stage0;
  QxGxMaterialAnim* a = m->CreateAnim();
  a->framesPerRow = framesPerRow;
  a->frameCount = 16;
  a->cellWidth = a->cellHeight = cell;
  return m;
}

TEST_F(Graphics, AnAnimationFrameBecomesTheStageZeroOffsetInSharesOfTheTexture) {
  start();
  CQxTexture* sheet = texture(F::ABGR_8888, 128, 128);
  CQxMaterial* m = withSheet(sheet, 4, 32);
  m->SetAnimFrame(5);
  // Frame 5 with 4 frames a row is column 1 of row 1. Each cell is 32 of 128 texels, so both
  // offsets are 0.25.
  EXPECT_EQ(m->uvRecords[0][0], 0.25f);
  EXPECT_EQ(m->uvRecords[0][1], 0.25f);
  EXPECT_EQ(m->anim->frame, 5.0f);

  // The tick steps it through the same cells.
  ASSERT_EQ(QxGx().animatedMaterials.Length(), 1);
  QxGxTickUpdate();
  EXPECT_EQ(m->anim->frame, 6.0f);
  // Frame 6 is column 2 of the same row: 2 * 32 / 128 = 0.5, and v stays as it was.
  EXPECT_EQ(m->uvRecords[0][0], 0.5f);
  EXPECT_EQ(m->uvRecords[0][1], 0.25f);

  delete m;
  EXPECT_EQ(QxGx().animatedMaterials.Length(), 0) << "a material leaves the list when it goes";
  delete sheet;
}

TEST_F(Graphics, PerFrameMaterialsLiveInTheDataCacheAndAreNotStepped) {
  start();
  // The material comes out of the data cache, which owns its memory, so the test never deletes it.
  CQxMaterial* frame = QxGxAllocMaterial();
  ASSERT_NE(frame, nullptr);
  EXPECT_GE(reinterpret_cast<uint8_t*>(frame), QxGx().dataCache);
  EXPECT_EQ(frame->colAmbient[0], QxGx().defaultMaterial->colAmbient[0]) << "a copy of the default material";
  QxGxMaterialAnim* a = frame->CreateAnim();
  ASSERT_NE(a, nullptr);
  // The material is checked against the start of the cache and its animation, allocated later,
  // against the end.
  EXPECT_LT(reinterpret_cast<uint8_t*>(a), QxGx().dataCache + QxGx().dataCacheSize);
  EXPECT_EQ(QxGx().animatedMaterials.Length(), 0);
  QxGxEndBatch();
}

TEST_F(Graphics, TheCurrentMaterialCarriesItsColoursAndMarksTexturesNotYetUploaded) {
  start();
  CQxTexture* waiting = texture(F::ABGR_8888, 2, 2);
  CQxMaterial a, b;
  // The texture is never uploaded, and it sits on stage 1, so the pending mark can't come from
  // looking at stage 0 alone.
  a.textures[1] = waiting;
  a.colAmbient[0] = 7;
  a.depthOffset = 3;
  a.flags |= 3u << 22;  // shade mode 3
  QxGx().depthOffsetBase = 10;
  QxGxSetMaterial(&a);
  EXPECT_EQ(QxGx().currentMaterial, &a);
  EXPECT_TRUE(QxGx().flags2 & QX_GX2_TEXTURE_PENDING);
  EXPECT_EQ(QxGx().ambientColour.r, 7);
  // The material's offset of 3 is added to the base of 10.
  EXPECT_EQ(QxGx().depthOffsetCurrent, 13);
  EXPECT_TRUE(QxGx().flags & QX_GX_SHADE_MODE_3);

  // Locking makes b current in place of whatever is set afterwards. The pending and shade-mode
  // flags are cleared too, since they describe the material in force and b has neither a texture
  // nor mode 3.
  QxGxLockMaterial(&b);
  QxGxSetMaterial(&a);
  EXPECT_EQ(QxGx().currentMaterial, &b) << "locked";
  EXPECT_FALSE(QxGx().flags2 & QX_GX2_TEXTURE_PENDING);
  EXPECT_FALSE(QxGx().flags & QX_GX_SHADE_MODE_3);
  // Unlocking takes a null material; the next set counts again.
  QxGxLockMaterial(nullptr);
  QxGxSetMaterial(&a);
  EXPECT_EQ(QxGx().currentMaterial, &a);
  delete waiting;
}

TEST_F(Graphics, ResolvingFindsTexturesDropsANormalMapModeWithoutOneAndListsTheAnimation) {
  start();
  CQxResGroup* group = new CQxResGroup();
  group->SetName("mats");
  QxResManager()->AddGroup(group);
  CQxTexture* diffuse = texture(F::ABGR_8888, 2, 2);
  diffuse->SetName("diffuse");
  group->AddRes("CQxTexture", diffuse);
  CQxMaterial* m = static_cast<CQxMaterial*>(QxGxMaterialCreate());
  m->flags |= 6u << 22;  // normal-mapped, but stage 1 names nothing loaded
  // Before resolving, a texture slot holds the hash of a name in place of a pointer. Resolve swaps
  // it for the texture found, or for null, so a slot must not be followed before then.
  m->textures[0] = reinterpret_cast<CQxTexture*>(static_cast<uintptr_t>(h("diffuse")));
  m->textures[1] = reinterpret_cast<CQxTexture*>(static_cast<uintptr_t>(h("missing")));
  // The animation is assigned directly, not through CreateAnim, so the material enters the list
  // only when it is resolved.
  m->anim = new QxGxMaterialAnim();
  m->Resolve();
  EXPECT_EQ(m->textures[0], diffuse);
  EXPECT_EQ(m->textures[1], nullptr);
  EXPECT_EQ(m->ShadeMode(), 0);
  EXPECT_EQ(QxGx().animatedMaterials.Length(), 1);
  m->Resolve();
  EXPECT_EQ(QxGx().animatedMaterials.Length(), 1) << "listed once";
  // The material was never added to the group and is deleted here; the texture was handed to the
  // group and is left to it.
  delete m;
  QxResManager()->DestroyGroup(group);
}

TEST_F(Graphics, AReplacedAnimatedMaterialIsSteppedAtItsOwnAddress) {
  start();
  CQxMaterial* kept = withSheet(nullptr, 4, 1);
  CQxMaterial* replacement = withSheet(nullptr, 4, 1);
  replacement->anim->frame = 3;
  ASSERT_EQ(QxGx().animatedMaterials.Length(), 2);
  // The list holds addresses. The replacement's content moves to the address of kept, so its own
  // entry has to go, or the tick would step a material that is no longer there. The replacement is
  // used up by the call, and the test deletes only kept.
  kept->ReplaceWith(replacement);
  ASSERT_EQ(QxGx().animatedMaterials.Length(), 1);
  EXPECT_EQ(QxGx().animatedMaterials[0], kept);
  EXPECT_EQ(kept->anim->frame, 3.0f);
  delete kept;
  EXPECT_EQ(QxGx().animatedMaterials.Length(), 0);
}

TEST_F(Graphics, ADefaultLikeMaterialIsStoredShortAndReadsBackWithItsTexture) {
  start();
  CQxResGroup* group = new CQxResGroup();
  group->SetName("short");
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "short");
  QxResManager()->AddGroup(group);
  CQxTexture* grass = texture(F::RGB_565, 4, 4);
  grass->SetName("grass");
  grass->texFlags |= QX_TEXTURE_MODIFIABLE;
  CQxMaterial* m = static_cast<CQxMaterial*>(QxGxMaterialCreate());
  m->SetName("lawn");
  m->textures[0] = grass;
  group->AddRes("CQxTexture", grass);
  group->AddRes("CQxMaterial", m);
  ASSERT_TRUE(QxResManager()->WriteGroup(group, "short"));
  // The originals are destroyed before loading, so the lookups below can be met only from the
  // file.
  QxResManager()->DestroyGroup(group);

  // The writer puts the file in its build style's folder.
  std::string bytes;
  // If no file is found, bytes stays empty and the search below fails the test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ram_.path()))
    if (entry.path().filename() == "short.bin") {
      std::ifstream file(entry.path(), std::ios::binary);
      bytes.assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
  // 0x50000 is blend mode 5 in the bits from 16 up, the flags of a new material left as it was.
  uint32_t lawn = h("lawn"), flags = 0x50000, hash = h("grass");
  // The length is given because the integers may hold zero bytes, at which a C string would end.
  // The record comes to 4 + 1 + 4 + 4 = 13 bytes.
  std::string shortForm(reinterpret_cast<char*>(&lawn), 4);
  shortForm += '\x01';
  shortForm.append(reinterpret_cast<char*>(&flags), 4).append(reinterpret_cast<char*>(&hash), 4);
  EXPECT_NE(bytes.find(shortForm), std::string::npos) << "header, isDefault 1, flags and one texture hash";

  ASSERT_NE(QxResManager()->LoadGroup("short", false), nullptr);
  auto* back = static_cast<CQxMaterial*>(QxResManager()->GetResHashed(h("lawn"), "CQxMaterial", 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->textures[0], QxResManager()->GetResHashed(h("grass"), "CQxTexture", 0));
  // Without this check, two failed lookups would compare equal above and pass.
  EXPECT_NE(back->textures[0], nullptr);
  EXPECT_EQ(back->flags, 0x50000u);
}

// ---- the apply-material hook -----------------------------------------------------------------

struct BlendCase {
  const char* name;
  uint32_t blendMode;
  GLenum blendOn;  // GL_BLEND enabled (1), disabled (0), untouched (2)
  // When empty, the blend function is not checked.
  std::vector<double> func;
  bool depthWrite;
};

class BlendModes : public Graphics, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModes, SetTheBlendFunctionAndDepthWrites) {
  const BlendCase& c = GetParam();
  start();
  CQxMaterial m;
  // Only the blend bits are replaced, so the rest of the flags keep a new material's defaults.
  m.flags = (m.flags & ~QX_MATERIAL_BLEND_MASK) | (c.blendMode << 16);
  QxGx().hooks.applyMaterial(&m);
  const std::vector<testsupport::GlArgs> enabled = gl().argsOf("glEnable");
  // The hook may enable other capabilities too, so only the calls that name GL_BLEND are counted.
  const int enables = static_cast<int>(std::count(enabled.begin(), enabled.end(), glArgs(GL_BLEND)));
  const std::vector<testsupport::GlArgs> disables = gl().argsOf("glDisable");
  const bool disabled = std::count(disables.begin(), disables.end(), glArgs(GL_BLEND)) > 0;
  if (c.blendOn == 1) { EXPECT_EQ(enables, 1); }
  if (c.blendOn == 0) { EXPECT_TRUE(disabled); }
  if (c.blendOn == 2) { EXPECT_TRUE(enables == 0 && !disabled); }
  if (!c.func.empty()) { EXPECT_EQ(gl().last("glBlendFunc"), c.func); }
  EXPECT_EQ(gl().last("glDepthMask"), glArgs(c.depthWrite ? GL_TRUE : GL_FALSE));
}

// Modes 1 to 4 blend and switch depth writes off. Mode 3 keeps the target times one minus the
// source colour, which darkens it. Mode 5 switches blending off like mode 0, while mode 6 leaves
// GL_BLEND alone but still turns depth writes on.
INSTANTIATE_TEST_SUITE_P(
    Materials, BlendModes,
    ::testing::Values(BlendCase{"None", 0, 0, {}, true},
                      BlendCase{"Alpha", 1, 1, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, false},
                      BlendCase{"Additive", 2, 1, {GL_SRC_ALPHA, GL_ONE}, false},
                      BlendCase{"Subtractive", 3, 1, {GL_ZERO, GL_ONE_MINUS_SRC_COLOR}, false},
                      BlendCase{"AlphaTested", 4, 1, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, false},
                      BlendCase{"Default", 5, 0, {}, true}, BlendCase{"AsBefore", 6, 2, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Graphics, CullModeTwoThenOneCullsBackFacesAgain) {
  start();
  CQxMaterial m;
  m.SetCullMode(QX_CULL_NONE);
  EXPECT_EQ(m.GetCullMode(), QX_CULL_NONE);
  QxGx().hooks.applyMaterial(&m);
  EXPECT_EQ(gl().last("glDisable"), glArgs(GL_CULL_FACE));
  m.SetCullMode(QX_CULL_BACK);
  EXPECT_EQ(m.GetCullMode(), QX_CULL_BACK);
  // Clearing here makes sure that the GL_BACK below comes from this apply and not from an earlier
  // one.
  gl().clear();
  QxGx().hooks.applyMaterial(&m);
  EXPECT_EQ(gl().last("glCullFace"), glArgs(GL_BACK));
  m.SetCullMode(QX_CULL_FRONT);
  QxGx().hooks.applyMaterial(&m);
  EXPECT_EQ(gl().last("glCullFace"), glArgs(GL_FRONT));
}

TEST_F(Graphics, StagesBindOnceAndClampWhereTheMaterialOrTextureAsks) {
  start();
  CQxTexture* t0 = texture(F::ABGR_8888, 4, 4);
  CQxTexture* t1 = texture(F::ABGR_8888, 4, 4);
  t0->Upload();
  t1->Upload();
  CQxMaterial m;
  m.textures[0] = t0;
  m.textures[1] = t1;
  m.textures[3] = t1;  // stage 2 is empty, so stage 3 is not bound
  m.flags |= QX_MATERIAL_CLAMP_STAGE0;
  // The uploads made GL calls of their own, which must not count among the binds below.
  gl().clear();
  QxGx().hooks.applyMaterial(&m);
  const std::vector<testsupport::GlArgs> binds = gl().argsOf("glBindTexture");
  // Stages 0 and 1 get their textures, and stages 2 and 3 are bound to 0. The stages stop at the
  // first empty slot, so t1 on stage 3 is ignored.
  EXPECT_EQ(binds, (std::vector<testsupport::GlArgs>{glArgs(GL_TEXTURE_2D, t0->glName), glArgs(GL_TEXTURE_2D, t1->glName),
                                                      glArgs(GL_TEXTURE_2D, 0), glArgs(GL_TEXTURE_2D, 0)}));
  EXPECT_EQ(gl().last("glTexParameteri"), glArgs(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
  // The wrap mode belongs to the texture in GL, so the flag is kept on the texture, and the second
  // apply can skip the calls. Only t0 is marked, as the material asks for clamping on stage 0
  // alone.
  EXPECT_TRUE(t0->texFlags & QX_TEXTURE_WRAP_CLAMPED);
  EXPECT_FALSE(t1->texFlags & QX_TEXTURE_WRAP_CLAMPED);
  gl().clear();
  QxGx().hooks.applyMaterial(&m);
  EXPECT_EQ(gl().count("glBindTexture"), 0) << "stages already bound";
  EXPECT_EQ(gl().count("glTexParameteri"), 0) << "the wrap mode is already set";
  delete t0;
  delete t1;
}

struct AlphaCase {
  const char* name;
  uint32_t flags;
  bool alphaTexture;
  std::vector<double> alphaFunc;  // empty: the test is switched off
};

class AlphaTests : public Graphics, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaTests, OnTheFixedFunctionPipelineFollowTheBlendAndAlphaTestModes) {
  const AlphaCase& c = GetParam();
  // The alpha test and the shade model are fixed-function state, hence the start with GL ES 1.
  start(1);
  CQxTexture* t = texture(F::ABGR_8888, 2, 2);
  if (c.alphaTexture) t->texFlags |= QX_TEXTURE_HAS_ALPHA;
  CQxMaterial m;
  // The whole flags word is replaced here, so a case controls the blend and alpha-test modes
  // together.
  m.flags = c.flags;
  // As a 16.16 fixed-point number, 255 of 255 becomes 65536, or 1.0.
  m.alphaTestRef = 255;
  m.textures[0] = t;
  QxGx().hooks.applyMaterial(&m);
  if (c.alphaFunc.empty()) {
    EXPECT_EQ(gl().last("glDisable"), glArgs(GL_ALPHA_TEST));
  } else {
    EXPECT_EQ(gl().last("glAlphaFuncx"), c.alphaFunc);
  }
  EXPECT_EQ(gl().last("glShadeModel"), glArgs(GL_SMOOTH));
  delete t;
}

// With no mode in the bits from 25 up, the default blend tests only a texture with alpha, against
// a fixed 0xc000 (0.75) and not the material's 255. Mode 5 uses the material's reference and needs
// no alpha texture, and mode 8 passes 0. Blend mode 4 on a texture without alpha leaves the test
// off.
INSTANTIATE_TEST_SUITE_P(
    Materials, AlphaTests,
    ::testing::Values(AlphaCase{"DefaultWithAlphaTexture", 0x50000, true, {GL_GREATER, 0xc000}},
                      AlphaCase{"DefaultWithoutAlpha", 0x50000, false, {}},
                      AlphaCase{"ModeGreater", 0x50000 | (5u << 25), false, {GL_GREATER, 65536}},
                      AlphaCase{"ModeAlwaysHasNoReference", 0x50000 | (8u << 25), false, {GL_ALWAYS, 0}},
                      AlphaCase{"BlendFourWithoutAMode", 0x40000, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
