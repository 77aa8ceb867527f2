// The world actions' module state as their own source files share it (world_actions.cpp owns it).
#pragma once
#include "settlements/world_actions.h"

WorldActionState& worldActions();
