// The text-entry extension "zyrOSReadString": asks the user for one line of text in a modal dialog
// over the main window and hands back a pointer to one static 1024-byte buffer holding the text
// (UTF-8), or null when the user cancelled or closed the dialog. The buffer is cleared at the start
// of every call and when the extension stops.
//
// Flags: 1 password entry (the text is hidden and the field starts empty even with a default
// text); 2 the hint "Please enter a valid Email address."; 4 the hint "Please enter a valid URL."
// (with both, the e-mail hint shows). Hints are shown, not checked.
//
// With a display the dialog is an X11 window of the UI thread (OK on Return, Cancel on Escape or the
// close box); without one, or with [ZYR] "SysDialogsHeadless", the headless form writes the prompt
// to standard error and takes the default button, OK, with the field's first contents, unless a
// test gave another answer.
#pragma once
#include <cstdint>

constexpr int TEXT_ENTRY_BUFFER_SIZE = 1024;

void textEntryRegister();

// The functions in table order: 0 and 2 Read, 1 and 3 Read with default.
const char* textEntryRead(const char* prompt, int32_t flags);
const char* textEntryReadDefault(const char* prompt, const char* defaultText, int32_t flags);

// The hint line for the flags ("" for none).
const char* textEntryHint(int32_t flags);

// For tests: the headless form's next answers. answer null cancels; clear forgets the answer given
// and goes back to the default button.
void textEntrySetHeadlessAnswer(const char* answer);
void textEntryClearHeadlessAnswer();
