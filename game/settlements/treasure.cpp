#include "settlements/treasure.h"

#include "frame/world.h"

void Treasure::StartOpening() {}
void Treasure::RemoveEntry() {}
void DrawTreasureMarks(CQxGxShaderTechnique*) {}
bool IsTreasureTappable(const Treasure*) { return false; }
