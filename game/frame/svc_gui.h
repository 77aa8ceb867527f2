// What the game frame and the land use of the sprite GUI and menus. The menus and their state are
// the GUI's own (gui/menus.h, gui/menu_state.h, which also opens the text entry box).
#pragma once
#include <cstdint>

// Set to 1 by the camera's intro flight and back to 0 at its end; the GUI and the HUD read it
// (gui/gui_settings.h).
extern int32_t GlobalGUIDisable;

// The menus' text entry box over a 256-byte buffer.
void OpenTextEntryBox(char* buffer);
bool IsKeyboardEntryActive();
bool IsMenuBlockingWorld();
void DrawSpriteGui();
// DrawMenus, MenuBack: gui/menus.h.
// Opens the story mission's challenge for its usual time (gui/challenge_dialog.cpp): a battle
// invitation taken in the home world leads there, so the player picks the followers to take.
void OpenMissionChallenge();

// ---- what followers, settlements and the world actions use of the god-power bar ---------------
// The god-power bar's own (gui/god_powers.cpp): payment, the settlement price step, the totems and
// the selected power. The gem counter's text is gui/gui_effects.h's.
// Pays the kind's cost from the wallet (gems for costs of 1e20 and more); true when paid.
bool PayForGodPower(int32_t kind);
// The settlement power's use count, which prices the next settlement; a removed settlement temple
// gives a use back (-1).
void CountSettlementPowerUse(int32_t delta);
// The bit in both unlocked-power masks; a side number as the bit: that side's totem is up.
bool IsPowerUnlocked(int32_t bit);
bool IsPlotPowerSelected();
void FormatGemsText();
void SetGemChangeEffect(bool big);
void EndGemChangeEffect();
// The hint mark is DismissHint (gui/gui_effects.h), the screen request a GUI command
// (RunGuiCommand, gui/gui_touch.h), the main temple's request the story's (gui/story_map.h).

// ---- what the HUD reads of the sprite GUI --------------------------------------------------------
// The dialog fades are gui/gui_main_draw.cpp's and the event panel's state gui/menu_state.h's; the
// followers' name entry is the prompt's (multiplayer/prompt_dialogs.h).
// The sum of the four dialog fade values (a dialog is fading while one is above 0).
float GetDialogFadeSum();
// A dialog stands in the world's way: one of the four is up or coming in, or one put away is still
// at least half shown (DIALOG_CLOSING_HOLDS_UNTIL). Its fade-out after that is only seen.
bool IsDialogInTheWay();
// GUI group 2 or 37 is heading for view: the story's panel and map, or the event temple's notice.
bool IsDialogFading();
// The HUD slide: 0 on screen, eased towards 2 while "GlobalGUIDisable" is on.
float GetHudSlide();
// The event panel is fully open (its opening fraction is 1): the card book waits for it.
bool IsEventPanelOpen();
