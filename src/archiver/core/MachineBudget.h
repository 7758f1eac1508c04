#pragma once

#include "ArchiverOptions.h"

// The cores this process may run on, and a quarter of the memory it can have:
// the machine's physical memory, lowered to its control group's limit and to
// half of its address-space and data limits (code needs the rest), less what
// a thread per core takes of those limits.
EncoderBudget MachineBudget();
