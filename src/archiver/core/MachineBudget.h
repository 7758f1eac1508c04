#pragma once

#include "ArchiverOptions.h"

// The cores this process may run on, and a quarter of the memory it can have:
// the machine's physical memory, lowered to its control group's limit and to
// half of its address-space and data limits (threads and code need the rest).
EncoderBudget MachineBudget();
