#include "ui_thread.h"

// Nothing needs a UI thread until windows and dialogs exist.
void uiThreadStart() {}
void uiThreadStop() {}
