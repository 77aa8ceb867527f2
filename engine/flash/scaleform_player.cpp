/*
 * Plays one movie on the device's surface and carries input and calls between it and the host.
 * Init configures a loader, creates the HAL, renderer, movie definition, instance and display
 * handle, and hooks up the external interface; Render then sizes, turns, advances and draws the
 * movie once per call. The system callbacks are registered for the object's whole life and find
 * the player through their user data, so they do nothing until a movie exists. Calls raised by the
 * movie come back through OnExternalInterface to the host's callback, which should be set before
 * Init because the first advance already runs there.
 */
#include "flash/scaleform_player.h"

#include <cstdio>
#include <cstdlib>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// The pointer's touch point when the device has no touch of its own.
constexpr int32_t kMouseTouchPoint = 1;

// Fixed translations, ahead of the key map: system key code -> Flash key code.
constexpr int32_t kFixedKeys[][2] = {{zyrKeyBackspace, 8}, {zyrKeyEnter, 13}, {zyrKeyShift, 16}, {zyrKeyLeft, 37},
                                     {zyrKeyUp, 38},       {zyrKeyRight, 39}, {zyrKeyDown, 40},  {zyrKeyHome, 36},
                                     {zyrKeyPcEnd, 35},    {zyrKeyDelete, 46}};

// Shows the error and, only with a debugger attached, stops at a breakpoint; otherwise it returns
// and the caller carries on to its own failure path.
void ReportError(const char* format, const char* text) {
  QxCrtErrorShow(format, text);
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

bool MultiTouch() { return zyrPointerGetInt(4) != 0; }

// The callbacks are registered before Init has made a movie, so a player without one counts as
// none here. The Send functions use movie_ unchecked and rely on this test.
CQxScaleformPlayer* PlayerOf(void* userData) {
  auto* player = static_cast<CQxScaleformPlayer*>(userData);
  return player && player->GetMovie() ? player : nullptr;
}

// Gives back the member's one reference and nulls it, so a second call does nothing and Init can
// run again over older objects.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

CQxScaleformPlayer::CQxScaleformPlayer() {
  zyrPointerRegister(0, &PointerButtonCallback, this);
  zyrPointerRegister(1, &PointerMotionCallback, this);
  zyrPointerRegister(2, &TouchCallback, this);
  zyrPointerRegister(3, &TouchMotionCallback, this);
  zyrKeyboardRegister(0, &KeyEventCallback, this);
  zyrKeyboardRegister(1, &KeyCharCallback, this);
  zyrKeyboardSetInt(4, 0);
}

// The callbacks go first, so no event can reach a player whose movie is already released. The
// renderer holds its own reference to the HAL and is released before it.
CQxScaleformPlayer::~CQxScaleformPlayer() {
  zyrPointerUnRegister(2, &TouchCallback);
  zyrPointerUnRegister(3, &TouchMotionCallback);
  zyrPointerUnRegister(0, &PointerButtonCallback);
  zyrPointerUnRegister(1, &PointerMotionCallback);
  zyrKeyboardUnRegister(0, &KeyEventCallback);
  zyrKeyboardUnRegister(1, &KeyCharCallback);
  Release(movie_);
  keyMapCount_ = 0;
  Release(displayHandle_);
  Release(movieDef_);
  Release(renderer_);
  Release(hal_);
}

void CQxScaleformPlayer::SetExternalInterfaceCallback(QxScaleformCallback callback) {
  callback_ = callback;
  BuildKeyMap();
}

// Starts again from zero, so setting the callback twice refills the same 36 pairs instead of
// appending. It relies on the system's digit and letter codes being consecutive: zyrKeyA + 2 maps
// to 67, 'C'.
void CQxScaleformPlayer::BuildKeyMap() {
  keyMapCount_ = 0;
  for (int32_t i = 0; i < 10; ++i) {
    keyMap_[keyMapCount_][0] = zyrKey0 + i;
    keyMap_[keyMapCount_++][1] = 48 + i;
  }
  for (int32_t i = 0; i < 26; ++i) {
    keyMap_[keyMapCount_][0] = zyrKeyA + i;
    keyMap_[keyMapCount_++][1] = 65 + i;
  }
}

// Returns 0 for a key with no translation, and KeyEventCallback then sends nothing.
int32_t CQxScaleformPlayer::MappedKey(int32_t systemKey) const {
  for (const auto& pair : kFixedKeys)
    if (pair[0] == systemKey) return pair[1];
  for (int32_t i = 0; i < keyMapCount_; ++i)
    if (keyMap_[i][0] == systemKey) return keyMap_[i][1];
  return 0;
}

// Returns 0 on success and 1 on failure. An earlier movie is kept until the new definition has
// loaded.
int32_t CQxScaleformPlayer::Init(const char* moviePath) {
  using namespace movie;
  // Each Ptr here adopts the new object's first reference and gives it back when Init returns;
  // whatever outlives Init lives on references taken elsewhere.
  Ptr<ZlibSupport> zlib(new ZlibSupport);
  Ptr<FileOpener> defaultOpener(new FileOpener);
  Loader loader(zlib.Get(), defaultOpener.Get());
  Ptr<Log> log(new CQxScaleformPlayerLog);
  loader.SetLog(log.Get());
  Ptr<FileOpener> opener(new CQxScaleformFileOpener);
  loader.SetFileOpener(opener.Get());
  Ptr<ActionControl> actions(new ActionControl(2));
  if (actions) actions->UnsetActionFlags(1);
  loader.SetActionControl(actions.Get());
  Ptr<CQxScaleformFontProvider> fonts(new CQxScaleformFontProvider);
  loader.SetFontProvider(fonts.Get());
  LoadFontList("fontlist.txt", "", fonts.Get());
  Ptr<ImageFileHandlerRegistry> images(new ImageFileHandlerRegistry);
  if (images) {
    images->AddHandler(ImageFormat::Jpeg);
    images->AddHandler(ImageFormat::Png);
    images->AddHandler(ImageFormat::Tga);
    images->AddHandler(ImageFormat::Dds);
  }
  loader.SetImageFileHandlerRegistry(images.Get());
  Ptr<ScriptSupport2> script2(new ScriptSupport2);
  loader.SetScriptSupport2(script2.Get());
  Ptr<ScriptSupport3> script3(new ScriptSupport3);
  loader.SetScriptSupport3(script3.Get());
  Ptr<CQxScaleformSound::Renderer> sound(new CQxScaleformSound::Renderer);
  Ptr<Audio> audio(new Audio(sound.Get(), 0.1f, 15, 2));
  loader.SetAudio(audio.Get());

  Release(hal_);
  hal_ = new HAL(nullptr);
  Release(renderer_);
  renderer_ = hal_ ? new Renderer2D(hal_) : nullptr;
  if (!renderer_) return 1;
  if (!hal_->InitHAL(HALInitParams{})) return 1;

  Release(movieDef_);
  movieDef_ = loader.CreateMovie(moviePath, 0, nullptr);
  // One failed load is tried again before anything is reported.
  if (!movieDef_) movieDef_ = loader.CreateMovie(moviePath, 0, nullptr);
  if (!movieDef_) {
    ReportError("%s", "SWF loading error...");
    // The second report names the file and why, so a dialog alone says what to put right.
    char named[512];
    // A null path prints as empty, and a long message is cut to 511 characters. The result is
    // passed as an argument, not as the format, so a '%' in the path prints as it is.
    std::snprintf(named, sizeof named, "%s: %s", moviePath ? moviePath : "", loader.GetLastFailure());
    ReportError("%s", named);
    return 1;
  }
  Release(movie_);
  movie_ = movieDef_->CreateInstance(MovieDef::MemoryParams{}, false);
  if (!movie_) return 1;

  Release(displayHandle_);
  displayHandle_ = movie_->GetDisplayHandle();
  // The member needs a reference of its own, because Release gives one back later.
  displayHandle_->AddRef();
  movie_->SetMouseCursorCount(1);
  Viewport viewport;
  viewport.bufferWidth = viewport.width = zyrSurfaceGetInt(0);
  viewport.bufferHeight = viewport.height = zyrSurfaceGetInt(1);
  movie_->SetViewport(viewport);
  Ptr<CQxScaleformMultiTouch> touch(new CQxScaleformMultiTouch);
  movie_->SetMultitouchInterface(touch.Get());
  Ptr<ExternalInterfaceDelegate<CQxScaleformPlayer>> bridge(
      ExternalInterfaceDelegate<CQxScaleformPlayer>::Create(this, &CQxScaleformPlayer::OnExternalInterface));
  movie_->SetExternalInterface(bridge.Get());
  // A zero-length step lets the movie's first-advance reactions run. It comes after the external
  // interface is set, or the calls they raise would have nowhere to go.
  movie_->Advance(0.0f, 2, true);
  movie_->SetBackgroundAlpha(0.0f);
  // The clock starts after loading, so the first Render does not advance the movie by the load
  // time.
  lastTime_ = static_cast<uint64_t>(zyrTimerGetMs());
  return 0;
}

void CQxScaleformPlayer::Render(uint32_t frameCatchUp) {
  if (!movie_) return;
  // Size is read anew each frame, so the viewport follows a resized surface.
  const int32_t w = zyrSurfaceGetInt(0), h = zyrSurfaceGetInt(1);
  movie::Viewport viewport;
  viewport.bufferWidth = viewport.width = w;
  viewport.bufferHeight = viewport.height = h;
  viewport.flags = 0x200;
  viewport.scale = 1.0f;
  viewport.aspectRatio = 1.0f;
  movie_->SetViewport(viewport);

  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  movie::Matrix2F m;
  // Quarter turns also scale by the aspect ratio, so the turned frame still fills the buffer. With
  // 800 x 600, case 1 takes (0,0) to (800,0) and (0,600) to (0,0); case 3 takes (0,0) to (0,600).
  // Case 2 is a half turn, and 0 keeps the identity.
  switch (zyrSurfaceGetInt(8) & 3) {
    case 1: m.m[0][0] = 0, m.m[0][1] = -fw / fh, m.m[0][3] = fw, m.m[1][0] = fh / fw, m.m[1][1] = 0; break;
    case 2: m.m[0][0] = -1, m.m[0][3] = fw, m.m[1][1] = -1, m.m[1][3] = fh; break;
    case 3: m.m[0][0] = 0, m.m[0][1] = fw / fh, m.m[1][0] = -fh / fw, m.m[1][1] = 0, m.m[1][3] = fh; break;
    default: break;
  }
  hal_->SetUserMatrix(m);

  const uint64_t now = static_cast<uint64_t>(zyrTimerGetMs());
  const double step = static_cast<double>(now - lastTime_) / 1000.0;
  movie_->Advance(static_cast<float>(step), frameCatchUp, true);

  renderer_->BeginFrame();
  // Without a new capture only Display is skipped; the frame is still begun and ended.
  if (renderer_->NextCapture(displayHandle_)) renderer_->Display(displayHandle_);
  renderer_->EndFrame();
  // Stores the time read before advancing, so time spent drawing counts towards the next step.
  lastTime_ = now;
}

int32_t CQxScaleformPlayer::OnExternalInterface(movie::Movie* movie, const char* methodName, const movie::Value* args,
                                                uint32_t argCount) {
  return callback_ ? callback_(movie, methodName, args, argCount) : 0;
}

// ---- Input --------------------------------------------------------------------------------------

void CQxScaleformPlayer::SendMouse(uint32_t type, int32_t x, int32_t y) {
  movie::MouseEvent e{};
  e.type = type;
  e.size = sizeof e;
  e.x = static_cast<float>(x);
  e.y = static_cast<float>(y);
  const uint32_t taken = movie_->HandleEvent(e);
  // Only a press updates the record; moves and releases leave it for TookPressAt to compare later.
  if (type != movie::EventMouseDown) return;
  pressTaken_ = taken != 0;
  pressX_ = x;
  pressY_ = y;
}

// True when the movie took the latest press and it lies within the slack on both axes: after a
// press at (100,50), (102,48) matches and (103,50) does not.
bool CQxScaleformPlayer::TookPressAt(int32_t x, int32_t y) const {
  constexpr int32_t kSlack = 2;  // pixels between the movie's press and the input system's record of it
  return pressTaken_ && std::abs(x - pressX_) <= kSlack && std::abs(y - pressY_) <= kSlack;
}

void CQxScaleformPlayer::SendTouch(uint32_t type, int32_t id, int32_t x, int32_t y) {
  movie::TouchEvent e{};
  e.type = type;
  e.size = sizeof e;
  e.x = static_cast<float>(x);
  e.y = static_cast<float>(y);
  e.touchPointId = static_cast<uint32_t>(id);
  // The system events carry no contact size or pressure, so each touch gets 1, and each is marked
  // primary.
  e.contactWidth = e.contactHeight = e.pressure = 1.0f;
  e.primaryPoint = true;
  movie_->HandleEvent(e);
}

void CQxScaleformPlayer::SendKey(uint32_t type, uint32_t code) {
  movie::KeyEvent e{};
  e.type = type;
  e.size = sizeof e;
  e.keyCode = code;
  movie_->HandleEvent(e);
}

int32_t CQxScaleformPlayer::PointerButtonCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  const auto* e = static_cast<const zyrPointerButtonEvent*>(systemData);
  if (!p || !e || e->button != 0) return 0;
  p->pointerHeld_ = e->pressed;
  p->SendMouse(e->pressed ? movie::EventMouseDown : movie::EventMouseUp, e->x, e->y);
  // Without multi-touch the pointer doubles as touch point 1. With it, TouchCallback delivers the
  // touches, and sending them here too would double them.
  if (!MultiTouch())
    p->SendTouch(e->pressed ? movie::EventTouchBegin : movie::EventTouchEnd, kMouseTouchPoint, e->x, e->y);
  return 0;
}

int32_t CQxScaleformPlayer::PointerMotionCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  const auto* e = static_cast<const zyrPointerMotionEvent*>(systemData);
  // Motion counts only while button 0 is held, so hovering never reaches the movie.
  if (!p || !e || !p->pointerHeld_) return 0;
  p->SendMouse(movie::EventMouseMove, e->x, e->y);
  if (!MultiTouch()) p->SendTouch(movie::EventTouchMove, kMouseTouchPoint, e->x, e->y);
  return 0;
}

int32_t CQxScaleformPlayer::TouchCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  const auto* e = static_cast<const zyrPointerButtonEvent*>(systemData);
  if (!p || !e) return 0;
  // For touches the button field carries the touch id.
  p->SendTouch(e->pressed ? movie::EventTouchBegin : movie::EventTouchEnd, e->button, e->x, e->y);
  return 0;
}

int32_t CQxScaleformPlayer::TouchMotionCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  // Touch motion carries {touch id, x, y}.
  const auto* e = static_cast<const int32_t*>(systemData);
  if (!p || !e) return 0;
  p->SendTouch(movie::EventTouchMove, e[0], e[1], e[2]);
  return 0;
}

int32_t CQxScaleformPlayer::KeyEventCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  const auto* e = static_cast<const zyrKeyboardKeyEvent*>(systemData);
  if (!p || !e) return 0;
  const int32_t code = p->MappedKey(e->key);
  if (code != 0) p->SendKey(e->pressed ? movie::EventKeyDown : movie::EventKeyUp, static_cast<uint32_t>(code));
  return 0;
}

int32_t CQxScaleformPlayer::KeyCharCallback(void* systemData, void* userData) {
  CQxScaleformPlayer* p = PlayerOf(userData);
  if (!p || !systemData) return 0;
  const uint16_t c = *static_cast<const uint16_t*>(systemData);
  // Backspace (8) and line feed (10) are never sent as characters. On device kind 14 they become a
  // key press and release, with 10 turned into Enter's 13; elsewhere they are dropped here, and
  // the fixed key table covers both keys.
  if (c == 8 || c == 10) {
    if (zyrDeviceGetInt(0) == 14) {
      const uint32_t code = c == 8 ? 8 : 13;
      p->SendKey(movie::EventKeyDown, code);
      p->SendKey(movie::EventKeyUp, code);
    }
    return 0;
  }
  movie::CharEvent e{};
  e.type = movie::EventChar;
  e.size = sizeof e;
  e.wideChar = c;
  p->movie_->HandleEvent(e);
  return 0;
}
