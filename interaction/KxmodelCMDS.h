// Commands that act on the whole model at once: deleting every note, every annotation or every
// local coordinate system, regenerating every dimension, and changing the model's unit. They
// leave redrawing (and rebuilding the model's display list) to the window.
#pragma once

#include <cstdint>

class KxdbMODEL;

// Deletes every top-level markup (type 5) through the model. The number deleted.
int32_t KxDeleteAllMarkups(KxdbMODEL& model);
// Deletes every top-level entity that is a drawing entity (dimensions, notes, drafting) and
// every drawing sheet with what it holds, then empties the model's list of dimension groups. The
// number deleted (a sheet counts as one).
int32_t KxDeleteAllAnnotations(KxdbMODEL& model);
// Deletes every coordinate system of the model's list, the last first (deleting one takes it off
// the list, so the list is copied first). The number deleted.
int32_t KxDeleteAllLcs(KxdbMODEL& model);

// Whether the model holds a top-level markup; whether it holds a top-level drawing entity, or
// else drawing sheets (the grey rules of the delete-all items).
bool KxModelHasMarkupP(const KxdbMODEL& model);
bool KxModelHasAnnotationP(const KxdbMODEL& model);
// The grey rule of the items that act on notes (delete all, move, modify): while a drawing sheet
// is shown, whether that sheet holds a note; otherwise whether the model holds a top-level one.
bool KxMarkupItemEnabledP(const KxdbMODEL& model);

// Regenerates every top-level dimension that has its generation record. An imported dimension
// (none) is left as it is and the warning "インポートされた寸法値の文字高さの変更はありません。"
// is printed once. The number regenerated.
int32_t KxRegenerateAllDims(KxdbMODEL& model);

// The unit items: enabled unless the model's unit is the one the IGES unit flag names; all are
// enabled while the model has no unit.
bool KxUnitItemEnabledP(const KxdbMODEL& model, int igesFlag);

// Changes the model's unit to the one the IGES unit flag names. Nothing happens for that very
// unit. A model without a unit adopts it; otherwise the model, its sizes, the view size, the
// pixel size and the translation of the view are scaled by the old-to-new factor, and the
// warning that imported dimension values keep their values is printed. Both ways print
// "現在の単位を変更：" and the unit's name. The caller rebuilds what is drawn when the result is
// true (the model was scaled): the entities' displays, the projection, the model display list.
bool KxChangeModelUnit(KxdbMODEL& model, int igesFlag);
