// What the foundation asks of the model database: the current model's unit, the active local
// coordinate system and the labels of entities and argument items. The model database (and the
// operations that own argument items) install the hooks; a hook left null gives the stand-in
// noted beside it, so foundation code and its tests run without a model.
#pragma once

#include <string>

struct KxlenUNIT;
class KxdbENTITY;
class KxargITEM;

// What the message stream needs to know of an argument item.
struct KxargITEMview {
    const KxdbENTITY* entity = nullptr;
    int typeCode = 0;      // entity type code (13 composite curve, 15 polygon mesh, ...)
    int elementIndex = -1; // element of a polygon mesh; -1 when the item names no element
};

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
    // The label of one element of a polygon mesh: the entity label, " Vertex " or " Facet " and
    // the element number. Null hook: the entity label.
    std::u16string (*meshElementLabel)(const KxdbENTITY* mesh, int elementIndex) = nullptr;
    // The entity, type code and element index of an argument item. Null hook: an item without entity.
    KxargITEMview (*argItemView)(const KxargITEM* item) = nullptr;
};

// The one set of hooks.
KxmodelLINK& KxGetModelLink();
