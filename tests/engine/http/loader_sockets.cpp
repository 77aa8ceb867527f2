// The loader-side seam of the runtime's socket tests, built into this program too.
#include "engine/qxcrt/sockets_loader_side.cpp"
