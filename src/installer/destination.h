// Destination selection: the first five PATH directories offered by number, RETURN for a typed
// destination, ESC to give up. The destination must exist already; the driver's change of
// directory is the test.
#pragma once

#include "platform/short_str.h"

// Sets DestPath and DestinationChosen, or AbortRequested.
void ChooseDestination();

// A destination without a drive designation, made absolute from StartDrive and StartDir
// (KAV\ -> C:\UTIL\KAV\ when the installer started in C:\UTIL); any other text unchanged.
ShortStr AnchorDestination(const ShortStr& dest);
