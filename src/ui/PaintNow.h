#pragma once

// Lets the toolkit paint what changed (a busy window, a gauge) while a
// handler keeps the thread busy. Only UI events are processed; the toolkit
// holds back what the user does meanwhile and delivers it once the handler
// has returned.
void PaintPendingChanges();
