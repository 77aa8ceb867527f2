#include "frame/loading_screen.h"

#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/data_tables.h"
#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/texture_files.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

LoadingScreenState gLoadingScreen{};

namespace {

constexpr const char* kLogoPath = "sprites/Tolvec_TightCrop512.png";
constexpr const char* kAcknowledgementsPath = "sprites/Splash_acknowledgements.png";
constexpr float kLogoShare = 0.4f;             // of the screen height
constexpr float kAcknowledgementsShare = 0.75f;  // of the logo's size
constexpr float kMarginShare = 0.1f;            // of the acknowledgements' width
constexpr float kTextHeightUnit = 640.0f;       // text scales are given for a 640-pixel-high screen
constexpr float kQuadDepth = 1.0f;
constexpr uint32_t kAttemptGapMicroseconds = 100;
constexpr uint32_t kDialogFrameMicroseconds = 25;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The buttons' hit boxes, in shares of the screen width and of the logo size below the centre.
constexpr float kCancelLeft = 0.25f, kCancelRight = 0.48f;
constexpr float kRetryLeft = 0.52f, kRetryRight = 0.75f;
constexpr float kButtonTop = 0.88f, kButtonBottom = 0.98f;

void releaseOnReset() {
  ReleaseLoadingScreenTextures();
  gLoadingScreen = LoadingScreenState{};
}
GAME_RESET_HOOK(LoadingScreen, releaseOnReset);

float screenW() { return gFrame.ScreenWidth; }
float screenH() { return gFrame.ScreenHeight; }

// A picture whose file did not read is left out rather than shown as the texture's white stand-in.
CQxTexture* loadPicture(const char* path) {
  bool read = false;
  CQxTexture* texture = LoadTextureFile(path, &read);
  if (read) return texture;
  FreeTextureFile(texture);
  return nullptr;
}

void loadTextures() {
  if (gLoadingScreen.texturesLoaded) return;
  gLoadingScreen.logo = loadPicture(kLogoPath);
  gLoadingScreen.acknowledgements = loadPicture(kAcknowledgementsPath);
  gLoadingScreen.logoSize = kLogoShare * screenH();
  gLoadingScreen.texturesLoaded = true;
}

// A picture whose file did not read has no image (and no size to lay out by).
bool hasImage(const CQxTexture* texture) {
  return texture && texture->image.GetWidth() > 0 && texture->image.GetHeight() > 0;
}

void drawTexture(CQxTexture* texture, float x, float y, float w, float h) {
  DrawQuad(x, y, w, h, 0, kWhite, texture, 0, 0, 0, 1, 1, 0, 1);
}

// The part every frame shares: a white screen with the logo and the acknowledgements. A picture
// that did not load is left out (its size would divide by nothing).
void beginFrame() {
  ResetQuadBatch();
  SetQuadDepth(kQuadDepth);
  if (QxGxStatePtr) {
    CQxMat identity{};
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    QxGxSetViewMatrix(identity);
    QxGxSetModelMatrix(identity);
    QxGxSetPerspMul(screenW());
    QxGxSetFarZNearZ(QxGx().farZ, QxGx().nearZ);
    QxGxSetColClear(255, 255, 255, 255);
  }
  QxGxClearBuffers(QXGX_CLEAR_COLOUR_AND_DEPTH);
  loadTextures();
  const float w = screenW(), h = screenH(), s = gLoadingScreen.logoSize;
  if (hasImage(gLoadingScreen.logo)) drawTexture(gLoadingScreen.logo, w / 2 - s / 2, h / 2 - s / 2, s, s);
  const CQxTexture* ack = gLoadingScreen.acknowledgements;
  if (hasImage(ack)) {
    const float aw = kAcknowledgementsShare * s;
    const float ah = aw * static_cast<float>(ack->image.GetHeight()) / static_cast<float>(ack->image.GetWidth());
    const float m = kMarginShare * aw;
    drawTexture(gLoadingScreen.acknowledgements, w - aw - m, h - ah - m, aw, ah);
  }
}

void endFrame(uint32_t sleepMicroseconds) {
  if (QxGxStatePtr) QxGxTickUpdate();
  FlushQuads();
  if (QxGxStatePtr) {
    QxGxDrawPending();
    QxGxPresent();
  }
  zyrDeviceYield(0);
  if (sleepMicroseconds) qxcrt::usleep(sleepMicroseconds);
}

// A line of the normal font centred in the band from left to left + width.
void drawCentred(const char* text, float left, float width, float y, float scale, uint32_t colour) {
  if (gFrame.NormalFont) gFrame.NormalFont->DrawTextAligned(left, y, width, scale, 1, colour, 0, -1, -1, text);
}

void drawLoadingFrame() {
  beginFrame();
  drawCentred("Loading...", 0, screenW(), screenH() / 2 + 0.7f * gLoadingScreen.logoSize,
              0.8f * screenH() / kTextHeightUnit, LOADING_TEXT_COLOUR);
  endFrame(0);
}

bool inButtonBand(int32_t y) {
  const float top = screenH() / 2 + kButtonTop * gLoadingScreen.logoSize;
  const float bottom = screenH() / 2 + kButtonBottom * gLoadingScreen.logoSize;
  return static_cast<float>(y) > top && static_cast<float>(y) < bottom;
}
bool inBox(int32_t x, float left, float right) {
  const auto px = static_cast<float>(x);
  return px >= left * screenW() && px < right * screenW();
}
bool overCancel(int32_t x, int32_t y) { return inButtonBand(y) && inBox(x, kCancelLeft, kCancelRight); }
bool overRetry(int32_t x, int32_t y) { return inButtonBand(y) && inBox(x, kRetryLeft, kRetryRight); }

void drawDialogFrame() {
  beginFrame();
  const float w = screenW(), h = screenH(), s = gLoadingScreen.logoSize;
  const float small = 0.5f * h / kTextHeightUnit;
  drawCentred("Error connecting to server", 0, w, h / 2 + 0.6f * s, 0.6f * h / kTextHeightUnit, LOADING_TEXT_COLOUR);
  drawCentred("Please check your internet connection and retry", 0, w, h / 2 + 0.75f * s, small, LOADING_TEXT_COLOUR);
  const int32_t px = gLoadingScreen.pointerX, py = gLoadingScreen.pointerY;
  const float buttonY = h / 2 + 0.9f * s;
  drawCentred("Cancel", w / 4, w / 4, buttonY, small,
              overCancel(px, py) ? LOADING_BUTTON_HOVER_COLOUR : LOADING_BUTTON_COLOUR);
  drawCentred("Retry", w / 2, w / 4, buttonY, small,
              overRetry(px, py) ? LOADING_BUTTON_HOVER_COLOUR : LOADING_BUTTON_COLOUR);
  endFrame(kDialogFrameMicroseconds);
}

bool settingIs(const char* key, const char* value) {
  char text[256] = {};
  return zyrConfigGetString("ZYR", key, text) == 0 && qxcrt::strcasecmp(text, value) == 0;
}

// Nobody can answer a dialog without a display: it says what it asks and takes the set answer.
bool dialogsHeadless() {
  const bool display = QxGxStatePtr && QxGx().hardware;
  return !display || settingIs("SysDialogsHeadless", "1");
}

int32_t askToRetry() {
  gLoadingScreen.dialogShown = true;
  gLoadingScreen.choice = LOADING_DIALOG_NONE;
  if (dialogsHeadless()) {
    const bool retry = settingIs("ConnectionDialogAnswer", "retry");
    qxcrt::fprintf(qxcrt::stderr, "Error connecting to server: Please check your internet connection and retry "
                   "(Retry or Cancel): %s\n", retry ? "Retry" : "Cancel");
    gLoadingScreen.choice = retry ? LOADING_DIALOG_RETRY : LOADING_DIALOG_CANCEL;
  }
  while (gLoadingScreen.choice == LOADING_DIALOG_NONE) drawDialogFrame();
  gLoadingScreen.dialogShown = false;
  return gLoadingScreen.choice;
}

// A table that took no row from its file (missing, empty, or no line it could take) leaves the
// world to zeros; with nobody to fetch it from, its absence counts as a read, so it is said here.
void tellTableWithoutRows(int tableIndex, int32_t cellsBefore) {
  if (tableIndex < 0 || GetTableCellsTaken(tableIndex) != cellsBefore) return;
  const ConfigFile* file = GetConfigFile(GetLastConfigFileIndex());
  const char* path = file && file->tableIndex == tableIndex ? file->path : "?";
  const DataTable* table = GetTable(tableIndex);
  if (const char* why = UnreadableFileReason(file ? file->path : nullptr))
    qxcrt::fprintf(qxcrt::stderr, "Varnok: the data file %s cannot be read by this user (%s): the table '%s' has no rows\n",
                   path, why, table ? table->name : "?");
  else
    qxcrt::fprintf(qxcrt::stderr, "Varnok: the data file %s gave no rows to the table '%s' (missing, empty or no line it "
                   "takes)\n", path, table ? table->name : "?");
  LogPrint(LOG_CONFIG, "ERROR: the data file %s gave no rows to the table '%s'", path, table ? table->name : "?");
}

}  // namespace

int RegisterRequiredTableFile(const char* name, const char* subFolder, int tableIndex, int parentTable) {
  const int32_t cellsBefore = GetTableCellsTaken(tableIndex);
  const int loaded = RegisterConfigFileWithRetry(name, subFolder, tableIndex, nullptr, parentTable, 0);
  if (!loaded || tableIndex < 0) return loaded;
  const ConfigFile* file = GetConfigFile(GetLastConfigFileIndex());
  // A column the file lacks is as much a zeroed rule as a file without rows.
  if (const char* missing = GetTableMissingColumn(tableIndex)) {
    LogPrint(LOG_CONFIG, "ERROR: the start ends: %s names no column '%s'", file ? file->path : name, missing);
    RefuseStart("the home world needs %s, which names no column '%s'; the saved world is left as it is. Put "
                "back a whole copy of the game's data folder.", file ? file->path : name, missing);
    return 0;  // the system layer kept the application (a test's world records the exit)
  }
  if (GetTableCellsTaken(tableIndex) != cellsBefore) return loaded;
  // The home world played under zeroed rules would be saved over the player's saves. A file that
  // is there but cannot be read is no incomplete data folder.
  if (const char* why = UnreadableFileReason(file ? file->path : nullptr)) {
    LogPrint(LOG_CONFIG, "ERROR: the start ends: %s cannot be read by this user (%s)", file->path, why);
    RefuseStart("the home world needs %s, which cannot be read by this user (%s); the saved world is left as it "
                "is. Give the game's user read access to the data folder's files.", file->path, why);
    return 0;
  }
  LogPrint(LOG_CONFIG, "ERROR: the start ends: %s gave no rows", file ? file->path : name);
  RefuseStart("the home world needs %s, which gave no rows; the saved world is left as it is. Put back a whole "
              "copy of the game's data folder.", file ? file->path : name);
  return 0;  // the system layer kept the application (a test's world records the exit)
}

bool LoadingDialogPointerPress(int32_t x, int32_t y) {
  if (!gLoadingScreen.dialogShown) return false;
  // A touch has no move before its press, so the press's own position counts.
  LoadingDialogPointerMove(x, y);
  if (overCancel(x, y))
    gLoadingScreen.choice = LOADING_DIALOG_CANCEL;
  else if (overRetry(x, y))
    gLoadingScreen.choice = LOADING_DIALOG_RETRY;
  return true;
}

void LoadingDialogPointerMove(int32_t x, int32_t y) {
  gLoadingScreen.pointerX = x;
  gLoadingScreen.pointerY = y;
}

void DrawLoadingScreen() {
  for (int32_t i = 0; i < LOADING_SCREEN_FRAMES; ++i) drawLoadingFrame();
}

void ReleaseLoadingScreenTextures() {
  if (gLoadingScreen.logo) FreeTextureFile(gLoadingScreen.logo);
  if (gLoadingScreen.acknowledgements) FreeTextureFile(gLoadingScreen.acknowledgements);
  gLoadingScreen.logo = gLoadingScreen.acknowledgements = nullptr;
  gLoadingScreen.texturesLoaded = false;
}

int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog) {
  // Every attempt after the first reads the record the first one made: a player who presses
  // Retry while the server is down must not fill the registry with copies of one file.
  bool first = true;
  const int32_t cellsBefore = GetTableCellsTaken(tableIndex);
  for (;;) {
    for (int32_t attempt = 0; attempt < LOADING_ATTEMPTS; ++attempt) {
      if (attempt > 0) qxcrt::usleep(kAttemptGapMicroseconds);
      int loaded = first ? -1 : ReloadConfigFile(name, subFolder, tableIndex);
      if (loaded < 0) loaded = RegisterConfigFile(name, subFolder, tableIndex, lineHandler, parentTable);
      first = false;
      if (loaded) {
        tellTableWithoutRows(tableIndex, cellsBefore);
        return 1;
      }
    }
    if (noDialog) return 0;
    if (askToRetry() == LOADING_DIALOG_CANCEL) {
      qxcrt::exit(LOADING_CANCEL_EXIT_CODE);
      return 0;  // the system layer kept the application (a test's world records the exit)
    }
    DrawLoadingScreen();
  }
}
