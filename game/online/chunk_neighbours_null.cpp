// Null form of chunk_neighbours.h: noted for the tests' recorder, nothing burns.
#include "frame/svc_null.h"
#include "online/chunk_neighbours.h"

void SetBurnNodeProgress(BurnNode*, float value) { SeamNote("SetBurnNodeProgress", value); }
