// The main window: the one top-level X11 window of the run, its child windows (exactly one of them,
// the active child, is shown), the fullscreen window that stands in for the GL window, and the
// built-in extension "zyrWindow".
//
// Without a display (DISPLAY unset or the server unreachable) the window exists only as its record:
// creation succeeds, every X window id reads 0, the client size is the configured one, and the
// window calls that need a real window answer as for a missing window.
//
// Input: the children select no key or pointer events, so X delivers those to the main window
// (coordinates relative to it); the fullscreen window selects them itself. Both feed the keyboard
// and the pointer through windowProcessXEvent on the UI thread.
//
// Settings read: [ZYR] WinTitle, SysAppCaption, WinWidth, WinHeight, WinPosX, WinPosY, WinStyle,
// WinResizable, WinFullScreenWidth, WinFullScreenHeight, WinBpp, WinRefresh, WinFullscreenOnly,
// WinFullScreen, WinAllowAltEnter.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

// An X window id (XID); 0 is none.
using XWindowId = unsigned long;

// ---- the main window -------------------------------------------------------------------------------

// The UI thread's X connection as a Display*, or null without a display.
void* windowDisplay();

// Creates the main window (once; a second call returns 1) and maps it. 0 on success, also without a
// display (the record only); 1 when the X window cannot be created.
int windowCreateAndShow();
// Destroys the main window, its children and the fullscreen window (end of the run, tests).
void windowDestroy();
bool windowExists();
// The main window's X id, 0 when there is none or no display.
XWindowId windowMainId();

// The client area's size: the main window's current size, the configured one without a display.
// False when the window does not exist.
bool windowClientSize(int32_t* width, int32_t* height);
// The screen's size (the configured client size doubled without a display, so that centring holds).
void windowScreenSize(int32_t* width, int32_t* height);

// ---- child windows ---------------------------------------------------------------------------------

enum WindowChildKind : int {
  WINDOW_CHILD_SURFACE = 0,
  WINDOW_CHILD_GL = 1,
  WINDOW_CHILD_VIDEO = 2,
  WINDOW_CHILD_CAMERA = 3,
  WINDOW_CHILD_KINDS = 4,
};

// Creates the child window of that kind on the UI thread, unmapped, at (0, 0) with the client
// size, as a child of the main window (visualId 0: the main window's visual; else that visual,
// for EGL configs that need their own). Returns its id; the existing one when it was made before;
// 0 without a display or without a main window. Children follow the client size on every resize.
XWindowId windowChildCreate(WindowChildKind kind, unsigned long visualId = 0);
// The child of that kind, 0 when none.
XWindowId windowChild(WindowChildKind kind);
// Destroys the child of that kind (it stops being the active child if it was).
void windowChildDestroy(WindowChildKind kind);

// The active child: setting one stores it, hides every child of the main window and maps the new
// one (on the UI thread); setting 0 maps every child. The previous one is returned through the
// optional out-pointer. Always 0.
int windowSetActiveChild(XWindowId child, XWindowId* previous);
XWindowId windowActiveChild();

// Called on the UI thread after the children were sized to a new client area (also after leaving
// fullscreen). At most 8 listeners; false when full. The surface sets its resized flag here.
using WindowSizeListener = void (*)(int32_t width, int32_t height);
bool windowAddSizeListener(WindowSizeListener listener);
void windowRemoveSizeListener(WindowSizeListener listener);

// ---- fullscreen and the GL window ------------------------------------------------------------------

// What the fullscreen switch asks of the GL subsystem; each may be null (then: EGL not ready,
// GL ES 2.0 in use, no switch in progress, nothing to tell).
struct WindowGlHooks {
  bool (*eglReady)();             // GL runs and EGL is initialised
  bool (*gles2InUse)();           // the GL ES 2.0 library set is in use
  bool (*switchInProgress)();     // a fullscreen switch has not been through eglInitialize yet
  void (*windowChanged)(bool entering);  // the current GL window changed (windowGlCurrent)
  void (*setResized)();           // the GL window's size changed: the next swap rebuilds
};
void windowSetGlHooks(const WindowGlHooks* hooks);

// The window GL renders into: the fullscreen window while fullscreen, else the GL child.
XWindowId windowGlCurrent();
// The fullscreen window, 0 while windowed.
XWindowId windowFullscreenId();
bool windowIsFullscreen();

// Requests entering mode (or leaving with null). 0 accepted (or applied), 1 refused.
int windowRequestFullscreen(const zyrWindowDisplayMode* mode, bool fromDeactivation);
bool windowFullscreenPending();
// Applies a pending change: only on a thread with a loader thread record. 0 applied, 1 nothing.
// eglSwapBuffers calls this when windowFullscreenPending().
int windowApplyFullscreen();
// Alt+Enter.
void windowToggleFullscreen();
// The mode entering fullscreen uses.
zyrWindowDisplayMode windowConfiguredMode();

// Display modes: from XRandR when the display has it, else the screen's size as the one mode.
// Null buffer: the count into *count. Else at most *count modes written, *count the number written.
// 1 when count is null or the modes cannot be read (no display).
int windowGetDisplayModes(zyrWindowDisplayMode* buffer, int32_t* count);
bool windowIsDisplayModeValid(const zyrWindowDisplayMode& mode);

// ---- events ----------------------------------------------------------------------------------------

// The main window's procedure for one X event (an XEvent*), on the UI thread. Registered with the
// UI thread's event handlers by windowCreateAndShow; exposed for hosts that hand events in.
void windowProcessXEvent(void* xevent);

// Window callback ids of the extension (no event data).
enum : int32_t {
  WINDOW_EVENT_FULLSCREEN = 0,
  WINDOW_EVENT_WINDOWED = 1,
  WINDOW_EVENT_DEACTIVATED = 2,
  WINDOW_EVENT_ACTIVATED = 3,
};

// ---- the extension ---------------------------------------------------------------------------------

// Register "zyrWindow" and the host's message hook "Win32UIProcessMessage", each at its own place
// among the built-ins of the Ext start.
void extWindowRegister();
void extWindowProcedureRegister();
// The extension's error and callback id: the djb2 hash of "zyrwindow".
zyrDeviceId windowExtensionId();
