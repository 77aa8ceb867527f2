// The GUI settings file: which lines set which volume, what reaches the sound layer, the flags a
// found file resets, the exact file a save writes, and values the file holds outside the scales.
#include <fstream>
#include <string>

#include "gui/gui_settings.h"
#include "gui_fixture.h"
#include "render/sound.h"

namespace {

// Tests put text in the world's folder with writeSettings, call LoadGuiSettings or
// SaveGuiSettings, then compare gGuiSettings, the two global flags and the parameters recorded in
// sound_. The three volume helpers read through lastParameter, so they give what reached the sound
// layer, not what gGuiSettings holds.
class GuiSettingsTest : public guitest::GuiTest {
 protected:
  void writeSettings(const std::string& text) {
    // Binary mode writes the text byte for byte, so the "\r\n" case arrives as given and a plain
    // "\n" gains nothing on Windows. The stream closes when the function returns, before a load
    // opens the file.
    std::ofstream out(world().folder().file(GUI_SETTINGS_FILE), std::ios::binary);
    out << text;
  }
  float sfx() const { return lastParameter(SOUND_PARAM_SFX_VOLUME); }
  float dialog() const { return lastParameter(SOUND_PARAM_DIALOG_VOLUME); }
  float music() const { return lastParameter(SOUND_PARAM_MUSIC_VOLUME); }
};

TEST_F(GuiSettingsTest, WithoutAFileNothingChangesAndNothingIsApplied) {
  // Both flags start at the opposite of what a found file leaves (0 and 1), so a load that touched
  // them would show.
  GlobalGUIDisable = 1;
  GlobalDebugInfoDisable = 0;
  LoadGuiSettings();
  EXPECT_EQ(gGuiSettings.SfxVolume, 5);
  EXPECT_EQ(gGuiSettings.DialogVolume, 5);
  EXPECT_EQ(gGuiSettings.MusicVolume, 1);
  EXPECT_TRUE(sound_.parameters.empty()) << "the sound layer keeps its own start values";
  EXPECT_EQ(GlobalGUIDisable, 1);
  EXPECT_EQ(GlobalDebugInfoDisable, 0);
}

// A volume the file leaves unset is expected at its start value: 5, 5 and 1. The name becomes part
// of the test's name, so it must be unique and hold only letters and digits.
struct LoadCase {
  const char* name;
  const char* file;
  int32_t sfx, dialog, music;
};

class GuiSettingsLoad : public GuiSettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GuiSettingsLoad, KnownLinesSetTheirValueAndTheRestIsIgnored) {
  const LoadCase& c = GetParam();
  GlobalGUIDisable = 1;
  GlobalDebugInfoDisable = 0;
  writeSettings(c.file);
  LoadGuiSettings();
  EXPECT_EQ(gGuiSettings.SfxVolume, c.sfx);
  EXPECT_EQ(gGuiSettings.DialogVolume, c.dialog);
  EXPECT_EQ(gGuiSettings.MusicVolume, c.music);
  // Applied in the scales' units, effects first.
  ASSERT_EQ(sound_.parameters.size(), 3u);
  // Order is checked only for the first entry; the size check above makes index 0 valid.
  EXPECT_EQ(sound_.parameters[0].first, SOUND_PARAM_SFX_VOLUME);
  // Effects and dialogue go out as a fraction of five steps, so 3 becomes 0.6. Music has only 0
  // and 1 and goes out undivided.
  EXPECT_FLOAT_EQ(sfx(), static_cast<float>(c.sfx) / 5.0f);
  EXPECT_FLOAT_EQ(dialog(), static_cast<float>(c.dialog) / 5.0f);
  EXPECT_FLOAT_EQ(music(), static_cast<float>(c.music));
  EXPECT_EQ(GlobalGUIDisable, 0) << "a found file resets the flags";
  EXPECT_EQ(GlobalDebugInfoDisable, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GuiSettingsLoad,
    ::testing::Values(LoadCase{"EffectsAtThree", "SFXVolume=3\n", 3, 5, 1},
                      LoadCase{"MusicOff", "MusicVolume=0\n", 5, 5, 0},
                      LoadCase{"OnlyDialogue", "DialogVolume=2\n", 5, 2, 1},
                      LoadCase{"AllThreeInAnyOrder", "MusicVolume=0\nDialogVolume=1\nSFXVolume=4\n", 4, 1, 0},
                      LoadCase{"LastOfATwiceGivenKeyWins", "SFXVolume=1\nSFXVolume=2\n", 2, 5, 1},
                      LoadCase{"KeyInAnotherCaseIgnored", "sfxvolume=1\nSFXVOLUME=2\n", 5, 5, 1},
                      LoadCase{"KeyAfterABlankIgnored", " SFXVolume=1\n\tDialogVolume=1\n", 5, 5, 1},
                      LoadCase{"KeyWithoutANumberChangesNothing", "SFXVolume=\nDialogVolume=loud\n", 5, 5, 1},
                      LoadCase{"CarriageReturnsAndNoLastNewline", "SFXVolume=2\r\nMusicVolume=0", 2, 5, 0},
                      LoadCase{"BlanksBeforeTheNumber", "SFXVolume= 4\n", 4, 5, 1},
                      LoadCase{"TooHighIsClamped", "SFXVolume=99\nDialogVolume=6\nMusicVolume=2\n", 5, 5, 1},
                      LoadCase{"NegativeIsClamped", "SFXVolume=-3\nDialogVolume=-1\nMusicVolume=-7\n", 0, 0, 0},
                      LoadCase{"PastThirtyTwoBitsIsClamped", "SFXVolume=99999999999999999999\n", 5, 5, 1},
                      LoadCase{"EmptyFile", "", 5, 5, 1}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(GuiSettingsTest, TheRestOfAnOverlongLineIsNotReadAsALine) {
  // The key sits inside the first line, behind 300 other characters, so effects stay at 5. The 3
  // for dialogue shows that reading resumes after that line's newline.
  writeSettings(std::string(300, 'x') + "SFXVolume=1\nDialogVolume=3\n");
  LoadGuiSettings();
  EXPECT_EQ(gGuiSettings.SfxVolume, 5);
  EXPECT_EQ(gGuiSettings.DialogVolume, 3);
}

TEST_F(GuiSettingsTest, MusicSteppedOffSavesExactlyThreeLinesAndAppliesThem) {
  // Only music is changed; the other two stay at 5, which is applied as 5 / 5 = 1.0.
  gGuiSettings.MusicVolume = 0;
  SaveGuiSettings();
  // The file device keeps the names it writes in lower case.
  EXPECT_EQ(world().readFile("gameconfig.txt"), "SFXVolume=5\nDialogVolume=5\nMusicVolume=0\n");
  EXPECT_FLOAT_EQ(sfx(), 1.0f);
  EXPECT_FLOAT_EQ(dialog(), 1.0f);
  EXPECT_FLOAT_EQ(music(), 0.0f);
  // And the saved file reads back as it was written.
  gGuiSettings = GuiSettings{1, 1, 1};
  // All three volumes were just set to 1, so the 5 and the 0 can only come from the file.
  LoadGuiSettings();
  EXPECT_EQ(gGuiSettings.SfxVolume, 5);
  EXPECT_EQ(gGuiSettings.MusicVolume, 0);
}

TEST_F(GuiSettingsTest, ASaveThatCannotMakeItsFileStillAppliesTheVolumes) {
  // A folder in the file's place: the file cannot be created.
  std::filesystem::create_directory(world().folder().file("gameconfig.txt"));
  gGuiSettings.SfxVolume = 2;
  // Applying must not depend on the write: 2 / 5 = 0.4 still reaches the sound layer, and the
  // folder is left in place.
  SaveGuiSettings();
  EXPECT_FLOAT_EQ(sfx(), 0.4f);
  EXPECT_TRUE(std::filesystem::is_directory(world().folder().file("gameconfig.txt")));
}

}  // namespace
