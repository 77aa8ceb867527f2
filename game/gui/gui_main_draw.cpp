#include "gui/gui_main_draw.h"

#include <cmath>

#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/seam_recorder.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "graphics/texture.h"
#include "gui/challenge_dialog.h"
#include "gui/gem_offer_draw.h"
#include "gui/god_powers.h"
#include "gui/gui_draw.h"
#include "gui/gui_effects.h"
#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/gui_tunables.h"
#include "gui/gui_update.h"
#include "gui/map_editor.h"
#include "gui/map_editor_overlay.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "gui/test_script.h"
#include "hud/gem_boost.h"
#include "hud/hub_lobby.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"
#include "render/sound.h"
#include "settlements/wallet.h"

namespace {

MainGuiState g_main;
GuiStepHook g_hook = nullptr;

constexpr int32_t kDialogGroups[4] = {GUI_GROUP_MENU_PANEL, GUI_GROUP_POWER_INFO, GUI_GROUP_CHALLENGE, GUI_GROUP_PROMPT};
constexpr int32_t kHouseHint = 2;

void step(GuiStep s, bool drawing) {
  if (g_hook) g_hook(s, drawing);
}

// The menu follows the menu panel's group: opened with the mode's pause menu, closed with any
// text entry it held.
void menuState() {
  const float target = GuiGroups[GUI_GROUP_MENU_PANEL].target;
  if (target > 0.0f && !IsMenuOpen()) OpenStartMenu();
  else if (target == 0.0f && IsMenuOpen()) CancelTextEntry();
}

void beliefTick(float before, float dt) {
  if (std::fabs(before - DisplayedBelief) > BELIEF_COUNTER_SNAP) {
    g_main.BeliefTickTimer -= dt;
    if (g_main.BeliefTickTimer <= 0.0f) {
      g_main.BeliefTickTimer = BeliefTickRate;
      if (DisplayedBelief > before) {
        SoundPostEvent(SOUND_BELIEF_TICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
        ++g_main.beliefTicks;
      }
    }
  } else {
    g_main.BeliefTickTimer = BeliefTickRate;
  }
}

void readiness() {
  if (!G) return;
  const int32_t kind = G->selectedGodPower;
  const float price = GodPowerPrice(kind);
  const float shown = std::floor(DisplayedBelief);
  G->godPowerSubState = !IsGemPrice(price) && price <= shown ? kind : -1;
}

void textures(float dt) {
  // The screen-mapped panels draw whatever the boot step holds at the time (nothing before it ran).
  gGuiBindings.landscapeDiffuse = GetBootTexture(GUI_LANDSCAPE_FILE);
  if (gGuiBindings.godPowerIconSheet || gGuiBindings.uiSheet || gGuiBindings.rewardIconSheet) return;
  gGuiBindings.godPowerIconSheet = g_main.sheets[0] = LoadTextureFile(GUI_ICON_SHEET_FILE);
  gGuiBindings.uiSheet = g_main.sheets[1] = LoadTextureFile(GUI_UI_SHEET_FILE);
  gGuiBindings.rewardIconSheet = g_main.sheets[2] = LoadTextureFile(GUI_REWARD_SHEET_FILE);
  UpdateGuiState(dt);
}

bool hintPending() {
  for (int32_t n = 0; n < HINT_COUNT; ++n) {
    if (n == kHouseHint ? AnyHouseWantsFollower() : IsHintActive(n)) return true;
  }
  return false;
}

void hintSound() {
  const bool pending = hintPending();
  if (pending && !g_main.hintSound) {
    g_main.hintSound = SoundAllocGameObject();
    SoundPostEventOnObject(SOUND_HINT_LOOP_START, nullptr, 0, g_main.hintSound, 0);
  } else if (!pending && g_main.hintSound) {
    SoundPostEventOnObject(SOUND_HINT_LOOP_STOP, nullptr, 0, g_main.hintSound, 0);
    SoundFreeGameObject(g_main.hintSound);
    g_main.hintSound = nullptr;
  }
}

void hover(float f) {
  ElementTooltipState& t = gTooltip;
  const int32_t held = gGuiTouch.HeldGuiElement;
  if (held != t.HoveredGuiElement) {
    t.leaveTimer += f;
    if (t.leaveTimer > HOVER_CONFIRM_SECONDS) {
      t.HoveredGuiElement = held;
      t.HoverTime = 0.0f;
      t.leaveTimer = 0.0f;
    }
  } else {
    t.leaveTimer = 0.0f;
    t.HoverTime += f;
  }
}

// The invitation shows whoever sends it: the picture of the default battle player of that name, at
// the picture's own size, centred above the dialog's text, fading with the dialog.
void invitationAvatar() {
  const float fade = GetPromptVisibility();
  if (GetPromptKind() != 8 || fade < 0.01f) return;
  const int32_t player = FindDefaultPlayer(GetOpponentName());
  if (player < 0) return;
  LoadAvatarTextures();
  CQxTexture* picture = GetAvatarTexture(player);
  if (!picture) return;
  picture->SetAllowNonPowerOfTwo(true);
  const float w = static_cast<float>(picture->image.GetWidth()), h = static_cast<float>(picture->image.GetHeight());
  const uint32_t alpha = static_cast<uint32_t>(std::fmin(fade, 1.0f) * 255.0f) << 24;
  DrawQuad((gFrame.ScreenWidth - w) * 0.5f, gFrame.ScreenHeight * 0.3f - h, w, h, 0.0f, alpha | 0xFFFFFFu, picture, 0,
           0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}

// The offer's bubble is groups 53 and 54 of the element table: both fade with the offer, the pay
// button's only while an offer stands, and they stand where the offer's layout puts its
// background and its gem button. Laid out here rather than in the submission, so a game without a
// display takes the same touches on the same places.
void gemOffer(float f) {
  GemBoostOffer::Update(f);
  GemBoostOffer::Layout();
  const GemBoostState& s = GemBoostOffer::State();
  const GemBoostLayout& l = s.layout;
  GuiGroups[GUI_GROUP_BOOST_OFFER].visibility = GuiGroups[GUI_GROUP_BOOST_OFFER].target = s.visibility;
  // The pay button shows whenever an offer stands, with its price; dimmed while the wallet lacks
  // it (a press then says so). Hidden then, its place took the click into the land behind it, and
  // the bubble closed with no word.
  const float pay = s.priced ? s.visibility : 0.0f;
  GuiGroups[GUI_GROUP_BOOST_PAY].visibility = GuiGroups[GUI_GROUP_BOOST_PAY].target = pay;
  gGuiBindings.boostPayTint = s.affordable ? BOOST_PAY_TINT : BOOST_PAY_TINT_DIMMED;
  const HudSpriteLayout& back = l.elements[BOOST_ELEMENT_BACKGROUND];
  const HudSpriteLayout& button = l.elements[BOOST_ELEMENT_GEM_BUTTON];
  GuiBindings& b = gGuiBindings;
  b.boostOfferX = l.anchorX + back.x + back.w * 0.5f;
  b.boostOfferY = l.anchorY + back.y + back.h * 0.5f;
  b.boostPayX = l.anchorX + button.x + button.w * 0.5f;
  b.boostPayY = l.anchorY + button.y + button.h * 0.5f;
  // The three rating marks stand over the bubble's middle, a step apart.
  b.boostStar1X = b.boostOfferX - BOOST_STAR_STEP;
  b.boostStar2X = b.boostOfferX;
  b.boostStar3X = b.boostOfferX + BOOST_STAR_STEP;
  b.boostCaption = l.title;
  b.threeText = l.rank;
  b.ofFiveText = l.capacity;
  b.oneText = l.price;
  // A complete house with no timer left to run is full.
  const bool full = s.kind == BOOST_KIND_HOUSE_BELIEF && !l.bars[0].shown && !l.bars[1].shown;
  b.fullText = full ? BOOST_FULL_TEXT : "";
}

}  // namespace

const MainGuiState& GetMainGuiState() { return g_main; }
float GetGuiHideAmount() { return g_main.GuiHideAmount; }
void SetGuiStepHook(GuiStepHook hook) { g_hook = hook; }

// The sheets stay for the run; a reset (between tests) gives them and the hint loop's object back.
void ResetMainGui() {
  SoundFreeGameObject(g_main.hintSound);
  for (CQxTexture* sheet : g_main.sheets) FreeTextureFile(sheet);
  g_main = MainGuiState{};
}
GAME_RESET_HOOK(MainGui, ResetMainGui);

// ---- the update ----------------------------------------------------------------------------------

void UpdateGuiFrame(float dt) {
  const float f = GetFrameTime();
  step(GUI_STEP_EDITOR_KEYS, false);
  UpdateMapEditorKeys(dt);
  step(GUI_STEP_EDITOR, false);
  g_main.mapEditorFrame = IsMapEditorMode();
  if (g_main.mapEditorFrame) {
    step(GUI_STEP_HUD, false);
    UpdateHud(gFrame.Hud, f);
    return;
  }
  step(GUI_STEP_SPOTLIGHT, false);
  UpdateSpotlight(f);
  step(GUI_STEP_SETTLEMENT_PRICE, false);
  UpdateSettlementPrice();
  step(GUI_STEP_EASING, false);
  EaseGuiGroups();
  step(GUI_STEP_MENU_STATE, false);
  menuState();
  step(GUI_STEP_HIDE, false);
  const float h = GlobalGUIDisable ? GUI_HIDE_TARGET : 0.0f;
  g_main.GuiHideAmount = g_main.GuiHideAmount * GUI_HIDE_KEEP + h * (1.0f - GUI_HIDE_KEEP);
  step(GUI_STEP_HUB_PROMPT, false);
  UpdateHubPrompt(dt);
  step(GUI_STEP_TEXT_ENTRY, false);
  UpdateTextEntry();
  step(GUI_STEP_BAR_SORT, false);
  SortPowerBar();
  step(GUI_STEP_BELIEF_COUNTER, false);
  const float before = StepDisplayedBelief();
  step(GUI_STEP_BELIEF_TICK, false);
  beliefTick(before, dt);
  step(GUI_STEP_READINESS, false);
  readiness();
  step(GUI_STEP_TEXTURES, false);
  textures(dt);
  step(GUI_STEP_PANELS, false);
  UpdateGuiScrolls(dt);
  UpdateCurrencyPulse(dt);
  UpdateLowBeliefWarning(dt);
  UpdateHints(dt);
  step(GUI_STEP_DIM, false);
  UpdateGuiDimAmount();
  step(GUI_STEP_ELEMENTS, false);
  UpdateGuiElementPresses();
  step(GUI_STEP_MESSAGE_BOX, false);
  UpdateMessageBox();
  step(GUI_STEP_CHALLENGE, false);
  UpdateChallengeDialog(dt);
  step(GUI_STEP_TIMERS, false);
  UpdateGodPowerTimers(dt);
  step(GUI_STEP_HINT_SOUND, false);
  hintSound();
  step(GUI_STEP_HUD, false);
  UpdateHud(gFrame.Hud, f);
  step(GUI_STEP_HOVER, false);
  hover(f);
  step(GUI_STEP_GEM_OFFER, false);
  gemOffer(f);
  step(GUI_STEP_HUB, false);
  gHubLobby.Update();
  step(GUI_STEP_SURVEY, false);
  UpdateSurveyPrompt();
  // After the GUI's own update, so a scripted tap meets the groups and panels of this frame.
  StepTestScript();
}

// ---- the submission ------------------------------------------------------------------------------

void SubmitGui() {
  SeamNote("DrawSpriteGui");
  if (g_main.mapEditorFrame) {
    step(GUI_STEP_EDITOR, true);
    DrawMapEditorOverlay();
    return;
  }
  // What the world left in the quad batch (the temples' name bubbles, floating numbers) is drawn
  // now, beneath the GUI, rather than at the batch's next flush somewhere among the GUI's rows.
  if (!GuiDrawingSkipped()) FlushQuads();
  step(GUI_STEP_SPOTLIGHT, true);
  DrawSpotlight();
  // The hints' glows mark the world: they lie under the story map and every element, as the world
  // does, and are drawn out of the batch before anything else comes over them.
  step(GUI_STEP_WORLD_HINTS, true);
  DrawWorldHints();
  FlushQuads();
  if (GuiDimAmount > GUI_DIM_THRESHOLD) {
    step(GUI_STEP_STORY_PANEL, true);
    DrawStoryEventPanel(GuiDimAmount);
  }
  step(GUI_STEP_ELEMENTS, true);
  for (const GuiElement& e : GuiElements) DrawGuiElement(e);
  DrawPowerInfoLock();
  invitationAvatar();
  DrawBeliefCounter();
  DrawRefusalOverGui();
  step(GUI_STEP_MESSAGE_BOX, true);
  DrawMessageBox();
  // After the elements, so the challenge's countdown stands over its dialog's rows.
  step(GUI_STEP_CHALLENGE, true);
  DrawChallengeCountdown();
  step(GUI_STEP_TOOLTIP, true);
  DrawElementTooltip();
  DrawGemBoostOffer();
}

void DrawGui(float dt) {
  UpdateGuiFrame(dt);
  SubmitGui();
}

void DrawSpriteGui() { SubmitGui(); }

// ---- what the HUD reads of the GUI ---------------------------------------------------------------

float GetHudSlide() {
  float scripted = 0.0f;
  if (SeamOverride("GetHudSlide", &scripted)) return scripted;
  return g_main.GuiHideAmount;
}

bool IsDialogInTheWay() {
  const float sum = GetDialogFadeSum();
  if (sum <= 0.0f) return false;
  // What of the sum is a dialog put away and past its first half: only seen, no longer in the way.
  float seenOnly = 0.0f;
  for (int32_t g : kDialogGroups) {
    const GuiGroup& d = GuiGroups[g];
    if (d.target <= 0.0f && d.visibility >= DIALOG_FADE_CLOSED && d.visibility < DIALOG_CLOSING_HOLDS_UNTIL)
      seenOnly += d.visibility;
  }
  return sum - seenOnly >= DIALOG_FADE_CLOSED;
}

float GetDialogFadeSum() {
  float scripted = 0.0f;
  if (SeamOverride("GetDialogFadeSum", &scripted)) return scripted;
  float sum = 0.0f;
  for (int32_t g : kDialogGroups)
    if (GuiGroups[g].visibility >= DIALOG_FADE_CLOSED) sum += GuiGroups[g].visibility;
  return sum;
}
