#include "ThreadPlacement.h"

// Windows starts a new thread on an idle processor where there is one.
void MoveOffThisProcessor(std::thread&) {}
