// Stands in until the configuration files are built: no receipts to draw.
#include "frame/config_files.h"
#include "frame/svc_null.h"

void DrawConfigDebug() { SeamNote("DrawConfigDebug"); }
