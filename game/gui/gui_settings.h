// The player's own settings of the sprite GUI: the three sound volumes, kept in "gameConfig.txt"
// in the data folder (one "KEY=value" line each, keys case-sensitive, written in the order
// "SFXVolume=", "DialogVolume=", "MusicVolume="). Loading and saving both hand the volumes to the
// sound layer at once, so the file and the running game never disagree.
//
// Effects and dialogue use a six-step scale (0 "Off" to 5 "Max") applied as value / 5, music two
// steps ("Off", "On") applied as the value itself. A file value outside its scale is clamped on
// load: the options menu indexes its option texts by the value.
//
// Also the two GUI flags a found file resets: GlobalGUIDisable (the camera's intro flight sets it;
// the GUI and HUD slide out while it is set) and GlobalDebugInfoDisable (hides the effect
// sequencer's debug information).
#pragma once
#include <cstdint>

constexpr const char* GUI_SETTINGS_FILE = "gameConfig.txt";
constexpr int32_t GUI_VOLUME_STEPS_MAX = 5;  // the effects and dialogue scales' top step
constexpr int32_t GUI_MUSIC_STEPS_MAX = 1;
constexpr int32_t GUI_SETTINGS_LINE_MAX = 255;  // characters of a line that are looked at

struct GuiSettings {
  int32_t SfxVolume;     // 0..5
  int32_t DialogVolume;  // 0..5
  int32_t MusicVolume;   // 0..1
};
extern GuiSettings gGuiSettings;

extern int32_t GlobalGUIDisable;        // 0 at start
extern int32_t GlobalDebugInfoDisable;  // 1 at start

// Reads the file when there is one: every known line sets its value (the last of a key given twice
// wins; a key without a number changes nothing), the volumes go to the sound layer and both GUI
// flags are reset. Without a file nothing changes and nothing is applied.
void LoadGuiSettings();
// Writes the three lines (a file that cannot be made is skipped) and applies the volumes.
void SaveGuiSettings();
// The three volumes to the sound layer as the scales say.
void ApplyGuiSettings();
