// The frame's 2-D quad batch: reset at the start of every frame, flushed before the HUD and again
// before presenting; the material-change report after presenting.
#pragma once

void ResetQuadBatch();
void FlushQuadBatch(bool force);
void ReportMaterialChanges();
