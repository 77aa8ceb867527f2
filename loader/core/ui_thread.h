// The UI message thread: windows, dialogs and the clipboard live on it.
#pragma once

void uiThreadStart();
void uiThreadStop();
