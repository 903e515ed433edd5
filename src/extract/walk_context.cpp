#include "extract/walk_context.h"

#include <memory>
#include <new>
#include <utility>

std::unique_ptr<WalkContext> NewWalkContext() {
    // Value-initialised, as a program's state is at its start: every table and buffer zero.
    return std::unique_ptr<WalkContext>(new (std::nothrow) WalkContext());
}

void ResetWalkContext(WalkContext& walk) {
    std::unique_ptr<WalkContext> proof = std::move(walk.proof);
    std::destroy_at(&walk);
    std::construct_at(&walk);  // value-initialised, as NewWalkContext makes it
    if (proof != nullptr) ResetWalkContext(*proof);
    walk.proof = std::move(proof);
}
