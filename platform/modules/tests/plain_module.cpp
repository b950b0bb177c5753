// A module with code and no resources.
extern "C" __attribute__((visibility("default"))) int PlainAnswer() { return 42; }
