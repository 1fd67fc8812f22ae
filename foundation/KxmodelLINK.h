// What the message stream asks of the model database: the current model's unit, the active local
// coordinate system and the labels of entities. The message stream lives in the foundation and
// serves every layer, but these belong to the model, so the model fills the hooks as its state
// changes; a hook left null gives the stand-in noted beside it, so foundation code and its tests
// run without a model.
//
//   currentUnit, entityLabel      filled by KxResetModelHolder (model/KxdbMODEL.cpp) whenever the
//                                 current model changes; null while there is none
//   entityTypeCode, putElementLabel, formatElementLabel
//                                 filled with entityLabel
//   activeLcsMap, activeLcsName   filled by KxSetActiveLcs (model/KxdbLCS.cpp); null while no
//                                 coordinate system is active
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct KxlenUNIT;
class KxdbENTITY;
class KxmsgSTREAM;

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
    // The entity's type code. Null hook: 0.
    int32_t (*entityTypeCode)(const KxdbENTITY* entity) = nullptr;
    // The label of element `id` of kind `kind` (1 vertex, 2 facet) of a polygon mesh: put on the
    // stream, or formatted into the buffer (always terminated). False, nothing written, for
    // another entity or kind. Null hooks: false.
    bool (*putElementLabel)(KxmsgSTREAM& stream, const KxdbENTITY* entity, int32_t kind,
                            int32_t id) = nullptr;
    bool (*formatElementLabel)(KxmsgSTREAM& stream, const KxdbENTITY* entity, int32_t kind, int32_t id,
                               std::span<char16_t> buffer) = nullptr;
};

// The one set of hooks.
KxmodelLINK& KxGetModelLink(); // upward slot
