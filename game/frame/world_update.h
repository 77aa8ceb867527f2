// The per-frame world update: online pumps, the simulation, the world's drawing passes and the
// services after them, in one fixed order.
#pragma once

void UpdateFrame(float seconds);
