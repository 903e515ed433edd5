// The question before x replaces an existing file: asked on a terminal, answered by -o and -n
// or by an earlier A (all) or N (none).
#pragma once

// true when the file of the current entry, which exists, is to be replaced.
bool MayReplace();
