// Hiding and showing entities as a whole: everything, everything again, or one kind of entity
// (the display subsets of the View menu stand on these).
#pragma once

#include <cstdint>

class KxdbMODEL;

// Display contexts that hide a kind of entity.
enum KxblankKIND : int32_t {
    KxBLANK_ALL_BUT_WIRE = 32,   // everything but points, curves and annotations hidden
    KxBLANK_WIRE = 64,           // points, curves and annotations hidden
    KxBLANK_ANNOTATIONS = 128,   // the drawing entities hidden
    KxBLANK_ALL_BUT_SOLIDS = 256 // everything but solids and shells hidden
};

// Sets the blank flag of every top-level entity.
void KxBlankAll(KxdbMODEL& model);
// Shows everything again: removes every per-occurrence blank record and blank flag of the
// model's top-level entities (and what lies below them), drawing sheets, dimension groups and
// coordinate systems.
void KxUnblankAll(KxdbMODEL& model);
// Sets the blank flag of every entity, also inside assemblies, that the context hides.
void KxBlankByKind(KxdbMODEL& model, int32_t context);
