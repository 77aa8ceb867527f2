// What the game frame and the land use of the sprite GUI and menus. Until the GUI is built its null
// forms (svc_gui_null.cpp) stand in: no menu is open or blocks the world, the pointer is never over
// the GUI, nothing is drawn and the text entry box never opens.
#pragma once
#include <cstdint>

// Set to 1 by the camera's intro flight and back to 0 at its end; the GUI and the HUD read it.
extern int32_t GlobalGUIDisable;

// The menus' text entry box over a 256-byte buffer.
void OpenTextEntryBox(char* buffer);
bool IsKeyboardEntryActive();
bool IsMenuBlockingWorld();
bool HasGameStarted();
void UpdateGuiEvents();
void UpdateLevelLabel();
void DrawSpriteGui();
void UpdateMenus();
void HandleMenuBack();
