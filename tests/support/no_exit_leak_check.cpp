// The GL back end's test program runs no leak check at its exit in the sanitizer build. At exit the
// GL library's threads are being torn down, and the checker's own thread faults now and then while
// it stops them ("Tracer caught signal 11"), failing a run whose tests had all passed; running the
// check earlier, once the tests were done, made it rarer but not rare enough. What the GL library
// keeps is not ours to report anyway, and the engine's code these tests reach is leak-checked by
// the other test programs.
//
// The sanitizer's shared runtime looks the hook up among the program's exported symbols, so it is
// exported even though the build hides symbols by default.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return 1; }
#endif
