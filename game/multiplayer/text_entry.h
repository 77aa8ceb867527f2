// The text entry that the name prompts, the clan fields, the chat line and the debug command line
// use: one active entry at a time over a caller's buffer (kinds 1 clan name, 2 clan description of
// several lines, 3 chat line, 4 a name, 5 debug command line), fed every key typed since the last
// frame. Texts hold at most 200 characters; only printable ASCII and line breaks are entered, a
// character outside it being refused with a word in the dialog; Enter commits
// (inserts a line break in the description; keeps the chat line open and empty), Escape cancels.
//
// The debug command line takes "card," (card numbers and ranges, "!" or "c" giving a card its
// elements), "filter," (the matchmaking filter), "nametest," and "name," (the invitation's opponent
// name); "=" may stand for the comma and the prefix is read in any letter case; any other line is a
// tunable line. It is a development aid and parses only what it is given: card numbers are read
// with bounds and a malformed list stops at the first thing that is not part of one.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t TEXT_ENTRY_MAX = 200;
constexpr int32_t ENTRY_CLAN_NAME = 1;
constexpr int32_t ENTRY_CLAN_DESCRIPTION = 2;
constexpr int32_t ENTRY_CHAT = 3;
constexpr int32_t ENTRY_NAME = 4;
constexpr int32_t ENTRY_DEBUG = 5;
constexpr int CLAN_FIELD_SIZE = TEXT_ENTRY_MAX + 1;
constexpr int CLAN_LIST_TEXT_MAX = 65536;

// Edit codes of the character queue and their fallback bits.
constexpr uint16_t KEY_CHAR_LEFT = 0xF702;
constexpr uint16_t KEY_CHAR_RIGHT = 0xF703;
constexpr uint16_t KEY_CHAR_UP = 0xF700;
constexpr uint16_t KEY_CHAR_DOWN = 0xF701;
constexpr uint16_t KEY_CHAR_BACKSPACE = 8;
constexpr uint16_t KEY_CHAR_DELETE = 127;
constexpr uint16_t KEY_CHAR_DELETE_ALT = 0xF728;
constexpr uint16_t KEY_CHAR_ESCAPE_CODE = 1;
constexpr uint16_t KEY_CHAR_ESCAPE = 27;
constexpr uint16_t KEY_CHAR_TAB = 9;
// The queue's edit codes lie in the private-use block from 0xF700 on (arrows, delete).
constexpr uint16_t KEY_CHAR_EDIT_FIRST = 0xF700;
constexpr uint16_t KEY_CHAR_EDIT_LAST = 0xF7FF;


constexpr uint32_t ENTRY_FIELD_BRIGHT = 0xFFFFFFFFu;
constexpr uint32_t ENTRY_FIELD_DIM = 0x88FFFFFFu;

// Once a frame: every character typed since the last frame, in order.
void UpdateTextEntry();
// A key the entry cannot store: RefuseEntryCharacter (multiplayer/prompt_dialogs.h).
void CommitTextEntry(bool cancel);
void CancelTextEntry();
void SwitchClanTextField(bool toName);
// Starts an entry the prompt dialogs and the chat line use (BeginKeyboardEntry with the kind).
void BeginTextEntry(char* buffer, int32_t kind);
// A typed debug command line (also the tunable edit box's submit).
void HandleDebugCommandLine(const char* line);
// The chat line's buffer and its panel.
char* GetChatLineBuffer();
bool IsChatPanelShown();
void OpenChatLine();

// The clan fields the clan prompt edits, and their tints.
char* GetClanNameField();
char* GetClanDescriptionField();
uint32_t GetClanFieldTint(int32_t field);  // 0 name, 1 description
// The clan list of the clan menu.
void BuildClanListText(bool show);
void SelectClanListEntry(int32_t index);
int32_t GetSelectedClanIndex();
const char* GetClanListText();
