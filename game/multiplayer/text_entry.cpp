#include "multiplayer/text_entry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/seam_recorder.h"
#include "frame/tunables.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "hud/hub_lobby.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/session.h"
#include "online/player_profile.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/sound.h"
#include "settlements/cards.h"

namespace {

constexpr int32_t kKeyboardCharInput = 4;
constexpr int kDebugLineSize = 256;
constexpr int32_t kCardNumberMax = 1000000;  // beyond any card table; keeps a typed number finite
// A test name with one two-, one three- and one four-byte character and punctuation between them.
constexpr const char* kNameTestText = "Test\xC3\xA9-\xE2\x82\xAC,\xF0\x9F\x98\x80!";

// The pending key codes that stand in for an edit character while the queue sends none.
struct KeyFallback {
  int32_t keys[2];
  uint16_t code;
  uint32_t bit;
};
constexpr KeyFallback kFallbacks[] = {
    {{9, 206}, KEY_CHAR_LEFT, 1u << 0},   {{11, 207}, KEY_CHAR_RIGHT, 1u << 1},
    {{10, 204}, KEY_CHAR_UP, 1u << 2},    {{12, 205}, KEY_CHAR_DOWN, 1u << 3},
    {{3, 3}, KEY_CHAR_BACKSPACE, 1u << 4}, {{123, 123}, KEY_CHAR_DELETE, 1u << 5},
    {{1, 1}, KEY_CHAR_ESCAPE, 1u << 6},
};
constexpr uint32_t kAllFallbacks = 0x7F;

struct TextEntryState {
  uint32_t fallbackBits = kAllFallbacks;
  char chatLine[TEXT_ENTRY_MAX + 1] = {};
  bool chatShown = false;
  char clanName[CLAN_FIELD_SIZE] = {};
  char clanDescription[CLAN_FIELD_SIZE] = {};
  uint32_t clanTint[2] = {ENTRY_FIELD_DIM, ENTRY_FIELD_DIM};
  char* clanList = nullptr;  // CLAN_LIST_TEXT_MAX + 1 bytes once built
  int32_t clanCount = 0;
  int32_t selectedClan = -1;
  char clanDisplay[PROMPT_BODY_SIZE] = {};
};
TextEntryState g_entry;

void resetEntry() {
  qxcrt::free(g_entry.clanList);
  g_entry = TextEntryState{};
}
GAME_RESET_HOOK(TextEntry, resetEntry);

int32_t textLength() { return gMenu.entryBuffer ? static_cast<int32_t>(std::strlen(gMenu.entryBuffer)) : 0; }

// The bit of an edit character of the queue, 0 for any other.
uint32_t fallbackBitOf(uint16_t c) {
  if (c == KEY_CHAR_DELETE_ALT) c = KEY_CHAR_DELETE;
  if (c == KEY_CHAR_ESCAPE_CODE) c = KEY_CHAR_ESCAPE;
  for (const KeyFallback& f : kFallbacks)
    if (f.code == c) return f.bit;
  return 0;
}

uint16_t fallbackFor(int32_t key) {
  for (const KeyFallback& f : kFallbacks)
    if ((key == f.keys[0] || key == f.keys[1]) && (g_entry.fallbackBits & f.bit)) return f.code;
  return 0;
}

void endEntry() {
  gMenu.entryFinished = true;
  gMenu.entryBuffer = nullptr;
  zyrKeyboardSetInt(kKeyboardCharInput, 0);
}

void eraseAt(int32_t at) {
  char* text = gMenu.entryBuffer;
  const int32_t length = textLength();
  if (at < 0 || at >= length) return;
  std::memmove(text + at, text + at + 1, static_cast<size_t>(length - at));
}

void insertAtCursor(char c) {
  char* text = gMenu.entryBuffer;
  const int32_t length = textLength();
  if (length >= TEXT_ENTRY_MAX) return;
  const int32_t at = gMenu.cursor < 0 ? 0 : (gMenu.cursor > length ? length : gMenu.cursor);
  std::memmove(text + at + 1, text + at, static_cast<size_t>(length - at + 1));
  text[at] = c;
  gMenu.cursor = at + 1;
}

void hideClanFields() {
  for (int32_t g = PROMPT_GROUP_CLAN_FIRST + 1; g < PROMPT_GROUP_CLAN_FIRST + PROMPT_PANELS; ++g)
    GuiGroups[g].target = 0.0f;
  g_entry.clanTint[0] = g_entry.clanTint[1] = ENTRY_FIELD_DIM;
}

// The cancel of an entry by its kind, before it ends.
void cancelByKind(int32_t kind) {
  switch (kind) {
    case ENTRY_CLAN_NAME:
    case ENTRY_CLAN_DESCRIPTION:
      hideClanFields();
      OpenMenu6();
      break;
    case ENTRY_CHAT:
      g_entry.chatShown = false;
      break;
    case ENTRY_NAME:
      break;
    case ENTRY_DEBUG:
      if (gMenu.entryBuffer) gMenu.entryBuffer[0] = '\0';
      break;
    default:
      break;
  }
}

// A number of a card list; false when none starts here.
bool readNumber(const char*& p, int32_t* out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  int32_t n = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (n < kCardNumberMax) n = n * 10 + (*p - '0');
    ++p;
  }
  *out = n < kCardNumberMax ? n : kCardNumberMax;
  return true;
}

bool readFlag(const char*& p) {
  if (*p == '!' || *p == 'c' || *p == 'C') {
    ++p;
    return true;
  }
  return false;
}

void giveCardList(const char* p) {
  for (;;) {
    while (*p == ',' || *p == ' ') ++p;
    int32_t first = 0;
    if (!readNumber(p, &first)) return;
    bool flag = readFlag(p);
    if (*p == '-' || *p == '\'') {
      ++p;
      int32_t last = 0;
      if (!readNumber(p, &last)) {
        GiveCardRange(-1, first, flag);
        return;
      }
      flag = readFlag(p) || flag;
      GiveCardRange(first, last, flag);
    } else {
      GiveCardRange(-1, first, flag);
    }
  }
}

bool hasPrefix(const char* line, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (strncasecmp(line, prefix, n) != 0) return false;
  *rest = line + n;
  return true;
}

void setClanDisplay(int32_t index) {
  g_entry.clanDisplay[0] = '\0';
  if (index < 0 || index >= g_entry.clanCount) return;
  const ProfileText name = GetClanName(index);
  const ProfileText text = LookupClanText(name.c_str());
  std::snprintf(g_entry.clanDisplay, sizeof g_entry.clanDisplay, "%s", text.c_str());
}

// A character the entry cannot store: the name goes into the save and to the other player as
// printable ASCII, so a letter outside it is refused with a word rather than dropped unseen.
bool isRefusedCharacter(uint16_t c) {
  return c > KEY_CHAR_DELETE && !(c >= KEY_CHAR_EDIT_FIRST && c <= KEY_CHAR_EDIT_LAST);
}

// One key applied to the active entry; false once the entry has ended (committed or cancelled),
// when the keys after it are no longer the entry's.
bool applyEntryKey(uint16_t c) {
  if (c == KEY_CHAR_DELETE_ALT) c = KEY_CHAR_DELETE;
  if (c == KEY_CHAR_ESCAPE_CODE) c = KEY_CHAR_ESCAPE;
  if (c != KEY_CHAR_TAB && c != ':') gMenu.completionAnchor = -1;
  if (isRefusedCharacter(c)) {
    RefuseEntryCharacter();
    return true;
  }

  const int32_t kind = gMenu.entryKind;
  char* text = gMenu.entryBuffer;
  switch (c) {
    case KEY_CHAR_BACKSPACE:
      if (gMenu.cursor > 0) {
        eraseAt(gMenu.cursor - 1);
        --gMenu.cursor;
      }
      break;
    case KEY_CHAR_DELETE:
      eraseAt(gMenu.cursor);
      break;
    case '`':
    case '\\':
      text[0] = '\0';
      gMenu.cursor = 0;
      break;
    case KEY_CHAR_TAB:
      if (kind == ENTRY_DEBUG) CompleteEntryTunableName();
      break;
    case KEY_CHAR_ESCAPE:
      // In the prompt's field Escape is the dialog's way out, as its close is: the whole dialog goes,
      // and what was typed with it. The name is edited in place and the prompt's OK is its dismissal
      // too, which keeps what was typed: only Escape puts the name back as it stood.
      if (IsPromptEntryActive()) {
        RestorePromptName();
        DismissPrompt();
      }
      CommitTextEntry(true);
      if (gMenu.entryBuffer) endEntry();
      return false;
    case KEY_CHAR_UP:
    case KEY_CHAR_DOWN:
      if (kind == ENTRY_CLAN_DESCRIPTION)
        MoveEntryCursorLines(c == KEY_CHAR_UP ? -1 : 1);
      else
        gMenu.cursor = c == KEY_CHAR_UP ? 0 : textLength();
      break;
    case KEY_CHAR_LEFT:
      if (gMenu.cursor > 0) --gMenu.cursor;
      break;
    case KEY_CHAR_RIGHT:
      if (gMenu.cursor < textLength()) ++gMenu.cursor;
      break;
    case '\n':
    case '\r':
      if (kind != ENTRY_CLAN_DESCRIPTION) {
        // The chat line's commit keeps it open and empty for the next line.
        CommitTextEntry(false);
        if (!gMenu.entryBuffer) return false;
        break;
      }
      insertAtCursor(static_cast<char>(c));
      break;
    default:
      if (c < 32 || c > 126) break;
      if (kind == ENTRY_DEBUG) {
        if (c == ':') {
          CompleteEntryTunableName();
          break;
        }
        if (c == '/') c = '_';
        if (c == ']') c = '-';
      }
      insertAtCursor(static_cast<char>(c));
      break;
  }
  SaveEntryCursor();
  return true;
}

}  // namespace

// ---- entries ------------------------------------------------------------------------------------

void BeginTextEntry(char* buffer, int32_t kind) {
  if (!buffer) return;
  BeginKeyboardEntry(buffer, kind);
}

void UpdateTextEntry() {
  if (gMenu.entryFinished) {
    SetKeyboardBlocked(0);
    gMenu.entryFinished = false;
  }
  if (!gMenu.entryBuffer) return;
  const int32_t key = gMenu.lastKey;
  gMenu.lastKey = 0;
  // Every character typed since the last frame, in order: a frame takes longer than a key on a busy
  // machine, and one a frame let the queue's sixteen places overflow and lose what was typed.
  bool typed = false;
  for (uint16_t c = zyrKeyboardGetChar(); c != KEYBOARD_NO_CHAR; c = zyrKeyboardGetChar()) {
    typed = true;
    // The queue delivers this edit itself: the key stand-in would apply it twice.
    g_entry.fallbackBits &= ~fallbackBitOf(c);
    if (!applyEntryKey(c)) return;
  }
  if (!typed) {
    const uint16_t c = fallbackFor(key);
    if (c == 0 || !applyEntryKey(c)) return;
  }
  if (gMenu.entryKind == ENTRY_NAME) ScrollNameField();
}

void CommitTextEntry(bool cancel) {
  SeamNote("CommitTextEntry", cancel);
  if (!gMenu.entryBuffer) return;
  char* text = gMenu.entryBuffer;
  switch (gMenu.entryKind) {
    case ENTRY_CLAN_NAME:
    case ENTRY_CLAN_DESCRIPTION:
      if (!cancel) return;
      cancelByKind(gMenu.entryKind);
      break;
    case ENTRY_CHAT:
      if (!cancel) {
        AddChatMessage(text);
        text[0] = '\0';
        gMenu.cursor = 0;
        return;
      }
      cancelByKind(ENTRY_CHAT);
      break;
    case ENTRY_NAME:
      if (!cancel) SetPersonaName(text);
      break;
    case ENTRY_DEBUG:
      if (cancel)
        cancelByKind(ENTRY_DEBUG);
      else
        HandleDebugCommandLine(text);
      break;
    default:
      break;
  }
  endEntry();
}

void CancelTextEntry() {
  if (gMenu.entryBuffer) {
    cancelByKind(gMenu.entryKind);
    endEntry();
  }
  gMenu.CurrentMenu = MENU_NONE;
  SoundPostEvent(SOUND_MENU_CLICK, nullptr, 0, 0, 0);
}

void SwitchClanTextField(bool toName) {
  const bool active = gMenu.entryBuffer != nullptr;
  if (toName) {
    if (active && gMenu.entryKind == ENTRY_CLAN_NAME) {
      g_entry.clanTint[0] = ENTRY_FIELD_BRIGHT;
      return;
    }
    if (active && gMenu.entryKind == ENTRY_CLAN_DESCRIPTION) {
      CommitTextEntry(false);
      g_entry.clanTint[1] = ENTRY_FIELD_DIM;
    }
    BeginTextEntry(g_entry.clanName, ENTRY_CLAN_NAME);
    g_entry.clanTint[0] = ENTRY_FIELD_BRIGHT;
    return;
  }
  if (active && gMenu.entryKind == ENTRY_CLAN_DESCRIPTION) return;
  if (active && gMenu.entryKind == ENTRY_CLAN_NAME) {
    CommitTextEntry(false);
    g_entry.clanTint[0] = ENTRY_FIELD_DIM;
  }
  BeginTextEntry(g_entry.clanDescription, ENTRY_CLAN_DESCRIPTION);
  g_entry.clanTint[1] = ENTRY_FIELD_BRIGHT;
}

// ---- the debug command line ---------------------------------------------------------------------

void HandleDebugCommandLine(const char* typed) {
  SeamNote("HandleDebugCommandLine");
  if (!typed) return;
  char line[kDebugLineSize];
  std::snprintf(line, sizeof line, "%s", typed);
  for (char* p = line; *p; ++p)
    if (*p == '=') *p = ',';
  const char* rest = nullptr;
  if (hasPrefix(line, "card,", &rest)) {
    if (std::isdigit(static_cast<unsigned char>(*rest)))
      giveCardList(rest);
    else
      GiveCardByName(rest);
  } else if (hasPrefix(line, "filter,", &rest)) {
    SetSessionFilter(rest);
  } else if (hasPrefix(line, "nametest,", &rest)) {
    SetOpponentName(kNameTestText);
  } else if (hasPrefix(line, "name,", &rest)) {
    SetOpponentName(rest);
  } else {
    ApplyConstantLine(0, line);
  }
}

// ---- the chat line and the clan fields ----------------------------------------------------------

char* GetChatLineBuffer() { return g_entry.chatLine; }
bool IsChatPanelShown() { return g_entry.chatShown; }
void OpenChatLine() {
  g_entry.chatShown = true;
  BeginTextEntry(g_entry.chatLine, ENTRY_CHAT);
}

char* GetClanNameField() { return g_entry.clanName; }
char* GetClanDescriptionField() { return g_entry.clanDescription; }
uint32_t GetClanFieldTint(int32_t field) { return field >= 0 && field < 2 ? g_entry.clanTint[field] : 0; }

void BuildClanListText(bool show) {
  SeamNote("BuildClanListText", show);
  GuiGroups[GUI_GROUP_CLAN_LIST].target = show ? 1.0f : 0.0f;
  if (!show) return;
  if (!g_entry.clanList) g_entry.clanList = static_cast<char*>(qxcrt::malloc(CLAN_LIST_TEXT_MAX + 1));
  if (!g_entry.clanList) return;
  size_t used = 0;
  g_entry.clanList[0] = '\0';
  g_entry.clanCount = 0;
  const int32_t count = GetClanCount();
  for (int32_t i = 0; i < count; ++i) {
    const ProfileText name = GetClanName(i);
    if (used + name.size() + 1 > static_cast<size_t>(CLAN_LIST_TEXT_MAX)) break;
    std::memcpy(g_entry.clanList + used, name.c_str(), name.size());
    used += name.size();
    g_entry.clanList[used++] = '\n';
    g_entry.clanList[used] = '\0';
    ++g_entry.clanCount;
  }
  g_entry.selectedClan = g_entry.clanCount > 0 ? 0 : -1;
  setClanDisplay(g_entry.selectedClan);
}

void SelectClanListEntry(int32_t index) {
  if (g_entry.clanCount <= 0) return;
  if (index < 0) index = 0;
  if (index >= g_entry.clanCount) index = g_entry.clanCount - 1;
  g_entry.selectedClan = index;
  setClanDisplay(index);
}

int32_t GetSelectedClanIndex() {
  int32_t scripted = 0;
  if (SeamOverride("GetSelectedClanIndex", &scripted)) return scripted;
  return g_entry.selectedClan;
}
const char* GetClanListText() { return g_entry.clanList ? g_entry.clanList : ""; }
