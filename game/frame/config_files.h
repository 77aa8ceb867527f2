// The configuration files registered at boot and their on-screen receipts.
#pragma once

void DrawConfigDebug();
