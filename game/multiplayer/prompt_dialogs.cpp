/*
 * Shows one modal prompt at a time, chosen by a kind number that decides its title, texts, buttons
 * and panel groups. ShowHubPrompt fills gPrompt, opens the groups and points the GUI's text slots
 * at it; UpdateHubPrompt then refreshes what changes while it is up, and HubPromptButton or
 * DismissPrompt ends it. Opening and closing set a group's target, while drawing-dependent steps
 * wait for its visibility, so the two can disagree during a transition. When the screen is busy, a
 * prompt of kind 2 waits in a short queue that DrainHubPromptQueue empties one by one, and
 * ShowOrQueueHubPrompt drops other kinds.
 */
#include "multiplayer/prompt_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_gui.h"
#include "frame/world.h"
#include "gui/gui_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menu_state.h"
#include "gui/menus.h"
#include "hud/hub_lobby.h"
#include "hud/hud_coords.h"
#include "hud/hud_manager.h"
#include "hud/refusal_line.h"
#include "multiplayer/hub.h"
#include "multiplayer/text_entry.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

// bindTexts gives the GUI a pointer to the body buffer in here, so a later rewrite of the body
// shows without binding again.
PromptDialog gPrompt;
const char* const ENTRY_REFUSED_CHARACTER = "Only the letters A-Z, digits and punctuation can be typed here";

namespace {

// Buttons without a label get this empty text rather than null; for the hint, null means there is
// none.
constexpr const char* kNone = "";
// Groups a kind opens beside the dialog's own; all of them close with it.
constexpr int32_t kKindPanels[] = {PROMPT_GROUP_BODY,      PROMPT_GROUP_ACCEPT,     PROMPT_GROUP_SINGLE,
                                   PROMPT_GROUP_DECLINE,   PROMPT_GROUP_NAME_HINT,  PROMPT_GROUP_NAME_FIELD,
                                   PROMPT_GROUP_CLAN_FIRST, PROMPT_GROUP_CLAN_FIRST + 1, PROMPT_GROUP_CLAN_FIRST + 2,
                                   PROMPT_GROUP_CLAN_FIRST + 3, PROMPT_GROUP_CLAN_FIRST + 4, PROMPT_GROUP_BATTLE,
                                   GUI_GROUP_HUB};
// The shapes the name and clan fields measure their text with (field box, text).
constexpr int32_t kNameFieldShape = 95, kNameTextShape = 96;
constexpr int32_t kClanFieldShape = 99, kClanTextShape = 101;

// Replaces the whole state, so waiting prompts and the pointer to the name field go too.
void resetPrompts() { gPrompt = PromptDialog{}; }
GAME_RESET_HOOK(PromptDialogs, resetPrompts);

void openGroup(int32_t group) { GuiGroups[group].target = 1.0f; }

// The dialog's own group is not in the list, so callers close GUI_GROUP_PROMPT themselves.
void closePanels() {
  for (int32_t g : kKindPanels) GuiGroups[g].target = 0.0f;
}

void bindHint() {
  // Without a hint the slots keep their last text. Kind 6 has a slot of its own; stepRefusal also
  // calls this to bring the hint back.
  if (!gPrompt.hint) return;
  if (gPrompt.kind == 6) gGuiBindings.clanPrompt = gPrompt.hint;
  else gGuiBindings.nameEntryPrompt = gPrompt.hint;
}

// The dialog's slots point at the prompt's texts.
void bindTexts() {
  gGuiBindings.promptText = gPrompt.body;
  gGuiBindings.promptFirstText = gPrompt.acceptButton;
  gGuiBindings.promptCancelText = gPrompt.singleButton;
  gGuiBindings.promptSecondText = gPrompt.declineButton;
  bindHint();
}

// The part of the name the field has room for, from the first character it shows to the cursor.
bool fieldHolds(const char* text, int32_t from, int32_t to) {
  return MeasureTextFill(kNameFieldShape, kNameTextShape, 0.5f, text + from, to - from) <= NAME_FIELD_FULL;
}

}  // namespace

// The field shows the name from where the cursor stays in view: a name longer than the field
// (up to 200 characters) scrolls as it is typed, and back as the cursor moves left.
void ScrollNameField() {
  char* text = gPrompt.nameField;
  if (!text) return;
  const auto length = static_cast<int32_t>(std::strlen(text));
  // With no keyboard entry running, the end of the name stands in for the cursor.
  const int32_t cursor = IsKeyboardEntryActive() ? std::clamp(gMenu.cursor, 0, length) : length;
  // The old start is kept where possible. If ten characters fit and the cursor stands at 14, the
  // start moves from 0 to 4; deleting two characters brings it back to 2, and moving the cursor to
  // 1 brings it to 0.
  int32_t start = std::clamp(gPrompt.fieldStart, 0, cursor);
  while (start < cursor && !fieldHolds(text, start, cursor)) ++start;
  // Room to spare (a deletion, the cursor moved left): show more of what stands before.
  while (start > 0 && fieldHolds(text, start - 1, cursor)) --start;
  gPrompt.fieldStart = start;
  // Points into the name itself, not at a copy, so it must be set again whenever the start moves.
  gGuiBindings.enteredName = text + start;
}

void RestorePromptName() {
  // Acts only while the text entry's buffer is the prompt's own field; another entry's text is
  // left alone.
  if (!gPrompt.nameField || gMenu.entryBuffer != gPrompt.nameField) return;
  static_assert(sizeof gPrompt.nameBefore <= sizeof G->ChosenName && sizeof gPrompt.nameBefore <= sizeof G->FollowersName);
  // The field is one of two game names and its size cannot be seen through the pointer. The write
  // is bounded by the saved copy, which the assertion keeps no larger than either.
  std::snprintf(gPrompt.nameField, sizeof gPrompt.nameBefore, "%s", gPrompt.nameBefore);
  gPrompt.fieldStart = 0;
  gGuiBindings.enteredName = gPrompt.nameField;
}

// Kinds 5 to 7 are the ones with text fields. The target is tested, so an entry counts from the
// moment its dialog is opened, before it is visible.
bool IsPromptEntryActive() {
  return IsKeyboardEntryActive() && GuiGroups[GUI_GROUP_PROMPT].target > 0.0f && gPrompt.kind >= 5 &&
         gPrompt.kind <= 7;
}

namespace {

// A refusal's time in the hint runs out: the hint is the kind's own again.
void stepRefusal(float dt) {
  if (gPrompt.refusalSeconds <= 0.0f) return;
  gPrompt.refusalSeconds -= dt;
  // Tested again after the subtraction, so the hint is put back once, in the step where the time
  // runs out.
  if (gPrompt.refusalSeconds <= 0.0f) {
    gPrompt.refusalSeconds = 0.0f;
    bindHint();
  }
}

// Null without a game or when the mission's map number lies outside the table; callers must test
// for it.
const MapInfo* currentLevel() {
  if (!G || G->missionMap < 0 || G->missionMap >= MAP_INFO_COUNT) return nullptr;
  return &G->mapInfo[G->missionMap];
}

int32_t minimumFollowers() {
  const MapInfo* level = currentLevel();
  if (!level) return 0;
  // A difficulty outside the table counts as 0. Without a level the minimum is 0, so a population
  // of 1 already passes CheckEventTempleEntry.
  const int32_t d = G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0;
  return level->minFollowers[d];
}

void setBody(const char* text) { std::snprintf(gPrompt.body, sizeof gPrompt.body, "%s", text ? text : ""); }

float easedFill(float previous, int32_t fieldShape, int32_t textShape, const char* text) {
  const float fill = MeasureTextFill(fieldShape, textShape, 0.5f, text ? text : "", -1);
  // Moves halfway to the measured fill on each call: from 0 towards 1 it gives 0.5, 0.75, 0.875.
  // The pace therefore follows the number of calls, not elapsed time.
  return (previous + fill) / 2.0f;
}

// The feedback page: only the configured plain https address, never one from data or a peer.
void openFeedbackSite() {
  char address[FEEDBACK_ADDRESS_SIZE] = {};
  // Emptied first, so a setting that is missing or refused leaves no earlier address behind.
  gPrompt.feedbackAddress[0] = '\0';
  if (zyrConfigGetString("ZYR", "FeedbackSiteAddress", address) != 0 || std::strncmp(address, "https://", 8) != 0 ||
      !IsOpenableUrl(address)) {
    LogPrint(LOG_NETWORK, "No feedback site is configured ([ZYR] FeedbackSiteAddress, a plain https address)");
    return;
  }
  std::snprintf(gPrompt.feedbackAddress, sizeof gPrompt.feedbackAddress, "%s", address);
  OpenUrl(gPrompt.feedbackAddress);
}

}  // namespace

bool IsPromptScreenBusy() {
  // Without a HUD object only the modal dialog test decides.
  const bool hudActive = gFrame.Hud && gFrame.Hud->IsActive();
  return hudActive || IsModalDialogUp();
}

void RefuseEntryCharacter() {
  LogPrint(LOG_NETWORK, "Text entry: %s", ENTRY_REFUSED_CHARACTER);
  ShowRefusalLine(ENTRY_REFUSED_CHARACTER);
  // The log and the refusal line come in any case; the hint is replaced only while a prompt that
  // has one is open. stepRefusal restores it when the time is up.
  if (GuiGroups[GUI_GROUP_PROMPT].target <= 0.0f || !gPrompt.hint) return;
  gPrompt.refusalSeconds = ENTRY_REFUSAL_SECONDS;
  if (gPrompt.kind == 6) gGuiBindings.clanPrompt = ENTRY_REFUSED_CHARACTER;
  else gGuiBindings.nameEntryPrompt = ENTRY_REFUSED_CHARACTER;
}

void ShowHubPrompt(int32_t kind) {
  // Set before anything is bound, because bindHint picks its slot by the kind. The fields below
  // are cleared so that nothing of the previous prompt shows in this one.
  gPrompt.kind = kind;
  gPrompt.refusalSeconds = 0.0f;
  gPrompt.title = kNone;
  gPrompt.singleButton = kNone;
  gPrompt.acceptButton = kNone;
  gPrompt.declineButton = kNone;
  gPrompt.hint = nullptr;
  gPrompt.body[0] = '\0';
  // Must come before the switch: the groups opened there are in the same list and would be closed
  // again.
  closePanels();
  switch (kind) {
    case 1:
      gPrompt.title = "CHALLENGE MODE";
      gPrompt.singleButton = "BACK TO HOMEWORLD";
      gPrompt.tint = PROMPT_TINT_PLAIN;
      // The body is still empty here; UpdateHubPrompt writes it once the dialog is visible.
      openGroup(PROMPT_GROUP_BODY);
      openGroup(PROMPT_GROUP_SINGLE);
      break;
    case 2:
      gPrompt.title = "Multiplayer Battle";
      // Kind 2 opens no panels of its own here; that is left to the hub's start call, and
      // CheckHubPrompt follows it up on each update.
      ShowHubPromptStart();
      break;
    case 3:
      gPrompt.title = "GIVE FEEDBACK?";
      setBody("Do you want to visit our feedback website?");
      gPrompt.acceptButton = "YES";
      gPrompt.declineButton = "NO";
      gPrompt.tint = PROMPT_TINT_PLAIN;
      openGroup(PROMPT_GROUP_BODY);
      openGroup(PROMPT_GROUP_ACCEPT);
      openGroup(PROMPT_GROUP_DECLINE);
      break;
    case 5:
    case 7:
      gPrompt.title = kind == 5 ? "NAME" : "FOLLOWERS";
      gPrompt.hint = kind == 5 ? "Enter the name you wish to be known by."
                               : "Enter the name your Followers will be known by.";
      gPrompt.singleButton = "OK";
      openGroup(PROMPT_GROUP_NAME_HINT);
      openGroup(PROMPT_GROUP_NAME_FIELD);
      openGroup(PROMPT_GROUP_SINGLE);
      if (G) {
        char* field = kind == 5 ? G->ChosenName : G->FollowersName;
        gPrompt.nameField = field;
        // The text entry is given the game's own name buffer, so the old name must be saved before
        // BeginTextEntry for RestorePromptName to have something to put back.
        std::snprintf(gPrompt.nameBefore, sizeof gPrompt.nameBefore, "%s", field);
        gPrompt.fieldStart = 0;
        gGuiBindings.enteredName = field;
        BeginTextEntry(field, ENTRY_NAME);
      }
      break;
    case 6:
      gPrompt.title = "NAME AND DESCRIPTION";
      gPrompt.hint = "Enter the name and description of your clan.";
      gPrompt.singleButton = "OK";
      for (int32_t g = 0; g < PROMPT_PANELS; ++g) openGroup(PROMPT_GROUP_CLAN_FIRST + g);
      openGroup(PROMPT_GROUP_SINGLE);
      gGuiBindings.clanPrompt = gPrompt.hint;
      SwitchClanTextField(true);
      break;
    case 8:
      gPrompt.title = "Battle Request";
      std::snprintf(gPrompt.body, sizeof gPrompt.body, "%s has invited you to battle!\n", GetOpponentName());
      gPrompt.acceptButton = "PROCEED";
      gPrompt.declineButton = "NOT NOW";
      gPrompt.tint = PROMPT_TINT_BATTLE;
      openGroup(PROMPT_GROUP_BODY);
      openGroup(PROMPT_GROUP_ACCEPT);
      openGroup(PROMPT_GROUP_DECLINE);
      openGroup(PROMPT_GROUP_BATTLE);
      break;
    default:
      LogPrint(LOG_NETWORK, "No prompt of kind %i", kind);
      return;
  }
  // An unknown kind has already returned, so the dialog's group opens only for a kind handled
  // above.
  GuiGroups[GUI_GROUP_PROMPT].target = 1.0f;
  bindTexts();
}

void ShowOrQueueHubPrompt(int32_t kind) {
  SeamNote("ShowOrQueueHubPrompt", kind);
  if (!IsPromptScreenBusy()) {
    ShowHubPrompt(kind);
    return;
  }
  // Only kind 2 may wait, and only while the queue has room. A kind 7 asked for on a busy screen
  // is logged and lost, so its caller has to ask again.
  if (kind != 2 || gPrompt.queued >= PROMPT_QUEUE_MAX) {
    LogPrint(LOG_NETWORK, "A prompt of kind %i was dropped: the screen is busy", kind);
    return;
  }
  gPrompt.queue[gPrompt.queued++] = kind;
}

void DrainHubPromptQueue() {
  if (gPrompt.queued == 0 || IsPromptScreenBusy()) return;
  const int32_t kind = gPrompt.queue[0];
  // The count drops first so that the shift stays within the old entries: with three queued it
  // becomes 2, and entries 1 and 2 move to 0 and 1. The order of arrival is kept.
  --gPrompt.queued;
  for (int32_t i = 0; i < gPrompt.queued; ++i) gPrompt.queue[i] = gPrompt.queue[i + 1];
  ShowHubPrompt(kind);
}

void HubPromptButton(int32_t accept) {
  GuiGroups[GUI_GROUP_PROMPT].target = 0.0f;
  const bool yes = accept != 0;
  switch (gPrompt.kind) {
    case 8:
      // The battle panel is in the list closePanels shuts, so it is opened again only afterwards.
      // This case returns instead of breaking because the common closePanels at the end would shut
      // it once more.
      closePanels();
      if (!yes) return;
      GuiGroups[PROMPT_GROUP_BATTLE].target = 1.0f;
      // The invitation taken in the home world leads to the mission's challenge: the player picks
      // how many followers to take before the mission starts.
      if (G && G->gameMode == 0) OpenMissionChallenge();
      return;
    case 2:
      if (yes) {
        ConcludeHub();
      } else {
        RequestMultiplayerLeave();  // the player left the hub: its lobby goes too
        DeclineHub();
      }
      break;
    case 3:
      if (yes) openFeedbackSite();
      break;
    case 5:
    case 7:
      // The argument is true when the entry was not accepted, the same value DismissPrompt passes.
      CommitTextEntry(!yes);
      // Runs only on acceptance and after the commit, so the deferred command does not overtake
      // the entry.
      if (yes) RunDeferredMenuCommand();
      break;
    case 6:
      CommitTextEntry(!yes);
      if (yes) OpenClanMenu();
      break;
    default:
      break;
  }
  closePanels();
}

// Closes the prompt without a button. Kind 2 must still get an answer and the text kinds must end
// their entry; the other kinds have nothing to undo.
void DismissPrompt() {
  GuiGroups[GUI_GROUP_PROMPT].target = 0.0f;
  closePanels();
  const int32_t kind = GetPromptKind();
  if (kind == 2) SetHubPromptAnswer(HUB_LINK_ENDED);
  else if (kind >= 5 && kind <= 7) CommitTextEntry(true);
}

void CloseOrphanedPromptPanels() {
  if (GuiGroups[GUI_GROUP_PROMPT].target > 0.0f) return;
  // The battle panel is also the challenge dialog's, which an accepted invitation opens after it.
  for (int32_t g : kKindPanels)
    if (g != PROMPT_GROUP_BATTLE && GuiGroups[g].target > 0.0f) {
      LogPrint(LOG_NETWORK, "The prompt of kind %i closed: its panels go with it", GetPromptKind());
      // One open panel is enough: DismissPrompt closes the whole list and also ends the text entry
      // or hub question the vanished dialog left behind.
      DismissPrompt();
      return;
    }
}

bool IsTwoButtonQuestionUp() {
  // Judged by labels, not by kind: both buttons must have text, as in kinds 3 and 8. Visibility is
  // tested, so a question still fading out counts until it falls below the threshold.
  return gPrompt.kind != 0 && GuiGroups[GUI_GROUP_PROMPT].visibility >= PROMPT_VISIBLE_AT && gPrompt.acceptButton &&
         *gPrompt.acceptButton && gPrompt.declineButton && *gPrompt.declineButton;
}

void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t, float wheel) {
  HandleGuiElementTouch(x, y, kind, wheel);
}

// Without a game the name is reported as empty.
bool IsPeopleNameEmpty() { return !G || G->FollowersName[0] == '\0'; }

void OpenPeopleNameEntry() { ShowOrQueueHubPrompt(7); }

bool IsPeopleNameEntryWaiting() { return gPrompt.kind == 7 && GuiGroups[GUI_GROUP_PROMPT].target > 0.0f; }

void UpdateHubPrompt(float dt) {
  // Runs before the visibility test, so a refusal's time also passes while the dialog fades in or
  // out.
  stepRefusal(dt);
  if (GuiGroups[GUI_GROUP_PROMPT].visibility < PROMPT_VISIBLE_AT) return;
  switch (gPrompt.kind) {
    case 1:
      // Rewritten on each update, since the minimum depends on the current mission and difficulty.
      std::snprintf(gPrompt.body, sizeof gPrompt.body,
                    "\n\nYou must have more than \n%d followers \n to be able to enter \n this event.",
                    minimumFollowers());
      break;
    case 2:
      CheckHubPrompt();
      break;
    case 5:
    case 7:
      // Must come before the measurement: it sets enteredName to the part of the name in view, and
      // the fill is taken from that.
      ScrollNameField();
      gPrompt.fieldFill[0] = easedFill(gPrompt.fieldFill[0], kNameFieldShape, kNameTextShape, gGuiBindings.enteredName);
      break;
    case 6:
      gPrompt.fieldFill[0] = easedFill(gPrompt.fieldFill[0], kClanFieldShape, kClanTextShape, GetClanNameField());
      gPrompt.fieldFill[1] =
          easedFill(gPrompt.fieldFill[1], kClanFieldShape, kClanTextShape, GetClanDescriptionField());
      break;
    default:
      break;
  }
}

void ShowPlayerNamePrompt() {
  // Unlike ShowOrQueueHubPrompt, this does nothing on a busy screen and logs nothing; the same
  // goes for the next two functions.
  if (!IsPromptScreenBusy()) ShowHubPrompt(5);
}
void PromptFeedbackSite() {
  SeamNote("PromptFeedbackSite");
  if (!IsPromptScreenBusy()) ShowHubPrompt(3);
}
void ShowFollowersNamePrompt() {
  // Set before the busy test, so the menu action is marked as waiting whether or not the prompt
  // appears.
  gMenu.PendingMenuAction = MENU_ACTION_WAITING;
  if (!IsPromptScreenBusy()) ShowHubPrompt(7);
}

void CheckEventTempleEntry() {
  SeamNote("CheckEventTempleEntry");
  // A modal dialog ends the check silently. An active HUD is met only in ShowOrQueueHubPrompt,
  // which logs the prompt and drops it, as neither 8 nor 1 can be queued.
  if (IsModalDialogUp() || !G) return;
  // More than the minimum is needed: exactly the minimum still meets the gate.
  ShowOrQueueHubPrompt(G->populationCount > minimumFollowers() ? 8 : 1);
}

int32_t GetPromptKind() {
  int32_t scripted = 0;
  // A scripted kind reaches only the callers of this function, such as DismissPrompt;
  // HubPromptButton and UpdateHubPrompt read gPrompt.kind directly.
  if (SeamOverride("GetPromptKind", &scripted)) return scripted;
  return gPrompt.kind;
}
float GetPromptTarget() { return GuiGroups[GUI_GROUP_PROMPT].target; }
float GetPromptVisibility() { return GuiGroups[GUI_GROUP_PROMPT].visibility; }
