// What the landscape mesher and its elastic outline use of neighbours not built yet: the sculpting
// tools' elastic records. Their null forms (landscape_neighbours_null.cpp) stand in: no record
// exists, so no outline is shown. The owner moves the declarations into its own header and deletes
// the null forms.
#pragma once
#include <cstdint>

constexpr int ELASTIC_RECORD_COUNT = 10;  // one for each sculpting tool

// One sculpting tool's elastic stretch as the outline reads it: the square of columns the tool
// moves and the layer its sculpt aims at.
struct ElasticRecord {
  uint8_t finished;       // the tool holds no sculpt
  float strength;         // how far the drag strays beyond what the sculpt allows; above 0.5 shows
  float x, y;             // the square's first column
  float size;             // the square's side in columns
  uint8_t targetSelector;  // 1: the target layer is layerA; 0: layerB - 1
  float layerA, layerB;   // the sculpt's target and from heights, in layers
};

// The ten records, or null while no sculpting tool keeps them.
const ElasticRecord* GetElasticRecords();
