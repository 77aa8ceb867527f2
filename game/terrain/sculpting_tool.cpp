/*
 * Carries a drag sculpt from its first touch to the settled land; the derived tools supply the
 * grid, the speeds and the drag progress. StartCommon resets the state and sets the two heights,
 * TrackDrag feeds in the pointer, and Update, run once a frame, charges the belief and moves the
 * land towards m_targets. Ending, failing or cancelling sets m_ended, after which Update drives
 * the settling until nothing moves and then finishes the sculpt. m_engaged stays set throughout,
 * so m_engaged with m_ended means settling. m_cost is the price so far and m_charged the part
 * already paid; ChargeCost brings the two together.
 */
#include "terrain/sculpting_tool.h"

#include <algorithm>
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/quad_batch.h"
#include "frame/picking.h"
#include "frame/svc_online.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/landscape_jobs.h"
#include "render/landscape_heights.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "hud/refusal_line.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "settlements/wallet.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/landsculpt.h"
#include "terrain/voxel_map.h"

AUTOREG(MULTI_VOX_SET_2_HOLD_TIME, 0.2f);
AUTOREG(MULTI_VOX_SET_3_HOLD_TIME, 0.2f);
AUTOREG(DontAllowSculptEnemyFollowerIntoWater, 1.0f);
AUTOREG(SculptEnemyFollowerRadius, 5.0f);
// The least game time between two searches for enemy followers during one sculpt.
AUTOREG(c_enemyFollowerCheckTime, 10.0f);
AUTOREG(SCULPT_FRAC_DIFF_TO_RESUME_AUDIO_LOOP, 0.1f);
AUTOREG(SCULPT_VELOCITY_FRAC_TO_PAUSE_AUDIO_LOOP, 0.05f);
AUTOREG(SCULPT_BOUNCE_BACK_SPEED_INCREASE_FACTOR, 2.0f);
AUTOREG(SCULPT_CLIFF_SPEED_SLOWEST_PER_LAYER, 0.2f);
// A sculpt that fails first runs on to this part of its way, then turns back to where it began.
AUTOREG(SCULPT_BOUNCE_BACK_FRACTION_COMPLETE, 0.45f);
AUTOREG(VOXEL_DRAG_MAX_DIST, 1.0f);
AUTOREG(SWAMP_PROB_REMOVE_BLIGHT_ON_SCULPT, 0.5f);
AUTOREG(SCULPT_DELAY_TIMEOUT, 0.5f);
AUTOREG(VOXEL_DRAG_SETTLING_TIME, 0.5f);
AUTOREG(VOXEL_DRAG_SETTLE_PER_FRAME, 0.5f);

namespace {

constexpr int32_t kSwampLayer = 3;
constexpr int32_t kBlightLayer = 2;
constexpr int32_t kChargeReason = 1;
constexpr int32_t kRefundReason = 2;
// A marker, not an object number: post swaps it for a fresh object from SoundNextOneShotObject, so
// 5 itself is never passed on.
constexpr int32_t kOneShot = 5;
constexpr int32_t kElasticObject = 2;

float elapsedMs() { return GetGameTime() * 1000.0f; }

void post(uint32_t event, const float* point, int32_t object) {
  const float p[4] = {point[0], point[1], point[2], 0.0f};
  SoundPostEvent(event, p, 0, object == kOneShot ? SoundNextOneShotObject() : object, 0);
}

// The sound position on the land under a map point.
void postOnLand(uint32_t event, float x, float y) {
  const float p[4] = {x, y, GetLandHeight(x, y, 0), 0.0f};
  SoundPostEvent(event, p, 0, 0, 0);
}

// The first follower of another player working the land within the radius.
void* enemyWorkingFollower(PartitionEntry* entry, void* extra) {
  // A follower's partition entry belongs to its body; the body knows its agent.
  const auto* body = static_cast<const Follower*>(entry ? entry->owner : nullptr);
  // A null result tells the search to go on to the next entry. Entries without a body, or bodies
  // without an agent, are passed over in this way.
  const FollowerAgent* agent = body ? body->agent : nullptr;
  if (!agent) return nullptr;
  // The search hands extra through untouched; it must point to the local player's number as an
  // int32_t.
  const int32_t local = *static_cast<const int32_t*>(extra);
  if (FollowerPlayer(agent) == local) return nullptr;
  return FollowerStateCode(agent) == FOLLOWER_STATE_WORKING_LAND ? entry : nullptr;
}

}  // namespace

// ---- slots with a base body ----------------------------------------------------------------------

void SculptingTool::ContinueSecondary(float*, uint8_t, uint8_t*) {}
void SculptingTool::DebugDraw() {}

// The patch is kept by pointer and not freed in these methods. It may be null: the methods that
// use it test it first.
void SculptingTool::Init(VertexAdjustmentPatch* patch) {
  m_patch = patch;
  Reset();
}

void SculptingTool::Reset() {
  if (m_patch) m_patch->Reset(true);
  // Both go to 0 without a refund, so whatever an earlier sculpt has paid stays spent. To give
  // belief back, set m_cost to 0 and call ChargeCost before any Reset.
  m_cost = m_charged = 0;
  m_audioPauseFraction = 0;
  m_landMoveVelocity = 0;
  m_dragStep = 0;
  m_startTime = 0;
  m_lastEnemyCheck = 0;
  m_engaged = m_ended = m_cancelled = 0;
  m_settlingFwd = m_settlingBack = 0;
  m_movedLand = 0;
  m_audioPaused = 0;
  m_directionSwitched = 0;
  m_bouncingBack = 0;
  m_earlyMove = 0;
  m_set2Allowed = m_set3Allowed = 0;
  m_stretchStarted = 0;
  m_pointerId = -1;
  for (int32_t& key : m_holeKeys) key = -1;
  m_free = 0;
  m_progressFlags[0] = m_progressFlags[1] = 0;
  // Drops the recorded heights of the previous sculpt, so ReleaseColumnsChangedSinceFinish does
  // nothing until another sculpt has finished.
  m_hasResult = 0;
}

bool SculptingTool::StartCommon(int32_t pointerId, float requestedTarget, bool up, float startScreenX,
                                float startScreenY, const float* startMap, float currentScreenX, float currentScreenY,
                                const float* currentMap, float fromX, float fromY, float startTime, bool,
                                float startHeight) {
  Reset();
  m_pointerId = pointerId;
  for (int i = 0; i < 4; ++i) {
    m_startMap[i] = startMap[i];
    m_lastFrameMap[i] = m_latestMap[i] = currentMap[i];
  }
  m_startScreen[0] = startScreenX;
  m_startScreen[1] = startScreenY;
  m_currentScreen[0] = currentScreenX;
  m_currentScreen[1] = currentScreenY;
  m_fromVertex[0] = fromX;
  m_fromVertex[1] = fromY;
  // Rounds to the nearest whole step: 20.4 gives 20 and 20.5 gives 21.
  m_targetHeight = std::floor(requestedTarget + 0.5f);
  m_up = up ? 1 : 0;
  // The start lies one step on the other side of the target: raising to 21 starts from 20,
  // lowering to 19 starts from 20.
  m_fromHeight = up ? m_targetHeight - 1.0f : m_targetHeight + 1.0f;
  m_engaged = 1;
  m_startHeight = startHeight;
  m_startTime = startTime;
  // Read once, so a sculpt that began free stays free to its end, even if free sculpting is
  // switched off meanwhile.
  m_free = Landsculpt::IsFreeSculpting() ? 1 : 0;

  // How long the pointer was held before the sculpt began. With both limits at 0.2, a hold of 0.25
  // allows both sets and one of 0.1 allows neither.
  const float hold = GetGameTime() - startTime;
  if (hold > MULTI_VOX_SET_2_HOLD_TIME) {
    LogPrint(LOG_SCULPTING, "hold time %f, set 2 OK", static_cast<double>(hold));
    m_set2Allowed = 1;
  }
  if (hold > MULTI_VOX_SET_3_HOLD_TIME) {
    LogPrint(LOG_SCULPTING, "hold time %f set 3 OK", static_cast<double>(hold));
    m_set3Allowed = 1;
  }
  // The count comes from the derived tool, so it is clamped to the size of the cell arrays before
  // it is used as a loop limit.
  const int32_t cells = std::clamp(GetNumCells(), 0, SCULPT_TOOL_CELLS_MAX);
  for (int32_t i = 0; i < cells; ++i) m_cellSets[i] = 0;

  if (m_patch)
    m_patch->Init(static_cast<int32_t>(fromX), static_cast<int32_t>(fromY), up, m_fromHeight, m_targetHeight);

  LogPrint(LOG_SCULPTING_AUDIO, "PLAY_SCULPT_LOOP ");
  // Set before the loop is posted, so that the loop starts with the sound of its direction.
  SoundSetSwitch(SOUND_SCULPT_DIRECTION_GROUP, up ? SOUND_SCULPT_DIRECTION_UP : SOUND_SCULPT_DIRECTION_DOWN, 0);
  postOnLand(SOUND_SCULPT_LOOP, fromX, fromY);
  return true;
}

// ---- belief --------------------------------------------------------------------------------------

bool SculptingTool::ChargeCost() {
  // Just the difference is settled: cost 120 with 100 charged asks for 20 more, cost 80 gives 20
  // back. When the belief cannot be had, m_charged stays as it was, and the next call asks for the
  // whole difference again.
  if (m_cost != m_charged) {
    const float d = m_cost - m_charged;
    if (d > 0) {
      if (!TryUseBelief(d, kChargeReason)) return false;
    } else {
      GainBelief(-d, kRefundReason);
    }
  }
  m_charged = m_cost;
  return true;
}

void SculptingTool::failAndBounce(const char* logText, const char* metric, bool playNoBelief) {
  LogPrint(LOG_SCULPTING, "%s", logText);
  TrackMetric(metric, elapsedMs(), 0);
  if (playNoBelief) {
    post(SOUND_SCULPT_NO_BELIEF, m_startMap, kOneShot);
    ShowRefusalLine(REFUSAL_SCULPT_NO_BELIEF);
  }
  // With a cost of 0, ChargeCost pays back all that was charged, so this call cannot run short of
  // belief itself.
  m_cost = 0;
  ChargeCost();
  m_ended = 1;
  // Must be set before SettleAllFwd, which reads it to choose the bounce fraction over the full
  // 1.0.
  m_bouncingBack = 1;
  SettleAllFwd();
}

void SculptingTool::EndSculptBase(float, float) {
  if (m_engaged) {
    LogPrint(LOG_SCULPTING, "Sculpt end");
    TrackMetric("progress:sculpt:end", elapsedMs(), 0);
  }
  // Starts no settling by itself. If no settle method has set its flag by the next Update,
  // UpdateSettle returns false there and the sculpt finishes at once.
  m_ended = 1;
}

// ---- drag ------------------------------------------------------------------------------------------

void SculptingTool::SetDragDirection(float startScreenX, float startScreenY, float, float, float currentScreenX,
                                     float currentScreenY, float, float, float, float) {
  // Gives a unit vector with the y axis turned over: a drag from (100, 200) to (103, 196) is (3,
  // -4), length 5, and is stored as (0.6, 0.8). A drag of no length is stored as zero, for which
  // GetDraggedPoint returns the starting vertex.
  float dx = currentScreenX - startScreenX, dy = currentScreenY - startScreenY;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0) {
    dx /= length;
    dy /= length;
  }
  m_screenDragDir[0] = dx;
  m_screenDragDir[1] = -dy;
}

bool SculptingTool::TrackDrag(const float* currentMap, float screenX, float screenY) {
  if (m_ended) return false;
  float d2 = 0;
  for (int i = 0; i < 3; ++i) d2 += (currentMap[i] - m_latestMap[i]) * (currentMap[i] - m_latestMap[i]);
  // This is the squared distance since the last call, in three dimensions. It has to be taken
  // before m_latestMap is overwritten below.
  m_dragStep = d2;
  for (int i = 0; i < 4; ++i) m_latestMap[i] = currentMap[i];
  m_currentScreen[0] = screenX;
  m_currentScreen[1] = screenY;
  // The fallback if the screen point cannot be projected: the latest map position at the height
  // where the drag began.
  float plane[4] = {m_latestMap[0], m_latestMap[1], m_startMap[2], 0.0f};
  float hit[4];
  if (ScreenToLandscape(m_currentScreen, hit, m_startMap[2]))
    for (int i = 0; i < 4; ++i) plane[i] = hit[i];
  for (int i = 0; i < 4; ++i) m_planePoint[i] = plane[i];
  GetDraggedPoint(m_latestMap[0], m_latestMap[1], &m_draggedPoint[0], &m_draggedPoint[1]);
  return true;
}

bool SculptingTool::GetDraggedPoint(float x, float y, float* outX, float* outY) {
  float d[2];
  RotateByCameraYaw(m_screenDragDir[0], m_screenDragDir[1], d);
  // The length of the drag along its own direction; movement to the side adds nothing. With
  // direction (1, 0) and a start at (10, 10), the point (12.5, 11) gives 2.5, which the limit then
  // cuts to 1. A drag backwards is negative and leaves the point on the starting vertex, with
  // false as the result.
  float t = d[0] * (x - m_startMap[0]) + d[1] * (y - m_startMap[1]);
  t = std::min(t, VOXEL_DRAG_MAX_DIST);
  if (t >= 0) {
    *outX = m_fromVertex[0] + t * d[0];
    *outY = m_fromVertex[1] + t * d[1];
    return true;
  }
  *outX = m_fromVertex[0];
  *outY = m_fromVertex[1];
  return false;
}

// ---- settling --------------------------------------------------------------------------------------

int32_t SculptingTool::StartSettleVertsFwd(const int32_t* list, int32_t n, int32_t k) {
  // The first k entries of the list go on to completion, the others return to 0. An entry of -1 is
  // skipped but still takes up a place: {4, -1, 7, 9} with k = 2 completes cell 4, sends 7 and 9
  // back and returns 1.
  m_settlingFwd = 1;
  m_settlingBack = 0;
  m_settleStartTime = GetGameTime();
  LogPrint(LOG_SCULPTING, "StartSettleVertsFwd  voxelsToSettleFwd %d ", k);
  const float r = static_cast<float>(qxcrt::rand()) / 32767.0f;
  // Rolled once per call, so all the cells of this settling share the outcome.
  const bool keepClear = r <= SWAMP_PROB_REMOVE_BLIGHT_ON_SCULPT;
  const int32_t cells = std::clamp(GetNumCells(), 0, SCULPT_TOOL_CELLS_MAX);
  const int32_t width = GetGridWidth();
  bool treasure = false;
  int32_t count = 0;
  for (int32_t i = 0; list && i < n; ++i) {
    const int32_t c = list[i];
    if (c == -1) continue;
    if (c < 0 || c >= cells) {
      LogPrint(LOG_SCULPTING, "StartSettleVertsFwd: cell %d is outside the tool's %d cells; skipped", c, cells);
      continue;
    }
    int32_t x = 0, y = 0;
    GridIndexToCell(m_gridOrigin[0], m_gridOrigin[1], c, &x, &y, width);
    // Compared as unsigned, so a negative k becomes a huge number and the whole list counts as
    // within the first k.
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(k)) {
      const float v = m_bouncingBack ? SCULPT_BOUNCE_BACK_FRACTION_COMPLETE : 1.0f;
      // A bouncing sculpt is about to be undone, so it neither looks for treasure nor changes
      // swamp and blight.
      if (!m_bouncingBack) {
        if (!treasure) treasure = IsTreasureNear(x, y);
        const float swamp = DataChunkGet(kSwampLayer, x, y);
        if (swamp != 0.0f) {
          DataChunkSet(kSwampLayer, x, y, 0.0f);
          // The swamp always goes; the roll decides what is left behind. With swamp 0.6 and blight
          // 0.2 the blight becomes 0 on a good roll and 0.6 otherwise. The swamp value was read
          // before the line above cleared it.
          DataChunkSet(kBlightLayer, x, y, keepClear ? 0.0f : std::max(DataChunkGet(kBlightLayer, x, y), swamp));
          DirtyChunksInRadius(static_cast<float>(x), static_cast<float>(y), 1.0f);
        }
      }
      LogPrint(LOG_SCULPTING, "setting ivert %d to %f \n", c, static_cast<double>(v));
      m_targets[c] = v;
      ++count;
    } else {
      LogPrint(LOG_SCULPTING, "setting ivert %d to %f \n", c, 0.0);
      m_targets[c] = 0.0f;
    }
  }
  // Posted after the loop, so several cells near treasure still give one sound.
  if (treasure) post(SOUND_SCULPT_TREASURE, m_startMap, kOneShot);
  return count;
}

int32_t SculptingTool::StartSettleVertsRev(const int32_t* list, int32_t n, int32_t k) {
  // Takes its list as StartSettleVertsFwd does, with the same skips and the same meaning of k, but
  // leaves the map layers alone and uses the full 1.0 even during a bounce.
  m_settlingFwd = 0;
  m_settlingBack = 1;
  m_settleStartTime = GetGameTime();
  LogPrint(LOG_SCULPTING, "StartSettleVertsRev");
  const int32_t cells = std::clamp(GetNumCells(), 0, SCULPT_TOOL_CELLS_MAX);
  int32_t count = 0;
  for (int32_t i = 0; list && i < n; ++i) {
    const int32_t c = list[i];
    if (c == -1) continue;
    if (c < 0 || c >= cells) {
      LogPrint(LOG_SCULPTING, "StartSettleVertsRev: cell %d is outside the tool's %d cells; skipped", c, cells);
      continue;
    }
    const float v = static_cast<uint32_t>(i) < static_cast<uint32_t>(k) ? 1.0f : 0.0f;
    LogPrint(LOG_SCULPTING, "setting ivert %d to %f \n", c, static_cast<double>(v));
    m_targets[c] = v;
    if (v != 0.0f) ++count;
  }
  return count;
}

void SculptingTool::SettleAllFwd() {
  m_settlingFwd = 1;
  m_settlingBack = 0;
  m_settleStartTime = GetGameTime();
  const int32_t cells = std::clamp(GetNumCells(), 0, SCULPT_TOOL_CELLS_MAX);
  // Cells whose target is 0 take no part in the sculpt and must stay out; raising them too would
  // move the whole grid.
  for (int32_t i = 0; i < cells; ++i)
    if (m_targets[i] != 0.0f) m_targets[i] = m_bouncingBack ? SCULPT_BOUNCE_BACK_FRACTION_COMPLETE : 1.0f;
}

void SculptingTool::SettleAllBack() {
  m_settlingFwd = 0;
  m_settlingBack = 1;
  m_settleStartTime = GetGameTime();
  const int32_t cells = std::clamp(GetNumCells(), 0, SCULPT_TOOL_CELLS_MAX);
  for (int32_t i = 0; i < cells; ++i)
    if (m_targets[i] != 0.0f) m_targets[i] = 0.0f;
}

// ---- moving the land -------------------------------------------------------------------------------

bool SculptingTool::MoveVerts(bool flagA, bool, bool, int32_t cell) {
  const float layers = std::fabs(m_targetHeight - m_fromHeight);
  VertexMotionParams params{};
  for (int32_t s = 0; s < VOXEL_SET_COUNT; ++s) {
    // The limit below is per layer: a speed of 0.5 over 4 layers is 0.125 each, under 0.2, so it
    // is raised to 0.8.
    float speed = GetSetSpeed(s) * (m_bouncingBack ? SCULPT_BOUNCE_BACK_SPEED_INCREASE_FACTOR : 1.0f);
    // A cliff moves several layers at once; each layer keeps at least the slowest pace.
    if (layers > 0 && speed / layers < SCULPT_CLIFF_SPEED_SLOWEST_PER_LAYER)
      speed = layers * SCULPT_CLIFF_SPEED_SLOWEST_PER_LAYER;
    params.speed[s] = speed;
    params.acceleration[s] = GetSetAccel(s);
    params.easeExponent[s] = static_cast<int32_t>(GetSetDecel(s));
  }
  params.vertexSets = m_cellSets;
  const bool settling = IsSettling();
  const float* effect = (SCULPT_VFX_POS_ALONG_VEC != 0.0f || settling) ? m_fromVertex : m_effectPos;
  // Clamped to the largest square the adjustment takes, whatever the derived tool reports.
  const int32_t width = std::clamp(GetGridWidth(), 0, ADJUST_SQUARE_MAX);
  const int32_t status =
      AdjustVertexSquare(m_targets, width, m_gridOrigin[0], m_gridOrigin[1], m_targetHeight, m_patch, flagA, params,
                         effect[0], effect[1], m_draggedPoint[0], m_draggedPoint[1], settling);
  const float speedFraction = m_patch ? std::fabs(m_patch->GetSpeedFraction()) : 0.0f;
  SoundSetParameter(SOUND_SCULPT_VELOCITY, speedFraction, 0);

  if (!settling && m_patch) {
    // Pausing and resuming use different measures, so the loop does not flicker. It pauses when
    // the speed kept from the last Update is at most 0.05, and resumes when the reached fraction
    // has moved by more than 0.1 since: paused at 0.30, it stays silent at 0.38 and returns at
    // 0.41.
    const float reached = m_patch->GetFractionTargetReached();
    if (m_audioPaused) {
      if (std::fabs(reached - m_audioPauseFraction) > SCULPT_FRAC_DIFF_TO_RESUME_AUDIO_LOOP) {
        m_audioPaused = 0;
        LogPrint(LOG_SCULPTING_AUDIO,
                 "RESUME_SCULPT_LOOP m_vertexPatch->GetFractionTargetReached() %f m_audioPausedAtFractionDragComplete "
                 "%f ",
                 static_cast<double>(reached), static_cast<double>(m_audioPauseFraction));
        postOnLand(SOUND_SCULPT_RESUME, m_latestMap[0], m_latestMap[1]);
      }
    } else if (std::fabs(m_landMoveVelocity) <= SCULPT_VELOCITY_FRAC_TO_PAUSE_AUDIO_LOOP) {
      m_audioPaused = 1;
      m_audioPauseFraction = reached;
      LogPrint(LOG_SCULPTING_AUDIO,
               "PAUSE_SCULPT_LOOP  m_vertexPatch->GetFractionTargetReached() %f m_audioPausedAtFractionDragComplete %f ",
               static_cast<double>(reached), static_cast<double>(m_audioPauseFraction));
      postOnLand(SOUND_SCULPT_PAUSE, m_latestMap[0], m_latestMap[1]);
    }
  }
  // -1 stands for no single cell: the whole grid is marked for redrawing instead of the
  // surroundings of one.
  if (cell == -1) {
    RefreshGrid();
  } else {
    int32_t x = 0, y = 0;
    GridIndexToCell(m_gridOrigin[0], m_gridOrigin[1], cell, &x, &y, GetGridWidth());
    DirtyChunkVertsAround(x, y);
  }
  // UpdateSettle takes false as the sign that the settling is done, so any status other than
  // ADJUST_MOVED ends that phase.
  return status == ADJUST_MOVED;
}

bool SculptingTool::UpdateSettle() {
  if (!IsSettling()) return false;
  const bool forward = m_settlingFwd != 0;
  // The first argument is true when the land is to rise: a raise running forward or a lowering
  // running back.
  if (MoveVerts(forward == (m_up != 0), forward, !forward, -1)) {
    m_movedLand = 1;
    return true;
  }
  // The outward half of a bounce is done. Returning true keeps Update from finishing the sculpt;
  // the way back then runs with m_settlingBack and ends below.
  if (m_bouncingBack && forward) {
    LogPrint(LOG_SCULPTING, "Start Settle Verts Bounce back Reversing %f %f ", static_cast<double>(m_gridOrigin[0]),
             static_cast<double>(m_gridOrigin[1]));
    SettleAllBack();
    m_movedLand = 1;
    return true;
  }
  m_engaged = 0;
  return false;
}

bool SculptingTool::enemyFollowerNearWater() {
  if (DontAllowSculptEnemyFollowerIntoWater == 0.0f) return false;
  // Applies just to a step that takes dry land to the water level or under it: with the level at
  // 19, from 20 to 19 counts and from 19 to 18 does not.
  if (!(m_fromHeight > SCULPT_WATER_LEVEL && m_targetHeight <= SCULPT_WATER_LEVEL)) return false;
  const float now = GetGameTime();
  // Between searches the answer is simply no. The time is noted below whether or not someone was
  // found.
  if (!(now - m_lastEnemyCheck > c_enemyFollowerCheckTime)) return false;
  int32_t local = G ? G->playerAllegiance : 0;
  void* found = SpatialQueryCircleFirst(PARTITION_MASK_FOLLOWERS, m_startMap[0], m_startMap[1],
                                        SculptEnemyFollowerRadius, nullptr, nullptr, &local, &enemyWorkingFollower, 1);
  m_lastEnemyCheck = now;
  return found != nullptr;
}

void SculptingTool::Update() {
  // Worked out anew each frame from the map point, so the start stays on its place in the land
  // when the camera moves.
  WorldToScreen(m_startScreen, m_startMap[0], m_startMap[1], m_startMap[2]);
  if (!m_ended && m_engaged) {
    // The progress may leave its flags as they are; they then keep last frame's values.
    uint8_t flagA = m_progressFlags[0], flagB = m_progressFlags[1];
    // When the progress has nothing to report, nothing is charged and the land is not moved this
    // frame.
    if (GetDragProgress(&flagA, &flagB, m_cellSets, 0)) {
      m_progressFlags[0] = flagA;
      m_progressFlags[1] = flagB;
      const bool enemy = enemyFollowerNearWater();
      if (enemy)
        failAndBounce("Sculpting land into water near enemy follower\n", "progress:sculpt:failed:enemyfollowernearwater",
                      false);
      // After an enemy failure the cost and the charge are both 0, so ChargeCost succeeds and the
      // player does not get the lack of belief reported as well.
      const bool paid = (m_free && !enemy) || ChargeCost();
      if (!paid) {
        failAndBounce("Sculpt no belief", "progress:sculpt:failed:nobelief", true);
      } else if (MoveVerts(flagA != 0, flagB != 0, flagB == 0, -1)) {
        Landsculpt::SetLastSculptTool(this);
        m_movedLand = 1;
      }
    }
    m_landMoveVelocity = m_patch ? m_patch->GetSpeedFraction() : 0.0f;
  }
  // Not an else: a failure above has just set m_ended, and its bounce starts in this same frame.
  if (m_ended && m_engaged) {
    if (!m_free && !ChargeCost()) failAndBounce("Sculpt no belief", "progress:sculpt:failed:nobelief", true);
    if (!UpdateSettle()) {
      m_finalCost = m_cost;
      m_engaged = 0;
      RefreshGrid();
      if (m_patch) {
        m_patch->m_inactive = 1;
        // What the sculpt left, so that an undo can tell which columns changed since.
        for (int32_t e = 0; e < VERTEX_PATCH_ENTRIES; ++e) {
          m_resultHeights[e] = -1;
          // Entries run row by row: with a width of 5, entry 7 is column 2 of row 1. The -1 stays
          // on entries past the square and on columns the sculpt did not adjust, and marks them as
          // having no result.
          if (e >= m_patch->m_width * m_patch->m_width || m_patch->m_hDiffApplied[e] == VERTEX_NOT_ADJUSTED) continue;
          m_resultHeights[e] = static_cast<int32_t>(
              GetVoxelHeight(m_patch->m_x + e % m_patch->m_width, m_patch->m_y + e / m_patch->m_width));
        }
        m_hasResult = 1;
      }
      FlattenSpikesAround(static_cast<int32_t>(m_gridOrigin[0]), static_cast<int32_t>(m_gridOrigin[1]),
                          GetGridWidth());
      // Cancelled and bounced sculpts end with m_settlingBack, so they do not count as finished
      // and skip the refresh of paths and roads.
      if (m_settlingFwd) OnSculptFinished();
      m_bouncingBack = 0;
      LogPrint(LOG_SCULPTING_AUDIO, "STOP_SCULPT ");
      post(SOUND_SCULPT_STOP, m_startMap, 0);
    }
  }
  for (int i = 0; i < 4; ++i) m_lastFrameMap[i] = m_latestMap[i];
}

bool SculptingTool::CancelSculpt(float, float) {
  if (SHOW_ELASTIC != 0.0f) post(SOUND_SCULPT_ELASTIC_CANCEL, m_startMap, kElasticObject);
  post(SOUND_SCULPT_STOP, m_startMap, 0);
  // Gives back all that was charged. Update does not charge a free sculpt, so there is nothing to
  // return for one.
  m_cost = 0;
  ChargeCost();
  // Set again so that a sculpt that had already finished is taken up by Update once more and runs
  // back.
  m_engaged = 1;
  m_ended = 1;
  m_cancelled = 1;
  SettleAllBack();
  return true;
}

void SculptingTool::ReleaseColumnsChangedSinceFinish() {
  if (!m_patch || !m_hasResult) return;
  VertexAdjustmentPatch& p = *m_patch;
  for (int32_t e = 0; e < VERTEX_PATCH_ENTRIES && e < p.m_width * p.m_width; ++e) {
    if (m_resultHeights[e] < 0 || p.m_hDiffApplied[e] == VERTEX_NOT_ADJUSTED) continue;
    const int32_t x = p.m_x + e % p.m_width, y = p.m_y + e / p.m_width;
    // Still as the sculpt left it, so it may be put back. A column recorded at 21 that now stands
    // at 23 is released instead, and the later change survives.
    if (static_cast<int32_t>(GetVoxelHeight(x, y)) == m_resultHeights[e]) continue;
    LogPrint(LOG_SCULPTING, "Undo leaves column %d %d: it changed since the sculpt finished", x, y);
    p.m_hDiffApplied[e] = VERTEX_NOT_ADJUSTED;
    p.m_fracRangeApplied[e] = 0.0f;
  }
  // The record serves once; a second call does nothing until another sculpt finishes.
  m_hasResult = 0;
}

void SculptingTool::OnSculptFinished() {
  // The stored drag direction is relative to the screen; the yaw turns it into a direction on the
  // map.
  float direction[2];
  RotateByCameraYaw(m_screenDragDir[0], m_screenDragDir[1], direction);
  Landsculpt::NoteSculptFinished(m_startScreen[0], m_startScreen[1], direction);
  const int32_t x0 = static_cast<int32_t>(m_gridOrigin[0]), y0 = static_cast<int32_t>(m_gridOrigin[1]);
  const int32_t width = GetGridWidth();
  gNavMap.RefreshArea(x0, y0, x0 + width, y0 + width);
  RefreshSettlementRoads(x0, y0, x0 + width, y0 + width);
}

void SculptingTool::RefreshGrid() {
  const int32_t width = GetGridWidth();
  for (int32_t j = 0; j < width; ++j)
    for (int32_t i = 0; i < width; ++i)
      DirtyChunkVertsAround(static_cast<int32_t>(m_gridOrigin[0] + static_cast<float>(i)),
                            static_cast<int32_t>(m_gridOrigin[1] + static_cast<float>(j)));
}

// ---- helpers ---------------------------------------------------------------------------------------

void GridIndexToCell(float originX, float originY, int32_t index, int32_t* outX, int32_t* outY, int32_t width) {
  // Avoids a division by zero. Cells are numbered row by row: index 7 with width 5 and origin
  // (100, 200) is cell (102, 201).
  if (width <= 0) width = 1;
  *outX = index % width + static_cast<int32_t>(originX);
  *outY = index / width + static_cast<int32_t>(originY);
}

void RotateByCameraYaw(float x, float y, float* out) {
  // Without a world the angle is 0 and the vector comes back unchanged. At a yaw of a quarter
  // turn, (1, 0) becomes (0, 1).
  const float a = G ? G->cameraYaw : 0.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float rx = x * c - y * s, ry = x * s + y * c;
  out[0] = rx;
  out[1] = ry;
}

void RotateByInverseCameraYaw(float x, float y, float* out) {
  // The negated angle undoes RotateByCameraYaw: at the same quarter turn, (0, 1) goes back to (1,
  // 0).
  const float a = G ? -G->cameraYaw : 0.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float rx = x * c - y * s, ry = x * s + y * c;
  out[0] = rx;
  out[1] = ry;
}
