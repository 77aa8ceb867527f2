// The sprite GUI's one modal prompt: what it shows for each kind and what its two answers do, the
// small queue that holds the multiplayer prompt while the screen is busy, and its per-frame work.
// Kinds: 1 challenge gate, 2 multiplayer battle (the hub's), 3 feedback, 5 player name, 6 clan name
// and description, 7 followers' name, 8 battle invitation.
//
// "Busy" means the HUD holds the screen (HudManager::IsActive) or the dialogs have not faded below
// a sum of 1 (IsModalDialogUp). A prompt asked for while busy is dropped, except the hub's, which
// waits in a queue of four and shows on the first frame the screen is free.
//
// The feedback prompt's yes opens one fixed web page: the address is the setting
// [ZYR] "FeedbackSiteAddress" and must be a plain "https://" address; it is never taken from game
// data or from the other player, and it is opened through the desktop opener (OpenUrl), never a
// shell. Without such a setting the answer opens nothing and says so in the log.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t PROMPT_QUEUE_MAX = 4;
constexpr int PROMPT_BODY_SIZE = 256;  // 255 characters and the zero
constexpr uint32_t PROMPT_TINT_BATTLE = 0xFFC0C0FFu;
constexpr uint32_t PROMPT_TINT_PLAIN = 0xFFFFC0C0u;
constexpr float PROMPT_VISIBLE_AT = 0.01f;
// The name field's fill (MeasureTextFill of the part it shows) at which its text reaches its edge.
constexpr float NAME_FIELD_FULL = 0.57f;
constexpr int PROMPT_PANELS = 5;
constexpr int FEEDBACK_ADDRESS_SIZE = 256;
constexpr int PROMPT_NAME_BYTES = 256;  // the world's name buffers (ChosenName, FollowersName)

// GUI groups of the prompt's panels.
constexpr int32_t PROMPT_GROUP_BODY = 26;
constexpr int32_t PROMPT_GROUP_ACCEPT = 31;
constexpr int32_t PROMPT_GROUP_SINGLE = 32;
constexpr int32_t PROMPT_GROUP_DECLINE = 33;
constexpr int32_t PROMPT_GROUP_NAME_HINT = 45;
constexpr int32_t PROMPT_GROUP_NAME_FIELD = 46;
constexpr int32_t PROMPT_GROUP_CLAN_FIRST = 48;  // 48 to 52: hint, name field, its caret, description, its caret
constexpr int32_t PROMPT_GROUP_BATTLE = 22;

struct PromptDialog {
  int32_t kind;  // 0 until the first prompt is shown
  const char* title;
  const char* singleButton;
  const char* acceptButton;
  const char* declineButton;
  char body[PROMPT_BODY_SIZE];
  const char* hint;
  uint32_t tint;
  float fieldFill[2];  // the text fields' eased fill (name, or the clan's name and description)
  int32_t queue[PROMPT_QUEUE_MAX];
  int32_t queued;
  char feedbackAddress[FEEDBACK_ADDRESS_SIZE];  // the address last opened (empty: none)
  float refusalSeconds;  // the hint says why a key was refused for this much longer
  char* nameField;       // the name prompt's text (kinds 5 and 7), of which the field shows a part
  int32_t fieldStart;    // the first character the field shows: it scrolls to keep the cursor in
  // The name as it stood when the prompt opened: the field edits the stored name in place, and
  // Escape puts this back.
  char nameBefore[PROMPT_NAME_BYTES];
};
extern PromptDialog gPrompt;

// What a key outside printable ASCII brings: said in the dialog's hint for ENTRY_REFUSAL_SECONDS
// (the HUD's refusal line too, where the HUD shows) and logged.
extern const char* const ENTRY_REFUSED_CHARACTER;
constexpr float ENTRY_REFUSAL_SECONDS = 3.0f;
void RefuseEntryCharacter();
// The name prompt's field scrolled to the cursor: once a frame, and again after the frame's keys
// (several may come in one frame), so the field never shows more than it holds.
void ScrollNameField();
// Escape in a name prompt: the stored name is what it was when the prompt opened.
void RestorePromptName();
// The active text entry is the prompt's own field (a name, or the clan's name and description):
// Escape there is the dialog's way out and closes it whole.
bool IsPromptEntryActive();

bool IsPromptScreenBusy();
void ShowHubPrompt(int32_t kind);
void ShowOrQueueHubPrompt(int32_t kind);
void DrainHubPromptQueue();
void HubPromptButton(int32_t accept);
// The dialog put away unanswered (its "x", Escape, another dialog over it): the dialog with every
// panel of its kind, and the kind's own way out: the hub's invitation declined, a name's entry
// cancelled.
void DismissPrompt();
// Once a frame: a dialog closed by any other way (the screen's exclusivity, a lost challenge)
// leaves none of its kind's panels behind, each of which would go on drawing and taking clicks.
void CloseOrphanedPromptPanels();
// The two-button question: the prompt shows with both its answers (accept and decline). While it
// is up the menus hand it every pointer event, so that neither a menu row nor the map editor under
// it reacts; the event reaches only the GUI's elements, the prompt's two buttons among them.
bool IsTwoButtonQuestionUp();
// The followers' name: still empty; the name prompt (kind 7) opened for it; and waiting while that
// prompt is asked for or shows.
bool IsPeopleNameEmpty();
void OpenPeopleNameEntry();
bool IsPeopleNameEntryWaiting();
void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t arg, float wheel);
void UpdateHubPrompt(float frameSeconds);
void ShowPlayerNamePrompt();
void PromptFeedbackSite();
void ShowFollowersNamePrompt();
void CheckEventTempleEntry();
int32_t GetPromptKind();
// The dialog's target visibility (0 hidden, 1 shown) and its eased visibility.
float GetPromptTarget();
float GetPromptVisibility();
