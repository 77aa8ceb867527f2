// The "Debug Server" dialog of the development link: twelve digit wheels (three per octet) that the
// keyboard or the pointer set, OK and Cancel buttons; OK writes "dsConfig.txt" and reconnects.
#include <cmath>
#include <cstdio>

#include "frame/bitmap_font.h"
#include "frame/dev_link.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr int kDigits = 12;
constexpr int32_t kCharacterInput = 4;  // keyboard property: typed characters are reported
// The strip is 378 wide, exactly two buttons of 189, so dividing by the width gives 0 for Cancel
// on the left and 1 for OK from x = 249 on.
constexpr float kButtonsLeft = 60, kButtonsRight = 438, kButtonsTop = 256, kButtonsBottom = 298;
constexpr float kButtonWidth = 189;
constexpr uint16_t kNoCharacter = 0xFFFF;

// While open is set the dialog takes typed characters; inUse stays set a little longer, until the
// update that finds the dialog closed has dealt with the octets. Digits are held hundreds first,
// three to an octet.
struct DevHostDialog {
  bool open;
  bool inUse;
  float digits[kDigits];
  float velocity[kDigits];
  int cursor;
  int pressed;  // -1 none, 0 Cancel, 1 OK
  int typedInOctet;  // digits typed since the cursor entered the octet
  int32_t octets[4];  // the host's, until OK takes the digits
  float pointerX, pointerY;
};
DevHostDialog g_dialog;

void ResetDevHostDialog() {
  g_dialog = {};
  g_dialog.pressed = -1;
}
GAME_RESET_HOOK(DevHostDialog, ResetDevHostDialog);

// Hundreds wrap at 3 (octets go to 255), tens and units at 10.
float rangeOf(int digit) { return digit % 3 == 0 ? 3.0f : 10.0f; }

// The host must read as four numbers or all octets become 0, while a single number above 255
// becomes 0 by itself.
void octetsFromHost(int32_t* octets) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(GetDevLinkHost(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) a = b = c = d = 0;
  const unsigned values[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) octets[i] = static_cast<int32_t>(values[i] > 255 ? 0 : values[i]);
}

// A wheel between its top digit and 0 can round up to its range, which stands for 0: 9.6 gives 10
// and then 0.
int roundedDigit(int digit) {
  const float range = rangeOf(digit);
  float value = std::floor(g_dialog.digits[digit] + 0.5f);
  if (value >= range) value -= range;
  return static_cast<int>(value);
}

void saveDevHostConfig(const int32_t* octets) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  if (qxcrt::FILE* file = qxcrt::fopen("dsConfig.txt", "w")) {
    qxcrt::fprintf(file, "%s\n", text);
    qxcrt::fclose(file);
  }
  // Done outside the file check, so the host is set for this run even when the file cannot be
  // opened.
  SetDevLinkHost(text, DEVLINK_DEFAULT_PORT);
  LogPrint(LOG_DEBUG_SERVER, "*** host IP %s", text);
}

// The octets that the digits show now (each digit rounded).
void digitsToOctets(int32_t* octets) {
  for (int i = 0; i < 4; ++i) {
    const int value = roundedDigit(3 * i) * 100 + roundedDigit(3 * i + 1) * 10 + roundedDigit(3 * i + 2);
    octets[i] = value > 255 ? 255 : value;
  }
}

// Without takeDigits the octets stay as they were read at opening. Nothing is written here;
// UpdateDevHostDialog does that once it finds open cleared.
void closeDialog(bool takeDigits) {
  if (takeDigits) digitsToOctets(g_dialog.octets);
  zyrKeyboardSetInt(kCharacterInput, 0);
  g_dialog.open = false;
}

void moveCursor(int by) {
  // Adding kDigits keeps the remainder from going negative: one step back from 0 gives 11.
  g_dialog.cursor = (g_dialog.cursor + by + kDigits) % kDigits;
  if (g_dialog.cursor % 3 == 0) g_dialog.typedInOctet = 0;
}

// "." completes the octet under the cursor with what was typed in it so far: one digit becomes the
// units, two become tens and units.
void completeOctet() {
  const int first = g_dialog.cursor / 3 * 3;
  const int typed = g_dialog.typedInOctet;
  float* d = &g_dialog.digits[first];
  // Typing 1 and then a dot leaves 0, 0, 1; typing 1, 0 and then a dot leaves 0, 1, 0. The copies
  // start at the units so that no digit is overwritten before it is read. With nothing typed the
  // octet keeps its digits and only the cursor moves on, from the last octet back to the first.
  if (typed == 1) {
    d[2] = d[0];
    d[0] = d[1] = 0;
  } else if (typed == 2) {
    d[2] = d[1];
    d[1] = d[0];
    d[0] = 0;
  }
  for (int i = 0; i < 3; ++i) g_dialog.velocity[first + i] = 0;
  g_dialog.cursor = (first + 3) % kDigits;
  g_dialog.typedInOctet = 0;
}

void handleCharacter(uint16_t character) {
  LogPrint(LOG_DEBUG_SERVER, "Got chr %d (%c)", character, character < 128 && character >= 32 ? character : ' ');
  if (character >= '0' && character <= '9') {
    const int digit = g_dialog.cursor;
    float value = static_cast<float>(character - '0');
    // A digit the wheel does not have becomes its highest one: 7 on a hundreds wheel becomes 2.
    if (value >= rangeOf(digit)) value = rangeOf(digit) - 1;
    g_dialog.digits[digit] = value;
    g_dialog.velocity[digit] = 0;
    // Counted before the cursor moves, because moveCursor sets the count back to 0 on entering the
    // next octet.
    ++g_dialog.typedInOctet;
    moveCursor(1);
  } else if (character == 8) {
    moveCursor(-1);
  } else if (character == 27) {
    closeDialog(false);
  } else if (character == 10 || character == 13) {
    closeDialog(true);
  } else if (character == '.') {
    completeOctet();
  }
}

void animateDigits() {
  for (int i = 0; i < kDigits; ++i) {
    float& value = g_dialog.digits[i];
    float& velocity = g_dialog.velocity[i];
    if (velocity == 0) {
      value += (std::floor(value + 0.5f) - value) * 0.5f;
      continue;
    }
    const float range = rangeOf(i);
    value = std::fmod(value + velocity + range, range);
    velocity *= 0.75f;
    if (std::fabs(velocity) < 0.005f) velocity = 0;
  }
}

void drawDialog() {
  BitmapFont* font = gFrame.NormalFont;
  DrawQuad(52, 136, 394, 156, 0, 0xFFFFFFFFu, nullptr, 0, 0, 0, 1, 1, 0, 0);
  DrawQuad(56, 200, 386, 32, 0, 0xFFE08060u, nullptr, 0, 0, 0, 1, 1, 0, 0);
  if (!font) return;
  for (int d = 0; d < kDigits; ++d) {
    // An extra 14 separates the octets: digit 3 starts at 60 + 84 + 14 = 158.
    const float x = 60.0f + 28.0f * static_cast<float>(d) + 14.0f * static_cast<float>(d / 3);
    const float range = rangeOf(d);
    const float value = g_dialog.digits[d];
    const float centre = std::floor(value + 0.5f);
    for (int row = -2; row <= 2; ++row) {
      // Adding twice the range keeps the argument of fmod from going negative: on a hundreds wheel
      // at 0, row -2 gives 0 - 2 + 6 = 4 and so shows 1.
      const float shown = std::fmod(centre + static_cast<float>(row) + 2 * range, range);
      const float offset = static_cast<float>(row) - (value - centre);
      const float fade = 1.0f - std::fabs(offset) / 3.0f;
      if (fade <= 0) continue;
      const uint32_t alpha = static_cast<uint32_t>(fade * 255.0f) << 24;
      const uint32_t colour = alpha | (d == g_dialog.cursor ? 0x00FF2020u : 0x00202020u);
      char text[2] = {static_cast<char>('0' + static_cast<int>(shown)), '\0'};
      font->DrawTextAligned(x, 204.0f + 24.0f * offset, 28, 1.0f, 1, colour, 0, -1, -1, text);
    }
  }
  font->DrawTextAligned(60, 138.4f, 378, 1.0f, 1, 0xFFFFFFC0u, 0, -1, -1, "Debug Server");
  font->DrawTextAligned(60, 261.6f, 100, 1.0f, 1, g_dialog.pressed == 0 ? 0xFFC0C0FFu : 0xFFFFC0C0u, 0, -1, -1,
                        "Cancel");
  font->DrawTextAligned(338, 261.6f, 100, 1.0f, 1, g_dialog.pressed == 1 ? 0xFFC0C0FFu : 0xFFFFC0C0u, 0, -1, -1,
                        "OK");
}

}  // namespace

void OpenDevHostDialog() {
  zyrKeyboardSetInt(kCharacterInput, 1);
  g_dialog.inUse = g_dialog.open = true;
  g_dialog.cursor = 0;
  g_dialog.pressed = -1;
  g_dialog.typedInOctet = 0;
  int32_t* octets = g_dialog.octets;
  octetsFromHost(octets);
  for (int i = 0; i < 4; ++i) {
    // An octet of 192 is split into 1, 9 and 2.
    g_dialog.digits[3 * i] = static_cast<float>(octets[i] / 100);
    g_dialog.digits[3 * i + 1] = static_cast<float>(octets[i] / 10 % 10);
    g_dialog.digits[3 * i + 2] = static_cast<float>(octets[i] % 10);
  }
  for (float& v : g_dialog.velocity) v = 0;
}

bool IsDevHostDialogOpen() { return g_dialog.open; }

void GetDevHostDialogOctets(int32_t* octets) {
  for (int i = 0; i < 4; ++i) octets[i] = g_dialog.octets[i];
}

void DevHostDialogPointer(int32_t event, float x, float y) {
  const bool onButtons = x >= kButtonsLeft && x < kButtonsRight && y >= kButtonsTop && y < kButtonsBottom;
  const int button = onButtons ? static_cast<int>((x - kButtonsLeft) / kButtonWidth) : -1;
  // Event 0 marks the button under the pointer, and event 1 acts only when it comes on that same
  // button, so sliding off in between closes nothing.
  if (event == 0 && button >= 0) g_dialog.pressed = button;
  if (event == 1) {
    if (button >= 0 && button == g_dialog.pressed) closeDialog(button == 1);
    g_dialog.pressed = -1;
  }
  g_dialog.pointerX = x;
  g_dialog.pointerY = y;
}

void UpdateDevHostDialog() {
  if (!g_dialog.inUse) return;
  animateDigits();
  if (g_dialog.open) {
    const uint16_t character = zyrKeyboardGetChar();
    // One character is taken per update. If it closes the dialog, the steps after the drawing run
    // in this same call.
    if (character != kNoCharacter && character != 0) handleCharacter(character);
  }
  drawDialog();
  if (g_dialog.open) return;
  // Cleared so that the closing steps run once for each opening.
  g_dialog.inUse = false;
  saveDevHostConfig(g_dialog.octets);
  DevLinkClose();
}
