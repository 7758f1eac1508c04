#pragma once

// Lets the toolkit paint what changed (a busy window, a gauge) while a
// handler keeps the thread busy. Only UI events are processed, so nothing
// the user does reaches the program meanwhile.
void PaintPendingChanges();
