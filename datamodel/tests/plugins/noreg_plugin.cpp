// A module with no registration of its own.
extern "C" __attribute__((visibility("default"))) int Nothing() { return 0; }
