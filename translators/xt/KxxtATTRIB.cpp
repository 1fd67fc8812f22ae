/*
 * Reads names, colours, opacity and layers out of a chain of attribute nodes and puts them on
 * model entities. The reading functions hand a small visitor to WalkChain, which decides what
 * counts as an attribute and when the chain ends; a visitor answers true once it has what it
 * wants. The functions that change an entity call the readers first and leave the entity as it is
 * when these find nothing. No state is kept between calls.
 */
#include "translators/xt/KxxtATTRIB.h"

#include "app/KxpendingNAMES.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdbBREP.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtENTITY.h"
#include "platform/KxcodePAGE.h"

#include <cmath>
#include <functional>
#include <unordered_set>

namespace
{

constexpr int kTypeName = 8017;
constexpr int kTypeColour = 8001;
constexpr int kTypeTranslucency = 8015;
constexpr int kTypeUser = 9000;

// Calls visit for every attribute of the chain; a visit that answers true ends the walk. A chain
// that comes back to a node it passed ends there.
void WalkChain(const KxxtENTITY* chain, const std::function<bool(const KxxtATTRIB&)>& visit)
{
    // insert reports false for a node already in the set, which ends the loop, so a ring of nodes
    // is walked once and not forever.
    std::unordered_set<const KxxtENTITY*> seen;
    for (const KxxtENTITY* n = chain; n && seen.insert(n).second;) {
        if (n->TypeCode() == kXtAttribute) {
            const auto& a = static_cast<const KxxtATTRIB&>(*n);
            if (visit(a))
                return;
            n = a.next.node;
        } else if (n->TypeCode() == kXtFeature) {
            n = static_cast<const KxxtFEATURE&>(*n).next.node;
        } else {
            return;
        }
    }
}

int TypeId(const KxxtATTRIB& a)
{
    // An attribute without a definition counts as type 0, which matches none of the type constants
    // above.
    return a.definition.node ? a.definition.node->typeId : 0;
}

bool IdentifierIsP(const KxxtATTRIB& a, std::string_view id)
{
    const KxxtATTRdef* d = a.definition.node;
    return d && d->typeId == kTypeUser && d->identifier.node && d->identifier.node->text == id;
}

// A string field's text; empty for other fields and empty strings.
std::u16string StringOf(const KxxtENTITY* field)
{
    if (!field)
        return {};
    // The type code decides the cast, so each static_cast here must stay behind its own test.
    if (field->TypeCode() == kXtCharValues) {
        const std::string& bytes = static_cast<const KxxtCHARvalues&>(*field).values;
        return bytes.empty() ? std::u16string() : KxCodePageToU16(bytes);
    }
    if (field->TypeCode() == kXtUnicodeValues) {
        std::u16string text;
        // The units are stored signed; -10179 becomes 0xD83D, the same 16 bits read as unsigned.
        for (const int16_t unit : static_cast<const KxxtUNICODEvalues&>(*field).values)
            text.push_back(static_cast<char16_t>(static_cast<uint16_t>(unit)));
        return text;
    }
    return {};
}

bool FirstString(const KxxtATTRIB& a, std::u16string& out)
{
    // Empty strings and fields of other types are passed over; out keeps its old value when
    // nothing is found.
    for (const auto& f : a.fields) {
        std::u16string s = StringOf(f.node);
        if (!s.empty()) {
            out = std::move(s);
            return true;
        }
    }
    return false;
}

// The reals of an attribute's first field when it holds at least n of them.
const std::vector<double>* FirstReals(const KxxtATTRIB& a, size_t n)
{
    // The pointer returned looks into the node itself, so it is good only as long as the node
    // lives and is unchanged.
    if (a.fields.empty() || !a.fields.front().node || a.fields.front().node->TypeCode() != kXtRealValues)
        return nullptr;
    const auto& values = static_cast<const KxxtREALvalues&>(*a.fields.front().node).values;
    return values.size() >= n ? &values : nullptr;
}

std::u16string NormalisedLayer(std::u16string name)
{
    for (char16_t& c : name)
        if (c == u' ')
            c = u'_';
    // Tested after the blanks are replaced, so " 0" gives "_0" and not "Layer_0".
    if (name == u"0")
        return u"Layer_0";
    return name;
}

} // namespace

bool KxXtAttrName(const KxxtENTITY* chain, std::u16string& name)
{
    bool found = false;
    WalkChain(chain, [&](const KxxtATTRIB& a) {
        // A name attribute without usable text answers false, and the walk goes on to the next
        // one.
        found = TypeId(a) == kTypeName && FirstString(a, name);
        return found;
    });
    // A second walk from the start, so a system name wins over a user name even when it stands
    // later in the chain.
    if (!found)
        WalkChain(chain, [&](const KxxtATTRIB& a) {
            found = IdentifierIsP(a, "ATTRIB_XPARASOLID_NAME") && FirstString(a, name);
            return found;
        });
    return found;
}

bool KxXtAttrColour(const KxxtENTITY* chain, KxxtCOLOUR& colour)
{
    // Set before the search, so alpha is reset even when the answer is false; red, green and blue
    // are then untouched.
    colour.alpha = 1.0;
    bool found = false;
    WalkChain(chain, [&](const KxxtATTRIB& a) {
        if (TypeId(a) != kTypeColour)
            return false;
        const std::vector<double>* rgb = FirstReals(a, 3);
        if (!rgb)
            return false;
        colour.red = (*rgb)[0];
        colour.green = (*rgb)[1];
        colour.blue = (*rgb)[2];
        found = true;
        return true;
    });
    if (!found)
        return false;
    WalkChain(chain, [&](const KxxtATTRIB& a) {
        if (TypeId(a) != kTypeTranslucency)
            return false;
        const std::vector<double>* t = FirstReals(a, 1);
        // Written as a negated comparison so that NaN is refused too. A translucency of 0.25 gives
        // alpha 0.75; one of 1.5 gives -0.5, which KxXtColourEntity clamps to 0.
        if (!t || !((*t)[0] >= 0.0))
            return false;
        colour.alpha = 1.0 - (*t)[0];
        return true;
    });
    return true;
}

std::vector<std::u16string> KxXtAttrLayerNames(const KxxtENTITY* chain)
{
    std::vector<std::u16string> names;
    WalkChain(chain, [&](const KxxtATTRIB& a) {
        if (!IdentifierIsP(a, "ATTRIB_XGENERIC_LAYER_NAME") && !IdentifierIsP(a, "ATTRIB_XPARASOLID_LAYER"))
            return false;
        for (const auto& f : a.fields) {
            if (!f.node)
                continue;
            if (f.node->TypeCode() == kXtIntValues) {
                for (const int32_t v : static_cast<const KxxtINTvalues&>(*f.node).values) {
                    const std::string text = std::to_string(v == 0 ? 9999 : v);
                    names.emplace_back(text.begin(), text.end());
                }
                continue;
            }
            std::u16string s = StringOf(f.node);
            if (!s.empty())
                names.push_back(NormalisedLayer(std::move(s)));
        }
        // Answering false keeps the walk going, so the names of several layer attributes add up,
        // duplicates included.
        return false;
    });
    return names;
}

std::vector<Kxlayer*> KxXtAttrLayers(const KxxtENTITY* chain, KxdbMODEL& model)
{
    std::vector<Kxlayer*> layers;
    const std::vector<std::u16string> names = KxXtAttrLayerNames(chain);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (Kxlayer* layer = model.GetLayer(it->c_str(), 128))
            layers.push_back(layer);
    return layers;
}

void KxXtNameEntity(const KxxtENTITY* chain, KxdbENTITY& entity, KxdbMODEL& model, KxpendingNAMES* names)
{
    std::u16string wanted;
    if (!KxXtAttrName(chain, wanted))
        return;
    KxnameTABLE* table = model.NameTable();
    if (!table)
        return;
    // A name in use is not set here; the wish is recorded with the entity's present full name, or
    // dropped when there is no list.
    if (table->NameUsedP(wanted)) {
        if (names)
            KxAddPendingName(*names, wanted, entity.FullName());
        return;
    }
    entity.SetName(table, wanted.c_str());
}

void KxXtColourEntity(const KxxtENTITY* chain, KxdbENTITY& entity, bool withAlpha)
{
    KxxtCOLOUR c;
    if (!KxXtAttrColour(chain, c))
        return;
    // Must come before the clamping: both comparisons in unit are false for NaN, which would pass
    // through to the colour table.
    if (!std::isfinite(c.red) || !std::isfinite(c.green) || !std::isfinite(c.blue) || !std::isfinite(c.alpha))
        return;
    const auto unit = [](double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; };
    entity.SetColor(KxGetColorTable().FindOrAdd(unit(c.red), unit(c.green), unit(c.blue), 0.0001,
                                                withAlpha ? unit(c.alpha) : 1.0));
}

void KxXtLayerEntity(const KxxtENTITY* chain, KxdbTOPent& entity, KxdbMODEL& model)
{
    KxAddEntToLayers(&entity, KxXtAttrLayers(chain, model));
}

void KxXtLayerEntity(const KxxtENTITY* chain, KxdbFACE& face, KxdbMODEL& model)
{
    for (Kxlayer* layer : KxXtAttrLayers(chain, model))
        layer->AddMember(&face);
}
