// The error dialog: a modal X11 window with a heading band, the report's text (scrollable, web
// addresses clickable), up to three buttons and a "Copy" menu that puts the text on the
// clipboard; and its headless form, which writes the report to standard error and takes the
// default answer. The window is made on its own connection, so it can run on any thread; on the
// UI thread the caller passes the UI queue's descriptor so requests keep being served while the
// dialog is open.
// The window also carries its text and its button labels as the properties _ZYR_DIALOG_TEXT and
// _ZYR_DIALOG_BUTTONS ("|" between labels), for assistive tools and tests.
#pragma once

struct ErrorDialogSetup {
  const char* caption;    // window title
  const char* text;       // the report
  int buttonSet;          // 0: "&Continue" only; 1: "&Break" and "&Continue"; more: and "&Ignore All"
  int defaultButton;      // result of the button that has the focus at first: 0, 1 or 2
  bool debuggerAttached;  // without a debugger "&Break" reads "Abort"
  int wakeFd;             // -1, or a descriptor watched while the dialog runs
  void (*onWake)();       // called when wakeFd is readable
  // Null, or asked about every 100 ms while the dialog waits: true closes it with
  // ERROR_DIALOG_QUIT (a quit request the process must not sit on behind a dialog).
  bool (*closeRequested)();
};

// Button results.
enum : int { ERROR_DIALOG_CONTINUE = 0, ERROR_DIALOG_BREAK = 1, ERROR_DIALOG_IGNORE_ALL = 2, ERROR_DIALOG_QUIT = 3 };

// Runs the window until a button is pressed (the Escape key and the close box do nothing) or
// closeRequested says so, and returns the button's result (ERROR_DIALOG_QUIT for the latter); -1
// when no display can be opened.
int errorDialogRun(const ErrorDialogSetup& setup);

// Writes the heading, the caption and the text to standard error and returns the default answer
// (with button set 0 that is always "&Continue").
int errorDialogHeadless(const ErrorDialogSetup& setup);

// The default answer of a setup: the focused button, limited to the buttons the set shows.
int errorDialogDefaultAnswer(const ErrorDialogSetup& setup);

// Opens a web address with the desktop's opener: only "http://" and "https://" addresses of at
// most 511 printable characters, started with an argument vector (never through a shell). The
// program is "xdg-open" unless given. True when it was started.
bool dialogOpenLink(const char* url, const char* program = nullptr);
