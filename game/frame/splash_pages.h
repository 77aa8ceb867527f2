// What the other folders ask of the splash pages: whether a page shows (the HUD and the camera keep
// still under one), and the menus' requests for the tips, disclaimer and design-notes pages. The
// pages themselves, their lists and their clock are the start-up's own, in app/splash.h.
//
// Application thread only.
#pragma once
#include <cstdint>

bool IsSplashShowing();
// The menus' request: the frame counter becomes 0; kind 0 shows the tips page, kind 3 the
// disclaimer pages, any other kind nothing more.
void ShowSplashPages(int32_t kind);
// DesignNotesPages: the design-notes pages, each held until the player taps it.
void ShowDesignNotesPages();
