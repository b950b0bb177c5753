// The XY graph's settings dialog.
#include "Plotcast.h"

int Plotcast::EditSettings(int) { return 4; }
