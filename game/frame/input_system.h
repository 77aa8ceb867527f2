// The input system: the mouse and touch controllers, their pointers and gestures.
#pragma once
#include <cstdint>

class InputSystem {
 public:
  static void Init(int32_t maxEvents, bool multiTouch, bool mouse);
  static void Update();
  static void DrawDebugPointers();
  static void AcknowledgeGestures();
  static void HandleMouseButton(int32_t button, int32_t pressed, int32_t x, int32_t y);
  static void HandleMouseMotion(int32_t x, int32_t y);
  static void HandleTouch(int32_t touchId, int32_t pressed, int32_t x, int32_t y);
  static void HandleTouchMotion(int32_t touchId, int32_t x, int32_t y);
};
