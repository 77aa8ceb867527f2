// The elastic feel of the snapper's drag: how far the pointer strays from the drag the sculpt
// allows (the illegality), the stretch sounds with their notes, pause and resume, the elastic pan,
// the sculpting line and its snap, the end of an overstretched drag, the snapper's per-frame
// update, and the tools' elastic records for the landscape's outline.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "frame/world_draw.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_input_state.h"
#include "hud/refusal_line.h"
#include "input/camera.h"
#include "settlements/wallet.h"
#include "terrain/elastic_records.h"
#include "terrain/landsculpt.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_snapper.h"

AUTOREG(SculptReqDragDistanceFactorSet3, 1.5f);
AUTOREG(ELASTIC_SFX, 1.0f);
AUTOREG(STRETCH_NOTES, 8.0f);
AUTOREG(STRETCH_MAX_ILLEGALITY, 10.0f);
// At 0, UpdateElasticStretch returns before its line and snap code, so an overstretched drag
// neither breaks nor costs belief there. The stretch notes and the elastic pan do not depend on
// this switch.
AUTOREG(SculptingLine, 0.0f);
AUTOREG(SculptingLineHeight, 20.0f);
// The line's distances are measured in illegality, not in map units, and ascend: start 2.5, fully
// visible 3.5, rapid stretch 5.5, snap 7, off 15. The thickness and visibility ramps divide by the
// gaps between them, so start and visible, start and rapid, rapid and snap, and visible and off
// must not be set equal.
AUTOREG(SculptingLineOffDist, 15.0f);
AUTOREG(SculptingLineStartDist, 2.5f);
AUTOREG(SculptingLineMaxVisibleDist, 3.5f);
AUTOREG(SculptingLineMaxThickness, 15.0f);
AUTOREG(SculptingLineExtraVoxFracFromFirstSet, 0.35f);
AUTOREG(SculptingLineLowerFracCompIncr, 1.5f);
AUTOREG(SculptingLineAvgTarget, 1.0f);
AUTOREG(SculptingLineSnapDist, 7.0f);
AUTOREG(SculptingLineRapidStretchDist, 5.5f);
AUTOREG(SculptingLineRapidStretchStartThickFac, 0.8f);
AUTOREG(SculptingLineSnapRate, 0.4f);
AUTOREG(SculptingLineSnapBelief, 5.0f);
AUTOREG(SCULPT_HOLD_RADIUS_DISABLE_PAN, 0.5f);
AUTOREG(SCULPT_HOLD_PAN_DISABLE_TIME, 0.25f);
AUTOREG(SCULPT_ILLEGALITY_CAUSES_PAN, 2.0f);
AUTOREG(SCULPT_ILLEGALITY_SNAP_BACK_PADDING, 0.25f);
AUTOREG(TIME_TO_RETURN_SHORTER_THRESHOLD, 0.5f);
AUTOREG(SCULPT_ELAST_PAN_INNER_THRESHOLD_FAC, 0.1f);
AUTOREG(ELASTIC_PAUSE_FRAMES_NO_DRAG, 10.0f);
AUTOREG(ELASTIC_DRAG_SPEED_SCALE, 20.0f);
AUTOREG(DRAG_SPEED_SMOOTHNESS, 0.5f);
AUTOREG(ELASTIC_BAND_PAUSE_AT_DRAG_VELOCITY, 1e-07f);
AUTOREG(FRACTION_MOVED_BEFORE_CLIFF_SCULPT_SOUND_IF_NOT_IMMEDIATE, 0.4f);
AUTOREG(DEBUG_SNAPPING_DOTS, 0.0f);

namespace {

constexpr int32_t kElasticObject = 2;
constexpr int32_t kSnapReason = 25;  // the line snapped: belief paid for the broken drag
constexpr uint32_t kSnapNumberColour = 0x602080u;
constexpr uint32_t kSoundDragAngle = 0x983b233eu;
constexpr uint32_t kSoundDragSpeed = 0xb34b3936u;
constexpr uint32_t kSoundStretch = 0xf3a63661u;
constexpr float kMaxSpeedValue = 100.0f;
constexpr float kPi = 3.14159265f;
constexpr uint32_t kDotColours[SCULPT_VOXEL_SETS] = {0xffffffffu, 0xff00ffffu, 0xffff00ffu};
constexpr float kDotHeight = 0.6f;
constexpr float kDotHalfWidth = 1.0f;

double d(float v) { return static_cast<double>(v); }

void postAt(uint32_t event, const float* mapXY, int32_t object) {
  const float p[4] = {mapXY[0], mapXY[1], GetLandHeight(mapXY[0], mapXY[1], 0), 0.0f};
  SoundPostEvent(event, p, 0, object, 0);
}

// One shared array that GetElasticRecords refills on each call. The pointer it hands out stays
// valid, but the contents change with the next call.
ElasticRecord gElasticRecords[ELASTIC_RECORD_COUNT];

}  // namespace

// Approximates the square root by halving the exponent in the float's bits. Powers of four come
// out exact (4 gives 2), while 2 gives 1.5 instead of 1.414. Zero makes the subtraction wrap and
// yields a tiny negative number, and negative input has no meaningful result, so the caller must
// deal with values near zero itself.
float FastSqrt(float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  return std::bit_cast<float>((bits - 0x800000u) / 2u + 0x20000000u);
}

// Notes count from 1. Note 0, the rest state, and notes past the end of the table are silent, so
// the caller may step its counter beyond either end.
void PlayStretchNote(const float* position, int32_t note) {
  if (note < 1 || note > STRETCH_NOTE_COUNT || ELASTIC_SFX == 0.0f) return;
  postAt(SOUND_STRETCH_NOTES[note - 1], position, kElasticObject);
}

// Gives the pointer's full distance from the start, not its projection on the direction; the
// projection only decides whether the drag goes forward at all. With direction (1, 0), a pointer
// at (3, 4) gives 5 and one at (-3, 4) gives 0. The flip negates the direction's y for screen
// coordinates whose y runs the opposite way.
float DragAlongDistance(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY, bool flip) {
  const float vx = pointerX - startX, vy = pointerY - startY;
  const float along = vx * dirX + vy * (flip ? -dirY : dirY);
  return along >= 0.0f ? std::sqrt(vx * vx + vy * vy) : 0.0f;
}

// The stray is a multiple of the required distance, measured in one of three ways. Take direction
// (1, 0) and a required distance of 10. A backward pointer at (-5, 0) counts its whole length:
// 0.5. A short forward drag to (3, 4) counts only its sideways offset, 4: 0.4. A drag past the
// required distance, at (30, 0), counts the distance to the ideal end point (10, 0): 2.
float StretchIllegality(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY,
                        float dragDist, float requiredDist, bool flip) {
  // Without a positive required distance there is nothing to measure against, and the divisions
  // below would fail, so the drag counts as fully legal.
  if (!(requiredDist > 0.0f)) return 0.0f;
  const float ux = dirX, uy = flip ? -dirY : dirY;
  const float vx = pointerX - startX, vy = pointerY - startY;
  const float length = std::sqrt(vx * vx + vy * vy);
  if (dragDist <= 0.0f) return length / requiredDist;
  if (dragDist < requiredDist) {
    if (!(length > 0.0f)) return 0.0f;
    const float nx = vx / length, ny = vy / length;
    return std::fabs(dragDist * (nx * uy - ny * ux)) / requiredDist;
  }
  const float ex = startX + requiredDist * ux - pointerX, ey = startY + requiredDist * uy - pointerY;
  return std::sqrt(ex * ex + ey * ey) / requiredDist;
}

// Refreshes the drag values that Update turns into sound, ContinueSecondary into a pan target and
// EndElastic into the choice to keep or cancel. When TrackDrag refuses the drag, these values keep
// their last state.
bool RotationalMultiVoxelSnapper::UpdateElasticStretch(const float* currentMap, float screenX, float screenY,
                                                       uint8_t* elasticPan) {
  if (!TrackDrag(currentMap, screenX, screenY)) return false;
  // The old distance must be saved before the new one replaces it: Update takes the difference of
  // the two as the drag speed.
  m_prevDragDist = m_dragDist;
  m_dragDist = DragAlongDistance(m_startScreen[0], m_startScreen[1], screenX, screenY, m_screenDragDir[0],
                                 m_screenDragDir[1], true);
  m_illegality = StretchIllegality(m_startScreen[0], m_startScreen[1], screenX, screenY, m_screenDragDir[0],
                                   m_screenDragDir[1], m_dragDist, m_maxDragScreenDist[0], true);
  float ux = screenX - m_startScreen[0], uy = screenY - m_startScreen[1];
  const float ul = std::sqrt(ux * ux + uy * uy);
  if (ul > 0.0f) {
    ux /= ul;
    uy /= ul;
  }
  // The cosine between the pointer's drag and the sculpt direction; the minus sign is the same y
  // flip as in the calls above. A pointer still on its start has no direction and gives 0.
  // Multiplied by the drag distance it gives the projection: 5 * 0.6 = 3 for the offset (3, 4)
  // along x.
  m_alignment = m_screenDragDir[0] * ux - m_screenDragDir[1] * uy;
  m_alignedDragDist = m_dragDist * m_alignment;

  // Only a move beyond the radius within the first moments of the sculpt sets the flag here. A
  // pointer held still until the time is up does not set it by moving later, and without the flag
  // the elastic pan below cannot begin.
  if (GetGameTime() - m_startTime < SCULPT_HOLD_PAN_DISABLE_TIME) {
    const float mx = currentMap[0] - m_startMap[0], my = currentMap[1] - m_startMap[1];
    if (std::sqrt(mx * mx + my * my) > SCULPT_HOLD_RADIUS_DISABLE_PAN) m_earlyMove = 1;
  }
  // The pan latches: once begun it stays active when the illegality falls again, until
  // ResetElastic clears it.
  if (DRAG_ELASTIC_PANNING_BOUNCING != 0.0f && SINGLE_POINTER_PANNING != 0.0f && m_earlyMove &&
      m_illegality > SCULPT_ILLEGALITY_CAUSES_PAN && !Landsculpt::IsDragHeld())
    m_elasticPanActive = 1;
  if (elasticPan) *elasticPan = m_elasticPanActive;
  // Copied into the base record because GetElasticRecords reads the tools through their base
  // class.
  m_elastic = m_illegality;
  if (SculptingLine == 0.0f) return true;

  // m_lineSnapped stays set after the break, so the sounds are posted once. m_lineSnapping runs
  // separately and ends when DrawSculptingLine has faded the line out.
  if (!m_lineSnapped && m_illegality > SculptingLineSnapDist) {
    postAt(SOUND_STRETCH_SNAP, m_fromVertex, 0);
    postAt(SOUND_STRETCH_RELAX, m_fromVertex, 0);
    m_lineSnapped = m_lineSnapping = 1;
  }
  const float screen[2] = {screenX, screenY};
  float end[4];
  // A miss leaves the previous end point in place, so the line does not jump.
  if (ScreenToLandscape(screen, end, SculptingLineHeight))
    for (int i = 0; i < 4; ++i) m_lineEnd[i] = end[i];
  if (m_lineSnapped) {
    // The broken drag costs belief; without it the sculpt is cancelled all the same.
    UseBelief(static_cast<int64_t>(SculptingLineSnapBelief), kSnapReason);
    CancelSculpt(currentMap[0], currentMap[1]);
    // This branch returns before the line's start is worked out again, so the number appears where
    // the start was last placed.
    SpawnFloatingNumber(m_lineStart[0], m_lineStart[1], m_lineStart[2], 0.0f,
                        -static_cast<int32_t>(SculptingLineSnapBelief), kSnapNumberColour);
    return true;
  }
  const float start = SculptingLineStartDist, rapid = SculptingLineRapidStretchDist;
  const float thickAtRapid = SculptingLineRapidStretchStartThickFac;
  // Thins slowly up to the rapid stretch, then quickly to nothing at the snap. With the default
  // tunables an illegality of 4 gives 0.9, 5.5 gives 0.8, 6.25 gives 0.4 and 7 gives 0. Below the
  // start distance the formula exceeds 1 and the clamp holds it there.
  float thickness = m_illegality <= rapid
                        ? 1.0f - (m_illegality - start) * (1.0f - thickAtRapid) / (rapid - start)
                        : (1.0f - (m_illegality - rapid) / (SculptingLineSnapDist - rapid)) * thickAtRapid;
  m_lineThickness = std::clamp(thickness, 0.0f, 1.0f);
  const float visible = SculptingLineMaxVisibleDist;
  // Fades in from the start distance to the fully visible one, then out towards the off distance:
  // by default 3 gives 0.5, 3.5 gives 1 and 5.8 gives 0.8.
  m_lineVisibility = m_illegality < visible
                         ? std::clamp((m_illegality - start) / (visible - start), 0.0f, 1.0f)
                         : std::max(0.0f, 1.0f - (m_illegality - visible) / (SculptingLineOffDist - visible));
  m_lineStart[0] = m_fromVertex[0];
  m_lineStart[1] = m_fromVertex[1];
  m_lineStart[2] = m_targetHeight * TERRAIN_LEVEL_HEIGHT;
  // Slides the line's start from the grabbed vertex towards the average position of the voxel set
  // that is moving, in step with how far that set has moved. A set start of -1 means the set is
  // absent.
  if (SculptingLineAvgTarget != 0.0f) {
    const float lowering = m_up ? 1.0f : SculptingLineLowerFracCompIncr;
    float f2 = 0.0f;
    if (m_setStart[1] != -1) {
      f2 = fracRangeOf(m_targetVoxels[m_setStart[1]]) * lowering;
      for (int k = 0; k < 2; ++k) m_lineStart[k] = m_fromVertex[k] + (m_setAverage[1][k] - m_fromVertex[k]) * f2;
    }
    if (m_setStart[2] != -1) {
      const float f3 = fracRangeOf(m_targetVoxels[m_setStart[2]]) * lowering;
      // The third set replaces the second set's position instead of adding to it, starting from
      // the grabbed vertex again. It follows its own progress but at least a share of the second
      // set's: with f2 = 0.6 and f3 = 0.1 the fraction is 0.35 * 0.6 = 0.21.
      const float f = std::max(f3, SculptingLineExtraVoxFracFromFirstSet * f2);
      for (int k = 0; k < 2; ++k) m_lineStart[k] = m_fromVertex[k] + (m_setAverage[2][k] - m_fromVertex[k]) * f;
    }
  }
  return true;
}

void RotationalMultiVoxelSnapper::Update() {
  float moved = 0.0f;
  for (int i = 0; i < 3; ++i) moved += (m_latestMap[i] - m_lastFrameMap[i]) * (m_latestMap[i] - m_lastFrameMap[i]);
  m_moveVelocitySq = moved;
  SculptingTool::Update();
  if (m_targetsChosen) ComputeMaxDragDistances(false);
  InitSnapGrid(m_startMap[0], m_startMap[1]);

  // Plays once per sculpt. The first set counts as soon as it moves at all, the later sets only
  // past the tunable fraction. The column's original height must also differ from the target by
  // more than one layer: from 12 to 14 sounds, from 13 to 14 does not.
  if (!m_cliffSoundPlayed) {
    for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) {
      int32_t x = 0, y = 0;
      if (!m_patch || !voxelColumn(m_targetVoxels[i], &x, &y)) continue;
      const float g = std::fabs(m_patch->FracRangeAt(x, y)), h = m_patch->OriginalHeightAt(x, y);
      const bool firstSet = VoxelSetOf(m_setStart, i) == 0;
      const bool moving = firstSet ? g > 0.0f : g > FRACTION_MOVED_BEFORE_CLIFF_SCULPT_SOUND_IF_NOT_IMMEDIATE;
      if (moving && std::fabs(h - m_targetHeight) > 1.0f) {
        postAt(SOUND_CLIFF_SCULPT, m_fromVertex, 0);
        m_cliffSoundPlayed = 1;
        break;
      }
    }
  }

  const bool sfx = ELASTIC_SFX != 0.0f;
  // The flag is set even with the sound effects off, so switching them on in mid-stretch does not
  // post a late start event.
  if (!m_stretchStarted && m_illegality > SculptingLineStartDist) {
    if (sfx) postAt(SOUND_STRETCH_START, m_fromVertex, 0);
    m_stretchStarted = 1;
  }
  if (m_illegality < SculptingLineStartDist && sfx) postAt(SOUND_STRETCH_RELAX, m_fromVertex, 0);

  // One note a frame at most, up or down the scale.
  const float step = GetStretchNoteStep();
  const float n = m_stretchNote;
  bool changed = false;
  // Note n holds while the illegality lies between start + step * n and start + step * (n + 1).
  // With a start of 2.5 and a step of 1, note 2 covers 3.5 plus 1 up to 5.5: 5.6 moves to note 3
  // and 4.4 to note 1. A sudden jump climbs one note per frame. At note 0 the falling test cannot
  // hold, so the note never goes negative.
  if (m_illegality < SculptingLineOffDist + step && m_illegality > SculptingLineStartDist + step * (n + 1.0f)) {
    m_stretchNote = n + 1.0f;
    changed = true;
  } else if (m_illegality > SculptingLineStartDist && m_illegality < SculptingLineStartDist + step * n) {
    m_stretchNote = n - 1.0f;
    changed = true;
  }
  if (changed) {
    LogPrint(LOG_SCULPTING_AUDIO, "PLAY_ELASTIC_STRETCH_NOTE_0? m_illegality %f m_currentIllegalityStep %f",
             d(m_illegality), d(m_stretchNote));
    PlayStretchNote(m_fromVertex, static_cast<int32_t>(m_stretchNote));
  }

  // Moves the smoothed speed part of the way to this frame's change in drag distance. At 0.5, a
  // steady change of 4 from rest gives 2, then 3, then 3.5. The scaled value is capped, so by
  // default a smoothed speed of 5 or more already sends the maximum.
  m_smoothedDragSpeed += ((m_dragDist - m_prevDragDist) - m_smoothedDragSpeed) * DRAG_SPEED_SMOOTHNESS;
  const float speedValue = std::min(std::fabs(m_smoothedDragSpeed * ELASTIC_DRAG_SPEED_SCALE), kMaxSpeedValue);

  float ux = m_currentScreen[0] - m_startScreen[0], uy = -(m_currentScreen[1] - m_startScreen[1]);
  const float ul = std::sqrt(ux * ux + uy * uy);
  if (ul > 0.0f) {
    ux /= ul;
    uy /= ul;
  }
  const float dx = m_screenDragDir[0], dy = m_screenDragDir[1];
  // The sign of the cross product tells which side of the sculpt direction the pointer is on; it
  // becomes the sign of the angle parameter.
  const float side = ux * dy - uy * dx >= 0.0f ? 1.0f : -1.0f;
  const float t = dx * ux + dy * uy;
  // For small angles 2 * (1 - cos) is close to the angle squared, so its root stands in for an arc
  // cosine. Using |t| keeps the estimate within a right angle, and the line for negative t mirrors
  // it: t = -1 gives exactly pi. The near-zero test also catches a v that rounding has made
  // slightly negative. A pointer with no offset has t = 0 and reads as about 86 degrees.
  const float v = 2.0f * (1.0f - std::fabs(t));
  float angle = std::fabs(v) < 1e-05f ? 0.0f : FastSqrt(v);
  if (t < 0.0f) angle = kPi - angle;
  if (sfx) {
    SoundSetParameter(kSoundDragAngle, angle * 180.0f / kPi * side, 0);
    SoundSetParameter(kSoundDragSpeed, speedValue, 0);
    SoundSetParameter(kSoundStretch, SculptingLineSnapDist != 0.0f ? m_illegality / SculptingLineSnapDist : 0.0f, 0);
  }

  if (m_moveVelocitySq <= ELASTIC_BAND_PAUSE_AT_DRAG_VELOCITY) {
    const int32_t before = m_stillFrames++;
    // The count is compared as it was before this frame, so with a limit of 10 the loop pauses on
    // the twelfth still frame in a row. Any movement above the threshold starts the count again.
    if (static_cast<float>(before) > ELASTIC_PAUSE_FRAMES_NO_DRAG && !m_stretchPaused && sfx) {
      LogPrint(LOG_SCULPTING_AUDIO, "PAUSE_ELASTIC_STRETCH_LOOP GameTime %f m_currentWorldPosMoveVelocitySqrd %f ",
               d(GetGameTime()), d(m_moveVelocitySq));
      m_stretchPaused = 1;
      postAt(SOUND_STRETCH_PAUSE, m_fromVertex, 0);
    }
  } else {
    m_stillFrames = 0;
    if (m_stretchPaused && sfx) {
      LogPrint(LOG_SCULPTING_AUDIO, "RESUME_ELASTIC_STRETCH_LOOP GameTime %f m_currentWorldPosMoveVelocitySqrd %f ",
               d(GetGameTime()), d(m_moveVelocitySq));
      m_stretchPaused = 0;
      postAt(SOUND_STRETCH_RESUME, m_fromVertex, 0);
    }
  }
}

void RotationalMultiVoxelSnapper::ContinueSecondary(float* panTarget, uint8_t largePan, uint8_t* withinPanBand) {
  if (!m_engaged || m_ended) return;
  const float now = GetGameTime();
  if (largePan && m_elasticPanStartTime == ELASTIC_PAN_NOT_STARTED) m_elasticPanStartTime = now;
  const float span = TIME_TO_RETURN_SHORTER_THRESHOLD;
  const float f = span > 0.0f ? std::clamp((now - m_elasticPanStartTime) / span, 0.0f, 1.0f) : 1.0f;
  // The threshold shrinks over the return time from the full pan illegality to a small share of
  // it: by default from 2 through 1.1 at half time to 0.2.
  const float threshold = ((SCULPT_ELAST_PAN_INNER_THRESHOLD_FAC - 1.0f) * f + 1.0f) * SCULPT_ILLEGALITY_CAUSES_PAN;
  // Scales the pointer's offset from its start to where the stretch would about equal the
  // threshold. With illegality 4 and threshold 2 the point lies halfway back. When the illegality
  // is below the threshold, the scale exceeds 1 and the point lies beyond the pointer.
  const float scale = m_illegality > 0.0f ? threshold / m_illegality : 1.0f;
  const float screen[2] = {m_startScreen[0] + (m_currentScreen[0] - m_startScreen[0]) * scale,
                           m_startScreen[1] + (m_currentScreen[1] - m_startScreen[1]) * scale};
  if (withinPanBand) *withinPanBand = m_elasticPanActive && threshold > m_illegality ? 1 : 0;
  float hit[4];
  // When the screen point meets no landscape, the caller's target is left as it was.
  if (panTarget && ScreenToLandscape(screen, hit, -1.0f))
    for (int i = 0; i < 4; ++i) panTarget[i] = hit[i];
}

void RotationalMultiVoxelSnapper::EndElastic(float mapX, float mapY) {
  EndSculptBase(mapX, mapY);
  postAt(SOUND_STRETCH_RELAX, m_fromVertex, 0);
  // A line that already broke has played its snap, so releasing the pointer must not play it
  // again.
  if (m_illegality >= SculptingLineStartDist && ELASTIC_SFX != 0.0f && !m_lineSnapped)
    postAt(SOUND_STRETCH_SNAP, m_fromVertex, 0);
  LogPrint(LOG_SCULPTING_ELASTIC_PAN, "End sculpt illegality %f ", d(m_illegality));
  // The padding lets a panned drag that relaxed slightly before release still be cancelled: by
  // default the pan needs more than 2 to begin, but 1.75 is enough here.
  if (DRAG_ELASTIC_PANNING_BOUNCING != 0.0f && SINGLE_POINTER_PANNING != 0.0f && m_elasticPanActive &&
      m_illegality > SCULPT_ILLEGALITY_CAUSES_PAN - SCULPT_ILLEGALITY_SNAP_BACK_PADDING) {
    CancelSculpt(mapX, mapY);
    // The land goes back and its belief returns: without a word the drag looked to do nothing.
    ShowRefusalLine(REFUSAL_SCULPT_PANNED);
  }
}

// Clears the latches that live for one sculpt. One left set would carry over into the tool's next
// sculpt, for example as a missing start or cliff sound or a pan active from the first frame.
void RotationalMultiVoxelSnapper::ResetElastic() {
  SculptingTool::Reset();
  m_prevDragDist = m_dragDist = m_alignedDragDist = 0.0f;
  m_smoothedDragSpeed = m_alignment = 0.0f;
  m_illegality = 0.0f;
  m_stretchNote = 0.0f;
  m_stretchStarted = 0;
  m_stretchPaused = 0;
  m_stillFrames = 0;
  m_elasticPanActive = 0;
  m_earlyMove = 0;
  m_lineSnapped = m_lineSnapping = 0;
  m_cliffSoundPlayed = 0;
  m_lineVisibility = m_lineThickness = 0.0f;
  m_elasticPanStartTime = ELASTIC_PAN_NOT_STARTED;
}

void RotationalMultiVoxelSnapper::DrawSculptingLine() {
  // A snapping line is drawn until it has faded, even if the illegality has already dropped below
  // the start distance.
  if (!(m_illegality >= SculptingLineStartDist) && !m_lineSnapping) return;
  if (m_lineSnapping) {
    // The snapped line springs to the pointer, thickens and fades.
    float pointer[4];
    // Each draw closes a fixed share of the remaining gap, so the animation runs by draws and not
    // by time: at 0.4 a gap of 10 becomes 6, then 3.6. The fade from full visibility takes 21
    // draws to fall below 0.01.
    if (ScreenToLandscape(m_currentScreen, pointer, SculptingLineHeight))
      for (int k = 0; k < 3; ++k) m_lineStart[k] += (pointer[k] - m_lineStart[k]) * SculptingLineSnapRate;
    m_lineThickness += (1.0f - m_lineThickness) * SculptingLineSnapRate;
    m_lineVisibility *= 0.8f;
    if (m_lineVisibility < 0.01f) m_lineSnapping = 0;
  }
  const float alpha = std::clamp(m_lineVisibility, 0.0f, 1.0f) * 255.0f;
  const uint32_t colour = (static_cast<uint32_t>(alpha) << 24) | 0x00ffffffu;
  const float a[4] = {m_lineStart[0], m_lineStart[1], m_lineStart[2], 0.0f};
  const float b[4] = {m_lineEnd[0], m_lineEnd[1], m_lineEnd[2], 0.0f};
  DrawWorldLine(a, b, m_lineThickness * SculptingLineMaxThickness, nullptr, colour, 0);
}

void RotationalMultiVoxelSnapper::DrawSnappingDots() {
  if (DEBUG_SNAPPING_DOTS == 0.0f) return;
  const auto dot = [](float x, float y, uint32_t colour) {
    const float z = GetLandHeight(x, y, 0);
    const float a[4] = {x, y, z, 0.0f}, b[4] = {x, y, z + kDotHeight, 0.0f};
    DrawWorldLine(a, b, kDotHalfWidth, nullptr, colour, 0);
  };
  for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) {
    int32_t x = 0, y = 0;
    if (!voxelColumn(m_targetVoxels[i], &x, &y)) continue;
    dot(static_cast<float>(x), static_cast<float>(y), kDotColours[VoxelSetOf(m_setStart, i)]);
  }
  for (int32_t c = 0; c < SNAPPER_CELLS; ++c) {
    const float x = m_gridOrigin[0] + static_cast<float>(c % SNAPPER_GRID_WIDTH);
    const float y = m_gridOrigin[1] + static_cast<float>(c / SNAPPER_GRID_WIDTH);
    dot(x, y, kDotColours[1]);
  }
  // The drag direction is kept relative to the screen, so it is turned by the camera's yaw before
  // it is drawn on the map.
  float dir[2];
  RotateByCameraYaw(m_screenDragDir[0], m_screenDragDir[1], dir);
  const float z = GetLandHeight(m_fromVertex[0], m_fromVertex[1], 0);
  const float from[4] = {m_fromVertex[0], m_fromVertex[1], z, 0.0f};
  const float to[4] = {m_fromVertex[0] + dir[0], m_fromVertex[1] + dir[1], z, 0.0f};
  dot(m_fromVertex[0], m_fromVertex[1], kDotColours[2]);
  DrawWorldLine(from, to, kDotHalfWidth, nullptr, kDotColours[0], 0);
}

// ---- the drag control's drawing and the outline's records ------------------------------------------------

void Landsculpt::DrawSculptingLines() {
  for (int32_t i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) {
    auto* snapper = dynamic_cast<RotationalMultiVoxelSnapper*>(Landsculpt::GetDragTool(i));
    // The cast gives null for an empty slot as well as for a tool of another type, so one test
    // covers both.
    if (!snapper || snapper->IsFree()) continue;
    snapper->DrawSculptingLine();
    snapper->DrawDebug();
  }
}

const ElasticRecord* GetElasticRecords() {
  for (int32_t i = 0; i < ELASTIC_RECORD_COUNT; ++i) {
    const SculptingTool* tool =
        i < LANDSCULPT_DRAG_TOOLS ? Landsculpt::GetDragTool(i) : Landsculpt::GetSmartTool(i - LANDSCULPT_DRAG_TOOLS);
    const VertexAdjustmentPatch& p = gVertexAdjustmentPatches[i];
    ElasticRecord& r = gElasticRecords[i];
    r.finished = p.m_inactive;
    r.strength = tool ? tool->m_elastic : 0.0f;
    r.x = static_cast<float>(p.m_x);
    r.y = static_cast<float>(p.m_y);
    r.size = static_cast<float>(p.m_width);
    r.targetSelector = p.m_raise;
    r.layerA = p.m_targetHeight;
    r.layerB = p.m_fromHeight;
  }
  return gElasticRecords;
}
