// The program whose precompiled header the test programs share (tests/CMakeLists.txt); it is
// compiled for that header and never linked or run.
