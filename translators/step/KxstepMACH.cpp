/*
 * Turns machining relationship records into ordered lists and walks those lists to produce
 * tool-path curves. The Read methods only store reference numbers, because the instances they name
 * may not have been read yet. The link functions later look the numbers up by type code and fill
 * the slots of the containers. The import then descends from workplan through workstep, operation
 * and tool path to representation items, appending entities to one shared output vector. It must
 * run after linking, since unlinked containers are empty and yield nothing.
 */
#include "translators/step/KxstepMACH.h"

#include "model/KxdbTOPent.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepPARAM.h"
#include "translators/step/KxstepUNITS.h"

#include <cmath>

using namespace kxstep;

// ---- reading

void KxstepMACHprocSEQrelship::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    // The first two parameters are passed over unread; each call stops just behind a comma, so the
    // reference comes next.
    ln.SkipParam();
    ln.SkipParam();
    KxStepReadRef(ln, relating);
    ln.SkipParam();
    KxStepReadRef(ln, related);
    ln.SkipParam();
    // When no number stands here ReadReal leaves the default 0, so the element asks for slot 0.
    ln.ReadReal(position);
}

void KxstepACTIONproperty::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxStepReadLabel(ln, name);
    ln.SkipParam();
    ln.SkipParam();
    KxStepReadRef(ln, definition);
}

bool KxStepIsToolpathCurveType(int code)
{
    return code == kBsplCurveWithKnots || code == kCompositeCurve || code == kPolyline ||
           code == kQuasiUniformCurve || code == kTrimmedCurve;
}

// ---- linking

void KxStepSequencedInsert(KxstepMACHlist& list, KxstepAent* element, double position, int64_t instances)
{
    // The range test comes before the cast, because converting a double that does not fit int64_t
    // is undefined. Values between -1 and 0 pass and truncate to slot 0.
    if (std::isfinite(position) && position > -1.0 && position < static_cast<double>(instances)) {
        const auto n = static_cast<int64_t>(position); // toward zero
        // emplace never replaces an entry, so the first element to claim a slot keeps it and a
        // later one goes behind the last. With slots 0 and 2 taken, a second position 2 lands in
        // slot 3; a later position 3 then finds that taken and goes to 4. The result therefore
        // depends on call order.
        if (list.slots.emplace(n, element).second)
            return;
    }
    list.Append(element);
}

namespace
{

void LinkSequenced(const KxstepAent& relationship, KxstepMODEL& reading, int relatingCode, int relatedCode)
{
    const auto& r = static_cast<const KxstepMACHprocSEQrelship&>(relationship);
    auto* container = static_cast<KxstepMACHlist*>(reading.FindTyped(r.relating, relatingCode));
    KxstepAent* element = reading.FindTyped(r.related, relatedCode);
    // If either end is not found under its expected type code, the relationship is dropped without
    // a message.
    if (container && element)
        KxStepSequencedInsert(*container, element, r.position, reading.InstanceCount());
}

} // namespace

void KxStepLinkWorkstep(const KxstepAent& relationship, KxstepMODEL& reading)
{
    LinkSequenced(relationship, reading, kMachiningWorkplan, kMachiningWorkstep);
}

void KxStepLinkToolpath(const KxstepAent& relationship, KxstepMODEL& reading)
{
    LinkSequenced(relationship, reading, kFreeformMillingOperation, kMachiningToolpath);
}

void KxStepLinkOperation(const KxstepAent& relationship, KxstepMODEL& reading)
{
    const auto& r = static_cast<const KxstepMACHoperRELSHIP&>(relationship);
    auto* step = static_cast<KxstepMACHlist*>(reading.FindTyped(r.First(), kMachiningWorkstep));
    KxstepAent* operation = reading.FindTyped(r.Second(), kFreeformMillingOperation);
    // This relationship carries no position, so operations stand in the order the links are made.
    if (step && operation)
        step->Append(operation);
}

void KxStepLinkToolpathCurves(const KxstepAent& relationship, KxstepMODEL& reading)
{
    const auto& r = static_cast<const KxstepACTIONpropertyREP&>(relationship);
    const auto* property =
        static_cast<const KxstepACTIONproperty*>(reading.FindTyped(r.First(), kActionProperty));
    if (!property || !property->name.EqualP("basic curve"))
        return;
    auto* toolpath =
        static_cast<KxstepMACHlist*>(reading.FindTyped(property->definition, kMachiningToolpath));
    auto* rep = static_cast<KxstepREPRESENTATION*>(reading.FindTyped(r.Second(), kRepresentation));
    if (!toolpath || !rep)
        return;
    // One curve item is enough to link the whole representation, and returning at once keeps it
    // from being appended again for its other curves.
    for (const int32_t ref : rep->items) {
        const KxstepAent* item = reading.FindInstance(ref);
        if (item && KxStepIsToolpathCurveType(item->typeCode)) {
            toolpath->Append(rep);
            return;
        }
    }
}

// ---- the import of the tool paths

void KxstepMACHtoolpath::ToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const
{
    for (const auto& [slot, e] : slots) {
        // The cast relies on KxStepLinkToolpathCurves, which puts only instances found as
        // kRepresentation into a tool path.
        const auto& rep = static_cast<const KxstepREPRESENTATION&>(*e);
        // The angle factor is saved per representation and restored below, so a change made while
        // handling one does not reach the next. An early exit from the loop body would have to
        // keep push and pop paired.
        cv.angleStack.push_back(cv.reading.angleFactor);
        const double scale = KxStepContextScale(cv.reading, rep.context, cv.model);
        // Entities before this index came from earlier representations and must not be scaled
        // again with this one's factor.
        const size_t from = out.size();
        for (const int32_t ref : rep.items) {
            const KxstepAent* item = cv.reading.FindInstance(ref);
            if (item && KxStepIsToolpathCurveType(item->typeCode))
                KxStepGeomItemToDb(cv, *item, ref, false, out);
        }
        if (KxStepScaleNeededP(scale))
            for (size_t i = from; i < out.size(); ++i) {
                out[i]->Scale(scale);
                out[i]->ClearXformed();
            }
        cv.reading.angleFactor = cv.angleStack.back();
        cv.angleStack.pop_back();
    }
}

int KxstepFFMillingOper::ToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const
{
    int count = 0;
    for (const auto& [slot, e] : slots) {
        const size_t from = out.size();
        static_cast<const KxstepMACHtoolpath&>(*e).ToDb(cv, out);
        if (out.size() > from)
            ++count;
    }
    return count;
}

int KxstepMACHworkplan::ToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const
{
    int count = 0;
    // The casts hold because linking admits only worksteps here and only operations below them. An
    // operation linked to two worksteps is converted and counted twice.
    for (const auto& [slot, step] : slots)
        for (const auto& [k, operation] : static_cast<const KxstepMACHlist&>(*step).slots)
            count += static_cast<const KxstepFFMillingOper&>(*operation).ToolpathsToDb(cv, out);
    return count;
}

int KxStepToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    int count = 0;
    for (const KxstepAent* plan : cv.reading.workplans)
        count += static_cast<const KxstepMACHworkplan&>(*plan).ToolpathsToDb(cv, out);
    return count;
}
