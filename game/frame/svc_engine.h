// What the game uses of the engine's runtime and foundation: the C runtime (memory, files and
// streams, formatted input and output, rand, exit) under namespace qxcrt, the string hash, the
// image record and the resource manager.
#pragma once
#include "qxcrt/qxcrt.h"
#include "util/hash.h"
