// The sprite GUI's scene as data: every widget it draws (the god-power bar, buttons, dialog boxes,
// labels, the shade behind dialogs) is one row of GuiElements, from start-up to shut-down; code
// never creates or destroys one. A row belongs to a group, a fading layer that panels open and
// close by setting the group's target; it draws a shape, a short vertex list that morphs from a
// hidden pose to a shown pose as the group fades in; and it may point at live variables (offsets,
// sprite-sheet cell offsets, a tint, a rotation, a label) that panel code writes to move, recolour,
// re-skin or relabel it. A tap on a row yields its command number.
//
// Row order is the draw order (later rows cover earlier ones) and the tie-break of touches.
// Positions are HUD units (hud/hud_coords.h) relative to the row's anchors; colours are ARGB and
// an alpha of 0 is not drawn. The tables are built by static initialisation alone (constant data
// and addresses); the variables the rows point at live in gGuiBindings until their panels own them.
//
// Group fades ease per frame (not per second) by HUDTransitionSpeed; the press animation of a
// tapped button runs on the frame time, so it waits while the game is paused. Both live in the
// GUI's per-frame update, which runs with drawing off too.
#pragma once
#include <cstdint>

class CQxTexture;

struct GuiVertex {
  float x, y;          // HUD units from the element's position; y grows downwards
  uint32_t colour;     // ARGB
  float u, v;          // texels of a 1,024-texel sheet; in a strip a negative u starts a strip (u + 10000)
  uint32_t clickSound;  // the first vertex of a pose: the sound its command plays, 0 = none
  int32_t tooltip;      // the first vertex of a hidden pose: row n - 1 of the tooltips table, 0 = none
};
static_assert(sizeof(GuiVertex) == 28);

struct GuiPoint {
  float x, y;
};
struct GuiBounds {
  float minX, minY, maxX, maxY;
};

// Bit 0: elements with this shape can be tapped.
constexpr uint32_t GUI_SHAPE_TOUCHABLE = 0x1;

struct GuiShape {
  GuiVertex* hiddenPose;  // at group visibility 0
  GuiVertex* shownPose;   // at visibility 1; may be the hidden list itself (no morph)
  int32_t count;          // 2 (a label box), 4, 8, 10 or 12
  uint32_t flags;
  GuiVertex* pressedPose;  // what the press animation morphs to from the shown pose, or null

  // Drawing and hit tests (gui_draw.cpp). Draw morphs hidden to shown by t, or shown to pressed
  // when pressed; DrawRotated turns both poses by the angle in degrees and draws at scale 1.
  void Draw(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t, const void* label,
            uint32_t tint, uint32_t elementFlags, bool pressed, float scaleX, float scaleY) const;
  void DrawRotated(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                   const void* label, uint32_t tint, uint32_t elementFlags, bool pressed, float angle) const;
  // The area of the tested pose's bounds when the point lies inside, else GUI_NO_HIT. Unless forced
  // only touchable shapes answer; either way a row active near one visibility answers only there.
  float HitTest(float x, float y, float anchorX, float anchorY, float visibility, float activeAt,
                const GuiPoint& point, bool force) const;
};

struct GuiGroup {
  float visibility;  // 0..1 once eased
  float target;      // panels write 0 or 1
};

// Element flag bits.
constexpr uint32_t GUI_ELEM_HELD = 0x1;         // under a held touch (the touch handler's)
constexpr uint32_t GUI_ELEM_HIDDEN = 0x2;       // neither drawn nor touchable
constexpr uint32_t GUI_ELEM_SCREEN_UV = 0x4;    // texture coordinates follow the screen position
constexpr uint32_t GUI_ELEM_ELASTIC = 0x10;     // elastic pop-in of the position morph
constexpr uint32_t GUI_ELEM_LINEAR_FADE = 0x20;  // the visibility is used without smoothstep
constexpr uint32_t GUI_ELEM_ALT_BLEND = 0x40;    // the drawer's alternative blend mode

struct GuiElement {
  int32_t group;  // index into GuiGroups
  int32_t shape;  // index into GuiShapes
  uint32_t flags;
  float anchorY;  // 0 top, 0.5 middle, 1 bottom
  float anchorX;  // 0 left, 0.5 centre, 1 right
  float x, y;
  float activeAt;  // the visibility at which the row takes touches; 999 or more = at any
  float command;   // used truncated (GuiCommandOf)
  void* label;     // the variable holding the texture (CQxTexture*) or, for label boxes, the text
  float* xOffset;
  float* yOffset;
  float* uOffset;
  float* vOffset;
  uint32_t* tint;  // null = no tint
  float* angle;    // degrees; null = 0
  // The press state is the run time's; the tables' rows leave it at zero.
  uint8_t pressActive = 0;  // the press animation is rising
  float pressAmount = 0;    // 0..1
  int32_t pendingCommand = 0;  // runs once the press animation has fallen back to 0; 0 = none
  int32_t pendingArg = 0;

  // Hit tests and bounds (gui_draw.cpp), at the row's position with its offsets.
  float HitTest(float visibility, const GuiPoint& point, bool force) const;
  // The hidden pose's bounds for t < 0.5, else the shown pose's.
  GuiBounds GetBounds(float t) const;
  float DistanceBelowTop(float t, const GuiPoint& point) const;
};

constexpr int32_t GUI_ELEMENT_COUNT = 238;
constexpr int32_t GUI_SHAPE_COUNT = 153;
constexpr int32_t GUI_GROUP_COUNT = 56;
constexpr float GUI_ACTIVE_ANYWHERE = 999.0f;
constexpr float GUI_DIM_THRESHOLD = 0.01f;
constexpr float GUI_PRESS_RATE = 6.0f;  // press amount per second, up and down
// Layout values panel code reads again at run time.
constexpr float GUI_POWER_SLOT_SIZE = 0.71f;
constexpr float GUI_POWER_SLOT_PITCH = 1.21f;  // slot size and the 0.5 gap
constexpr float GUI_REWARD_ROW_PITCH = 0.715385f;

extern GuiShape (&GuiShapes)[GUI_SHAPE_COUNT];
extern GuiElement GuiElements[GUI_ELEMENT_COUNT];
extern GuiGroup GuiGroups[GUI_GROUP_COUNT];
// The modal dim of this frame: the visibility of groups 2 and 37, at most 1.
extern float GuiDimAmount;

// Vertex lists that panel code draws directly rather than through a row: the countdown's cell, a
// backing quad (one strip on the GUI sheet) with its unit word and its value as label boxes, each
// in a hidden and a shown pose.
struct GuiCountdownShapes {
  GuiVertex cellHidden[4], cellShown[4];
  GuiVertex unitHidden[2], unitShown[2];
  GuiVertex valueHidden[2], valueShown[2];
};
extern const GuiCountdownShapes GuiCountdownCell;

// The variables the rows point at: textures, offsets, tints and texts, with their initial values.
struct GuiBindings {
  CQxTexture* godPowerIconSheet;  // "sprites/Icon_GodPowers_NewSheet.png"
  CQxTexture* uiSheet;            // "sprites/UITex.png"
  CQxTexture* rewardIconSheet;    // "sprites/Icon_Rewards_Small.png"
  CQxTexture* landscapeDiffuse;   // "sprites/landscapeDiffuse.png"
  float powerBarScroll;           // all god-power slots share it, so the bar scrolls as one
  float slotIconU[5], slotIconV[5];
  uint32_t slotTint[5];
  // Each slot's second sheet row: the soft glow behind a power that may be used, or in its place
  // the lock marker (a power not unlocked) or the shop marker (one for sale), each its own cell.
  float slotMarkerU[5], slotMarkerV[5];
  uint32_t slotMarkerTint[5];
  const char* slotName[5];
  const char* slotPrice[5];
  // Each slot's price stands after its own title (its width and a gap), wherever the bar has
  // scrolled: one offset for all five put every price after the first slot's title.
  float slotPriceX[5];
  float powerInfoDragX;
  uint32_t powerInfoTint;
  float powerInfoAngle;
  // The power information panel: the focused power's icon cell and tint (half transparent while
  // the power is not available), the carousel's focused and next cards (x offset from their place
  // at rest, and their fade; the next card is clear when the focus is on the bar's last power),
  // and the turn of the step arrow that points right.
  float powerInfoIconU, powerInfoIconV;
  uint32_t powerInfoIconTint;
  float powerCardX[2];
  uint32_t powerCardTint[2];
  // The focused card's padlock in its price's place while the power is not unlocked, and the tint
  // of its CAST! button and text (clear then, so the button neither shows nor takes a click).
  uint32_t powerLockTint;
  uint32_t castTint;
  float powerStepAngle;
  float namePromptY;
  float rewardIconU[4], rewardIconV[4];
  const char* rewardPrice[4];
  const char* winText[4];
  const char* hubStepText[6];
  const char* pollAnswer[5];
  float messagePanelY;  // the message panel's text scrolled up, in HUD units (0 or less)
  float boostOfferX, boostOfferY, boostPayX, boostPayY, boostStar1X, boostStar2X, boostStar3X;
  uint32_t boostPayTint;  // the pay button, its price and its gem: dimmed while the wallet lacks the price
  uint32_t hubHostReadyTint, hubClientReadyTint;
  const char* rightPanelTitle;
  const char* requestBattleText;
  const char* infoText;
  const char* sharedText;
  const char* powerTitle;
  const char* powerDescription;
  const char* powerPrice;
  const char* powerAltTitle;
  const char* powerAltDescription;
  const char* castText;
  const char* closeText;
  const char* challengeOwnCount;
  const char* opponentText;
  const char* challengeEnemyCount;
  const char* followersText;
  const char* goText;
  const char* challengeMinText;
  const char* challengeMaxText;
  const char* challengeTitle;
  const char* costText;
  const char* promptText;
  const char* plusText;
  const char* promptFirstText;
  const char* promptCancelText;
  const char* promptSecondText;
  const char* nameEntryPrompt;
  const char* enteredName;
  const char* clanPrompt;
  const char* clanName;
  const char* clanDescription;
  const char* messageText;
  const char* noticeFoundText;
  const char* noticeWinText;
  const char* noticeLabel;
  const char* rulesText;
  const char* powersText;
  const char* winningsText;
  const char* hubMapText;
  const char* hubModeText;
  const char* hubSpeedText;
  const char* hubRulesBody;
  const char* hubPowersBody;
  const char* hubWinningsBody;
  const char* hubHostReadyText;
  const char* hubClientReadyText;
  const char* hubHostName;
  const char* hubClientName;
  const char* hubCountdownText;
  const char* undefinedText;
  const char* minusText;
  const char* centrePanelLabel;
  const char* emptyText;
  const char* homeText;
  const char* backerPollText;
  const char* pollQuestion;
  const char* fullText;
  const char* threeText;
  const char* ofFiveText;
  const char* oneText;
  const char* boostCaption;
};
extern GuiBindings gGuiBindings;

// ---- per frame ----------------------------------------------------------------------------------
// visibility = visibility x HUDTransitionSpeed + target x (1 - HUDTransitionSpeed), every group.
void EaseGuiGroups();
// The group's easing has run its course: a further step would not move its visibility. The easing
// approaches its target only geometrically, so in floats it may come to rest a step short of it.
bool IsGuiGroupSettled(int32_t group);
void UpdateGuiDimAmount();
// Every drawable row's press animation by the frame time (GetFrameTime); a pending command runs
// (RunGuiCommand) the frame the amount falls back to 0.
void UpdateGuiElementPresses();

// ---- one row ------------------------------------------------------------------------------------
bool IsModalGroup(int32_t group);
int32_t GuiCommandOf(const GuiElement& element);
// Hidden, or a tint whose alpha is 0: neither drawn nor touched, press animation included.
bool IsGuiElementSkipped(const GuiElement& element);
// The morph from the hidden to the shown pose: the group's visibility, smoothed unless the row
// fades linearly.
float GuiElementMorph(const GuiElement& element);
// The tint the row is drawn with: its own (white when it has none) with the alpha dimmed by
// GuiDimAmount unless its group is modal; 0 when the row has no tint and nothing dims it.
uint32_t GuiElementDrawTint(const GuiElement& element);
// The pose the touch test reads: hidden below visibility 0.5, shown from 0.5 on.
const GuiVertex* GuiElementTouchPose(const GuiElement& element);
// All the touch rules but the hit itself.
bool GuiElementTakesTouches(const GuiElement& element);
// A dialog's close ("x", cancel) while its dialog still comes in: rows take touches only near
// their group's full visibility, which a dialog reaches some frames after it shows, and a close
// pressed in those frames was lost, leaving up a dialog the player had put away. A close takes its
// press from the moment its dialog can be seen (GUI_CLOSE_SEEN_AT), at the place it comes to rest.
constexpr float GUI_CLOSE_SEEN_AT = 0.05f;
bool IsCloseComingIn(const GuiElement& element);
// The row's label as a texture or as a text (null when it has none).
CQxTexture* GuiElementTexture(const GuiElement& element);
const char* GuiElementText(const GuiElement& element);
// A tap's start on a row whose shape has a pressed pose: the press rises, and the command waits
// for it to fall back.
void PressGuiElement(int32_t row, int32_t command, int32_t arg);
// Commands 0 to 9 on the row's own group: set to c, or toggled for rows active at any visibility.
void ApplyGuiGroupCommand(int32_t row);

// Puts the poses, the bound variables, the groups and the rows' run-time state back to their
// start (the module's reset).
void ResetGuiTables();
void ResetGuiTableData();  // the poses and the bound variables only
