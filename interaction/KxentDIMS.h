// The dimensions that refer to an entity (the entity they measure, or the coordinate system they
// were laid out in) follow it: they go when it is deleted and hide and show with it.
#pragma once

class KxdbMODEL;
class KxdbTOPent;

// Deletes from the model every top-level dimension that refers to the entity.
void KxDeleteDimsOfEnt(KxdbTOPent* e, KxdbMODEL& model);
// Hides (hide true) every top-level dimension of the model that refers to the entity, or shows it
// again: a dimension of a dimension group shows with every member of its group.
void KxBlankDimsOfEnt(KxdbTOPent* e, bool hide, KxdbMODEL& model);
