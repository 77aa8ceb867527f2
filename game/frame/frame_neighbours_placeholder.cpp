// Stands in until sculpting's lines are built: nothing is drawn.
#include "frame/frame_neighbours.h"
#include "frame/svc_null.h"


void Landsculpt::DrawSculptingLines() { SeamNote("Landsculpt::DrawSculptingLines"); }

