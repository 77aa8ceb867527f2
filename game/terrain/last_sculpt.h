// Where and when the drag-sculpt control last sculpted, for followers, abodes and plots that react
// to sculpting near them. The control records each sculpt here (RecordLastSculpt); the readers
// only ever see the record. It starts empty (time 0) and every test and run starts it again.
//
// Application thread only.
#pragma once

struct LastSculptRecord {
  float time;  // game time of the last sculpt, 0 while none happened
  float x, y;  // its map position
};

namespace Landsculpt {
// The game time of the last sculpt, 0 when none.
float GetLastSculptTime();
// Its map position (x, y) into out.
void GetLastSculptPos(float* out);
// The control notes a sculpt that has begun at the map point.
void RecordLastSculpt(float time, float x, float y);
}  // namespace Landsculpt

// The same two readers under the names the neighbours' services use.
float GetLastSculptTime();
void GetLastSculptPos(float* position);
