// What the boot steps, the splash pages and the game-loop services use of other subsystems beyond
// what the rest of the frame already shares with them (svc_*.h): the start-ups the numbered boot
// steps run, the per-level steps of the HUD and the GUI, the splash overlay and text box, the
// analytics calls of the boot and shutdown, the effect sequencer's attachment callbacks and a
// shader parameter's value.
#pragma once
#include <cstdint>

class HudManager;
class CQxGxShaderParam;

// ---- settlements, god powers and progression ----
// The ten settlements' start-up: settlements/settlement.h.
// LoadMeteorResources: settlements/meteor.h.
// The god powers' start, once the boot has ended: gui/god_powers.h.
// RegionList::Rebuild of the navigation map's region list: the mining regions from the gem layer.
void RebuildRegionList();
// GodFinger::Init and GodFinger::MoveToScreen: settlements/god_finger.h.

// ---- world rendering and effects ----
// InitLandscape: render/landscape_jobs.h.
// The particle registry's reload mode: render/particles.h.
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
// InitGuiSettingsAndModes: gui/menu_state.h.
// The GUI's level start: gui/gui_level.h.
// The splash overlay, the icon button and the pulsing markers: gui/gui_draw.h. The GUI's
// pointer-over flag is its own: gGuiTouch.PointerOverGui (gui/gui_touch.h).

// ---- saved state and online services ----
// StartStoreService: online/store_pump.h.
// RegisterSaveChunks: save/save_chunks.h.
// InitAnalytics, ShutdownAnalytics: online/analytics.h.
// AnalyticsGameStarted, AnalyticsClientDevice: online/analytics_events.h.

// ---- multiplayer ----
// UpdateMatchState: multiplayer/match_state.h.
