// The world input: gestures turned into camera moves, sculpts and god-power actions.
#pragma once

void CacheInputControllers();
void UpdateWorldInput();
void EndWorldInputFrame();
