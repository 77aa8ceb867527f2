// Stands in until the development-host link is built: no link and no dialog.
#include "frame/dev_link.h"
#include "frame/svc_null.h"

void DevLinkUpdate() { SeamNote("DevLinkUpdate"); }
bool IsDevHostDialogOpen() { return SeamAnswer("IsDevHostDialogOpen", false); }
void UpdateDevHostDialog() { SeamNote("UpdateDevHostDialog"); }
