// The clouds: up to 32 soft sprites drifting sideways across the view at fixed heights above the
// map, around the camera's focus. The far ones (rows from CloudYPassThreshold on) are drawn by
// pass 0 inside the terrain's background box, the near ones by pass 1 after the particles.
// Pass 0 also moves them; a cloud that leaves its track is placed anew at one end of it.
//
// Every placement draws its randoms from the runtime's rand in a fixed order, so a seeded run
// gives the same sky. The first placement (InitClouds, at start-up) spreads the clouds along their
// tracks rather than lining them up at the ends. The clouds live for the whole run; a level start
// does not touch them. With drawing off they still move; only the sprites are not drawn.
//
// The clouds take the day's sky colour from the colour ramp picture at the day fraction. That
// colour is the same for every fragment of a frame, so it is read from the picture's texels here,
// once a pass, and handed to the cloud technique as its tint, instead of being looked up in a
// texture by every fragment.
//
// State: the cloud array, whether it was placed, the cloud shape's texture and the colour ramp's
// texels (read on first use and kept) and the clouds each pass drew last; one record with a reset
// hook. Application thread only.
#pragma once
#include <cstdint>

constexpr int CLOUD_COUNT = 32;
constexpr uint32_t CLOUD_COLOUR = 0x40FFFFFFu;  // white at alpha 64
constexpr const char* CLOUD_COLOUR_LUT = "sprites/CloudColourLUT.tga";
constexpr const char* CLOUD_MASK = "VFX/Textures/CloudMask.tga";

// Tunables.
extern float CloudSpeedMin;
extern float CloudSpeedMax;
extern float CloudWidthMin;
extern float CloudWidthMax;
extern float CloudHeightMin;
extern float CloudHeightMax;
extern float CloudPosYMin;
extern float CloudPosYMax;
extern float CloudPosZMin;
extern float CloudPosZMax;
extern float CloudInitRnd;
extern float CloudScale;
extern float CloudDirectionMask;
extern float CloudMaxInstances;
extern float CloudXClip;
extern float CloudYPassThreshold;
extern float CloudFrontRaise;

// One cloud, in cloud units (CloudScale map units each).
struct Cloud {
  float track;   // t: along the camera's right vector
  float row;     // r: along the horizontal forward direction
  float height;  // h: above the map's zero level
  float width;   // w
  float extent;  // e: the sprite's half height
  float speed;   // v: track units a second; its sign is the drift direction
  float phase;   // p: 0..1, the shader's random offset

  // A new place at one end of the track (with spread, somewhere along it).
  void Respawn(bool spread);
  // Draws the cloud when it belongs to the pass (0 far, 1 near, any other value all).
  void Draw(int32_t pass);
  // Whether the pass draws this cloud.
  bool InPass(int32_t pass) const;
  // The sprite's centre (4 floats) as the pass draws it.
  void Position(int32_t pass, float* out) const;
};

// The colour at t (clamped to 0..1) along a ramp of width RGB texels, read as a texture would read
// it at the middle of its height: linear between the two nearest texel centres, repeating past the
// ends (the cloud ramp's texture is not clamped).
void SampleColourRamp(const float* rgb, int32_t width, float t, float* out);

// Places every cloud with spread; start-up calls it once (before any cloud is drawn).
void InitClouds();
// The clouds' step: pass 0 moves them (and places those that left their tracks), then each pass
// draws its clouds.
void UpdateAndDrawClouds(float seconds, int32_t pass);
// Its two halves, for a pass whose drawing comes later in the frame than its step: MoveClouds
// loads, places and (pass 0) moves, in the same order of randoms; DrawClouds draws the pass.
void MoveClouds(float seconds, int32_t pass);
void DrawClouds(int32_t pass);
// What the frame's loop calls after the particles (pass 1).
void DrawCloudLayer(float frameSeconds, int32_t pass);

// ---- state a test reads and sets ----
Cloud* GetClouds();
struct CloudView {
  bool placed;
  bool texturesLoaded;
  int32_t drawnLastPass[2];  // clouds the last call of pass 0 and of pass 1 drew
};
CloudView GetCloudView();
