// The frame's fonts as the session's tests see them, without the frame: none is loaded, so the
// status line measures and draws nothing (tests/game/multiplayer/world runs the real frame).
#include "frame/bitmap_font.h"
#include "frame/frame_state.h"

FrameState gFrame{};

float BitmapFont::MeasureText(const FontText&) const { return 0.0f; }
float BitmapFont::DrawText(const FontText& text) { return text.x; }
