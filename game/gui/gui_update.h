// The sprite GUI's per-frame state: the work that the GUI's draw needs done first each frame and
// that must also run when nothing is drawn (headless), so the god powers' prices, timers and the
// belief counter keep the same course with drawing off.
// Depends on: god_powers.h, gui_tables.h.
#pragma once

// Once a frame, with the frame time in seconds, before the GUI is drawn.
void UpdateGuiFrame(float dt);
