// The GUI elements' share of the pointer and what they do with it: which element an event is for,
// how presses, drags, releases and wheel turns become an element's command, the commands
// themselves, the clan screen's fields and list, and the drawing of one element with its press
// animation.
//
// One pointer: a capturing press remembers the element and the kind of interaction (a group
// switch, a button, a slider, a drag that scrolls the power bar, a vertical drag, a drag routed as
// the wheel); moves and the release then act on that capture. A release runs a button's command
// only over the element that captured it, so a press on one button and a release on another runs
// neither. A button whose shape has a pressed pose waits for its press animation to rise and fall
// before its command runs (the animation is the GUI update's, so it also runs with drawing off,
// and it stands still while the game is paused).
//
// Commands are numbers, not callbacks: the element table holds them negated, and HandleGuiCommand
// is the one place that knows what each does.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "gui/gui_tables.h"

// Interaction kinds of a capture.
constexpr int32_t TOUCH_NONE = 0;
constexpr int32_t TOUCH_GROUP_SWITCH = 1;
constexpr int32_t TOUCH_BUTTON = 2;
constexpr int32_t TOUCH_SLIDER = 3;
constexpr int32_t TOUCH_DRAG_SCROLL = 4;
constexpr int32_t TOUCH_VERTICAL_DRAG = 5;
constexpr int32_t TOUCH_WHEEL_DRAG = 6;

// Pointer event kinds the elements take.
constexpr int32_t GUI_TOUCH_PRESS = 0;
constexpr int32_t GUI_TOUCH_RELEASE = 1;
constexpr int32_t GUI_TOUCH_HELD = 2;  // the input system's held press: only finds the element
constexpr int32_t GUI_TOUCH_MOVE = 3;
constexpr int32_t GUI_TOUCH_WHEEL = 4;

constexpr int32_t GUI_NO_ELEMENT = -1;
constexpr float GUI_WHEEL_STEP = 50.0f;  // what one wheel notch scrolls
constexpr int32_t GUI_TAP_MOVES = 3;     // from this many moves a release is a drag, not a tap
constexpr const char* GUI_MESSAGE_ENTRY_NOTICE = "Starting keyboard entry\n";

// Command numbers (an element's command field holds the number negated).
constexpr int32_t GUI_CMD_SLOT_FIRST = 3;  // 3..7 the five power slots
constexpr int32_t GUI_CMD_SLOT_INFO_FIRST = 13;  // 13..17 their info areas
constexpr int32_t GUI_CMD_MESSAGE_FIELD = 10;
constexpr int32_t GUI_CMD_CAROUSEL_NEXT = 34;
constexpr int32_t GUI_CMD_CAROUSEL_PREVIOUS = 35;
constexpr int32_t GUI_CMD_HOME = 40;
constexpr int32_t GUI_CMD_CAST = 41;
constexpr int32_t GUI_CMD_TOGGLE_20 = 45;
constexpr int32_t GUI_CMD_TOGGLE_28 = 46;
constexpr int32_t GUI_CMD_PROMPT_FIRST = 47;
constexpr int32_t GUI_CMD_PROMPT_CANCEL = 48;
// The two-button prompts' second button (NOT NOW, NO): their answer no. The table once gave it the
// first button's command, so declining accepted.
constexpr int32_t GUI_CMD_PROMPT_SECOND = 49;
constexpr int32_t GUI_CMD_VERTICAL_DRAG = 52;
constexpr int32_t GUI_CMD_CHALLENGE_GO = 53;
constexpr int32_t GUI_CMD_WHEEL_DRAG = 55;
constexpr int32_t GUI_CMD_BOOST_DISMISS = 58;
constexpr int32_t GUI_CMD_BOOST_PAY = 59;
constexpr int32_t GUI_CMD_GROUP_CLOSE = 61;
constexpr int32_t GUI_CMD_GROUP_TOGGLE = 62;
constexpr int32_t GUI_CMD_GROUP_OPEN = 63;
constexpr int32_t GUI_CMD_NOT_READY = 64;
constexpr int32_t GUI_CMD_READY = 65;
constexpr int32_t GUI_CMD_HUB_SETTING_FIRST = 70;  // 70..75: map, mode, speed; down, up
constexpr int32_t GUI_CMD_HUB_MISSION_INFO = 76;
constexpr int32_t GUI_CMD_STORY_INFO = 77;
constexpr int32_t GUI_CMD_FINISH_LEVEL = 100;
constexpr int32_t GUI_CMD_SURVEY_FIRST = 200;  // 200..204 the five answers
constexpr int32_t GUI_CMD_APPLY_STORY = 300;

// Clan screen field values (an element's command field).
constexpr int32_t CLAN_FIELD_DESCRIPTION = -21;
constexpr int32_t CLAN_FIELD_NAME = -20;
constexpr int32_t CLAN_FIELD_LIST = -19;
constexpr int32_t CLAN_LIST_TEXT_ROW = 208;  // the list's label box gives its text scale and line spacing
constexpr float CLAN_LIST_GLYPH_UNITS = 32.0f;

struct GuiTouchState {
  int32_t HeldGuiElement;  // the row under the pointer at the last event, GUI_NO_ELEMENT when none
  int32_t PointerOverGui;
  int32_t TouchKind;
  int32_t TouchMoves;
  int32_t CapturedCommand;
  int32_t CapturedElement;
  int32_t CapturedFlag;
  GuiPoint LastTouchPoint;
};
extern GuiTouchState gGuiTouch;

// kind 0 press, 1 release, 3 move, 4 wheel (other kinds only find the element); true when an
// element is under the pointer (screen pixels).
bool HandleGuiElementTouch(float x, float y, int32_t kind, float wheel);
// The row of the element a touch at the screen pixel would reach (the smallest of those under it
// that take touches now), GUI_NO_ELEMENT when none; hitPoint, when given, gets the point in the
// element's HUD units. Changes nothing.
int32_t GuiElementUnder(float x, float y, GuiPoint* hitPoint);
// Runs command (a positive number) for the element at row.
void HandleGuiCommand(int32_t command, int32_t element);
// Opens (or turns) the power information panel on the power at that index of the bar.
void ShowPowerInfo(int32_t index);
// A pressed button's deferred command, from the press animation of the GUI update.
void RunGuiCommand(int32_t command, int32_t arg);
// The clan screen's fields and list: fieldValue is the element's command field (negative), value
// the pointer's distance in pixels below the element's top.
void HandleSliderCommand(int32_t fieldValue, float value);
// Submits one element (nothing while drawing is off; its press animation is the update's).
void DrawGuiElement(const GuiElement& element);

// The touch state back to its start (the module's reset).
void ResetGuiTouch();
