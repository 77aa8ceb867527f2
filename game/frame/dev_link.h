// The development-host link: its per-frame connection and receive step, and its dialog.
#pragma once
#include <cstdint>

void DevLinkUpdate();
bool IsDevHostDialogOpen();
void UpdateDevHostDialog();

// The handlers of received messages: text messages of the types the link does not handle itself,
// and finished binary blocks of type 3. Each returns 1 when it took the message.
using DevLinkTextHandler = int32_t (*)(const uint8_t* message, uint32_t size);
using DevLinkBlockHandler = int32_t (*)(uint32_t size, const uint8_t* data);
void SetDevLinkTextHandler(DevLinkTextHandler handler);
void SetDevLinkBlockHandler(DevLinkBlockHandler handler);

// -1 without a valid host, else 1 when connected and 0 when not.
int32_t IsDevLinkConnected();
// A status message: -1 without a valid host, 0 when not connected, 1 when sent.
int32_t DevLinkSendStatus(int32_t code);
