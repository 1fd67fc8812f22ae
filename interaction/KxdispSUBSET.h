// Display subsets: one group, layer or stored view of the model shown alone (everything hidden,
// then its members shown again, so that blank flags and records carry the subset), or one
// drawing sheet shown in place of the model.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class KxdbENTITY;
class KxdrawITEM;
class KxdbGROUP;
class KxdbMODEL;
class KxdbTOPent;
class Kxlayer;
class Kxview;
class KxmsgSTREAM;

// Releases the cosmetic graphics, with an information line, when there are any.
void KxClearCosmetics();

// The members of a group, a layer (its entities, then its faces) or a stored view.
std::vector<KxdbENTITY*> KxSubsetMembers(const KxdbGROUP& group);
std::vector<KxdbENTITY*> KxSubsetMembers(const Kxlayer& layer);
std::vector<KxdbENTITY*> KxSubsetMembers(const Kxview& view);

// Shows the members alone in the display context (2 group, 4 layer, 8 stored view): operations
// cancelled, cosmetics cleared, everything hidden, the members shown again and the model items
// made anew. An empty member list changes nothing: putLabel writes the subset's label and the
// line ends with "は空です"; false then.
// makeItem gives each of the two model items (display and pick) of the subset; none: the model
// drawn as a whole.
bool KxShowSubset(KxdbMODEL& model, int32_t context, const std::vector<KxdbENTITY*>& members,
                  const std::function<void(KxmsgSTREAM&)>& putLabel,
                  const std::function<KxdrawITEM*()>& makeItem = {});

// The group, layer or stored view shown alone, its own item drawing it (a group with a colour of
// its own draws what it shows in that colour). False, with the "は空です" line, when it has no
// members.
bool KxShowGroup(KxdbMODEL& model, KxdbGROUP& group);
bool KxShowLayer(KxdbMODEL& model, Kxlayer& layer);
bool KxShowView(KxdbMODEL& model, Kxview& view);

// Shows the drawing sheet in place of the model (rotation only in the screen plane). A switch
// from another context, when the panel has not shown a sheet yet, says so in an information
// line and answers true (the caller stores the view first).
bool KxShowDrawingSheet(KxdbTOPent* sheet, bool panelShown);
