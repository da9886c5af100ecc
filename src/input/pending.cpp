// The input service is not built yet: nothing to poll.
#include "input/input.h"

void input_task(int) {}
