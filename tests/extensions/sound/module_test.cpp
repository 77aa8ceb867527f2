// The built extension module as the loader meets it: loaded from an extensions folder, bound from
// the table given to _QxMain, registered under the sound id, and played through the registry's
// wrappers into the loader's mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extensions.h"
#include "sound/sound_slots.h"
#include "sound_world.h"

namespace {

using soundtest::pcm16;
using soundtest::ramp;
using soundtest::wavFile;

class SoundModule : public soundtest::SoundWorld {
 protected:
  void SetUp() override {
    SoundWorld::SetUp();
    extSetModuleFolder(VARNOK_SOUND_EXTENSION_DIR);
  }
  void TearDown() override {
    SoundWorld::TearDown();
    extSetModuleFolder(nullptr);
  }
  template <typename Fn>
  Fn slot(int index) {
    return reinterpret_cast<Fn>(table_[index]);
  }
  zyrFn table_[SOUND_SLOT_COUNT] = {};
};

TEST_F(SoundModule, TheModuleRegistersUnderTheSoundIdAndPlaysThroughTheMixer) {
  ASSERT_GE(extLoadModules(), 1);
  g_appRunning = true;
  ASSERT_EQ(zyrExtGetHash(SOUND_EXTENSION_ID, table_, sizeof table_), 0) << zyrEdkErrorGetString(24);
  ASSERT_EQ(zyrExtGetHash(SOUND_EXTENSION_ID, nullptr, 0), 0);
  EXPECT_NE(zyrExtGet("QxWwise", nullptr, 0), 0) << "found by its id only";

  const std::vector<int16_t> samples = ramp(300, -500, 3);
  data_.write("SoundBanks/Windows/beep.wav", wavFile(kNoDeviceRate, 1, 16, pcm16(samples)));
  data_.write("SoundBanks/Windows/Init.bnk", "event Play_Beep beep.wav\n");
  ASSERT_EQ(slot<QxWwiseInitFn>(SOUND_SLOT_INIT)(), 0);
  EXPECT_EQ(slot<QxWwiseRegisterVorbisCodecFn>(SOUND_SLOT_REGISTER_VORBIS_CODEC)(), 0);
  EXPECT_EQ(slot<QxWwiseRegisterReverbFn>(SOUND_SLOT_REGISTER_REVERB)(), 0);
  EXPECT_EQ(slot<QxWwiseSetBasePathFn>(SOUND_SLOT_SET_BASE_PATH)("SoundBanks/Windows/"), 0);
  EXPECT_EQ(slot<QxWwiseSetFilePackageFn>(SOUND_SLOT_SET_FILE_PACKAGE)("Default.pck"), 0);
  uint32_t bank = 0;
  ASSERT_EQ(slot<QxWwiseLoadBankFn>(SOUND_SLOT_LOAD_BANK)("Init.bnk", -1, &bank), 0);
  EXPECT_EQ(slot<QxWwiseLoadBankFn>(SOUND_SLOT_LOAD_BANK)("Missing.bnk", -1, &bank), 1);
  EXPECT_EQ(slot<QxWwiseBeginLoopFn>(SOUND_SLOT_BEGIN_LOOP)(), 0);
  EXPECT_EQ(slot<int32_t (*)()>(3)(), 1) << "a slot with no meaning here";

  const uint32_t event = slot<QxWwiseGetEventIdFn>(SOUND_SLOT_GET_EVENT_ID)("Play_Beep");
  ASSERT_NE(slot<QxWwisePostEventFn>(SOUND_SLOT_POST_EVENT)(event, 261), 0u);
  EXPECT_EQ(slot<QxWwiseRenderFn>(SOUND_SLOT_RENDER)(), 0);
  const std::vector<int16_t> out = mix(400);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 300, out.end(), [](int16_t s) { return s == 0; }));

  EXPECT_EQ(slot<QxWwiseSetParameterFn>(SOUND_SLOT_SET_PARAMETER)(SOUND_PARAM_SFX_VOLUME, SoundFloatBits(0.5f),
                                                                  SOUND_GLOBAL_OBJECT),
            0);
  slot<QxWwisePostEventFn>(SOUND_SLOT_POST_EVENT)(event, 262);
  const std::vector<int16_t> half = mix(300);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(half[i], samples[i] >> 1) << i;
}

}  // namespace
