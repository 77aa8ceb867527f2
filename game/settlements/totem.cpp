#include "settlements/totem.h"

bool SetTotemPosition(int32_t, const float*, int32_t, int32_t) { return false; }
bool SetTotemPositionXY(int32_t, float, float, int32_t, int32_t) { return false; }
bool MoveTotem(int32_t, const float*) { return false; }
