// The clipboard extension "zyrClipboard": plain text on the desktop's clipboard. With a display it
// is the X11 CLIPBOARD selection, owned through a hidden window of the UI thread that answers other
// programs' requests; without one it is a store inside the process. Every operation runs on the UI
// thread (through the thread core's hand-over), which owns the X connection.
//
// Table (four functions): 0 error text, 1 error code, 2 set text, 3 get text.
#pragma once
#include <cstdint>

void clipboardRegister();

// Set: 1 when the text is null or the clipboard cannot be taken; an empty text empties it; 0.
int32_t clipboardSetText(const char* text);
// Get: the text cut to size - 1 bytes and terminated, result the copied length + 1; 0 when the
// clipboard is empty; -1 when it cannot be read or holds something that is no text. A null buffer
// or a size below 1 is refused with PARAM and -1.
int32_t clipboardGetText(char* buffer, int32_t size);
const char* clipboardGetErrorString();
uint32_t clipboardGetError();
