// The refinement messages of a faceted export: a budget of distance warnings
// (an edge lying off a face's surface by more than the accuracy) and a flag
// that the refinement-depth warning was written. Each export sets the budget
// when it starts (4 lines) and clears it when it ends; refinement running on
// several threads writes through one lock.
#pragma once

#include <cstdint>

class KxdbENTITY;

// Sets the number of distance lines still allowed and clears the depth flag.
void KxTessResetMsgBudget(int32_t lines);
int32_t KxTessMsgBudgetLeft();
// One warning line naming the edge (or vertex) and the face and giving the
// distance, while the budget lasts.
void KxRefineLog(const KxdbENTITY* entity, const KxdbENTITY* face, double distance);
// The warning that refinement reached its depth limit, once until the next reset.
void KxRefineDepthWarning();
