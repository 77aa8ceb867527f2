// What the sound layer reads of the camera and the followers. Until those subsystems are built their
// null forms (sound_services_null.cpp) stand in: the camera sits at the origin looking at the
// origin, and the world progress value is 0.
#pragma once

// The camera's position and its focus point on the map, three floats each.
void GetCameraPosition(float out[3]);
void GetCameraFocusPoint(float out[3]);
// The world progress value (0 to 1) that the follower code raises.
float GetWorldProgress();
