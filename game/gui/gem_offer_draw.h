// The gem boost offer's own draw: what the offer's layout computes for its object, over the
// bubble's rows (groups 53 and 54 draw its background, title, counts, price and pay button).
#pragma once
#include "hud/gem_boost.h"

// Seconds of a timer bar that fill it: the offer gives each bar a value and no full length, so a
// wait of this much or more shows a full bar, and the bar empties as the wait runs out.
constexpr float BOOST_BAR_FULL_SECONDS = 60.0f;

// The share of its full length a bar of the offer draws, 0..1: a timer's seconds over
// BOOST_BAR_FULL_SECONDS; a plot's bar, whose value is its size already scaled by the layout's
// factor, that value.
float GemBoostBarFill(int32_t kind, const GemBoostBar& bar);

// Draws the timer bars (each in its colour, only when shown), the three rating icons (the rating's
// row of the UI sheet's rating strip), the ratings' plus and minus signs once "PlusMinusInfo" is
// unlocked, and the temple's subtitle. Nothing while the offer is faded out.
void DrawGemBoostOffer();
