// The window text driver: the standard output's driver that puts each character into the
// current window, wrapping at its right edge and scrolling it at its bottom.
#pragma once

#include "platform/text_file.h"

extern TextRoutine SavedConsoleOutput;  // the console driver's output routine, kept at binding

void AssignWindowText(TextFile& f);
void WindowPutChar(char ch);
void StartWindowOutput();
void StopWindowOutput();
// Start-up of the window layer: installs its exit hook, then StartWindowOutput.
void InitWindowLayer();
