// The effect script language: the line grammar and the carrying over of settings, the colour and
// gradient forms, SETSP payloads, includes, ERROR and END, reloading a path, the texts of missing
// files, and input that overruns a table or names a folder: refused with one log line each while
// the script keeps what fitted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/dev_link.h"
#include "render/sequencer.h"
#include "render/shader_binding.h"
#include "render/vfx_script.h"
#include "frame/day_night.h"
#include "support/test_technique.h"
#include "support/vfx_world.h"
#include "util/hash.h"

namespace {

// Script text goes in through parse, and the tests read back what it left behind: the committed
// blocks, the parse view's table counts, and the printed, logged and warning texts. Setting lines
// come before the command that uses them, because a command takes the values in force when its
// line is reached. Tests that need an include or a shader binding write or register it before
// parsing, as the parser looks it up while reading the line.
class VfxScriptText : public testsupport::VfxWorld {
 protected:
  // Gives an empty string for n of 0 or less; line must bring its own line ending.
  static std::string repeat(const std::string& line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
  }
  // Matches a whole warning, not a part of one, so the expected text must be complete.
  static bool warned(const std::string& text) {
    for (int i = 0; i < WarningMessageCount(); ++i)
      if (text == WarningMessageText(i)) return true;
    return false;
  }
};

// ---- the grammar ----

TEST_F(VfxScriptText, WindowsCommandsAndCarriedSettings) {
  // The text mixes the three line endings \n, \r\n and a lone \r, and all of them must separate
  // lines. SHOWFLARE has no window of its own and must not inherit the @1 before it.
  const int32_t s = parse("SCALE=2\nOFFSET=0,0,3\n@0.5-2:SHOWPTC=Smoke\r\n@1:SHOWPTC=Spark\rSHOWFLARE=\n");
  ASSERT_GE(s, 2);
  ASSERT_EQ(script(s).blockCount, 3);
  const VfxBlock& smoke = block(s, 0);
  EXPECT_EQ(smoke.command, VFX_SHOWPTC);
  EXPECT_FLOAT_EQ(smoke.start, 0.5f);
  EXPECT_FLOAT_EQ(smoke.end, 2.0f);
  EXPECT_FLOAT_EQ(smoke.scale, 2.0f);
  EXPECT_FLOAT_EQ(smoke.offset[2], 3.0f);
  const VfxBlock& spark = block(s, 1);
  EXPECT_FLOAT_EQ(spark.start, 1.0f);
  EXPECT_EQ(spark.end, VFX_NEVER);
  EXPECT_FLOAT_EQ(spark.scale, 2.0f) << "settings carry over to later commands";
  EXPECT_FLOAT_EQ(spark.offset[2], 3.0f);
  EXPECT_EQ(block(s, 2).start, 0.0f) << "no window: from 0";
  EXPECT_EQ(block(s, 2).command, VFX_SHOWFLARE);
  // Smoke ends at 2, but one block without an end is enough to leave the whole script without one.
  EXPECT_EQ(script(s).length, VFX_NEVER);
}

TEST_F(VfxScriptText, ColourForms) {
  struct Case {
    const char* value;
    uint32_t stored;
  };
  // Hex is written red first and stored with red in the lowest byte, so xFF8000 becomes 0x0080FF.
  // Components are scaled by 255: 0.5 gives 127.5, cut to 0x7F. Ground references are -256 plus
  // the step, so G+2 is -254 and G-3 is -259.
  const Case cases[] = {
      {"x0000FF", 0x00FF0000u},                     // blue lands in the third byte
      {"xFF8000", 0x000080FFu},
      {"1,0,0", 0x000000FFu},
      {"0.5,2,-1", 0x0000FF7Fu},                    // held to 0..1, truncated
      {"G+2", static_cast<uint32_t>(-254)},          // ground colour two steps up
      {"G", static_cast<uint32_t>(-256)},
      {"G-3", static_cast<uint32_t>(-259)},
  };
  for (const Case& c : cases) {
    const int32_t s = parse(std::string("TINT=") + c.value + "\nSHOWFLARE=\n", c.value);
    EXPECT_EQ(block(s, 0).tint, c.stored) << c.value;
  }
  // As unsigned, -254 is 0xFFFFFF02. Its top byte is set, while the literal colours above leave
  // theirs 0, which keeps the two forms apart in one field.
  EXPECT_TRUE(IsGroundColourReference(static_cast<uint32_t>(-254)));
  EXPECT_FALSE(IsGroundColourReference(0x00FF0000u));
}

TEST_F(VfxScriptText, CommentsAndLinesWithoutEqualsAreIgnored) {
  // Only the last line makes a block: SHOWFLARE without '=' is no command.
  const int32_t s = parse("# a comment\n#TINT=x0000FF\nSHOWFLARE\n\n   \n@0:SHOWFLARE=\n");
  ASSERT_EQ(script(s).blockCount, 1);
  EXPECT_EQ(block(s, 0).tint, VFX_NO_TINT) << "a '#' line with '=' is an unknown keyword";
}

TEST_F(VfxScriptText, SetShaderParameterPayloads) {
  testsupport::TestTechnique technique;
  VfxShaderBinding beam{};
  beam.technique = technique.ref();
  // The binding has to be registered under the bare name before the parse, since the SHDR line
  // finds it by the file name without folder or extension.
  ASSERT_TRUE(RegisterVfxShaderBinding(QxStringHash("Beam"), &beam, 0));
  // NAME=Beam names the ribbon block that the SETSP lines aim at, and RIBBON.shader=0 picks the
  // first SHDR line. The component count of SHDRPARAM may follow either ':' or '='.
  const int32_t s = parse(
      "SHDR=Shaders/Beam.fx\n"
      "SHDRPARAM=Beam:uTime:1\n"
      "SHDRPARAM=Beam:uColour=3\n"
      "NAME=Beam\n"
      "RIBBON.shader=0\n"
      "SHOWRIBBON=\n"
      "NAME=set\n"
      "SETSP=Beam:uTime=@TIME\n"
      "SETSP=Beam:uColour=1,0.5,0\n"
      "SETSP=Beam:uColour=@RNDINST\n"
      "SETSP=Beam\n"
      "SETSP=Nobody:uTime=1\n");
  // One ribbon and five SETSP commands: the malformed one and the one without a target still take
  // a block.
  ASSERT_EQ(script(s).blockCount, 6);
  EXPECT_EQ(block(s, 0).paramCount, 2);
  EXPECT_EQ(block(s, 0).ribbon.binding, &beam);
  EXPECT_EQ(block(s, 1).slotBase, 2) << "slots follow the previous block's parameters";

  const VfxBlock& time = block(s, 1);
  EXPECT_EQ(time.target, 0);
  EXPECT_EQ(time.spParam, 0);
  // A variable such as @TIME is kept as a code in the value slot, not as the time at parsing.
  EXPECT_EQ(time.spValues[0], EFFECT_VARIABLE_GAME_TIME);
  const VfxBlock& colour = block(s, 2);
  EXPECT_EQ(colour.spParam, 1);
  EXPECT_EQ(colour.spValueCount, 3);
  EXPECT_FLOAT_EQ(colour.spValues[1], 0.5f);
  EXPECT_EQ(block(s, 3).spValues[0], VFX_CODE_RANDOM_PER_INSTANCE);
  EXPECT_EQ(block(s, 4).spParam, -1);
  EXPECT_EQ(printed("Malformed setsp command: Beam"), 1);
  EXPECT_EQ(block(s, 5).target, -1);
  EXPECT_EQ(printed("Unable to find named block Nobody"), 1);
  // The binding is a local, but its parameter names were allocated during the parse, so they are
  // freed here.
  for (int i = 0; i < beam.paramCount; ++i) qxcrt::free(beam.params[i].name);
}

TEST_F(VfxScriptText, RibbonAndFlareKeys) {
  const int32_t s = parse(
      "RIBBON.w=2\nRIBBON.h=5\nRIBBON.steps=4\nRIBBON.alpha=add\nRIBBON.alphaTop=0\nRIBBON.flags=5\n"
      "RIBBON.borderTop=0.25\nRIBBON.wgrad=#0 1 #1 0\nSHOWRIBBON=\n"
      "FLARE.alpha=0.5\nFLARE.alphaType=A\nFLARE.worldspaceSize=1\nFLARE.flickerSpeed=2\nSHOWFLARE=\n");
  const RibbonParams& r = block(s, 0).ribbon;
  EXPECT_FLOAT_EQ(r.width, 2);
  EXPECT_FLOAT_EQ(r.height, 5);
  EXPECT_EQ(r.steps, 4);
  EXPECT_EQ(r.alphaMode, 2);
  // alphaTop is the lowest of four packed edge bytes; the other three keep their 0xFF.
  EXPECT_EQ(r.edgeAlpha, 0xFFFFFF00u);
  EXPECT_EQ(r.ribbonFlags, 5u);
  EXPECT_FLOAT_EQ(EvalFloatGradient(r.widthGradient, 0.5f, 0), 0.5f);
  const FlareParams& f = block(s, 1).flare;
  // 0.5 x 255 is 127.5, truncated.
  EXPECT_EQ(f.alpha, 127);
  EXPECT_EQ(f.flags, FLARE_FLAG_ADDITIVE | FLARE_FLAG_WORLD_SIZE);
  EXPECT_EQ(logCount("SetRibbonAlpha 0(ffffffff) to 0 -> ffffff00"), 1);
}

// ---- gradients ----

TEST_F(VfxScriptText, GradientsAlongTheHeightAndOverTime) {
  // '#' keys are positions along the height, read with the second argument; '@' keys are times,
  // read with the third.
  const uint32_t colours = ParseColourGradient("#0 x0000FF #1 xFF0000");
  EXPECT_TRUE(IsColourGradientReference(colours));
  EXPECT_EQ(EvalColourGradient(colours, 0.5f, 0), 0x007F007Fu);  // red and blue halfway
  EXPECT_EQ(EvalColourGradient(colours, 1.0f, 0), 0x000000FFu);
  EXPECT_EQ(EvalColourGradient(colours, 0, 0), 0x00FF0000u);

  const int32_t timed = ParseFloatGradient("@0 0 @2 1");
  EXPECT_FLOAT_EQ(EvalFloatGradient(timed, 0, 1.0f), 0.5f);
  // 2.5 modulo the last key at 2 is 0.5, a quarter of the way from 0 to 1.
  EXPECT_FLOAT_EQ(EvalFloatGradient(timed, 0, 2.5f), 0.25f) << "time runs modulo the last key";
  // Equal neighbouring times or positions take the earlier entry rather than divide by zero.
  const int32_t sameTime = ParseFloatGradient("@1 0.25 @1 0.75");
  EXPECT_FLOAT_EQ(EvalFloatGradient(sameTime, 0, 0.5f), 0.25f);
  const int32_t samePlace = ParseFloatGradient("#0.5 2 #0.5 4");
  EXPECT_FLOAT_EQ(EvalFloatGradient(samePlace, 0.5f, 0), 2.0f);
  // An empty gradient and unknown references are "none".
  EXPECT_EQ(EvalColourGradient(ParseColourGradient(" x00FF00"), 0.5f, 0), 0xFFFFFFu);
  // The fallbacks differ by kind: 1.0 for a number, white for a colour.
  EXPECT_FLOAT_EQ(EvalFloatGradient(ParseFloatGradient(""), 0.5f, 0), 1.0f);
  EXPECT_FLOAT_EQ(EvalFloatGradient(-1, 0.5f, 0), 1.0f);
  EXPECT_EQ(EvalColourGradient(static_cast<uint32_t>(-0xFFFF), 0.5f, 0), 0xFFFFFFu);
}

// ---- control ----

TEST_F(VfxScriptText, ErrorEndsItsFileAndEndEndsEverything) {
  // ERROR drops only the rest of its own file, so @1 is lost but the including script continues at
  // @2.
  writeScript("broken", "@0:SHOWFLARE=\nERROR=the include is broken\n@1:SHOWFLARE=\n");
  // END also stops the including file: neither @6 here nor @9 in script b may become a block.
  writeScript("stop", "@5:SHOWFLARE=\nEND=1\n@6:SHOWFLARE=\n");
  const int32_t a = parse("INCLUDE=broken\n@2:SHOWFLARE=\nINCLUDE=missing\n@3:SHOWFLARE=\n", "a");
  ASSERT_EQ(script(a).blockCount, 3);
  EXPECT_EQ(block(a, 0).start, 0.0f);
  EXPECT_EQ(block(a, 1).start, 2.0f) << "the including file goes on";
  EXPECT_EQ(block(a, 2).start, 3.0f) << "a missing include is skipped";
  EXPECT_TRUE(warned("the include is broken"));

  const int32_t b = parse("@0:SHOWFLARE=\nINCLUDE=stop\n@9:SHOWFLARE=\n", "b");
  ASSERT_EQ(script(b).blockCount, 2);
  EXPECT_EQ(block(b, 1).start, 5.0f);
}

TEST_F(VfxScriptText, ASeventeenthNestedIncludeEndsTheParseAndKeepsWhatWasCommitted) {
  // Each level commits a block starting at its own number before including the next. The @99 and
  // @100 lines would run only if an include returned, so their absence shows that the parse
  // stopped for good. Level 17 exists on disk, so it is the depth limit that stops the nesting,
  // not a missing file.
  for (int level = 1; level <= 17; ++level)
    writeScript("level" + std::to_string(level), "@" + std::to_string(level) + ":SHOWFLARE=\nINCLUDE=level" +
                                                      std::to_string(level + 1) + "\n@99:SHOWFLARE=\n");
  const int32_t s = parse("@0:SHOWFLARE=\nINCLUDE=level1\n@100:SHOWFLARE=\n");
  EXPECT_EQ(printed("NOOO!!! Too many nested includes!!"), 1);
  ASSERT_EQ(script(s).blockCount, 17) << "the main file and sixteen levels";
  EXPECT_EQ(block(s, 16).start, 16.0f);
  EXPECT_TRUE(script(s).valid);
}

TEST_F(VfxScriptText, LoadingAPathTwiceKeepsOneSlotAndReplacesItsBlocks) {
  writeScript("twice", "@0:SHOWFLARE=\n@1:SHOWFLARE=\n");
  const int32_t first = LoadVfxScript("VFX/Scripts/twice.txt");
  ASSERT_GE(first, 2);
  EXPECT_EQ(script(first).blockCount, 2);
  const int32_t count = GetVfxScriptCount();
  writeScript("twice", "@4:SHOWFLARE=\n");
  // The same path must give the same index, so an index held from the first load now leads to the
  // new blocks.
  EXPECT_EQ(LoadVfxScript("VFX/Scripts/twice.txt"), first);
  EXPECT_EQ(GetVfxScriptCount(), count);
  // One block, not three: the reload replaces the old blocks rather than appending to them.
  ASSERT_EQ(script(first).blockCount, 1);
  EXPECT_EQ(block(first, 0).start, 4.0f);
}

TEST_F(VfxScriptText, MissingFilesGiveTheirTexts) {
  EXPECT_EQ(LoadVfxScript("VFX/Scripts/none.txt"), 0);
  EXPECT_EQ(ParseVfxScript(5, nullptr), 0);
  // The texts show how paths are rebuilt: the script's own folder is dropped, trailing blanks are
  // cut, and the name is looked up in the folder for its kind.
  const int32_t s = parse(
      "PTC=Particles\\nothere.ptc  \nTEX=art/gone.tga\nSHDR=Shaders/Glow.fx\n@0:SHOWPTC=Smoke\n"
      "STOPPTC=Nobody\n");
  EXPECT_TRUE(warned("Unable to find VFX file /VFX/Particles/nothere.ptc"));
  EXPECT_TRUE(warned("Unable to find VFX file /VFX/Textures/gone.tga"));
  EXPECT_EQ(printed("***ERROR - unable to find shader Glow [Shaders/Glow.fx] referenced in VFX file"), 1);
  EXPECT_TRUE(warned("Unable to find emitter Smoke"));
  EXPECT_EQ(printed("Unable to find named block Nobody"), 1);
  EXPECT_EQ(GetVfxParseView().textureCount, 1) << "a missing texture still takes its number";
  // Both commands keep their blocks although the emitter and the named block are missing.
  EXPECT_EQ(script(s).blockCount, 2);
  // NAME alone makes no block; parsing such a text again still gives the same result and is
  // logged.
  EXPECT_EQ(parse("NAME=x\n"), parse("NAME=x\n"));
  EXPECT_GE(logCount("has no blocks"), 1);
}

// ---- bad input ----

TEST_F(VfxScriptText, OverrunTablesAreRefusedWithOneLineEach) {
  // The limit is one less than the scratch table's size, and the full table is logged once, not
  // for each refused command.
  const int32_t many = parse(repeat("SHOWFLARE=\n", 70));
  EXPECT_EQ(script(many).blockCount, VFX_SCRATCH_BLOCKS - 1);
  EXPECT_EQ(logCount("Script blocks full"), 1);

  parse(repeat("TEX=missing.tga\n", 70) + "SHOWFLARE=\n", "textures");
  EXPECT_EQ(GetVfxParseView().textureCount, VFX_FILE_RESOURCES);
  EXPECT_EQ(logCount("TEX lines full"), 1);

  std::string params = "SHDR=beam.fx\n";
  // Twenty are declared and four refused, so sixteen fit.
  for (int i = 0; i < 20; ++i) params += "SHDRPARAM=beam:p" + std::to_string(i) + ":1\n";
  testsupport::TestTechnique technique;
  VfxShaderBinding beam{};
  beam.technique = technique.ref();
  RegisterVfxShaderBinding(QxStringHash("beam"), &beam, 0);
  parse(params + "SHOWFLARE=\n", "params");
  EXPECT_EQ(beam.paramCount, VFX_BINDING_PARAMS);
  EXPECT_EQ(logCount("Shader binding parameters full"), 4) << "one line a refused parameter";

  // The values are stored up to the limit even though no block is called none.
  const int32_t values = parse("SETSP=none:p=1,2,3,4,5,6\n", "values");
  EXPECT_EQ(block(values, 0).spValueCount, VFX_SETSP_VALUES);
  EXPECT_EQ(logCount("SETSP values full"), 1);

  // Equal texts are not shared: each call takes a new entry until the table is full, after which
  // the result is VFX_NO_GRADIENT.
  for (int i = 0; i < VFX_GRADIENTS + 4; ++i) ParseFloatGradient("#0 1");
  EXPECT_EQ(GetVfxParseView().floatGradients, VFX_GRADIENTS);
  EXPECT_EQ(ParseFloatGradient("#0 1"), VFX_NO_GRADIENT);
  EXPECT_EQ(logCount("Float gradients full"), 1);

  // The pointers are made-up addresses, which the test only compares.
  for (uint32_t key = 1; key <= VFX_REGISTRY_ENTRIES; ++key)
    ASSERT_TRUE(RegisterVfxTexture(key, reinterpret_cast<CQxTexture*>(uintptr_t{0x1000}), 0));
  // A full registry still replaces the texture of a key it holds; only a new key needs a free
  // entry.
  EXPECT_TRUE(RegisterVfxTexture(7, reinterpret_cast<CQxTexture*>(uintptr_t{0x2000}), 0)) << "a known key";
  EXPECT_FALSE(RegisterVfxTexture(VFX_REGISTRY_ENTRIES + 1, nullptr, 0));
  EXPECT_EQ(logCount("Texture registry full"), 1);
  EXPECT_EQ(FindVfxTexture(7), reinterpret_cast<CQxTexture*>(uintptr_t{0x2000}));
  for (int i = 0; i < beam.paramCount; ++i) qxcrt::free(beam.params[i].name);
}

TEST_F(VfxScriptText, SoundPairsBeyondSixtyFourAreRefused) {
  // Sound pairs add up across scripts: 40 from the first leave room for 24 of the next 30, so six
  // are refused, with one line each.
  parse(repeat("PLAYSOUND=Bang\n", 40), "first");
  const int32_t s = parse(repeat("PLAYSOUND=Bang\n", 30), "second");
  EXPECT_EQ(GetVfxParseView().soundPairs, SEQUENCER_SOUND_PAIRS);
  EXPECT_EQ(logCount("Sound pairs full"), 6);
  EXPECT_EQ(script(s).blockCount, 30) << "the block stays, without a sound";
  // The last of the six blocks whose pair was refused.
  EXPECT_EQ(block(s, 29).argument, -1);
}

TEST_F(VfxScriptText, IncludeNamesHoldingAFolderAreRefused) {
  writeScript("inside", "@0:SHOWFLARE=\n");
  // This file really exists one folder above the scripts, so following ../x would add a block
  // starting at 7.
  const std::filesystem::path outside = std::filesystem::path(world().folder().path()) / "vfx" / "x.txt";
  std::ofstream(outside) << "@7:SHOWFLARE=\n";
  const int32_t s = parse("INCLUDE=../x\nINCLUDE=a/b\nINCLUDE=a\\b\nINCLUDE=inside\n");
  ASSERT_EQ(script(s).blockCount, 1);
  EXPECT_EQ(block(s, 0).start, 0.0f);
  EXPECT_EQ(logCount("refused: a script name holds no folder"), 3);
}

TEST_F(VfxScriptText, LongNamesAndValuesAreCutAtTheirBuffers) {
  const std::string longName(400, 'n');
  // NAME and STOPFLARE cut the name at the same length, so they still match. Names that differ
  // only beyond VFX_TOKEN_CHARS would therefore be the same name.
  const int32_t s = parse("NAME=" + longName + "\nSHOWFLARE=\nSTOPFLARE=" + longName + "\n");
  ASSERT_EQ(script(s).blockCount, 2);
  EXPECT_EQ(block(s, 0).nameHash, QxStringHash(std::string(VFX_TOKEN_CHARS, 'n').c_str()));
  EXPECT_EQ(block(s, 1).target, 0);
}

}  // namespace
