// The development-host link: its per-frame connection and receive step, and its dialog.
#pragma once

void DevLinkUpdate();
bool IsDevHostDialogOpen();
void UpdateDevHostDialog();
