/*
 * Keeps the three volume settings and two global display flags, and carries the volumes between a
 * text file of key=value lines and the sound system. Loading matches each line against a key
 * table, clamps the number and then applies all three; saving writes the same keys and applies
 * them too. The flags are not stored: a reset or a successful load puts them back to 0 and 1.
 */
#include "gui/gui_settings.h"

#include <cstdlib>
#include <cstring>

#include "frame/game_reset.h"
#include "qxcrt/files.h"
#include "render/sound.h"

constexpr GuiSettings kDefaultGuiSettings{5, 5, 1};
GuiSettings gGuiSettings = kDefaultGuiSettings;
int32_t GlobalGUIDisable = 0;
int32_t GlobalDebugInfoDisable = 1;

namespace {
void resetGuiSettings() {
  gGuiSettings = kDefaultGuiSettings;
  GlobalGUIDisable = 0;
  GlobalDebugInfoDisable = 1;
}
GAME_RESET_HOOK(GuiSettings, resetGuiSettings);

struct SettingKey {
  const char* key;
  int32_t GuiSettings::*field;
  int32_t maximum;
};
// Each key includes its equals sign, so the value starts right after the matched prefix.
constexpr SettingKey kKeys[] = {
    {"SFXVolume=", &GuiSettings::SfxVolume, GUI_VOLUME_STEPS_MAX},
    {"DialogVolume=", &GuiSettings::DialogVolume, GUI_VOLUME_STEPS_MAX},
    {"MusicVolume=", &GuiSettings::MusicVolume, GUI_MUSIC_STEPS_MAX},
};

// A decimal integer as "%d" reads one (blanks first, then an optional sign and digits), clamped to
// 0..maximum; false when no digit follows.
bool parseValue(const char* text, int32_t maximum, int32_t* out) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
  // The comparison adds 0 or 1, so at most one sign is skipped: "-3" passes and clamps to 0, "+-3"
  // fails.
  const char* digits = text + (*text == '-' || *text == '+');
  if (*digits < '0' || *digits > '9') return false;
  const long long value = std::strtoll(text, nullptr, 10);  // saturates on overflow, which clamps alike
  *out = value < 0 ? 0 : value > maximum ? maximum : static_cast<int32_t>(value);
  return true;
}

void applyLine(const char* line) {
  for (const SettingKey& k : kKeys) {
    const size_t length = std::strlen(k.key);
    if (std::strncmp(line, k.key, length) != 0) continue;
    int32_t value = 0;
    // An unreadable value leaves the setting as it was; of duplicate lines, the last readable one
    // wins.
    if (parseValue(line + length, k.maximum, &value)) gGuiSettings.*k.field = value;
    return;
  }
}
}  // namespace

void ApplyGuiSettings() {
  // The cast comes before the division, so 3 steps give 0.6 rather than an integer 0. Music below
  // is passed on undivided.
  SoundSetSfxVolume(static_cast<float>(gGuiSettings.SfxVolume) / 5.0f);
  SoundSetDialogVolume(static_cast<float>(gGuiSettings.DialogVolume) / 5.0f);
  SoundSetMusicVolume(static_cast<float>(gGuiSettings.MusicVolume));
}

void LoadGuiSettings() {
  qxcrt::FILE* file = qxcrt::fopen(GUI_SETTINGS_FILE, "r");
  // With no file the current settings stay, and nothing is sent to the sound system.
  if (!file) return;
  char line[GUI_SETTINGS_LINE_MAX + 1];
  bool continuation = false;  // the rest of a line longer than the buffer is not a line of its own
  while (!qxcrt::feof(file)) {
    // feof turns true only after a read has met the end, so this check keeps a stale buffer from
    // being applied twice.
    if (!qxcrt::fgets(line, sizeof line, file)) break;
    const bool ended = std::strchr(line, '\n') != nullptr;
    if (!continuation) applyLine(line);
    continuation = !ended;
  }
  ApplyGuiSettings();
  qxcrt::fclose(file);
  GlobalGUIDisable = 0;
  GlobalDebugInfoDisable = 1;
}

// The volumes take effect even when the file cannot be opened for writing.
void SaveGuiSettings() {
  if (qxcrt::FILE* file = qxcrt::fopen(GUI_SETTINGS_FILE, "w")) {
    qxcrt::fprintf(file, "SFXVolume=%d\n", gGuiSettings.SfxVolume);
    qxcrt::fprintf(file, "DialogVolume=%d\n", gGuiSettings.DialogVolume);
    qxcrt::fprintf(file, "MusicVolume=%d\n", gGuiSettings.MusicVolume);
    qxcrt::fclose(file);
  }
  ApplyGuiSettings();
}
