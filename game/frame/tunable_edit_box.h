// The tunable edit box drawn over the frame.
#pragma once

void DrawTunableEditBox();
