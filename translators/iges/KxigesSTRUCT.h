// The structure entities of an IGES context turned into model structure: views into stored
// views, group associativities into model groups (or coordinate-system triads), and the notes
// on structure entities the import passes over.
#pragma once

#include <vector>

class KxdbMODEL;
class KxdbTOPent;
class Kxview;
class KxigesMODEL;
class KxigesVIEW;
struct KxpendingNAMES;

// The stored view made for a view entity (made once, named after its view number).
Kxview* KxIgesViewToDb(KxigesVIEW& view, KxdbMODEL& model);
// Every view of the context in file order; with rescale each is scaled by the unit factor.
void KxIgesViewsToDb(KxigesMODEL& ctx, KxdbMODEL& model, double factor, bool rescale);
// Every group associativity in file order: a coordinate-system triad in files written by this
// system where it is one, else a model group. Returns the coordinate systems made.
std::vector<KxdbTOPent*> KxIgesGroupsToDb(KxigesMODEL& ctx, KxdbMODEL& model, KxpendingNAMES& names,
                                          std::vector<KxdbTOPent*>& made);
// A warning naming each entity the import passes over without a model counterpart: annotations
// that could not be used, associativities that are neither groups nor view lists, external
// references of form 0.
void KxIgesNotePassedOver(KxigesMODEL& ctx);
