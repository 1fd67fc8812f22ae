/*
 * Numbers layers for export and gives combinations of layers numbers of their own.
 * KxLayerLevelsInit records a layer's number both in byLevel and as an attribute on the layer;
 * LevelForLayers reads the attributes back and makes properties and level sets as they are asked
 * for. Layers and sets share byLevel, so its size is the next free number. The destructor takes
 * the attributes off again, so the layers must outlive the table.
 */
#include "model/KxlayerLEVELS.h"

#include "foundation/Kxattri.h"
#include "model/Kxlayer.h"

#include <algorithm>

namespace
{

constexpr int32_t kMaxLevel = 9999;

bool Digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The value of a run of digits, or -1 when it is past the largest level.
int32_t RunValue(std::u16string_view digits)
{
    // The limit is tested after each digit, so a long run cannot overflow. 0012 gives 12, 10000
    // gives -1, and an all-zero run gives 0, which the callers turn down with n >= 1.
    int64_t v = 0;
    for (char16_t c : digits) {
        v = v * 10 + (c - u'0');
        if (v > kMaxLevel)
            return -1;
    }
    return static_cast<int32_t>(v);
}

void SetLevel(Kxlayer* l, int32_t level)
{
    KxAttriRemove(l->Attributes(), KxAttrIgesLevel);
    KxAttriAdd(l->Attributes(), KxAttrIgesLevel, KxattriInt, KxattriVALUE::Int(level));
}

} // namespace

int32_t KxGetIgesLevel(const Kxlayer* layer)
{
    if (!layer)
        return 0;
    const KxattriVALUE v = KxAttriFind(const_cast<Kxlayer*>(layer)->Attributes(), KxAttrIgesLevel);
    return v.AbsentP() ? 0 : v.i;
}

// The layers "3", "A3" and "X" get 3, 4 and 5: "A3" finds level 3 taken and waits, and "X" has no
// digits, so both are numbered on from the end.
std::unique_ptr<KxLayerLevels> KxLayerLevelsInit(const std::vector<Kxlayer*>& layers)
{
    std::unique_ptr<KxLayerLevels> t(new KxLayerLevels(layers));
    auto& by = t->byLevel;
    by.resize(1); // level 0 is never given
    auto take = [&](Kxlayer* l, int32_t n) {
        if (static_cast<size_t>(n) >= by.size())
            by.resize(static_cast<size_t>(n) + 1);
        by[static_cast<size_t>(n)].layer = l;
        SetLevel(l, n);
    };
    // Names of digits only.
    for (Kxlayer* l : layers) {
        // Levels left from before must go, since the second pass takes a level above 0 to mean
        // that the layer is already placed.
        KxAttriRemove(l->Attributes(), KxAttrIgesLevel);
        const std::u16string& name = l->Name();
        if (name.empty() || !std::all_of(name.begin(), name.end(), Digit))
            continue;
        const int32_t n = RunValue(name);
        if (n >= 1)
            take(l, n);
    }
    // The first run of digits in other names, when its level is free.
    std::vector<Kxlayer*> waiting;
    for (Kxlayer* l : layers) {
        if (KxGetIgesLevel(l) > 0)
            continue;
        const std::u16string& name = l->Name();
        const auto first = std::find_if(name.begin(), name.end(), Digit);
        const auto last = std::find_if_not(first, name.end(), Digit);
        // A12B7 asks for 12; if that is taken the layer waits, and 7 is not tried.
        const int32_t n =
            first == name.end() ? -1 : RunValue(std::u16string_view(&*first, size_t(last - first)));
        if (n >= 1 && (static_cast<size_t>(n) >= by.size() || !by[static_cast<size_t>(n)].layer))
            take(l, n);
        else
            waiting.push_back(l);
    }
    // The rest above the highest level used so far.
    for (Kxlayer* l : waiting)
        take(l, static_cast<int32_t>(by.size()));
    t->highest = static_cast<int32_t>(by.size()) - 1;
    return t;
}

KxLayerLevels::~KxLayerLevels()
{
    for (Kxlayer* l : layers)
        if (l)
            KxAttriRemove(l->Attributes(), KxAttrIgesLevel);
}

Kxlayer* KxLayerLevels::LayerOf(int32_t level) const
{
    return level > 0 && static_cast<size_t>(level) < byLevel.size()
               ? byLevel[static_cast<size_t>(level)].layer
               : nullptr;
}

const KxlevelPROPERTY* KxLayerLevels::Property(int32_t level) const
{
    return level > 0 && static_cast<size_t>(level) < properties.size()
               ? properties[static_cast<size_t>(level)].get()
               : nullptr;
}

// The records are held by pointer, so a returned reference survives later growth of the vector.
// The level must not be negative, as it is used as an index.
KxlevelPROPERTY& KxLayerLevels::PropertyOf(int32_t level)
{
    if (static_cast<size_t>(level) >= properties.size())
        properties.resize(static_cast<size_t>(level) + 1);
    auto& p = properties[static_cast<size_t>(level)];
    if (!p) {
        p = std::make_unique<KxlevelPROPERTY>();
        p->level = level;
        if (Kxlayer* l = LayerOf(level))
            p->name = l->Name();
    }
    return *p;
}

// With levels 2 and 5 and a highest number of 7, the pair becomes set 8, and the properties of 2
// and 5 list {2, 8} and {5, 8}. A later entity on the same layers gets 8 again.
int32_t KxLayerLevels::LevelForLayers(const std::vector<Kxlayer*>& entityLayers)
{
    if (entityLayers.empty())
        return 0;
    if (entityLayers.size() == 1) {
        const int32_t a = KxGetIgesLevel(entityLayers[0]);
        if (a > 0)
            PropertyOf(a);
        return a;
    }
    SET candidate;
    for (const Kxlayer* l : entityLayers)
        if (const int32_t a = KxGetIgesLevel(l); a > 0)
            candidate.levels.push_back(a);
    // Sorted so that the same layers in another order match the same set.
    std::sort(candidate.levels.begin(), candidate.levels.end());
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        if (it->levels == candidate.levels)
            return it->number;
    candidate.number = static_cast<int32_t>(byLevel.size());
    // The set index stored here is the place the candidate takes in sets at the end, so no other
    // set may be added in between.
    byLevel.push_back({nullptr, static_cast<int32_t>(sets.size())});
    highest = std::max(highest, candidate.number);
    for (const Kxlayer* l : entityLayers) {
        const int32_t a = KxGetIgesLevel(l);
        if (a <= 0)
            continue;
        KxlevelPROPERTY& p = PropertyOf(a);
        if (p.definitionLevels) {
            if (std::find(p.levels.begin(), p.levels.end(), candidate.number) == p.levels.end())
                p.levels.push_back(candidate.number);
        } else {
            // The first set turns the property into a list that opens with the level itself; later
            // sets are appended above.
            p.definitionLevels = true;
            p.levels = {a, candidate.number};
            p.level = 0;
        }
    }
    sets.push_back(std::move(candidate));
    return sets.back().number;
}
