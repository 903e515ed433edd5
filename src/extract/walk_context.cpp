#include "extract/walk_context.h"

#include <new>

std::unique_ptr<WalkContext> NewWalkContext() {
    // Value-initialised, as a program's state is at its start: every table and buffer zero.
    return std::unique_ptr<WalkContext>(new (std::nothrow) WalkContext());
}
