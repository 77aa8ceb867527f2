// The keyboard's state and key bindings.
#pragma once

void InitKeyboardState();
