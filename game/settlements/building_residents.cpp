// The followers inside a building: the tallies, arrivals and departures, the fight between
// invaders and residents, and the agents made for followers who leave.
#include <algorithm>
#include <cmath>

#include "frame/hashes.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "level/names.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "qxcrt/qxcrt.h"
#include "settlements/building.h"

namespace {

constexpr uint32_t kReactionFlinchRandom = 32;
constexpr uint32_t kReactionHit = 33;
// The life given to a follower made without taking a member from a tally when the caller passes
// -1.0f as life.
constexpr float kDefaultMemberLife = 100.0f;
constexpr float kFifteenDegrees = 0.2617994f;
constexpr float kTwoPi = 6.2831855f;

// Uses bit 14, the top bit of a 0..32767 draw. Every call advances the engine's random sequence,
// so an added or dropped call shifts all later draws.
uint8_t randomSex() { return static_cast<uint8_t>((qxcrt::rand() >> 14) & 1); }

// The abode whose building part this is; null for a temple's. Names travel with abodes only.
Abode* owningAbode(Building* building) {
  if (!G || !G->abodes.nodes) return nullptr;
  Abode* first = G->abodes.nodes;
  Abode* last = first + G->abodes.capacity;
  // Only addresses are compared, so pool slots that are not in use can be walked over without
  // reading their contents.
  for (Abode* a = first; a < last; ++a)
    if (&a->building == building) return a;
  return nullptr;
}

// The other machine counts a side as its walking followers plus those its abodes hold. The agent
// who leaves or goes in is announced in the same frame, so the abode's new count must not wait for
// the once-a-second update: in between, that follower would be counted twice there, or not at all.
void countChanged(Building* building) {
  building->m_residentsChanged = 1;
  if (Abode* abode = owningAbode(building)) abode->m_lastSyncTime = 0.0;
}

}  // namespace

// ---- the tally ----

void ResidentTally::Add(float memberLife, uint32_t kind) {
  // The negated comparison also refuses NaN, and isfinite refuses infinity; either would spoil the
  // kind's average for good. A negative kind cast to uint32_t becomes huge and fails the range
  // test.
  if (!(memberLife > 0.0f) || !std::isfinite(memberLife) || kind >= TALLY_KINDS) return;
  ++count;
  ++perKind[kind];
  life[kind] += memberLife;
}

// Resets damageCarry along with the counts, so damage left over from one group is not charged to
// the next.
void ResidentTally::Clear() { *this = ResidentTally{}; }

// Returns 0 both for an empty tally and for one holding only kind 0; callers that must tell them
// apart need to look at count.
int32_t ResidentTally::GetHighestKind() const {
  for (int32_t k = TALLY_KINDS - 1; k >= 1; --k)
    if (perKind[k] > 0) return k;
  return 0;
}

// Takes from the lowest kind present and gives the leaver that kind's average life, because single
// lives are not stored. Three members of kind 0 sharing 240 life give up one with 80 and leave two
// sharing 160, so the average stays the same.
bool ResidentTally::TakeOne(int32_t* outKind, uint8_t* outSex, float* outLife) {
  if (count == 0) return false;
  for (int32_t k = 0; k < TALLY_KINDS; ++k) {
    if (perKind[k] == 0) continue;
    const float member = life[k] / static_cast<float>(perKind[k]);
    if (outKind) *outKind = k;
    if (outSex) *outSex = k == 0 ? randomSex() : 0;
    if (outLife) *outLife = member;
    --count;
    --perKind[k];
    life[k] -= member;
    if (perKind[k] == 0) life[k] = 0.0f;  // no rounding crumbs left behind an emptied kind
    return true;
  }
  // The count said members but no kind holds one: the tally was inconsistent, so it is empty.
  count = 0;
  return false;
}

void ResidentTally::PickKind(int32_t* outKind, uint8_t* outSex) const {
  int32_t kinds[TALLY_KINDS];
  int32_t n = 0;
  for (int32_t k = 0; k < TALLY_KINDS; ++k)
    if (perKind[k] > 0) kinds[n++] = k;
  // Scales a 15-bit draw to an index 0..n-1: with three kinds present, a draw of 20000 gives 60000
  // / 32768 = 1, and the largest draw gives 2. Each kind present is equally likely, however many
  // members it has.
  const int32_t kind = n == 0 ? 0 : kinds[(n * (qxcrt::rand() & 0x7fff)) / 32768];
  if (outKind) *outKind = kind;
  if (outSex) *outSex = kind == 0 ? randomSex() : 0;
}

// Returns how many members died and leaves in amount only the damage the group did not absorb.
// Damage too small to kill waits in damageCarry: two members of 100 life with 30 carried and 90
// new have 120 pending, so one dies and 20 stays carried.
uint32_t ResidentTally::ApplyDamage(float* amount) {
  if (damageCarry < 0.0f) damageCarry = 0.0f;
  const float total = life[0] + life[1] + life[2] + life[3];
  const float pending = *amount + damageCarry;
  if (total <= pending) {
    // The carried part was charged on earlier calls, so only total - damageCarry counts as
    // absorbed now. With total 100, carry 30 and amount 90, 70 is used and 20 handed back.
    if (total - damageCarry > 0.0f) *amount -= total - damageCarry;
    const uint32_t killed = count;
    Clear();
    return killed;
  }
  damageCarry = pending;
  *amount = 0.0f;
  uint32_t removed = 0;
  for (int32_t k = 0; k < TALLY_KINDS; ++k) {
    if (perKind[k] == 0) continue;
    const float average = life[k] / static_cast<float>(perKind[k]);
    // A kind whose average exceeds the carry is passed over, but a later, weaker kind can still
    // lose members to the same carry.
    while (perKind[k] > 0 && damageCarry >= average) {
      --count;
      damageCarry -= average;
      --perKind[k];
      life[k] = std::max(life[k] - average, 0.0f);
      ++removed;
    }
  }
  return removed;
}

// ---- arrivals and departures ----

void Building::AddResident(float life, int32_t kind) {
  m_residents.Add(life, static_cast<uint32_t>(kind));
  countChanged(this);
}

void Building::AddInvader(float life, int32_t kind) {
  m_invaders.Add(life, static_cast<uint32_t>(kind));
  m_ambientOn = 1;
  StartAmbientSound();
  countChanged(this);
}

bool Building::TakeResident() {
  const bool taken = m_residents.TakeOne(nullptr, nullptr, nullptr);
  countChanged(this);
  return taken;
}

void Building::PickResidentKind(int32_t* outKind, uint8_t* outSex) const { m_residents.PickKind(outKind, outSex); }

// The newborn takes a kind drawn from those already living here, or kind 0 in an empty building.
// No sex is asked for, so no draw is spent on one.
void Building::AddBirth(float life) {
  int32_t kind = 0;
  m_residents.PickKind(&kind, nullptr);
  if (life > 0.0f && kind >= 0 && kind < TALLY_KINDS) m_residents.Add(life, static_cast<uint32_t>(kind));
  countChanged(this);
}

void Building::ConvertToInvaders() {
  const float carry = m_residents.damageCarry;
  m_residents = m_invaders;
  // Copying the invaders' tally also overwrites damageCarry, so the residents' own value is saved
  // before and put back here.
  m_residents.damageCarry = carry;
  m_invaders.Clear();
  m_Allegiance = m_Allegiance == 0 ? 1 : 0;
}

// Returns true only when invaders are inside and no residents are left; without convert the
// invaders stay, so the next call returns true again. Otherwise it trades one step of damage and
// returns false.
bool Building::UpdateFight(float dt, float rate, float residentFactor, float, bool convert) {
  m_residentsChanged = 1;
  if (m_invaders.count == 0) {
    m_ambientOn = 0;
    StopAmbientSound();
    return false;
  }
  if (m_residents.count == 0) {
    if (convert) ConvertToInvaders();
    m_ambientOn = 0;
    StopAmbientSound();
    m_attackers = 0;
    return true;
  }
  const float x = dt * rate;
  float a = x;
  const uint32_t invadersOut = m_invaders.ApplyDamage(&a);
  // ApplyDamage has already removed the dead from the tally, so kind 0 is passed. With -1,
  // CreateFollower would take a second member for each death.
  for (uint32_t i = 0; i < invadersOut; ++i) CreateFollower(EXIT_THROWN, &m_invaders, 1 - m_Allegiance, -1.0f, 0);
  a = std::max(a, 0.0f);
  // Residents are hurt in proportion to what the invaders absorbed. With x = 10 and invaders who
  // had 4 life left, a comes back as 6 and b is 4 * residentFactor.
  float b = (x - a) * residentFactor;
  const uint32_t residentsOut = m_residents.ApplyDamage(&b);
  for (uint32_t i = 0; i < residentsOut; ++i) CreateFollower(EXIT_THROWN, &m_residents, m_Allegiance, -1.0f, 0);
  return false;
}

// With kind -1 a member is taken out of the tally; with a kind of 0 or more the tally is left
// alone, and an unknown kind becomes 0. A life of -1 means the member's own life.
FollowerAgent* Building::CreateFollower(int32_t mode, ResidentTally* tally, int32_t side, float life, int32_t kind) {
  if (kind == -1 && (!tally || tally->count == 0)) return nullptr;
  if (!G) return nullptr;
  // Allocated before TakeOne runs, so when no agent is to be had the tally keeps its member.
  FollowerAgent* agent = G->followers.Allocate();
  if (!agent) return nullptr;
  TrackMetric("gamelogic:follower:created", 1.0f, 0);

  uint8_t sex = randomSex();
  float memberLife = kDefaultMemberLife;
  int32_t leaverKind = kind >= 0 && kind < TALLY_KINDS ? kind : 0;
  if (kind < 0 && tally) {
    int32_t taken = 0;
    if (tally->TakeOne(&taken, &sex, &memberLife)) leaverKind = taken;
  }

  const CQxVec3 door = GetDoorPoint();
  const float dir[3] = {m_entryX - door.x, m_entryY - door.y, -door.z};
  agent->nameId = 0;
  agent->trait = 0;
  if (mode == EXIT_FLINCH || mode == EXIT_WOUNDED) {
    const float u = RandomRange(-0.5f, 0.5f), v = RandomRange(-0.5f, 0.5f);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    agent->Init(X() + u, Y() + v, Z(), RandomRange(0.0f, kTwoPi), side, zero, leaverKind);
  } else {
    agent->Init(door.x, door.y, door.z, 0.5f, side, dir, leaverKind);
  }
  const float bonus = G->upgradeFactors[UPGRADE_FOLLOWER_HEALTH];
  // The upgrade bonus is added to a life given by the caller as well as to the member's own.
  float agentLife = (life == -1.0f ? memberLife : life) + bonus;

  if (Abode* abode = owningAbode(this)) AssignNameFromBuildingToFollower(abode, agent);
  // A follower keeps the kind it was counted under inside (a champion leaves as a champion); the
  // name's own kind is only a record of how it went in.
  agent->kind = leaverKind;
  agent->variant = sex;

  switch (mode) {
    case EXIT_HIT:
      agent->body.StartReaction(kReactionHit, 0.0f, 0.0f);
      break;
    case EXIT_FLINCH:
      agent->body.StartReaction(kReactionFlinchRandom, 0.0f, 0.5f);
      break;
    case EXIT_WOUNDED:
      agent->body.StartReaction(kReactionFlinchRandom, 0.0f, 0.5f);
      agentLife = RandomRange(agentLife * 0.02f, agentLife * 0.3f);
      break;
    case EXIT_THROWN: {
      agentLife = 1.0f;
      // Turns the way out by up to 15 degrees to either side. For dir (1, 0), phi 15 degrees and
      // speed 4, the push is about (3.86, 1.04), with a rise of 8 to 10.
      const float phi = RandomRange(-kFifteenDegrees, kFifteenDegrees);
      const float speed = RandomRange(3.0f, 6.0f);
      const float c = std::cos(phi), s = std::sin(phi);
      const float vz = RandomRange(2.0f, 2.5f);
      agent->SetLife(agentLife);
      agent->Launch((dir[0] * c - dir[1] * s) * speed, (dir[0] * s + dir[1] * c) * speed, vz * speed, 1.0f);
      break;
    }
    default:
      break;
  }
  agent->SetLife(agentLife);

  agent->networkId = NextNetworkObjectId();
  agent->netOwner = GetPlayerNrForOwner(side);
  if (agent->kind == KIND_CHAMPION) agent->body.SetScale(FollowerKnightScale);
  if (IsSessionJoinRequested()) SendPeepCreateEvent(agent);
  countChanged(this);
  return agent;
}

// Each success lowers the count, which ends the loops. The first null stops everything, since
// retrying could loop forever; those not yet released stay inside.
void Building::ReleaseAllFollowers(int32_t mode) {
  while (m_residents.count > 0)
    if (!CreateFollower(mode, &m_residents, m_Allegiance, -1.0f, -1)) return;
  while (m_invaders.count > 0)
    if (!CreateFollower(mode, &m_invaders, 1 - m_Allegiance, -1.0f, -1)) return;
}
