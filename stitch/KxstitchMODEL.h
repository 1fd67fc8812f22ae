// The whole-model stitch: the bodies and free surfaces at the top of the model in one stitcher,
// then the members of every assembly definition (each definition once, along the first
// occurrence met), with the counts of one-sided edges before and after in the message stream.
#pragma once

class KxdbMODEL;
class KxdbINSTANCE;
class KxdrawPATH;
class Kxtolerances;

void KxStitchModel(KxdbMODEL& model, Kxtolerances& tol);
// One top-level occurrence on its own (its visit marks cleared before and after).
void KxStitchAssembly(KxdbINSTANCE& occurrence, Kxtolerances& tol);
// The members of the occurrence's definition, then its sub-assemblies (path: the occurrences
// from the top-level one down to this one's parent).
void KxStitchMembers(KxdbINSTANCE& occurrence, KxdrawPATH& path, Kxtolerances& tol);
// The batch run's hook ("-stitch"): registered at start-up.
bool KxStitchModelHook(KxdbMODEL& model);
