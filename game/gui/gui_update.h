// The sprite GUI's per-frame update: every step of the GUI's draw that changes state (group fades,
// the belief counter and its tick, the power readiness, the panels, the press animations and
// their commands, the timers, the hover clock, the HUD's frame, the hub lobby), in the draw's own
// order, so a game with no display keeps the course a drawn one takes. DrawGui
// (gui_main_draw.h) runs it before it submits anything.
#pragma once

// Once a frame, with the frame time in seconds, before the GUI is drawn.
void UpdateGuiFrame(float dt);
