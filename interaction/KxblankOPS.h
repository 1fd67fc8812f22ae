// Hiding and showing entities as a whole: everything, everything again, or one kind of entity
// (the display subsets of the View menu stand on these).
#pragma once

#include <cstdint>
#include <vector>

#include "interaction/Kxoper.h"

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

class KxdbENTITY;
class KxdrawPATH;

// Hides the entity along the path (null or empty: everywhere). Finer records below the occurrence
// go; a path already recorded is not recorded twice; a curve or dimension of a dimension group
// hides every member of the group.
void KxBlankEnt(const KxdrawPATH* path, KxdbENTITY* e);
// Shows the entity along the path (null or empty: everywhere) without making anything else
// visible: a hidden instance above it is shown with its other contents hidden along this
// occurrence, level by level; a face of a hidden body shows the body with its other faces hidden.
void KxUnblankEnt(KxdbENTITY* e, const KxdrawPATH* path);
// Shows the listed entities again (null entries skipped; a face stands for its body in the
// assemblies), after everything was hidden: a listed face shows alone among its body's faces.
void KxShowMembers(const std::vector<KxdbENTITY*>& members);

// The pick command that hides picked entities (variant 1: top-level entities and assembly
// components) or picked faces (otherwise).
class KxblankENTITIES : public Kxoper
{
  public:
    explicit KxblankENTITIES(int variant);
    bool Execute() override;
};
void KxStartBlankCommand(int variant);
