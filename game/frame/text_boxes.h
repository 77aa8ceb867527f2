// A test aid, off unless [ZYR] "ReportTextBoxes" is 1: the boxes of the texts drawn in a frame, as
// the sprite GUI, the menus and the other 2-D drawers laid them out through the bitmap font (each
// drawn line, from its glyphs) and as the movie runtime placed its text fields, logged whenever they
// differ from the last logged frame's. A movie text field's box is where its text's ink lies, and
// it is marked when its text runs out of the field. A screenshot test reads the report that stood
// when its picture was taken and checks that no two texts overprint each other and none is cut.
// Nothing is drawn otherwise.
//
// Log lines (channel LOG_FRAMEWORK): "Text boxes at frame <n>: <count>", then one line a box:
// "Text box <left>,<top>,<right>,<bottom> alpha <0..255> <font|movie|movie cut>: <text>" in
// window pixels (the text shortened to 80 bytes).
// Application thread only.
#pragma once
#include <cstdint>

// Reads the setting (start-up).
void TextBoxReportStart();
bool IsTextBoxReportOn();
// A text drawn this frame: its box in window pixels, its alpha, where it comes from ('F' the bitmap
// font, 'M' a movie text field, 'C' a movie text field that its text runs out of) and the first
// count bytes of its text (count -1: to its end). Nothing while the report is off.
void NoteTextBox(float left, float top, float right, float bottom, uint32_t alpha, char source, const char* text,
                 int32_t count);
// The frame's end: logs the frame's boxes when they differ from the last logged, and starts anew.
void TextBoxReportFrameEnd(int32_t frame);
