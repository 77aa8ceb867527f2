// Text on the HUD movie: a text field the HUD writes to once the movie has registered it, and the
// number texts of the gems counter and the results panel (10,000 and more abbreviated with "k",
// 9,990,000 and more with "m").
#pragma once
#include <cstdint>

#include "flash/movie.h"

// A text field of the movie. The field keeps the last text it was given (not a copy: the owner
// keeps the text alive); a text given before the field is bound is only kept. A null text shows
// as "NULL".
class HudTextField {
 public:
  void Bind(const movie::Value& field) {
    this->field = field;
    bound = field.IsDisplayObject();
  }
  // Binds the member of the clip (as a rule its "content"); unbound when the clip has none.
  void BindMember(const movie::Value& clip, const char* member) {
    movie::Value found;
    if (clip.IsObject() && clip.GetMember(member, &found)) Bind(found);
    else Bind(movie::Value());
  }
  void SetText(const char* text) {
    this->text = text;
    if (bound) field.SetText(text ? text : "NULL");
  }

  bool bound = false;
  const char* text = nullptr;
  movie::Value field;
};

constexpr uint32_t HUD_NUMBER_CAP = 999999999;

namespace HudNumberText {
// Formats the number into the shared buffer and sets it on the field: "%d", or with abbreviate
// from 10,000 (value + 500) / 1000 and "k", from 9,990,000 (value + 500,000) / 1,000,000 and "m".
// The text.
const char* Set(HudTextField& field, int32_t value, bool abbreviate);
// The same with the value taken as unsigned and capped at 999,999,999.
const char* SetCapped(HudTextField& field, int32_t value, bool abbreviate);
}  // namespace HudNumberText
