// What the message stream asks of the model database: the current model's unit, the active local
// coordinate system and the labels of entities. The message stream lives in the foundation and
// serves every layer, but these belong to the model, so the model fills the hooks as its state
// changes; a hook left null gives the stand-in noted beside it, so foundation code and its tests
// run without a model.
//
//   currentUnit, entityLabel      filled by KxResetModelHolder (model/KxdbMODEL.cpp) whenever the
//                                 current model changes; null while there is none
//   activeLcsMap, activeLcsName   filled by KxSetActiveLcs (model/KxdbLCS.cpp); null while no
//                                 coordinate system is active
#pragma once

#include <string>

struct KxlenUNIT;
class KxdbENTITY;

struct KxmodelLINK {
    // The current model's unit. Null hook or null result: millimetres.
    const KxlenUNIT* (*currentUnit)() = nullptr;

    // The active local coordinate system. Returns false when there is none (null hook: none);
    // otherwise maps `in`, a model point (direction false) or a model direction (direction true,
    // linear part only), into local coordinates in `out`.
    bool (*activeLcsMap)(const double in[3], bool direction, double out[3]) = nullptr;
    // The name of the active local coordinate system. Null hook: empty.
    std::u16string (*activeLcsName)() = nullptr;

    // An entity's label: its name, a blank and its type name in square brackets. Null hook: "?".
    std::u16string (*entityLabel)(const KxdbENTITY* entity) = nullptr;
};

// The one set of hooks.
KxmodelLINK& KxGetModelLink(); // upward slot
