// The colour an entity or edge is drawn with: the pick highlight, a highlight
// inherited from the enclosing occurrence, the program-wide override colour,
// the colour recorded for the occurrence, the entity's own colour, the
// generated colours of the distinct-colour display, and for edges the
// free-edge and shared-edge colours. A null result keeps the colour already set.
#pragma once

#include <cstdint>

class Kxcolor;
class KxdbENTITY;
class KxdbEDGE;
class KxdrawPATH;

// The pick number of the entity ("whchpck"), or along a path the one its
// "pckPth" entry holds; -1 when not picked.
int32_t KxGetPickState(const KxdbENTITY* e, const KxdrawPATH* path);
// True for one of the pick highlight colours (palette entries 31 to 36).
bool KxHighlightColorP(const Kxcolor* c);

Kxcolor* KxEntDrawColor(const KxdbENTITY* e, const KxdrawPATH* path, const Kxcolor* inherited,
                        uint8_t& highlighted);
Kxcolor* KxEdgeDrawColor(const KxdbEDGE* e, const KxdrawPATH* path, const Kxcolor* inherited,
                         uint8_t& highlighted);
