// Stands in until the development-host link is built: no link and no dialog.
#include "frame/dev_link.h"
#include "frame/svc_null.h"

void DevLinkUpdate() { SeamNote("DevLinkUpdate"); }
bool IsDevHostDialogOpen() { return SeamAnswer("IsDevHostDialogOpen", false); }
void UpdateDevHostDialog() { SeamNote("UpdateDevHostDialog"); }
void SetDevLinkTextHandler(DevLinkTextHandler handler) { SeamNote("SetDevLinkTextHandler", handler != nullptr); }
void SetDevLinkBlockHandler(DevLinkBlockHandler handler) { SeamNote("SetDevLinkBlockHandler", handler != nullptr); }
int32_t IsDevLinkConnected() { return SeamAnswer("IsDevLinkConnected", -1); }
int32_t DevLinkSendStatus(int32_t code) { return SeamAnswer("DevLinkSendStatus", -1, code); }
