// The map editor's whole-map view: every column of the 1,024 x 1,024 map as one small coloured quad
// at its height, tilted by EditorMapDisplayAngle and EditorMapDisplayDist away, around the brush
// cursor's cell. Its buffers (48 MB of positions, 16 MB of colours and the shared index list of
// 16,384 quads) are taken from system heap 3 the first time the view is drawn and kept to the end;
// without room there the view is not drawn (one log line).
//
// Columns of blocks that were never streamed in read as height 0 here: the view must not pull the
// whole map into memory by looking at it.
//
// Application thread only.
#pragma once

// Draws the view (only while drawing is on; the caller checks).
void DrawEditorMapView();
