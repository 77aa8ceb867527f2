// What the boot steps, the splash pages and the game-loop services use of other subsystems beyond
// what the rest of the frame already shares with them (svc_*.h): the start-ups the numbered boot
// steps run, the per-level steps of the HUD and the GUI, the splash overlay and text box, the
// analytics calls of the boot and shutdown, the effect sequencer's attachment callbacks and a
// shader parameter's value.
// Until their owners are built the null forms (svc_boot_null.cpp) stand in: every start-up does
// nothing, the pointer is never over the GUI, nothing is drawn and no parameter is set.
#pragma once
#include <cstdint>

class HudManager;
class CQxGxShaderParam;

// ---- settlements, god powers and progression ----
// The ten settlements' start-up: settlements/settlement.h.
// The meteor power's scripts and textures.
void LoadMeteorResources();
// The god powers' start, once the boot has ended.
void InitGodPowers();
// RegionList::Rebuild of the navigation map's region list: the mining regions from the gem layer.
void RebuildRegionList();
namespace GodFinger {
void Init();
// Moves the finger to the land under the screen point (x in the low 16 bits, y in the high 16).
void MoveToScreen(int32_t packedPosition);
}  // namespace GodFinger

// ---- world rendering and effects ----
void InitLandscape();  // render/landscape_jobs.h
// Whether loading a known particle system reloads it.
void SetParticleReloadMode(int32_t flag);
// The effect sequencer's callbacks for effects attached to world objects: the resolver gives a
// handle (0 when the attachment cannot be made), the position callback places an attached effect
// (4 floats in, 4 out), the time callback gives the attachment's animation time.
using AttachmentResolver = int32_t (*)(void* object, const char* typeName, uint32_t animationKey,
                                       const char* boneName);
using AttachmentPositionCallback = void (*)(int32_t handle, const float* basePosition, void* body, float* out);
using AttachmentTimeCallback = float (*)(int32_t handle, void* body);
void SetAttachmentResolver(AttachmentResolver resolver);
void SetAttachmentPositionCallback(AttachmentPositionCallback callback);
void SetAttachmentTimeCallback(AttachmentTimeCallback callback);

// ---- engine graphics ----
// Sets a shader parameter of the current technique to `count` floats; nothing for a null parameter.
void ShaderParamSet(CQxGxShaderParam* parameter, const float* values, int32_t count);

// ---- the HUD and the sprite GUI ----
// The HUD's level-start step.
void HudLevelStart(HudManager* hud);
// The GUI settings file, then the options menu's resolution list (gui/menu_state.h).
void InitGuiSettingsAndModes();
void GuiLevelStart();
// Drawn over every splash frame.
void DrawSplashOverlay();
// A sprite box with an optional text: left, top of the visible part, top, bottom, width, the text
// scale, the frame, flags, the colour and the text.
void DrawIconButton(float x, float visibleTop, float top, float bottom, float width, float scale, float frame,
                    int32_t flags, uint32_t colour, const char* text);
// Set by the GUI's pointer test while the pointer lies over one of its elements.
extern int32_t PointerOverGui;
void DrawPulsingMarkers(float frameSeconds);

// ---- saved state and online services ----
void StartStoreService();
void RegisterSaveChunks();
void InitAnalytics(int64_t id, int32_t flag);
void AnalyticsGameStarted();
void AnalyticsClientDevice();
void ShutdownAnalytics();

// ---- multiplayer ----
// The match state: counts levelTimeLeft down, keeps the match gem counts, starts the armageddon.
void UpdateMatchState();
