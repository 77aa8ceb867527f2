// The sculpting tools' elastic records, as the landscape's elastic outline reads them: one for each
// of the ten tools, made every time they are asked for from the tool's patch (the square of
// columns it moves and the layers of its sculpt) and the tool's elastic value (how far the drag
// strays beyond what the sculpt allows).
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int ELASTIC_RECORD_COUNT = 10;  // one for each sculpting tool

struct ElasticRecord {
  uint8_t finished;        // the tool holds no sculpt
  float strength;          // how far the drag strays beyond what the sculpt allows; above 0.5 shows
  float x, y;              // the square's first column
  float size;              // the square's side in columns
  uint8_t targetSelector;  // 1: the target layer is layerA; 0: layerB - 1
  float layerA, layerB;    // the sculpt's target and from heights, in layers
};

// The ten records (drag tools first), refreshed by the call.
const ElasticRecord* GetElasticRecords();
