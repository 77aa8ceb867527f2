// The abode side of the "House" changes: which received records an abode can take, and the quiet
// in which a received change is applied. The operations themselves are declared with the other
// world neighbours (world_neighbours.h) and defined in net_abode.cpp against the real Abode and its
// Building.
// Application thread only.
#pragma once
#include <cstdint>

struct NetHouse;

// False, with the reason, when a record (other than a damage record, which carries no abode
// fields) names what no abode can be: a side other than 0 or 1, a rank above the highest, a state
// no abode has, more floors than an abode carries, or a mudhut of rank 0. The wire's own ranges
// are wider than the abode's, and these values would index the house tables on this side.
bool NetHouseFitsAbode(const NetHouse& record, const char** why);

// While one lives (and was asked to hold), the abode's own senders stay silent: an operation run to
// apply the other player's change must not send that change back to it.
class QuietHouseScope {
 public:
  explicit QuietHouseScope(bool hold = true);
  ~QuietHouseScope();
  QuietHouseScope(const QuietHouseScope&) = delete;
  QuietHouseScope& operator=(const QuietHouseScope&) = delete;

 private:
  bool hold_;
};
// True while a QuietHouseScope holds the senders.
bool HouseSendsHeld();
