#include "hud/hud_text.h"

#include <cstdio>

namespace {

// One buffer shared by every number text, as the fields take a copy of what they are set to.
char gNumberText[32];

}  // namespace

const char* HudNumberText::Set(HudTextField& field, int32_t value, bool abbreviate) {
  if (!abbreviate || value < 10000)
    std::snprintf(gNumberText, sizeof gNumberText, "%d", value);
  else if (value < 9990000)
    std::snprintf(gNumberText, sizeof gNumberText, "%d%s", (value + 500) / 1000, "k");
  else
    std::snprintf(gNumberText, sizeof gNumberText, "%d%s", static_cast<int32_t>((static_cast<int64_t>(value) + 500000) / 1000000), "m");
  field.SetText(gNumberText);
  return gNumberText;
}

const char* HudNumberText::SetCapped(HudTextField& field, int32_t value, bool abbreviate) {
  uint32_t capped = static_cast<uint32_t>(value);
  if (capped > HUD_NUMBER_CAP) capped = HUD_NUMBER_CAP;
  return Set(field, static_cast<int32_t>(capped), abbreviate);
}
