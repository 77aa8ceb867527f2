// Stands in until the quad batch is built: nothing is batched or drawn.
#include "frame/quad_batch.h"
#include "frame/svc_null.h"

void ResetQuadBatch() { SeamNote("ResetQuadBatch"); }
void FlushQuadBatch(bool force) { SeamNote("FlushQuadBatch", force); }
void ReportMaterialChanges() { SeamNote("ReportMaterialChanges"); }
