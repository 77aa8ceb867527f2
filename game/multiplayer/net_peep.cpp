// The "Peep" changes: a follower's record filled from its agent and body and sent, and a received
// one applied to the agent with the same network id (made when this machine has none).
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/bit_stream.h"
#include "population/follower_agent.h"
#include "population/nav_map.h"

namespace {

// Life counts as alive above this and dead below it. OnPeepEvent compares the life before and
// after a record: 3.0 to 0.0 is a death, 0.0 to 0.0 is not.
constexpr float kDeadLife = 0.1f;
constexpr int32_t kReactionChampionArrives = 33;
constexpr int32_t kReactionFalling = 32;

int32_t localNr() { return GetLocalPlayerNr(); }

// Used here with uint32_t, where a negative number that was stored unsigned is huge and so comes
// out as the upper bound.
template <typename T>
T held(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

float finiteOr(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

// SendPeepChangeEvent: the record of the agent for the kind, written and raised.
void sendPeepChange(int32_t kind, const char* verb, uint64_t id, FollowerAgent* agent) {
  NetPeep r;
  FillNetPeep(&r, *agent);
  // The caller's id replaces the one FillNetPeep took from the agent, so the record goes to
  // whichever follower the caller names.
  r.id = id;
  if (kind == NET_PEEP_PATH) {
    for (int32_t i = 0; i < r.waypointCount; ++i)
      LogPrint(kSessionLogChannel, "[%i] waypoints sending %i (x %f x2 %f) (y %f y2 %f)", localNr(), i,
               static_cast<double>(r.waypoints[i][0]), static_cast<double>(r.waypoints[i][0]),
               static_cast<double>(r.waypoints[i][1]), static_cast<double>(r.waypoints[i][1]));
  }
  // This test only decides on the log line; the record is sent either way.
  if (!agent->IsLocallyOwned())
    LogPrint(kSessionLogChannel, "(%" PRIx64 ") [%i] Peep Send change owner event %i -> %i", id, localNr(), localNr(),
             agent->netOwner);
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  // Write also stamps the kind and may shorten the path, so the waypoints logged above can
  // outnumber those sent. If it fails, no change is raised.
  if (r.Write(stream, kind)) RaiseWorldChange("Peep", verb, buffer, stream.GetByteCount());
}

// Every sender asks this before it touches the agent, so a null agent or a single-player game ends
// there. The seam note comes earlier and is made even when nothing is sent.
bool sendsPeeps(const FollowerAgent* agent) { return agent && IsMultiplayerGameRunning(); }

// Belief for a death is paid once, when the life crosses below the threshold.
void applyDeath(FollowerAgent* agent) {
  LogPrint(kSessionLogChannel, "(%" PRIx64 ") [%i] Peep death applied", agent->networkId, localNr());
  agent->GrantDeathBelief();
}

void applyPath(FollowerAgent* agent, const NetPeep& r) {
  Follower& body = agent->body;
  // The record's own target serves only when the body has no nav agent or the record has no
  // waypoints; otherwise the first waypoint replaces it.
  float tx = r.targetX, ty = r.targetY;
  if (body.navAgent) {
    NavAgent& nav = *body.navAgent;
    nav.path.clear();
    for (int32_t i = 0; i < r.waypointCount; ++i)
      LogPrint(kSessionLogChannel, "[%i] waypoints recieved %i x %f y %f", localNr(), i,
               static_cast<double>(r.waypoints[i][0]), static_cast<double>(r.waypoints[i][1]));
    // The path is kept goal first: the last point is the next one to walk to.
    for (int32_t i = r.waypointCount - 1; i >= 0; --i) {
      // Waypoints arrive next point first, so they are pushed from the far end. Received A, B, C
      // are stored as C, B, A, which leaves A at the back. The wire range is wider than the map,
      // hence the clamp.
      NavPoint p;
      p.x = ClampMapCoordinate(r.waypoints[i][0]);
      p.y = ClampMapCoordinate(r.waypoints[i][1]);
      p.isWorld = 1;
      nav.path.push_back(p);
    }
    if (r.waypointCount > 0) {
      tx = r.waypoints[0][0];
      ty = r.waypoints[0][1];
    }
    // Cleared once the received path is in place, so a pending request for a fresh one does not
    // remain beside it.
    nav.request &= ~NAV_REQUEST_FRESH_PATH;
    LogPrint(kSessionLogChannel, "[%i] waypoints recieved %i", localNr(), r.waypointCount);
  }
  // The height is the body's current one, because the record has no height for its target.
  body.SetMoveTarget(tx, ty, body.position[2], true, false);
}

// The common "default" part of an update: the action codes the body plays.
void applyActionCodes(FollowerAgent* agent, const NetPeep& r) {
  Follower& body = agent->body;
  // Two separate ranges of action codes are accepted. A code in neither leaves the body's current
  // action as it was.
  if ((r.currentAction >= 0 && r.currentAction < ACTION_CALLER_LIMIT) ||
      (r.currentAction >= ACTION_ARRIVED && r.currentAction <= ACTION_SITTING))
    body.action = r.currentAction;
  // actionB carries the sender's body.state, as codeC carries reactionState and valueR stateTimer;
  // FillNetPeep makes the same pairing in the other direction.
  if (r.actionB >= static_cast<int32_t>(STATE_INERT) && r.actionB <= static_cast<int32_t>(STATE_POINT_UP))
    body.state = static_cast<uint32_t>(r.actionB);
  body.reaction = static_cast<uint32_t>(r.reaction);
  body.reactionState = static_cast<uint32_t>(r.codeC);
  body.stateTimer = r.valueR;
}

void faceMotion(Follower& body, const NetPeep& r) {
  // With no motion in the plane there is no direction to take, so the body keeps its heading.
  if (r.motion[0] != 0.0f || r.motion[1] != 0.0f) body.FaceDirection(r.motion[0], r.motion[1], 0.0f);
}

}  // namespace

// A linear walk in list order that returns the first match. It gives null both when there is no
// world and when no follower has the id, so callers must test the result.
FollowerAgent* FindFollowerByNetworkId(uint64_t id) {
  if (!G) return nullptr;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    if (a->networkId == id) return a;
  return nullptr;
}

// Copies the follower into wire form without changing it. The kind is not set here; Write does
// that. Codes that could exceed their wire range are capped here.
void FillNetPeep(NetPeep* out, const FollowerAgent& agent) {
  NetPeep& r = *out;
  const Follower& body = agent.body;
  r.id = agent.networkId;
  r.owner = agent.netOwner;
  r.allegiance = agent.allegiance;
  // A pointer means nothing on another machine, so the link travels as a network id. The target
  // may be absent or have no agent, and both cases give no link.
  const FollowerAgent* linked = body.target ? body.target->agent : nullptr;
  r.hasLink = linked != nullptr;
  r.linkedId = linked ? linked->networkId : 0;
  r.kind9Value = static_cast<int32_t>(held<uint32_t>(agent.championStrength, 0, 200));
  r.kind11Value = agent.life;
  r.waypointCount = 0;
  if (body.navAgent) {
    // Sent in walking order, the next point first.
    const auto& path = body.navAgent->path;
    // The stored path is goal first, so it is read from the back: goal, mid, next becomes next,
    // mid, goal. When the cap is reached, the points nearest the goal are the ones left out.
    for (size_t i = path.size(); i > 0 && r.waypointCount < kNetWaypointsMax; --i) {
      float wx = 0, wy = 0;
      path[i - 1].ToWorld(&wx, &wy);
      r.waypoints[r.waypointCount][0] = wx;
      r.waypoints[r.waypointCount][1] = wy;
      ++r.waypointCount;
    }
  }
  r.x = body.position[0];
  r.y = body.position[1];
  r.z = body.position[2];
  for (int i = 0; i < 3; ++i) r.motion[i] = body.velocity[i];
  r.life = agent.life;
  r.variant = agent.variant != 0;
  r.followerKind = agent.kind;
  r.valueP = body.buryAmount;
  r.heading = body.heading;
  r.spriteLayer = body.animSlot;
  r.bodyFlag1 = body.walkingForward != 0;
  r.scaleA = agent.speedMultiplier;
  r.scaleB = body.scale;
  // The cap is applied while the value is still unsigned; cast first, a very large code could turn
  // negative and be sent as 0.
  r.actionA = static_cast<int32_t>(held<uint32_t>(body.enteredState, 0, kNetActionCodeMax));
  r.currentAction = body.action;
  r.actionB = static_cast<int32_t>(held<uint32_t>(body.state, 0, kNetActionCodeMax));
  r.reaction = static_cast<int32_t>(held<uint32_t>(body.reaction, 0, kNetActionCodeMax));
  r.valueQ = body.fightTimer;
  r.valueR = body.stateTimer;
  r.bodyFlag2 = body.stepped != 0;
  r.heightSteps = body.level;
  r.heightState = body.pendingLevelDelta;
  r.followerType = static_cast<int32_t>(body.navKind);
  r.spriteFlag = body.animLoops != 0;
  r.targetX = body.moveTarget[0];
  r.targetY = body.moveTarget[1];
  // If the path was cut at the cap, this is the last point kept, not the goal. A later trim in
  // NetPeep::Write does not move it.
  if (r.waypointCount > 0) {  // the path's end point
    r.targetX = r.waypoints[r.waypointCount - 1][0];
    r.targetY = r.waypoints[r.waypointCount - 1][1];
  }
  r.spriteVariant = body.animVariant;
  r.codeC = static_cast<int32_t>(held<uint32_t>(body.reactionState, 0, kNetActionCodeMax));
  r.bodyState = agent.releasePending != 0 ? 1 : 0;
}

// ---- senders -------------------------------------------------------------------------------------

void SendPeepCreateEvent(FollowerAgent* agent) {
  SeamNote("SendPeepCreateEvent");
  if (!sendsPeeps(agent)) return;
  const Follower& body = agent->body;
  int32_t kind = NET_PEEP_CREATE;
  // The order of the tests matters: a thrown body that also has the falling reaction is sent as
  // flying, so the receiver launches it with the motion in the record.
  if (body.reaction == static_cast<uint32_t>(kReactionChampionArrives)) kind = NET_PEEP_CREATE_CHAMPION;
  else if (body.action == ACTION_THROWN) kind = NET_PEEP_CREATE_FLYING;
  else if (body.reaction == static_cast<uint32_t>(kReactionFalling)) kind = NET_PEEP_CREATE_FALLING;
  sendPeepChange(kind, "create", agent->networkId, agent);
}

void SendPeepUpdateEvent(uint64_t networkId, FollowerAgent* agent, int32_t code) {
  SeamNote("SendPeepUpdateEvent", networkId, code);
  if (!sendsPeeps(agent)) return;
  // The code becomes the record's kind, which decides both the fields written and the branch
  // OnPeepEvent takes.
  sendPeepChange(code, "update", networkId, agent);
}

void SendPeepOwnerChangeEvent(uint64_t networkId, FollowerAgent* agent) {
  SeamNote("SendPeepOwnerChangeEvent", networkId);
  if (!sendsPeeps(agent)) return;
  // The new owner must already be in agent->netOwner, since FillNetPeep reads it from there. The
  // verb is a plain update, so the receiver applies the rest of the record too.
  sendPeepChange(NET_PEEP_OWNER, "update", networkId, agent);
}

void SendPeepHealthEvent(FollowerAgent* agent) {
  SeamNote("SendPeepHealthEvent");
  if (!sendsPeeps(agent)) return;
  sendPeepChange(NET_PEEP_HEALTH, "healthUpdate", agent->networkId, agent);
}

void SendPeepDestroyEvent(uint64_t networkId, FollowerAgent* agent) {
  SeamNote("SendPeepDestroyEvent", networkId);
  if (!sendsPeeps(agent)) return;
  // The full record is filled from the agent, so call this while the agent still exists. The
  // receiver acts on the verb, not on the kind.
  sendPeepChange(NET_PEEP_DESTROY, "destroy", networkId, agent);
}

// ---- receiver ------------------------------------------------------------------------------------

void OnPeepEvent(int32_t sender, const room::Hashtable& table) {
  NetChange change;
  if (!ReadNetChange(sender, table, "Peep", &change)) return;
  NetPeep r;
  BitStream stream(change.bytes, change.size);
  // A failed read may leave the record partly filled, so nothing in it is used after this point.
  if (!r.Read(stream)) {
    LogDroppedEvent(sender, "Peep", "payload short or out of range");
    return;
  }
  // Owner and side index the players' tables; a kind outside the follower kinds and a point off
  // the map would place or size a follower this machine could never have made.
  const bool full = r.kind != NET_PEEP_HEALTH;
  // The wire range includes kNetAllegianceMax itself, so this rejects the one value Read lets
  // through that is no valid index.
  if (r.owner >= kNetAllegianceMax || r.allegiance >= kNetAllegianceMax) {
    LogDroppedEvent(sender, "Peep", "owner or allegiance out of range");
    return;
  }
  // The wire allows kinds up to 5 and points from -10 to 1034, both wider than what is accepted
  // here. The negated form also rejects a NaN coordinate, for which every comparison is false.
  if (full && (r.followerKind > 3 || !(r.x >= 0.0f && r.x < MAP_CELL_SIDE && r.y >= 0.0f && r.y < MAP_CELL_SIDE))) {
    LogDroppedEvent(sender, "Peep", "kind or point off the map");
    return;
  }
  const int32_t me = localNr();
  LogPrint(kSessionLogChannel, "[%i] Peep event recieved : %s { %s }", me, change.verb, r.DebugText());
  const bool destroy = std::strcmp(change.verb, "destroy") == 0;
  const bool create = std::strcmp(change.verb, "create") == 0;
  FollowerAgent* agent = FindFollowerByNetworkId(r.id);
  if (destroy) {
    LogPrint(kSessionLogChannel, "[%i] Peep being deleted : %s { %s }", me, change.verb, r.DebugText());
    // Nothing here by that id: there is nothing to remove and nothing to apply.
    if (!agent) return;
    // Only a mark is set and control carries on. A full record with this verb matches neither life
    // nor update branch below, so its position and actions are not applied.
    agent->releasePending = 1;
  } else if (create && agent) {
    // A second create for a known id keeps the one follower and applies the record to it.
    LogPrint(kSessionLogChannel, "(%" PRIx64 ") [%i] DUPLICATE Peep created IN CONTROL: %i OWNER %i, applied as an update",
             r.id, me, GetPlayerNrForOwner(r.allegiance), r.owner);
  } else if (!agent) {
    if (!full || !G) return;  // a life alone cannot make a follower
    // Reached for any verb but destroy, so an update for an unknown id makes the follower here and
    // then runs through the update branch as well.
    agent = G->followers.Allocate();
    if (!agent) return;
    agent->nameId = 0;
    agent->kind = 0;
    agent->trait = 0;
    agent->Init(r.x, r.y, r.z, finiteOr(r.heading, 0.0f), r.allegiance, nullptr, 0);
    agent->SetLife(r.life);
    SetFollowerKind(agent, r.followerKind);
    agent->variant = r.variant ? 1 : 0;
    // From here on later events can find this follower by id. Setting the owner now also keeps the
    // owner-change step below from firing for a new follower.
    agent->networkId = r.id;
    agent->netOwner = r.owner;
    LogPrint(kSessionLogChannel, "(%" PRIx64 ") [%i] Peep created IN CONTROL: %i OWNER %i ", r.id, me,
             GetPlayerNrForOwner(r.allegiance), r.owner);
    if (r.kind == NET_PEEP_CREATE_CHAMPION) {
      agent->body.StartReaction(kReactionChampionArrives, 0.0f, 0.0f);
    } else if (r.kind == NET_PEEP_CREATE_FALLING) {
      agent->body.StartReaction(kReactionFalling, 0.0f, 0.5f);
    } else if (r.kind == NET_PEEP_CREATE_FLYING) {
      // ClampThrow works on a copy and fills in the scale. If it refuses the throw, the follower
      // stays where Init put it.
      float v[3] = {r.motion[0], r.motion[1], r.motion[2]};
      float scale = 1.0f;
      if (ClampThrow(v, &scale)) agent->Launch(v[0], v[1], v[2], scale);
    }
  }

  Follower& body = agent->body;
  // Taken after any creation, so a follower that arrives already dead does not count as a fresh
  // death.
  const float oldLife = agent->life;
  // A life-only record carries no position or action: whatever its verb, only the life is taken.
  if (std::strcmp(change.verb, "healthUpdate") == 0 || !full) {
    agent->SetLife(r.life);
  } else if (std::strcmp(change.verb, "update") == 0) {
    agent->SetLife(r.life);
    if (std::isfinite(r.scaleB) && r.scaleB > 0.0f) body.SetScale(r.scaleB);
    // The link is turned back into a local body. An id unknown here, or the follower's own, clears
    // the target instead of leaving an old one.
    FollowerAgent* linked = r.hasLink ? FindFollowerByNetworkId(r.linkedId) : nullptr;
    if (linked && linked != agent) body.target = &linked->body;
    else body.ClearTarget();
    switch (r.kind) {
      case NET_PEEP_STOP: body.SetAction(ACTION_IDLE); break;
      case NET_PEEP_MOVE:
        if (r.currentAction >= 0 && r.currentAction < ACTION_CALLER_LIMIT) body.action = r.currentAction;
        // The target is set again only when it differs from the one the body holds.
        if (r.targetX != body.moveTarget[0] || r.targetY != body.moveTarget[1])
          body.SetMoveTarget(r.targetX, r.targetY, body.position[2], true, false);
        break;
      case NET_PEEP_IDLE:
        // Drops the link that was resolved just above: this kind leaves the follower without a
        // target.
        body.ClearTarget();
        body.SetLevel(r.heightSteps);
        if (r.life > 0.0f) faceMotion(body, r);
        agent->SetJob(1, 0, 0);
        body.SetAction(ACTION_IDLE);
        break;
      case NET_PEEP_CHAMPION:
        agent->championStrength = static_cast<uint32_t>(r.kind9Value);
        SetFollowerKind(agent, r.followerKind);
        body.ClearTarget();
        body.SetLevel(r.heightSteps);
        faceMotion(body, r);
        break;
      case NET_PEEP_STATE:
        body.SetLevel(r.heightSteps);
        if (r.life > 0.0f) faceMotion(body, r);
        applyActionCodes(agent, r);
        break;
      // Replaces the life set at the top of this branch; FillNetPeep fills both fields from the
      // same value.
      case NET_PEEP_KIND11: agent->SetLife(r.kind11Value); break;
      case NET_PEEP_PATH:
        // The path goes first because it sets a move target; the sender's action and state are
        // written after it and so have the last word.
        applyPath(agent, r);
        applyActionCodes(agent, r);
        break;
      default: applyActionCodes(agent, r); break;
    }
    // Done after the switch, so a move target set there used the height from before this record.
    SetFollowerNetPosition(agent, r.x, r.y, r.z);
  }
  // A follower owned by this machine never changes owner through a received record. For others
  // AcceptFollowerOwnerChange may still refuse, and then life and job stay untouched.
  if (!agent->IsLocallyOwned() && agent->netOwner != r.owner) {
    LogPrint(kSessionLogChannel, "(%" PRIx64 ") [%i] Peep Recv change owner event %i -> %i", r.id, me,
             agent->netOwner, r.owner);
    if (AcceptFollowerOwnerChange(agent, r.owner)) {
      agent->SetLife(r.life);
      if (agent->life > kDeadLife) agent->SetJob(1, 0, 0);
    }
  }
  // Tested last because both the update and the owner change can set the life; one record can
  // therefore pay at most once.
  if (oldLife > kDeadLife && agent->life < kDeadLife) applyDeath(agent);
}
