/*
 * Keeps the reading model by reference, so that model must outlive it.
 */
#include "step/KxstepSTYLE.h"

#include "model/KxdbENTITY.h"
#include "model/KxdbMODEL.h"
#include "step/KxstepMODEL.h"

KxstepSTYLES::KxstepSTYLES(KxstepMODEL& r, KxdbMODEL&) : reading(r) {}

void KxstepSTYLES::Apply(KxdbENTITY&, int32_t) {}
