// The GUI's frame: the shown belief counter and its tick, the power readiness, the GUI hide, the
// modal dim, the hover clock and the tooltip it times, the order of the frame's steps, and a
// headless frame that keeps exactly the state a drawn one does.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "frame/boot_data.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "frame/world_draw.h"
#include "graphics/texture.h"
#include "frame/svc_gui.h"
#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_frame.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/map_editor_overlay.h"
#include "gui/menu_state.h"
#include "frame/svc_world_input.h"
#include "input/world_input.h"
#include "gui_fixture.h"
#include "gx/gx.h"
#include "hud/hud_coords.h"
#include "settlements/wallet.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

std::vector<std::pair<int32_t, bool>> g_steps;
void recordStep(int32_t step, bool drawing) { g_steps.emplace_back(step, drawing); }

class MainGui : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    G->localPlayer = 0;
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  }
  void TearDown() override {
    SetGuiStepHook(nullptr);
    GuiTest::TearDown();
  }
  static void frame(float dt = kFrame) {
    gFrame.FrameTime = dt;
    DrawGui(dt);
  }
  int ticks() const { return static_cast<int>(std::count(sound_.events.begin(), sound_.events.end(), SOUND_BELIEF_TICK)); }
};

TEST_F(MainGui, TheBeliefCounterClosesAFifthOfTheGapAFrameAndSnapsWithinATenth) {
  AddBeliefRaw(1000);
  DisplayedBelief = 0.0f;
  frame();
  EXPECT_FLOAT_EQ(DisplayedBelief, 200.0f);
  frame();
  EXPECT_FLOAT_EQ(DisplayedBelief, 360.0f);
  int frames = 2;
  while (DisplayedBelief != 1000.0f && frames < 200) {
    const float gap = 1000.0f - DisplayedBelief;
    frame();
    ++frames;
    if (gap < 0.1f) {
      EXPECT_EQ(DisplayedBelief, 1000.0f) << "a gap below 0.1 closes at once";
    }
    else EXPECT_LT(DisplayedBelief, 1000.0f);
  }
  EXPECT_EQ(DisplayedBelief, 1000.0f);
  // A rising counter ticks, at most once every BeliefTickRate seconds of frames.
  EXPECT_GT(ticks(), 0);
  EXPECT_LE(ticks(), static_cast<int>(static_cast<float>(frames) * kFrame / 0.25f) + 1);
}

TEST_F(MainGui, TheTickSoundsAtMostEveryQuarterSecondAndNeverWhileTheCounterFalls) {
  AddBeliefRaw(100000);
  DisplayedBelief = 0.0f;
  std::vector<int> tickFrames;
  for (int i = 0; i < 60; ++i) {
    const int before = ticks();
    frame();
    if (ticks() > before) tickFrames.push_back(i);
  }
  ASSERT_GE(tickFrames.size(), 2u);
  for (size_t i = 1; i < tickFrames.size(); ++i)
    EXPECT_GE((tickFrames[i] - tickFrames[i - 1]) * kFrame, 0.25f - 1e-4f);

  SpendBeliefRaw(GetBelief());  // spending: the counter falls
  const int before = ticks();
  for (int i = 0; i < 120; ++i) frame();
  EXPECT_EQ(DisplayedBelief, 0.0f);
  EXPECT_EQ(ticks(), before);
}

TEST_F(MainGui, ASelectedPowerIsReadyWhenItsPriceIsWithinTheShownBelief) {
  const int32_t kind = GOD_POWER_SWAMP;
  ASSERT_FALSE(IsGemPrice(GodPowerPrice(kind)));
  const float price = GodPowerPrice(kind);
  AddBeliefRaw(static_cast<uint32_t>(price) + 5000);  // the wallet could pay either way
  struct Case {
    float shown;
    int32_t stage;
  };
  for (const Case& c : {Case{price + 0.5f, kind}, Case{price + 0.9f, kind}, Case{price - 0.5f, -1}}) {
    SCOPED_TRACE(c.shown);
    G->selectedGodPower = kind;
    // The counter stands where the case puts it (the wallet sits far above it; one frame moves it
    // a fifth of the way, so the counter is set to reach the case's value after the step).
    const auto wallet = static_cast<float>(GetBelief());
    DisplayedBelief = (c.shown - 0.2f * wallet) / 0.8f;
    frame();
    ASSERT_NEAR(DisplayedBelief, c.shown, 0.01f);
    EXPECT_EQ(G->godPowerSubState, c.stage);
  }
}

TEST_F(MainGui, TheGuiHideEasesTowardTwoWhileTheGuiIsSwitchedOff) {
  GlobalGUIDisable = 1;
  const float expected[] = {0.2f, 0.38f, 0.542f};
  for (float e : expected) {
    frame();
    EXPECT_NEAR(GetGuiHideAmount(), e, 1e-5f);
  }
  EXPECT_NEAR(GetHudSlide(), 0.542f, 1e-5f) << "the HUD's coordinates slide with it";
  GlobalGUIDisable = 0;
  frame();
  EXPECT_NEAR(GetGuiHideAmount(), 0.4878f, 1e-4f);
}

TEST_F(MainGui, AFullAndAHalfDialogDimTheScreenFullyAndShowTheStoryPanel) {
  GuiGroups[2].visibility = GuiGroups[2].target = 1.0f;
  GuiGroups[37].visibility = GuiGroups[37].target = 0.5f;
  g_steps.clear();
  SetGuiStepHook(recordStep);
  frame();
  EXPECT_EQ(GuiDimAmount, 1.0f);
  EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), std::pair<int32_t, bool>{GUI_STEP_STORY_PANEL, true}),
            g_steps.end());
}

TEST_F(MainGui, HoverIsConfirmedOnlyAfterMoreThanThreeTenthsOfASecond) {
  GuiGroups[18].visibility = GuiGroups[18].target = 1.0f;  // the full-screen shade takes the pointer
  GuiGroups[GUI_GROUP_SHADE].target = 1.0f;
  ASSERT_TRUE(HandleGuiElementTouch(10.0f, 10.0f, GUI_TOUCH_MOVE, 0));
  ASSERT_EQ(gGuiTouch.HeldGuiElement, 0);
  for (int i = 0; i < 3; ++i) {
    frame(0.1f);
    EXPECT_EQ(gTooltip.HoveredGuiElement, -1) << i;
  }
  frame(0.1f);
  EXPECT_EQ(gTooltip.HoveredGuiElement, 0);
  EXPECT_EQ(gTooltip.HoverTime, 0.0f) << "counted from the confirming frame";
  frame(0.1f);
  EXPECT_NEAR(gTooltip.HoverTime, 0.1f, 1e-6f);
}

TEST_F(MainGui, TheStepsRunInTheirFixedOrderAndTheSubmissionOnlyReads) {
  g_steps.clear();
  SetGuiStepHook(recordStep);
  GuiGroups[2].visibility = GuiGroups[2].target = 1.0f;  // so the story panel is drawn too
  frame();
  std::vector<int32_t> updates, draws, all;
  for (auto [s, drawing] : g_steps) (drawing ? draws : updates).push_back(s);
  for (auto [s, drawing] : g_steps) all.push_back(s);
  const std::vector<int32_t> expectedUpdates = {
      GUI_STEP_EDITOR_KEYS, GUI_STEP_EDITOR, GUI_STEP_SPOTLIGHT, GUI_STEP_SETTLEMENT_PRICE, GUI_STEP_EASING,
      GUI_STEP_MENU_STATE, GUI_STEP_HIDE, GUI_STEP_HUB_PROMPT, GUI_STEP_TEXT_ENTRY, GUI_STEP_BAR_SORT,
      GUI_STEP_BELIEF_COUNTER, GUI_STEP_BELIEF_TICK, GUI_STEP_READINESS, GUI_STEP_TEXTURES, GUI_STEP_PANELS,
      GUI_STEP_DIM, GUI_STEP_ELEMENTS, GUI_STEP_MESSAGE_BOX, GUI_STEP_CHALLENGE, GUI_STEP_TIMERS,
      GUI_STEP_HINT_SOUND, GUI_STEP_HUD, GUI_STEP_HOVER, GUI_STEP_GEM_OFFER, GUI_STEP_HUB, GUI_STEP_SURVEY};
  EXPECT_EQ(updates, expectedUpdates);
  const std::vector<int32_t> expectedDraws = {GUI_STEP_SPOTLIGHT,   GUI_STEP_WORLD_HINTS, GUI_STEP_STORY_PANEL,
                                              GUI_STEP_ELEMENTS,    GUI_STEP_MESSAGE_BOX, GUI_STEP_CHALLENGE,
                                              GUI_STEP_TOOLTIP};
  EXPECT_EQ(draws, expectedDraws);
  EXPECT_TRUE(std::is_sorted(draws.begin(), draws.end())) << "the draws keep the list's order too";
  EXPECT_EQ(all.size(), updates.size() + draws.size());
  EXPECT_LT(std::find(all.begin(), all.end(), GUI_STEP_SURVEY) - all.begin(),
            std::find(all.begin(), all.end(), GUI_STEP_STORY_PANEL) - all.begin())
      << "the whole update runs before anything is submitted";

  // The textures are loaded on the first frame only.
  g_steps.clear();
  EXPECT_NE(gGuiBindings.uiSheet, nullptr);
  CQxTexture* sheet = gGuiBindings.uiSheet;
  frame();
  EXPECT_EQ(gGuiBindings.uiSheet, sheet);
}

TEST_F(MainGui, WithTheMapEditorOnOnlyTheEditorAndTheHudRun) {
  g_steps.clear();
  SetGuiStepHook(recordStep);
  gMenu.MapEditorMode = true;
  frame();
  const std::vector<std::pair<int32_t, bool>> expected = {
      {GUI_STEP_EDITOR_KEYS, false}, {GUI_STEP_EDITOR, false}, {GUI_STEP_HUD, false}, {GUI_STEP_EDITOR, true}};
  EXPECT_EQ(g_steps, expected);
}

}  // namespace

// ---- with the graphics module: what is submitted, and that submitting changes nothing ----------

namespace {

struct DrawSeen {
  int32_t count;
  std::vector<uint32_t> colours;
};
std::vector<DrawSeen> g_draws;

void recordDraw(int32_t, const void*, int32_t count) {
  const QxGxStreamSet& st = QxGx().streams;
  DrawSeen d{count, {}};
  const auto* c = reinterpret_cast<const uint32_t*>(st.colours);
  for (int32_t i = 0; c && i < st.vertexCount; ++i) d.colours.push_back(c[i]);
  // The quad batch hands its colours as a stream over its interleaved vertices.
  const CQxGxStream* o = st.colourObject;
  if (!c && o && o->data && o->stride)
    for (int32_t i = 0; i < st.vertexCount; ++i) {
      uint32_t colour;
      std::memcpy(&colour, static_cast<const uint8_t*>(o->data) + static_cast<size_t>(i) * o->stride, sizeof colour);
      d.colours.push_back(colour);
    }
  g_draws.push_back(d);
}

class DrawnGui : public MainGui {
 protected:
  void SetUp() override {
    MainGui::SetUp();
    CreateWhiteTexture();
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordDraw;
    g_draws.clear();
    ResetQuadBatch();
  }
  void TearDown() override {
    QxGxRunReset();
    delete gFrame.WhiteTexture;
    gFrame.WhiteTexture = nullptr;
    MainGui::TearDown();
  }
  static void drawing(bool on) {
    if (on) GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    else GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  }
};

TEST_F(DrawnGui, AnElementIsDrawnInItsShownPoseDimmedUnlessModalAndNotAtAllWithDrawingOff) {
  GuiGroups[18].visibility = 1.0f;  // the shade: 0x77000000 when shown, untinted
  DrawGuiElement(GuiElements[0]);
  ASSERT_EQ(g_draws.size(), 1u);
  ASSERT_FALSE(g_draws[0].colours.empty());
  EXPECT_EQ(g_draws[0].colours[0] >> 24, 0x77u);

  GuiGroups[2].visibility = 0.5f;
  UpdateGuiDimAmount();
  g_draws.clear();
  DrawGuiElement(GuiElements[0]);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_LT(g_draws[0].colours[0] >> 24, 0x77u * 0x80u / 0x100u + 1) << "half dimmed: group 18 is not modal";

  drawing(false);
  g_draws.clear();
  DrawGuiElement(GuiElements[0]);
  EXPECT_TRUE(g_draws.empty());
}

// The dim of a full and a half dialog is clamped to 1, and the story panel drawn under them is
// opaque: its first quad (the background) carries alpha 255.
size_t g_panelFirst, g_panelEnd;
void notePanelDraws(int32_t step, bool drawing) {
  if (drawing && step == GUI_STEP_STORY_PANEL) g_panelFirst = g_draws.size();
  if (drawing && step == GUI_STEP_ELEMENTS) g_panelEnd = g_draws.size();
}

TEST_F(DrawnGui, AFullAndAHalfDialogDrawTheStoryPanelAtFullAlpha) {
  GuiGroups[2].visibility = GuiGroups[2].target = 1.0f;
  GuiGroups[37].visibility = GuiGroups[37].target = 0.5f;
  g_panelFirst = g_panelEnd = 0;
  SetGuiStepHook(notePanelDraws);
  frame();
  ASSERT_GT(g_panelEnd, g_panelFirst) << "the panel submitted nothing";
  ASSERT_FALSE(g_draws[g_panelFirst].colours.empty());
  EXPECT_EQ(g_draws[g_panelFirst].colours[0] >> 24, 0xFFu);
}

// The hints' glows over the world lie under the story map and under the shade behind a dialog,
// as the world they mark does: a roof's glow stood bright over the map and over the store's shade.
// The hook queues one glow at the world hints' step as a house's hint does (an alpha no other quad
// carries marks it); the draws that follow it must not come before it.
constexpr uint32_t kGlowAlpha = 0x42u;
void queueGlow(int32_t step, bool drawing) {
  if (drawing && step == GUI_STEP_WORLD_HINTS) DrawHintGlow(600.0f, 300.0f, 40.0f, static_cast<float>(kGlowAlpha));
  if (drawing && step == GUI_STEP_STORY_PANEL) g_panelFirst = g_draws.size();
}
size_t firstDrawOf(const std::function<bool(uint32_t)>& colour) {
  for (size_t i = 0; i < g_draws.size(); ++i)
    if (!g_draws[i].colours.empty() && colour(g_draws[i].colours[0])) return i;
  return g_draws.size();
}

TEST_F(DrawnGui, TheWorldsHintGlowsAreDrawnUnderTheStoryMapAndTheDialogShade) {
  SetGuiStepHook(queueGlow);
  const auto isGlow = [](uint32_t c) { return c >> 24 == kGlowAlpha && (c & 0xFFFFFFu) == 0xFFFFFFu; };
  // The shade fades as its frame eases it: any black of its alpha or less.
  const auto isShade = [](uint32_t c) { return (c & 0xFFFFFFu) == 0u && c >> 24 > 0u && c >> 24 <= 0x77u; };
  {
    SCOPED_TRACE("the story map up");
    GuiGroups[2].visibility = GuiGroups[2].target = 1.0f;
    g_draws.clear();
    g_panelFirst = 0;
    frame();
    FlushQuads();
    const size_t glow = firstDrawOf(isGlow);
    ASSERT_LT(glow, g_draws.size()) << "no glow drawn";
    ASSERT_GT(g_draws.size(), g_panelFirst) << "no story map drawn";
    EXPECT_LT(glow, g_panelFirst) << "the glow was drawn over the story map";
  }
  {
    SCOPED_TRACE("a dialog's shade up");
    GuiGroups[2].visibility = GuiGroups[2].target = 0.0f;
    GuiGroups[18].visibility = GuiGroups[18].target = 1.0f;
    g_draws.clear();
    frame();
    FlushQuads();
    const size_t glow = firstDrawOf(isGlow), shade = firstDrawOf(isShade);
    ASSERT_LT(glow, g_draws.size()) << "no glow drawn";
    ASSERT_LT(shade, g_draws.size()) << "no shade drawn";
    EXPECT_LT(glow, shade) << "the glow was drawn over the shade";
  }
}

// The challenge's countdown stands over its dialog: it is submitted after every element (the hook
// empties the batch at the step after the element loop, so the draws before that mark hold every
// element's quads, the dialog's rows among them). Its cell is the only quad in its grey tint.
size_t g_elementsEnd;
void markElementsEnd(int32_t step, bool drawing) {
  if (drawing && step == GUI_STEP_MESSAGE_BOX) {
    FlushQuads();
    g_elementsEnd = g_draws.size();
  }
}

bool countdownGrey(uint32_t colour) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((colour >> shift) & 0xFFu) - static_cast<int>(CHALLENGE_TIMER_TINT & 0xFFu)) > 2)
      return false;
  return (colour >> 24) > 0x80u;
}

TEST_F(DrawnGui, TheChallengesCountdownIsDrawnOverItsDialogsRows) {
  constexpr int32_t kMission = 3;
  G->missionMap = kMission;
  G->difficulty = 0;
  G->mapInfo[kMission].minFollowers[0] = 20;
  G->mapInfo[kMission].maxFollowers[0] = 24;
  G->populationCount = 22;
  OpenChallengeDialog(30.0f);
  SetGuiStepHook(markElementsEnd);
  // The elements' vertices, and the draws holding the countdown's, of one frame (begun as the
  // game's frame begins: with the previous frame's drawing memory given back).
  auto drawnFrame = [](size_t* elementVertices, std::vector<size_t>* countdownDraws) {
    QxGxEndBatch();
    g_draws.clear();
    g_elementsEnd = 0;
    frame();
    FlushQuads();
    *elementVertices = 0;
    countdownDraws->clear();
    for (size_t i = 0; i < g_draws.size(); ++i) {
      if (i < g_elementsEnd) *elementVertices += g_draws[i].colours.size();
      if (std::any_of(g_draws[i].colours.begin(), g_draws[i].colours.end(), countdownGrey)) countdownDraws->push_back(i);
    }
  };
  size_t openingVertices = 0, shownVertices = 0;
  std::vector<size_t> countdown;
  drawnFrame(&openingVertices, &countdown);  // the dialog's first frame: it has barely begun to fade in
  for (int32_t g : {GUI_GROUP_CHALLENGE, 21, 22, 23}) GuiGroups[g].visibility = GuiGroups[g].target = 1.0f;
  drawnFrame(&shownVertices, &countdown);
  EXPECT_GT(shownVertices, openingVertices) << "the dialog's rows are drawn with the elements";
  ASSERT_FALSE(countdown.empty()) << "the countdown was not drawn";
  for (size_t i : countdown) EXPECT_GE(i, g_elementsEnd) << "the countdown's quad went under the elements";
}

// The tooltip as a player meets it: the world input reports the resting mouse to the GUI as a
// hover every frame, the frame's hover clock confirms the element under it, and the frame draws
// the tooltip's box from 0.3 s after that, opaque at 0.6 s, fading out over 0.3 s once the
// pointer rests off every element.
TEST_F(DrawnGui, ATooltipShowsOverAHoveredElementAndFadesAfterThePointerLeaves) {
  // No shape of the shipped tables carries a tooltip number, so the first element the pointer
  // finds at its centre (one short of the whole screen) lends its shape one, with a text in the
  // table's first row.
  int32_t row = -1;
  float at[2] = {};
  for (int32_t r = 0; r < GUI_ELEMENT_COUNT && row < 0; ++r) {
    const GuiElement& e = GuiElements[r];
    if (e.group < 0 || e.group >= GUI_GROUP_COUNT || e.shape < 0 || e.shape >= GUI_SHAPE_COUNT) continue;
    const float before = GuiGroups[e.group].visibility;
    GuiGroups[e.group].visibility = GuiGroups[e.group].target = 1.0f;
    const GuiBounds b = e.GetBounds(1.0f);
    at[0] = (HudToScreenX(b.minX, e.anchorX) + HudToScreenX(b.maxX, e.anchorX)) * 0.5f;
    at[1] = (HudToScreenY(b.minY, e.anchorY) + HudToScreenY(b.maxY, e.anchorY)) * 0.5f;
    // The pointer rests off it at the screen's corner, where nothing else may be.
    if (GuiElementUnder(at[0], at[1], nullptr) == r && GuiElementUnder(1.0f, 1.0f, nullptr) == GUI_NO_ELEMENT)
      row = r;
    else GuiGroups[e.group].visibility = GuiGroups[e.group].target = before;
  }
  ASSERT_GE(row, 0);
  GuiVertex& first = GuiShapes[GuiElements[row].shape].hiddenPose[0];
  const int32_t number = first.tooltip;
  char text[] = "Drag the land";
  char* const oldText = gBootTables.tooltips[0].text;
  first.tooltip = 1;
  gBootTables.tooltips[0].text = text;
  struct Restore {
    GuiVertex& v;
    int32_t n;
    char* t;
    ~Restore() {
      v.tooltip = n;
      gBootTables.tooltips[0].text = t;
    }
  } restore{first, number, oldText};
  ASSERT_STREQ(ElementTooltipText(row), text);

  // The tooltip's box: its colour under the alpha, drawn in the frame's last step.
  auto boxAlpha = [] {
    int32_t alpha = -1;
    for (const auto& d : g_draws)
      if (!d.colours.empty() && (d.colours[0] & 0xFFFFFFu) == 0xC0FFFFu)
        alpha = static_cast<int32_t>(d.colours[0] >> 24);
    return alpha;
  };
  auto hoverFrame = [&](float x, float y, float dt) {
    HandleWorldClickGui(x, y, HUD_PTR_STATE_HOVER, 5, 0.0f);
    g_draws.clear();
    frame(dt);
    FlushQuads();
    return boxAlpha();
  };
  // Frames of 0.04 s: confirmed on the 8th (0.32 s > 0.3 s), shown from 0.3 s after that, opaque
  // from 0.6 s; off the element it fades over 0.3 s and is forgotten on the 8th frame.
  struct Step {
    bool over;
    int32_t frames;
    int32_t alpha;  // of the box: 204 x the tooltip's alpha, -1 none drawn
  };
  const Step steps[] = {{true, 8, -1},    {true, 7, -1},   {true, 3, 68},   {true, 6, 204},
                        {true, 50, 204},  {false, 4, 95},  {false, 3, 13},  {false, 1, -1}};
  int32_t frames = 0;
  for (const Step& s : steps) {
    int32_t alpha = -2;
    for (int32_t i = 0; i < s.frames; ++i)
      alpha = s.over ? hoverFrame(at[0], at[1], 0.04f) : hoverFrame(1.0f, 1.0f, 0.04f);
    frames += s.frames;
    EXPECT_NEAR(alpha, s.alpha, 2) << (s.over ? "over" : "off") << " at frame " << frames;
    if (frames == 8) {
      EXPECT_EQ(gTooltip.HoveredGuiElement, row) << "confirmed";
    }
  }
  EXPECT_EQ(gTooltip.HoveredGuiElement, GUI_NO_ELEMENT) << "forgotten after the fade";
}

// A scripted session: the bar opened, belief arriving, a drag on the bar, a wheel turn, a tap on a
// pressed-pose button, the GUI switched off and on, the pointer resting on the shade.
struct Snapshot {
  std::vector<float> values;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  auto add = [&](float v) { s.values.push_back(v); };
  for (const GuiGroup& g : GuiGroups) {
    add(g.visibility);
    add(g.target);
  }
  for (const GuiElement& e : GuiElements) {
    add(static_cast<float>(e.flags));
    add(e.pressAmount);
    add(static_cast<float>(e.pressActive));
    add(static_cast<float>(e.pendingCommand));
  }
  add(DisplayedBelief);
  add(GuiDimAmount);
  add(GetGuiHideAmount());
  add(GetMainGuiState().BeliefTickTimer);
  add(static_cast<float>(gGuiTouch.HeldGuiElement));
  add(static_cast<float>(gGuiTouch.TouchKind));
  add(static_cast<float>(gTooltip.HoveredGuiElement));
  add(gTooltip.HoverTime);
  add(GetGodPowerState().listScroll);
  add(static_cast<float>(PowerBarPage()));
  add(GetGuiFrameState().SelectedPulse);
  for (uint32_t c : GetGuiFrameState().slots.icon) add(static_cast<float>(c));
  add(static_cast<float>(G->godPowerSubState));
  return s;
}

std::vector<Snapshot> runSession(bool draw) {
  std::vector<Snapshot> out;
  if (draw) GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
  else GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  GuiGroups[12].target = 1.0f;
  GuiGroups[28].target = 1.0f;
  G->selectedGodPower = GOD_POWER_SWAMP;
  for (int f = 0; f < 300; ++f) {
    if (f == 5) AddBeliefRaw(4000);
    if (f == 60) HandleGuiElementTouch(40.0f, 360.0f, GUI_TOUCH_PRESS, 0);
    if (f > 60 && f < 66) HandleGuiElementTouch(40.0f, 360.0f - 20.0f * static_cast<float>(f - 60), GUI_TOUCH_MOVE, 0);
    if (f == 66) HandleGuiElementTouch(40.0f, 260.0f, GUI_TOUCH_RELEASE, 0);
    if (f == 90) HandleGuiElementTouch(40.0f, 360.0f, GUI_TOUCH_WHEEL, 1.0f);
    if (f == 120 || f == 121) {
      const GuiElement& e = GuiElements[122];
      const GuiBounds b = e.GetBounds(GuiGroups[28].visibility);
      HandleGuiElementTouch(HudToScreenX((b.minX + b.maxX) * 0.5f, e.anchorX),
                            HudToScreenY((b.minY + b.maxY) * 0.5f, e.anchorY),
                            f == 120 ? GUI_TOUCH_PRESS : GUI_TOUCH_RELEASE, 0);
    }
    if (f == 200) GlobalGUIDisable = 1;
    if (f == 240) GlobalGUIDisable = 0;
    if (f == 250) HandleGuiElementTouch(600.0f, 20.0f, GUI_TOUCH_MOVE, 0);
    gFrame.FrameTime = kFrame;
    DrawGui(kFrame);
    out.push_back(snapshot());
  }
  return out;
}

TEST_F(DrawnGui, WithNoDisplayTheSameStateResultsFrameByFrameAsWithDrawingOn) {
  const std::vector<Snapshot> drawn = runSession(true);
  ASSERT_FALSE(g_draws.empty()) << "the drawn run submitted";
  // The reset forgets the frame's white texture without freeing it.
  delete gFrame.WhiteTexture;
  gFrame.WhiteTexture = nullptr;
  GameResetAll();
  ASSERT_TRUE(WorldCreate());
  G->localPlayer = 0;
  gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  g_draws.clear();
  const std::vector<Snapshot> headless = runSession(false);
  EXPECT_TRUE(g_draws.empty());
  ASSERT_EQ(drawn.size(), headless.size());
  for (size_t f = 0; f < drawn.size(); ++f) {
    const auto& a = drawn[f].values;
    const auto& b = headless[f].values;
    ASSERT_EQ(a.size(), b.size());
    const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    ASSERT_EQ(at, static_cast<long>(a.size())) << "frame " << f << ", value " << at << ": " << a[at] << " against " << b[at];
  }
  EXPECT_NE(drawn.front().values, drawn.back().values) << "the session changed the GUI";
}

}  // namespace
