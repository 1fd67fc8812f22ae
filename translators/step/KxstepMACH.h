// The machining process entities of the STEP reader and the import of their tool paths.
//
// A workplan holds worksteps, a workstep freeform milling operations, an operation tool paths and
// a tool path the representations whose items are its curves. The entities arrive as separate
// instances joined by relationship instances; once every instance is read, the reading model's
// link pass turns the relationships into the ordered lists of the containers (KxStepLinkWorkstep
// and its kin). At the end of an import every workplan gives its tool-path curves as free curve
// entities, in workplan order.
//
// Sequence positions come from the file: a position that is not finite, negative, or not below
// the file's instance count puts its element at the end of the list; a list keeps only its taken
// slots, so a position far beyond the others costs no memory.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "translators/step/KxstepENT.h"

#include <cstdint>
#include <map>
#include <vector>

class KxdbTOPent;
class KxstepIMPORT;
class KxstepMODEL;

// A container: its list of the next level by slot, walked in slot order. Where sequence
// positions leave slots free the list holds nothing for them (a free slot costs nothing). The
// pointers are instances of the reading model; nothing is owned.
class KxstepMACHlist : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    std::map<int64_t, KxstepAent*> slots;
    // One past the last taken slot.
    int64_t Count() const { return slots.empty() ? 0 : slots.rbegin()->first + 1; }
    void Append(KxstepAent* e) { slots.emplace(Count(), e); }
};
class KxstepMACHtoolpath : public KxstepMACHlist
{
  public:
    using KxstepMACHlist::KxstepMACHlist;
    // The curve entities of the tool path's representations, in list order.
    void ToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const;
};
class KxstepFFMillingOper : public KxstepMACHlist
{
  public:
    using KxstepMACHlist::KxstepMACHlist;
    // The tool paths' curve entities; returns how many tool paths gave at least one.
    int ToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const;
};
class KxstepMACHworkstep : public KxstepMACHlist
{
  public:
    using KxstepMACHlist::KxstepMACHlist;
};
class KxstepMACHworkplan : public KxstepMACHlist
{
  public:
    using KxstepMACHlist::KxstepMACHlist;
    // Every operation of every workstep in list order; returns the tool paths that gave curves.
    int ToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out) const;
};

// MACHINING_PROCESS_SEQUENCE_RELATIONSHIP and MACHINING_TOOLPATH_SEQUENCE_RELATIONSHIP.
class KxstepMACHprocSEQrelship : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t relating = 0;
    int32_t related = 0;
    double position = 0;
};
class KxstepMACHtoolpathSEQrelship : public KxstepMACHprocSEQrelship
{
  public:
    using KxstepMACHprocSEQrelship::KxstepMACHprocSEQrelship;
};
// MACHINING_OPERATION_RELATIONSHIP and ACTION_PROPERTY_REPRESENTATION: name and description
// passed over, then two references (no uses counted: they decide no roots).
class KxstepMACHoperRELSHIP : public KxstepSHAPErepRELATIONSHIP
{
  public:
    using KxstepSHAPErepRELATIONSHIP::KxstepSHAPErepRELATIONSHIP;
    void CountRefs(KxstepMODEL&) override {}
    int32_t First() const { return rep1; }
    int32_t Second() const { return rep2; }
};
class KxstepACTIONpropertyREP : public KxstepMACHoperRELSHIP
{
  public:
    using KxstepMACHoperRELSHIP::KxstepMACHoperRELSHIP;
};
class KxstepACTIONproperty : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    int32_t definition = 0;
};

// Curve codes a tool-path representation may hold: B_SPLINE_CURVE_WITH_KNOTS, COMPOSITE_CURVE,
// POLYLINE, QUASI_UNIFORM_CURVE, TRIMMED_CURVE.
bool KxStepIsToolpathCurveType(int code);

// The links of the relationships, called by the link pass in instance-number order.
void KxStepLinkWorkstep(const KxstepAent& relationship, KxstepMODEL& reading);
void KxStepLinkOperation(const KxstepAent& relationship, KxstepMODEL& reading);
void KxStepLinkToolpath(const KxstepAent& relationship, KxstepMODEL& reading);
void KxStepLinkToolpathCurves(const KxstepAent& relationship, KxstepMODEL& reading);
// Puts `element` into a sequenced list at position `position` of a file of `instances` instances:
// appended when the position is not finite, negative, not below the instance count, or names a
// taken slot; otherwise into the slot of its whole part (the slots skipped over stay free).
void KxStepSequencedInsert(KxstepMACHlist& list, KxstepAent* element, double position, int64_t instances);

// Every workplan's tool-path curves into out, in file order of the workplans; returns the tool
// paths that gave curves.
int KxStepToolpathsToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out);
