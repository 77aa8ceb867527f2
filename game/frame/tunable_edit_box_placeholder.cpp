// Stands in until the tunable edit box is built: nothing is drawn.
#include "frame/svc_null.h"
#include "frame/tunable_edit_box.h"

void DrawTunableEditBox() { SeamNote("DrawTunableEditBox"); }
