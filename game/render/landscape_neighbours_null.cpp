// Stand in until the sculpting tools keep elastic records: there are none.
#include "frame/svc_null.h"
#include "render/landscape_neighbours.h"

const ElasticRecord* GetElasticRecords() {
  return SeamObject("GetElasticRecords", static_cast<const ElasticRecord*>(nullptr));
}
