// What the swamps use of the followers: whether a swamp is holding a follower (its swamp action
// has run long enough) and letting it go when the puddle holding it goes. Their null forms
// (swamp_neighbours_null.cpp) stand in until the followers are built: no follower is held. The
// followers' owner moves these into its own header and deletes the null forms.
#pragma once

// The body of a follower agent as the spatial partition holds it (entry type 5).
bool FollowerIsStuckInSwamp(void* body);
// Clears the follower's swamp state: its reference to the puddle and its swamp action.
void FollowerLeaveSwamp(void* body);
