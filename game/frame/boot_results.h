// What the boot leaves to the other folders: the textures and effect scripts its steps loaded,
// each found again by its path, and whether it has run to its end. The boot itself (its steps, the
// gate that holds the world back, the shutdown) is the start-up's own, in app/boot_steps.h.
//
// A texture or script that does not load leaves its handle empty and its step still counts as
// done. Application thread only.
#pragma once
#include <cstdint>

class CQxTexture;

bool IsBootComplete();

// A texture or effect script a boot step loaded, by the path the step names (letter case
// ignored): null, or 0, when the path is no boot step's or its file did not load.
CQxTexture* GetBootTexture(const char* path);
int32_t GetBootVfx(const char* path);
