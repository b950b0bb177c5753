// Gives a module that loads but exports no COM functions.
extern "C" __attribute__((visibility("default"))) int Nothing() { return 0; }
