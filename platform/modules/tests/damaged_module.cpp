// A module whose resource block is damaged: the directory points past the end of the block.
#include <cstddef>

namespace {
const unsigned char kBlock[] = {
    'V', 'X', 'R', 'S', 'R', 'C', 0x1A, '\n', 1, 0, 24, 0, 40, 0, 0, 0, 1,    0, 0, 0,
    0,   0,   0,   0,   6,   0,   0,    0,    1, 0, 0,  0, 40, 0, 0, 0, 0xFF, 0, 0, 0,
};
}

extern "C" __attribute__((visibility("default"))) const unsigned char* VxResourceBlock(size_t* size) {
    *size = sizeof kBlock;
    return kBlock;
}
