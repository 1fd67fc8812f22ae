// Names, colours, translucency and layers that a transmit file hangs on its bodies, faces, edges,
// vertices, instances and assemblies as attribute nodes of their attributes_features chains, and
// their application to the model entities made from those nodes.
//
// The system attributes are told by their definition's type id (8017 name, 8001 colour, 8015
// translucency); names and layers written by other systems as user attributes (type id 9000) by
// the definition's identifier. Malformed or foreign attributes give nothing and are passed over.
#pragma once

#include <string>
#include <vector>

class KxdbENTITY;
class KxdbFACE;
class KxdbMODEL;
class KxdbTOPent;
class KxxtENTITY;
class Kxlayer;
struct KxpendingNAMES;

// A colour as the file stores it, with its opacity (1 opaque).
struct KxxtCOLOUR {
    double red = 0.0, green = 0.0, blue = 0.0;
    double alpha = 1.0;
};

// Every operation takes the first node of a chain (null allowed). The walk examines attributes,
// passes features, and ends at any other node, at null, or where the chain runs back on itself.

// The entity's name: a type 8017 attribute's first non-empty string, else that of a user attribute
// "ATTRIB_XPARASOLID_NAME"; false when there is none.
bool KxXtAttrName(const KxxtENTITY* chain, std::u16string& name);
// The colour of a type 8001 attribute (its first field's first three reals) with the opacity
// 1 - t of the first type 8015 attribute whose translucency t is not negative; false without a
// colour.
bool KxXtAttrColour(const KxxtENTITY* chain, KxxtCOLOUR& colour);
// The layer names of the user attributes "ATTRIB_XGENERIC_LAYER_NAME" and "ATTRIB_XPARASOLID_LAYER"
// in chain order: strings with blanks as '_' ("0" is "Layer_0"), integers as their decimal text
// (0 as "9999").
std::vector<std::u16string> KxXtAttrLayerNames(const KxxtENTITY* chain);
// The model's layers of the entity's layer names (made when missing), last name first.
std::vector<Kxlayer*> KxXtAttrLayers(const KxxtENTITY* chain, KxdbMODEL& model);

// The entity gets the XT name of the chain: given at once when the model does not use it yet,
// else left to the import's final renaming through the pending names (when a list is given).
void KxXtNameEntity(const KxxtENTITY* chain, KxdbENTITY& entity, KxdbMODEL& model, KxpendingNAMES* names);
// The entity gets the chain's colour (a palette colour of the model's colour table); with
// withAlpha false it is opaque (curves and points).
void KxXtColourEntity(const KxxtENTITY* chain, KxdbENTITY& entity, bool withAlpha);
// The entity joins the layers of the chain.
void KxXtLayerEntity(const KxxtENTITY* chain, KxdbTOPent& entity, KxdbMODEL& model);
void KxXtLayerEntity(const KxxtENTITY* chain, KxdbFACE& face, KxdbMODEL& model);
