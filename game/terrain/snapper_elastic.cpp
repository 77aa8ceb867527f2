// The elastic feel of the snapper's drag: how far the pointer strays from the drag the sculpt
// allows (the illegality), the early-move flag and the elastic pan, and the snapper's per-frame
// update with its drag distances and snap grid.
#include <algorithm>
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_input.h"
#include "input/camera.h"
#include "terrain/landsculpt.h"
#include "terrain/voxel_snapper.h"

AUTOREG(SculptReqDragDistanceFactorSet3, 1.5f);
AUTOREG(ELASTIC_SFX, 1.0f);
AUTOREG(STRETCH_NOTES, 8.0f);
AUTOREG(STRETCH_MAX_ILLEGALITY, 10.0f);
AUTOREG(SculptingLine, 0.0f);
AUTOREG(SculptingLineHeight, 20.0f);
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

double d(float v) { return static_cast<double>(v); }

}  // namespace

float DragAlongDistance(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY, bool flip) {
  const float vx = pointerX - startX, vy = pointerY - startY;
  const float along = vx * dirX + vy * (flip ? -dirY : dirY);
  return along >= 0.0f ? std::sqrt(vx * vx + vy * vy) : 0.0f;
}

float StretchIllegality(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY,
                        float dragDist, float requiredDist, bool flip) {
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

bool RotationalMultiVoxelSnapper::UpdateElasticStretch(const float* currentMap, float screenX, float screenY,
                                                       uint8_t* elasticPan) {
  if (!TrackDrag(currentMap, screenX, screenY)) return false;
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
  m_alignment = m_screenDragDir[0] * ux - m_screenDragDir[1] * uy;
  m_alignedDragDist = m_dragDist * m_alignment;

  if (GetGameTime() - m_startTime < SCULPT_HOLD_PAN_DISABLE_TIME) {
    const float mx = currentMap[0] - m_startMap[0], my = currentMap[1] - m_startMap[1];
    if (std::sqrt(mx * mx + my * my) > SCULPT_HOLD_RADIUS_DISABLE_PAN) m_earlyMove = 1;
  }
  if (DRAG_ELASTIC_PANNING_BOUNCING != 0.0f && SINGLE_POINTER_PANNING != 0.0f && m_earlyMove &&
      m_illegality > SCULPT_ILLEGALITY_CAUSES_PAN && !Landsculpt::IsDragHeld())
    m_elasticPanActive = 1;
  if (elasticPan) *elasticPan = m_elasticPanActive;
  return true;
}

void RotationalMultiVoxelSnapper::Update() {
  SculptingTool::Update();
  if (m_targetsChosen) ComputeMaxDragDistances(false);
  InitSnapGrid(m_startMap[0], m_startMap[1]);
}

void RotationalMultiVoxelSnapper::ContinueSecondary(float* panTarget, uint8_t largePan, uint8_t* withinPanBand) {
  if (!m_engaged || m_ended) return;
  const float now = GetGameTime();
  if (largePan && m_elasticPanStartTime == ELASTIC_PAN_NOT_STARTED) m_elasticPanStartTime = now;
  const float span = TIME_TO_RETURN_SHORTER_THRESHOLD;
  const float f = span > 0.0f ? std::clamp((now - m_elasticPanStartTime) / span, 0.0f, 1.0f) : 1.0f;
  const float threshold = ((SCULPT_ELAST_PAN_INNER_THRESHOLD_FAC - 1.0f) * f + 1.0f) * SCULPT_ILLEGALITY_CAUSES_PAN;
  const float scale = m_illegality > 0.0f ? threshold / m_illegality : 1.0f;
  const float screen[2] = {m_startScreen[0] + (m_currentScreen[0] - m_startScreen[0]) * scale,
                           m_startScreen[1] + (m_currentScreen[1] - m_startScreen[1]) * scale};
  if (withinPanBand) *withinPanBand = m_elasticPanActive && threshold > m_illegality ? 1 : 0;
  float hit[4];
  if (panTarget && ScreenToLandscape(screen, hit, -1.0f))
    for (int i = 0; i < 4; ++i) panTarget[i] = hit[i];
}

void RotationalMultiVoxelSnapper::EndElastic(float mapX, float mapY) {
  EndSculptBase(mapX, mapY);
  LogPrint(LOG_SCULPTING_ELASTIC_PAN, "End sculpt illegality %f ", d(m_illegality));
  if (DRAG_ELASTIC_PANNING_BOUNCING != 0.0f && SINGLE_POINTER_PANNING != 0.0f && m_elasticPanActive &&
      m_illegality > SCULPT_ILLEGALITY_CAUSES_PAN - SCULPT_ILLEGALITY_SNAP_BACK_PADDING)
    CancelSculpt(mapX, mapY);
}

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

void RotationalMultiVoxelSnapper::DrawSculptingLine() {}
void RotationalMultiVoxelSnapper::DrawSnappingDots() {}
