/*
 * Turns the parameter lists of STEP statements into entity objects and decides which class a
 * keyword gets. KxStepCreateByName looks the keyword up in the model and, where a class may exist,
 * asks KxStepCreateEntity for an object, whose Read then takes the attributes in file order from
 * the shared KxstepLN. References stay as instance numbers, to be resolved later through the
 * model. A complex instance runs the same path once per part, with the partial flag set, so part
 * classes must leave the reader where the next keyword can be found.
 */
#include "step/KxstepENT.h"

#include "step/KxstepLN.h"
#include "step/KxstepMODEL.h"
#include "step/KxstepPRESN.h"

#include <string>

namespace
{

// "(" at the start of a reader; false when it is missing.
bool Open(KxstepLN& ln)
{
    return ln.ExpectOpen();
}

// The name attribute checked (quote or "$") and passed over.
void SkipName(KxstepLN& ln)
{
    // The check comes first because it looks at the parameter the reader stands on; after
    // SkipParam that would be the next attribute.
    ln.CheckLabel();
    ln.SkipParam();
}

// Reads one real attribute into v and does not move to the next one; the caller does that with
// Next.
void Real(KxstepLN& ln, double& v)
{
    ln.ReadReal(v);
}

// Goes through a local int because the fields are int32_t. The field is overwritten in either
// case: if ReadInt leaves n alone, v becomes 0 and does not keep its earlier value.
void Int(KxstepLN& ln, int32_t& v)
{
    int n = 0;
    ln.ReadInt(n);
    v = n;
}

// Leaves the current parameter and its comma behind. After a value has been read, one call reaches
// the next attribute; each further call passes over one unread attribute. Adding or dropping a
// call shifts every later field of that Read by one position.
void Next(KxstepLN& ln)
{
    ln.SkipParam();
}

} // namespace

// ---- base, skip marker, generic and complex instances ---------------------------------------

void KxstepAent::Read(KxstepLN& ln)
{
    // Default for types without a Read of their own: the parameter list is passed over as one
    // balanced unit and nothing is stored.
    ln.SkipBalanced();
}

// Returns one shared object that stands for "pass this over", as opposed to null, which means
// there is no class. Callers do not own it and must not delete it or keep per-statement data in
// it.
KxstepAent* KxStepSkipMarker()
{
    static KxstepDOnotPROCESSent marker;
    return &marker;
}

// Keeps the parameters as untyped items for statements that have no class of their own here. The
// opening parenthesis is only peeked at, since the item list reader starts from it; without one an
// error is reported and items stays as it was.
void KxstepGENent::Read(KxstepLN& ln)
{
    ln.SkipSeparators();
    if (ln.Peek() != '(') {
        ln.ExpectedError("(");
        return;
    }
    KxstepITEMlst list;
    KxStepReadItemList(ln, list, 1);
    items = std::move(list.items);
}

// Reads the parts of a complex instance, keyword and parameter list in turn, until something other
// than a capital letter or underscore follows, normally the closing parenthesis. A part that stops
// short of its own closing parenthesis therefore ends the loop early, and the parts after it are
// not read.
void KxstepCMPLXent::Read(KxstepLN& ln)
{
    if (!ln.ExpectOpen())
        return;
    KxstepMODEL* model = ln.Model();
    for (;;) {
        ln.SkipSeparators();
        const char c = ln.Peek();
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            break;
        const std::string name(ln.ReadWordView());
        // Keywords can be looked up only through a model; without one the part's list is passed
        // over and parts stays empty.
        if (!model) {
            ln.SkipBalanced();
            continue;
        }
        KxstepAentPTR owned;
        KxstepAent* part = KxStepCreateByName(name, *model, true, owned, ln.Tally());
        if (!part)
            break; // no class for this part here: the rest is passed over with the statement
        // The skip marker is read here as well, so that the reader gets past the part's list, but
        // it is not kept: owned is empty for it.
        part->Read(ln);
        if (owned)
            parts.push_back(std::move(owned));
    }
}

// Finds the first part by the object's own type code, which for part classes can differ from the
// keyword's code: the class made for code 54 inside a complex instance carries 340. Null when no
// such part was kept, which includes parts that were skipped.
KxstepAent* KxstepCMPLXent::FindPart(int code) const
{
    for (const auto& p : parts)
        if (p->typeCode == code)
            return p.get();
    return nullptr;
}

// ---- points and placements -------------------------------------------------------------------

void KxstepCARTEpoint::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadCoords(ln, xyz);
}

// The length is kept apart from the direction reference; the two are not combined here.
void KxstepVECTOR::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, orientation);
    Next(ln);
    Real(ln, magnitude);
}

void KxstepAXIS2placement3D::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, location);
    Next(ln);
    KxStepReadRef(ln, axis);
    Next(ln);
    KxStepReadRef(ln, refDirection);
}

// With no axis attribute in 2D, the second reference is the reference direction, while in the 3D
// placement the second is the axis and the third the reference direction.
void KxstepAXIS2placement2D::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, location);
    Next(ln);
    KxStepReadRef(ln, refDirection);
}

void KxstepAXIS1placement::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, location);
    Next(ln);
    KxStepReadRef(ln, axis);
}

// Three leading attributes are passed over, then the references come in file order, which is not
// numeric order: axis1, axis2, the origin, one more attribute that is passed over, and axis3 last.
void KxstepCARTExformOPER3d::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, axis1);
    Next(ln);
    KxStepReadRef(ln, axis2);
    Next(ln);
    KxStepReadRef(ln, localOrigin);
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, axis3);
}

// ---- curves ---------------------------------------------------------------------------------

bool KxstepCURVE::ReadHead(KxstepLN& ln)
{
    if (!Open(ln))
        return false;
    KxStepReadLabel(ln, name);
    Next(ln);
    return true;
}

// ReadHead has already moved past the name, so the reader stands on the first attribute of the
// curve itself. The other named curves rely on the same position.
void KxstepLINE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, point);
    Next(ln);
    KxStepReadRef(ln, direction);
}

void KxstepCIRCLE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, radius);
}

void KxstepELLIPSE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, semiAxis1);
    Next(ln);
    Real(ln, semiAxis2);
}

void KxstepHYPERBOLA::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, semiAxis);
    Next(ln);
    Real(ln, semiImagAxis);
}

void KxstepPARABOLA::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, focalDist);
}

void KxstepPOLYLINE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRefList(ln, points);
}

void KxstepPCURVE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisSurface);
    Next(ln);
    KxStepReadRef(ln, refCurve);
}

// Reads one trimming select, a list that may hold a parameter, a point or both. Bit 1 of flags
// says that param is set, bit 2 that point is. For (PARAMETER_VALUE(0.5),#12) the first element
// stores 0.5 and sets 1, the second stores 12 and adds 2, giving flags 3. False means that the
// list could not be followed to its end; what was stored before that stays.
bool KxstepTRIMMEDcurve::ReadTrim(KxstepLN& ln, KxstepTRIM& trim)
{
    if (!ln.ExpectOpen())
        return false;
    for (;;) {
        ln.SkipSeparators();
        const char c = ln.Peek();
        if (c == ')') {
            ln.Advance();
            // Blanks after the list are passed so that the caller's Next starts at the comma
            // between the two trims.
            ln.SkipSeparators();
            return true;
        }
        // A semicolon or the end of input means the list was never closed; without this stop the
        // loop would go on into the following statement.
        if (c == ';' || ln.EndOfInputP()) {
            ln.ExpectedError(")");
            return false;
        }
        if (c == '#') {
            KxStepReadRef(ln, trim.point);
            trim.flags |= 2;
        } else if ((c >= 'A' && c <= 'Z') || c == '_') {
            const std::string type(ln.ReadWordView());
            if (type == "PARAMETER_VALUE") {
                if (ln.ExpectOpen()) {
                    ln.ReadReal(trim.param);
                    trim.flags |= 1;
                    ln.ExpectClose();
                }
            } else if (type == "CARTESIAN_POINT") {
                if (!ln.ExpectOpen())
                    return false;
                // Only a reference is accepted inside a typed point; coordinates written in place
                // make the whole trim fail.
                if (ln.Peek() != '#')
                    return false;
                KxStepReadRef(ln, trim.point);
                trim.flags |= 2;
                ln.ExpectClose();
            } else {
                // Other typed values are passed over with their parentheses and set no flag.
                ln.SkipBalanced();
            }
        } else if (KxNumberStartP(static_cast<unsigned char>(c))) {
            // A bare number without the PARAMETER_VALUE keyword is taken as the parameter too.
            ln.ReadReal(trim.param);
            trim.flags |= 1;
        }
        ln.SkipSeparators();
        // The closing parenthesis is left for the top of the loop, which consumes it and returns.
        // SkipParam is called only when something else follows, to reach the next element.
        if (ln.Peek() == ')')
            continue;
        ln.SkipParam();
    }
}

// A trim that fails ends the read at once, because the position of the following attributes is
// then unknown. After a failure in the first trim, trim2 and senseAgreement keep their initial
// values.
void KxstepTRIMMEDcurve::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisCurve);
    Next(ln);
    if (!ReadTrim(ln, trim1))
        return;
    Next(ln);
    if (!ReadTrim(ln, trim2))
        return;
    Next(ln);
    KxStepReadLogical(ln, senseAgreement);
}

// The attributes end without multiplicities or knots, so none are stored; whoever builds the curve
// has to supply them from the degree and the number of control points.
void KxstepQUASIuniformCURVE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    Int(ln, degree);
    Next(ln);
    KxStepReadRefList(ln, ctlpts);
    Next(ln);
    ln.ReadWord(form);
    Next(ln);
    KxStepReadLogical(ln, closed);
}

// Form of the statement that stands alone, with name, net and knots in one list. Each distinct
// knot is paired with its multiplicity: mults (4,4) and knots (0.,1.) with degree 3 mean eight
// knots in full and thus four control points.
void KxstepBSPLcrvWITHknts::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    Int(ln, degree);
    Next(ln);
    KxStepReadRefList(ln, ctlpts);
    Next(ln);
    ln.ReadWord(form);
    Next(ln);
    KxStepReadLogical(ln, closed);
    Next(ln);
    // Two calls in a row: the one before leaves the closed flag, this one passes the
    // self-intersection flag without storing it, so that the reader reaches the multiplicities.
    Next(ln); // self-intersection
    KxStepReadIntList(ln, mults);
    Next(ln);
    KxStepReadRealList(ln, knots);
}

void KxstepCOMPOSITEcurve::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRefList(ln, segments);
    Next(ln);
    KxStepReadLogical(ln, selfIntersect);
}

// A segment has no name; its first attribute is the transition code, which is why this opens the
// list itself and does not go through a head reader.
void KxstepCOMPcrvSEG::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln); // transition
    KxStepReadLogical(ln, sameSense);
    Next(ln);
    KxStepReadRef(ln, parentCurve);
}

// Part of a complex instance, so there is no name and the degree comes first. The knots and
// weights arrive in other parts of the same instance.
void KxstepBSPLcrv::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Int(ln, degree);
    Next(ln);
    KxStepReadRefList(ln, ctlpts);
    Next(ln);
    ln.ReadWord(form);
    Next(ln);
    KxStepReadLogical(ln, closed);
    // Passes what is left of this part, such as the self-intersection flag, so that the complex
    // reader finds the next keyword.
    ln.SkipBalanced();
}

void KxstepBSPLcrvWITHknts2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadIntList(ln, mults);
    Next(ln);
    KxStepReadRealList(ln, knots);
    ln.SkipBalanced();
}

// Holds the weights alone, in the order of the control points read by the B-spline part; that the
// two counts agree is not checked here.
void KxstepRbsplCRV::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRealList(ln, weights);
    ln.ExpectClose();
}

// ---- surface curves --------------------------------------------------------------------------

void KxstepSURFACEcurve::ReadAssociated(KxstepLN& ln)
{
    // The list goes into a local vector first because its length decides what is stored: (#7) sets
    // assoc1 only, (#7,#9) sets assoc1 to 7 and assoc2 to 9. An empty list or one of three or more
    // entries leaves both fields as they were.
    std::vector<int32_t> refs;
    KxStepReadRefList(ln, refs);
    if (refs.size() == 1) {
        assoc1 = refs[0];
    } else if (refs.size() == 2) {
        assoc1 = refs[0];
        assoc2 = refs[1];
    }
}

void KxstepSURFACEcurve::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln); // name
    KxStepReadRef(ln, curve3d);
    Next(ln);
    ReadAssociated(ln);
}

// Part form: the 3D curve is the first attribute, with no name before it, and the rest of the list
// is passed over for the complex reader.
void KxstepSURFACEcurve2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRef(ln, curve3d);
    Next(ln);
    ReadAssociated(ln);
    Next(ln);
    ln.ReadWord(masterRep);
    ln.SkipBalanced();
}

// ---- surfaces --------------------------------------------------------------------------------

bool KxstepSURFACE::ReadHead(KxstepLN& ln)
{
    if (!Open(ln))
        return false;
    KxStepReadLabel(ln, name);
    Next(ln);
    return true;
}

void KxstepPLANE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
}

void KxstepCYLsrf::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, radius);
}

// The half angle is stored as the number in the file; no unit conversion takes place here, so
// users must apply the file's angle unit.
void KxstepCONICsrf::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, radius);
    Next(ln);
    Real(ln, semiAngle);
}

void KxstepTORUSsrf::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, majorRadius);
    Next(ln);
    Real(ln, minorRadius);
}

void KxstepDEGtorusSRF::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, position);
    Next(ln);
    Real(ln, majorRadius);
    Next(ln);
    Real(ln, minorRadius);
    Next(ln);
    // Starts from a value other than 1, so the outer part is selected only when the logical reader
    // really delivers 1.
    int32_t outer = 4;
    KxStepReadLogical(ln, outer);
    selectOuter = outer == 1;
}

void KxstepSRFofREV::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, sweptCurve);
    Next(ln);
    KxStepReadRef(ln, axisPosition);
}

void KxstepSRFlinEXTRUDE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, sweptCurve);
    Next(ln);
    KxStepReadRef(ln, extrusionAxis);
}

void KxstepRECtrimmedSRF::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisSurface);
    // The pointer list fixes the file order: both u limits, then both v limits. Next runs before
    // each number, so after the loop the reader still stands on v2 and needs one more step to
    // reach uSense.
    for (double* v : {&u1, &u2, &v1, &v2}) {
        Next(ln);
        Real(ln, *v);
    }
    Next(ln);
    KxStepReadLogical(ln, uSense);
    Next(ln);
    KxStepReadLogical(ln, vSense);
}

void KxstepOFFSETsrf::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisSurface);
    Next(ln);
    Real(ln, distance);
}

void KxstepCRVbndedSRF::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisSurface);
    Next(ln);
    KxStepReadRefList(ln, boundaries);
    Next(ln);
    KxStepReadLogical(ln, implicitOuter);
}

// The attributes shared by the B-spline surface classes. The caller must have consumed the opening
// parenthesis, and the name where there is one; on return the reader stands on the vClosed flag,
// so callers that read on must step past it first.
void KxstepSRFnet::Read(KxstepLN& ln)
{
    Int(ln, uDegree);
    ln.SkipParam();
    Int(ln, vDegree);
    ln.SkipParam();
    int rows = 0;
    int perRow = 0;
    KxStepReadRefGrid(ln, ctlpts, rows, perRow);
    // Upper indices, not counts: a grid of 4 rows with 3 points each gives uUpper 3 and vUpper 2.
    // If the grid reader leaves the counts at 0, both become -1.
    uUpper = rows - 1;
    vUpper = perRow - 1;
    ln.SkipParam();
    ln.ReadWord(form);
    ln.SkipParam();
    KxStepReadLogical(ln, uClosed);
    ln.SkipParam();
    KxStepReadLogical(ln, vClosed);
}

void KxstepQUASIuniformSURFACE::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    net.Read(ln);
}

// After the net one step leaves vClosed and another passes the self-intersection flag. Both
// multiplicity lists come before both knot lists, so u and v alternate and are not read as pairs
// of multiplicities and knots.
void KxstepBSPLsrfWITHknts::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    net.Read(ln);
    Next(ln);
    Next(ln); // self-intersection
    KxStepReadIntList(ln, uMults);
    Next(ln);
    KxStepReadIntList(ln, vMults);
    Next(ln);
    KxStepReadRealList(ln, uKnots);
    Next(ln);
    KxStepReadRealList(ln, vKnots);
}

void KxstepBSPLsrf::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    net.Read(ln);
    ln.SkipBalanced();
}

// Part form with the knot data only; the degrees and control points are in the separate surface
// part, and the rest of the list is passed over for the complex reader.
void KxstepBSPLsrfWITHknts2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadIntList(ln, uMults);
    Next(ln);
    KxStepReadIntList(ln, vMults);
    Next(ln);
    KxStepReadRealList(ln, uKnots);
    Next(ln);
    KxStepReadRealList(ln, vKnots);
    ln.SkipBalanced();
}

// The weights are laid out like the control grid, with the upper indices counted as KxstepSRFnet
// does, so the two sets of dimensions can be compared directly. No comparison is made here.
void KxstepRbsplSRF::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    int rows = 0;
    int perRow = 0;
    KxStepReadRealGrid(ln, weights, rows, perRow);
    uUpper = rows - 1;
    vUpper = perRow - 1;
    ln.ExpectClose();
}

// ---- topology --------------------------------------------------------------------------------

void KxstepVERTEXpoint::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRef(ln, geometry);
}

void KxstepEDGEcurve::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRef(ln, start);
    Next(ln);
    KxStepReadRef(ln, end);
    Next(ln);
    KxStepReadRef(ln, geometry);
    Next(ln);
    KxStepReadLogical(ln, sameSense);
}

// The start and end vertices are derived attributes, normally written as asterisks, and are not
// stored. In ('',*,*,#5,.F.) the first Next leaves the name, the next two pass the asterisks, and
// edge becomes 5. The vertices have to be taken from that edge, with orientation applied.
void KxstepORIENTEDedge::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, edge);
    Next(ln);
    KxStepReadLogical(ln, orientation);
}

void KxstepEDGEloop::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRefList(ln, refs);
}

void KxstepVERTEXloop::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, vertex);
}

// The name is passed over without being stored; only the loop and its orientation are kept.
void KxstepFACEbound::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    KxStepReadRef(ln, bound);
    Next(ln);
    KxStepReadLogical(ln, orientation);
}

void KxstepFACEsurface::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRefList(ln, bounds);
    Next(ln);
    KxStepReadRef(ln, geometry);
    Next(ln);
    KxStepReadLogical(ln, sameSense);
}

void KxstepMETAent::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRefList(ln, items);
}

// Adds one use per list entry, so an item listed twice counts twice. References kept outside
// items, such as the context of a representation, are not counted by this method.
void KxstepMETAent::CountRefs(KxstepMODEL& m)
{
    for (const int32_t r : items)
        KxStepAddUse(r, m);
}

void KxstepORIENTEDclosedSHELL::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    Next(ln); // the derived face list
    KxStepReadRef(ln, element);
    Next(ln);
    KxStepReadLogical(ln, orientation);
}

void KxstepMANIsolidBREP::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRef(ln, outer);
}

void KxstepMANIsolidBREP::CountRefs(KxstepMODEL& m)
{
    KxStepAddUse(outer, m);
}

// The base reader stops on the outer shell's reference without taking the closing parenthesis,
// which lets this one step on to the list of voids. A closing check added to the base would break
// that.
void KxstepBREPwithVOIDS::Read(KxstepLN& ln)
{
    KxstepMANIsolidBREP::Read(ln);
    Next(ln);
    KxStepReadRefList(ln, voids);
}

// Counts the outer shell through the base and then the voids; dropping the base call would leave
// the outer shell without this use.
void KxstepBREPwithVOIDS::CountRefs(KxstepMODEL& m)
{
    KxstepMANIsolidBREP::CountRefs(m);
    for (const int32_t r : voids)
        KxStepAddUse(r, m);
}

// ---- representations -------------------------------------------------------------------------

void KxstepSHAPErepresentation::Read(KxstepLN& ln)
{
    KxstepMETAent::Read(ln);
    Next(ln);
    KxStepReadRef(ln, context);
}

void KxstepDRAUGHTINGmodel::Read(KxstepLN& ln)
{
    KxstepMETAent::Read(ln);
    Next(ln);
    KxStepReadRef(ln, context);
}

// The opening parenthesis is not checked: one SkipParam takes it together with the name, and the
// reader then stands on the item list.
void KxstepDEFINITIONALrep::Read(KxstepLN& ln)
{
    ln.SkipParam(); // "(" and the name
    KxStepReadRefList(ln, items);
}

void KxstepMAPPEDitem::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, source);
    Next(ln);
    KxStepReadRef(ln, target);
}

// Two references with no name or other attribute before them, so (#3,#8) gives first 3 and second
// 8.
void KxstepREFpair::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRef(ln, first);
    Next(ln);
    KxStepReadRef(ln, second);
}

void KxstepREFpair::CountRefs(KxstepMODEL& m)
{
    KxStepAddUse(first, m);
    KxStepAddUse(second, m);
}

void KxstepSHAPErepRELATIONSHIP::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, rep1);
    Next(ln);
    KxStepReadRef(ln, rep2);
}

void KxstepSHAPErepRELATIONSHIP::CountRefs(KxstepMODEL& m)
{
    KxStepAddUse(rep1, m);
    KxStepAddUse(rep2, m);
}

void KxstepITEMdefinedXFORM::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, item1);
    Next(ln);
    KxStepReadRef(ln, item2);
}

// Part form of the relationship: the base reads the two names and two representations, as in
// ('','',#1,#2), and the closing parenthesis is then taken so that the part with the
// transformation can follow.
void KxstepREPrelationship2::Read(KxstepLN& ln)
{
    KxstepSHAPErepRELATIONSHIP::Read(ln);
    ln.ExpectClose();
}

// Holds the transformation alone; the two representations it relates are in another part of the
// same complex instance.
void KxstepREPrelationWITHxform::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRef(ln, transform);
    ln.ExpectClose();
}

// ---- products --------------------------------------------------------------------------------

void KxstepPRODUCT::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, id);
}

// For statements where only the third attribute matters: ('','',#12) gives ref 12.
void KxstepTHIRDref::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, ref);
}

void KxstepNAUO::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, id);
    Next(ln);
    Next(ln); // name
    KxStepReadLabel(ln, description);
    Next(ln);
    KxStepReadRef(ln, relating);
    Next(ln);
    KxStepReadRef(ln, related);
}

// ---- units -----------------------------------------------------------------------------------

void KxstepSIunit::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    ln.ReadWord(prefix);
    Next(ln);
    ln.ReadWord(name);
    ln.ExpectClose();
}

void KxstepCONVERSIONbasedUNIT::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    Next(ln);
    KxStepReadRef(ln, factor);
    ln.ExpectClose();
}

void KxstepLENGTHmeasureWITHunit::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadMeasure(ln, value, nullptr);
    Next(ln);
    KxStepReadRef(ln, unit);
}

// Unlike the length measure, which passes null there, this also hands typeName to the measure
// reader, so that the kind of measure is kept along with its value.
void KxstepUNCERTAINTYmeasureWunit::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadMeasure(ln, value, &typeName);
    Next(ln);
    KxStepReadRef(ln, unit);
}

void KxstepGLOBALunitASSIGNEDcontext::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRefList(ln, refs);
    ln.ExpectClose();
}

// ---- header ----------------------------------------------------------------------------------

void KxstepFILEname::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadString(ln, name);
    Next(ln);
    KxStepReadString(ln, timeStamp);
    Next(ln);
    KxStepReadStringList(ln, authors);
    Next(ln);
    KxStepReadStringList(ln, organizations);
    Next(ln);
    KxStepReadString(ln, preprocessor);
    Next(ln);
    KxStepReadString(ln, originatingSystem);
}

// Reads the parameters as generic items and then gathers the strings from them, so schema names
// are found at whatever depth they are nested: ('A',('B','C')) appends A, B and C in that order.
void KxstepFILEschema::Read(KxstepLN& ln)
{
    ln.SkipSeparators();
    if (ln.Peek() != '(') {
        ln.ExpectedError("(");
        return;
    }
    KxstepITEMlst list;
    KxStepReadItemList(ln, list, 1);
    // Every string of the parameter list, also inside the nested list.
    const auto collect = [this](const auto& self, const std::vector<KxstepITEMptr>& items) -> void {
        // The kind is tested before each cast because static_cast does no check of its own. The
        // lambda receives itself as an argument since it cannot refer to itself by name; items
        // that are neither strings nor lists are ignored.
        for (const auto& item : items) {
            if (item->kind == KxstepSTRINGitem)
                schemas.push_back(static_cast<const KxstepCHARstring&>(*item).text);
            else if (item->kind == KxstepLISTitem)
                self(self, static_cast<const KxstepITEMlst&>(*item).items);
        }
    };
    collect(collect, list.items);
}

// ---- the factory -----------------------------------------------------------------------------

namespace
{

// The code handed to the object may differ from the one asked for, which is how part forms get
// type codes of their own.
template <class T> KxstepNEWent Make(int code)
{
    return KxstepNEWent{std::make_unique<T>(code), false};
}

// No object and no skip: the caller gets null, and a complex instance stops reading its parts
// there.
KxstepNEWent None()
{
    return KxstepNEWent{};
}

// No object, but the statement or part is known and is passed over; inside a complex instance the
// parts after it are still read.
KxstepNEWent Skip()
{
    return KxstepNEWent{nullptr, true};
}

} // namespace

// Chooses the class for a type code, with partial telling whether the keyword stands inside a
// complex instance. Three results are possible: an object, None, or Skip. When adding a code, the
// choice between the last two matters most for parts, as None cuts off the remaining parts while
// Skip does not.
KxstepNEWent KxStepCreateEntity(int code, bool partial)
{
    // The type codes from 340 up that the switch gives to part forms lie outside this range on
    // purpose of the lookup: they are reached only through the keyword's own code with partial
    // set, and asking for 340 directly gives Skip.
    if (code < 23 || code > 339)
        return Skip();
    // Presentation codes are settled before the switch, so a case added below for one of them
    // would never be reached. A null from that factory becomes None, not Skip.
    if (KxStepPresentationCodeP(code)) {
        KxstepAentPTR p = KxStepCreatePresentation(code, partial);
        return p ? KxstepNEWent{std::move(p), false} : None();
    }
    switch (code) {
    case 23:
        return Make<KxstepADVbrepSHAPErep>(code);
    case 24:
        return Make<KxstepADVANCEDface>(code);
    case 43:
        return Make<KxstepAXIS1placement>(code);
    case 44:
        return Make<KxstepAXIS2placement2D>(code);
    case 45:
        return Make<KxstepAXIS2placement3D>(code);
    case 46:
        // The part form needs a different reader, since parts carry no name, and its own type code
        // lets FindPart tell it from the form that stands alone.
        return partial ? Make<KxstepBEZIERcrv2>(342) : Make<KxstepBEZIERcrv>(code);
    case 47:
        return partial ? Make<KxstepBEZIERsrf2>(343) : Make<KxstepBEZIERsrf>(code);
    case 48:
        return partial ? None() : Make<KxstepBOUNDARYcurve>(code);
    case 51:
        return Make<KxstepBNDEDsrfCRV>(code);
    case 52:
        return Make<KxstepBREPwithVOIDS>(code);
    case 53:
        return Make<KxstepBSPLcrv>(code);
    case 54:
        return partial ? Make<KxstepBSPLcrvWITHknts2>(340) : Make<KxstepBSPLcrvWITHknts>(code);
    case 55:
        return Make<KxstepBSPLsrf>(code);
    case 56:
        return partial ? Make<KxstepBSPLsrfWITHknts2>(341) : Make<KxstepBSPLsrfWITHknts>(code);
    case 58:
        return Make<KxstepCARTEpoint>(code);
    case 61:
        return Make<KxstepCARTExformOPER3d>(code);
    case 74:
        return Make<KxstepCIRCLE>(code);
    case 75:
        return Make<KxstepCLOSEDshell>(code);
    case 76:
        return partial ? None() : Make<KxstepCOMPOSITEcurve>(code);
    case 78:
        return partial ? None() : Make<KxstepCOMPcrvSEG>(code);
    case 87:
        return Make<KxstepCONICsrf>(code);
    case 88:
        return Make<KxstepCONNECTEDedgeSET>(code);
    case 90:
        return Make<KxstepCONTEXTdepSHAPErep>(code);
    case 95:
        return Make<KxstepCONVERSIONbasedUNIT>(code);
    case 98:
        return Make<KxstepCRVbndedSRF>(code);
    case 100:
        return Make<KxstepCYLsrf>(code);
    case 107:
        return Make<KxstepDEFINITIONALrep>(code);
    case 115:
        return Make<KxstepDIRECTION>(code);
    case 124:
        return Make<KxstepDRAUGHTINGmodel>(code);
    case 130:
        return Make<KxstepEDGEbasedWIREmodel>(code);
    case 131:
        return Make<KxstepEDGEbasedWIREshape>(code);
    case 132:
        return Make<KxstepEDGEcurve>(code);
    case 133:
        return Make<KxstepEDGEloop>(code);
    case 136:
        return Make<KxstepELLIPSE>(code);
    case 141:
        return Make<KxstepFACETEDbrep>(code);
    case 142:
        return Make<KxstepFACETEDbrepSHAPErep>(code);
    case 143:
        return Make<KxstepFACEbound>(code);
    case 144:
        return Make<KxstepFACEouterBOUND>(code);
    case 145:
        return Make<KxstepFACEsurface>(code);
    case 147:
        return Make<KxstepGEOMbndedSRFshape>(code);
    case 148:
        return Make<KxstepGEOMbndedWIREshape>(code);
    case 149:
        return Make<KxstepGEOMETRICcrvSET>(code);
    case 152:
        return Make<KxstepGEOMETRICset>(code);
    case 153:
        return Make<KxstepGLOBALuncertaintyASSIGNEDcontext>(code);
    case 154:
        return Make<KxstepGLOBALunitASSIGNEDcontext>(code);
    case 155:
        return Make<KxstepHYPERBOLA>(code);
    case 156:
        return Make<KxstepINTERSECTIONcrv>(code);
    case 157:
        return Make<KxstepITEMdefinedXFORM>(code);
    case 161:
        return partial ? Make<KxstepLENGTHmeasureWITHunit2>(347) : Make<KxstepLENGTHmeasureWITHunit>(code);
    case 163:
        return Make<KxstepLINE>(code);
    case 168:
        return Make<KxstepMANIsolidBREP>(code);
    case 169:
        return Make<KxstepMANIsrfSHAPErep>(code);
    case 170:
        return partial ? None() : Make<KxstepMAPPEDitem>(code);
    case 176:
        return Make<KxstepNAUO>(code);
    case 179:
        return Make<KxstepOFFSETsrf>(code);
    case 180:
        return Make<KxstepOPENshell>(code);
    case 186:
        return Make<KxstepORIENTEDclosedSHELL>(code);
    case 187:
        return Make<KxstepORIENTEDedge>(code);
    case 191:
        return partial ? None() : Make<KxstepOUTERbdryCRV>(code);
    case 192:
        return Make<KxstepPARABOLA>(code);
    case 195:
        return partial ? None() : Make<KxstepPCURVE>(code);
    case 204:
        return Make<KxstepPLANE>(code);
    case 205:
        return partial ? Make<KxstepPLANEangleMEASwithUNIT2>(352) : Make<KxstepPLANEangleMEASwithUNIT>(code);
    case 211:
        return Make<KxstepPOLYLINE>(code);
    case 212:
        return Make<KxstepPOLYloop>(code);
    case 214:
        return Make<KxstepPRODUCT>(code);
    case 220:
        return Make<KxstepPRODdefinition>(code);
    case 223:
    case 224:
        // Both codes give the same class and type code 224, so KxStepCreateByName counts them
        // together under 224.
        return Make<KxstepPRODdefFORMATION>(224);
    case 226:
        return Make<KxstepPRODdefSHAPE>(code);
    case 228:
        return Make<KxstepPRODdefWITHdocs>(code);
    case 232:
        return Make<KxstepPROPERTYdefinition>(code);
    case 233:
        return Make<KxstepPROPERTYdefinitionREPRESENTATION>(code);
    case 235:
        return partial ? Make<KxstepQUASIuniformCURVE2>(344) : Make<KxstepQUASIuniformCURVE>(code);
    case 236:
        return partial ? Make<KxstepQUASIuniformSURFACE2>(345) : Make<KxstepQUASIuniformSURFACE>(code);
    case 237:
        return Make<KxstepRbsplCRV>(code);
    case 238:
        return Make<KxstepRbsplSRF>(code);
    case 240:
        return Make<KxstepRECtrimmedSRF>(code);
    case 245:
        return partial ? None() : Make<KxstepREPmap>(code);
    case 246:
        // The reverse of most cases: only the part form has a class, and a statement standing
        // alone gives null.
        return partial ? Make<KxstepREPrelationship2>(357) : None();
    case 247:
        return Make<KxstepREPrelationWITHxform>(code);
    case 248:
        return Make<KxstepSEAMcrv>(code);
    case 255:
        return Make<KxstepSHAPEdefREP>(code);
    case 256:
        // As a part it is passed over without ending the complex instance, so the parts behind it
        // still get read.
        return partial ? Skip() : Make<KxstepSHAPErepresentation>(code);
    case 257:
        return partial ? Make<KxstepSHAPErepRELATIONSHIP2>(346) : Make<KxstepSHAPErepRELATIONSHIP>(code);
    case 258:
        return Make<KxstepSHELLbasedSRFmodel>(code);
    case 261:
        return Make<KxstepSIunit>(code);
    case 266:
        return Make<KxstepSPHEREsrf>(code);
    case 271:
        return partial ? Make<KxstepSURFACEcurve2>(349) : Make<KxstepSURFACEcurve>(code);
    case 272:
        return Make<KxstepSRFlinEXTRUDE>(code);
    case 273:
        return Make<KxstepSRFofREV>(code);
    case 290:
        return Make<KxstepTORUSsrf>(code);
    case 291:
        return partial ? None() : Make<KxstepTRIMMEDcurve>(code);
    case 292:
        return partial ? Make<KxstepUNCERTAINTYmeasureWunit2>(348)
                       : Make<KxstepUNCERTAINTYmeasureWunit>(code);
    case 295:
        return Make<KxstepVECTOR>(code);
    case 298:
        return Make<KxstepVERTEXloop>(code);
    case 299:
        return Make<KxstepVERTEXpoint>(code);
    case 306:
        return Make<KxstepFILEname>(code);
    case 307:
        return Make<KxstepFILEschema>(code);
    case 311:
        return Make<KxstepDEGtorusSRF>(code);
    // Kept as values where they stand alone (external document references).
    case 31:
    case 117:
        return partial ? None() : Make<KxstepGENent>(code);
    case 139:
        return partial ? Skip() : Make<KxstepGENent>(code);
    // Codes that have no class only inside a complex instance.
    case 127:
    case 128:
    case 213:
        // As a part this ends the reading of the complex instance; standing alone it is passed
        // over and counted.
        return partial ? None() : Skip();
    // Codes that have a class only inside a complex instance.
    case 112:
    case 123:
    case 278:
    case 281:
        // As a part it is passed over and the following parts are read; standing alone the caller
        // gets null and nothing is counted here.
        return partial ? Skip() : None();
    default:
        return Skip();
    }
}

// Makes the object for a keyword. The result points either to the object held by owned, to the
// shared skip marker with owned empty, or is null when there is no class. The caller must keep
// owned alive as long as it uses the pointer; moving owned into a container, as the complex reader
// does, keeps the pointer valid.
KxstepAent* KxStepCreateByName(std::string_view name, KxstepMODEL& model, bool partial, KxstepAentPTR& owned,
                               KxstepTALLY* tally)
{
    // Clears what an earlier call left, so that an empty owned reliably tells the skip marker from
    // a new object.
    owned.reset();
    int kind = 0;
    int code = 0;
    if (!model.LookupName(name, kind, code, tally))
        return KxStepSkipMarker();
    if (kind == KxstepSKIPkind) {
        // This one code is counted even though the statement is skipped, both in the file and
        // among the top-level codes, so its presence can still be seen afterwards.
        if (code == 141) {
            model.CountInFile(code, tally);
            model.CountTopLevelCode(code, tally);
        }
        return KxStepSkipMarker();
    }
    if (kind == KxstepGENERICkind) {
        // Keeps the code found for the name, and is not counted here, unlike the objects made by
        // the factory.
        owned = std::make_unique<KxstepGENent>(code);
        return owned.get();
    }
    KxstepNEWent made = KxStepCreateEntity(code, partial);
    if (made.skip) {
        // No object exists to ask, so the skipped entity is counted under the code the name gave.
        model.CountInFile(code, tally);
        return KxStepSkipMarker();
    }
    if (!made.object)
        return nullptr;
    // Counts under the object's own code, for example 340 and not 54 for a part. This has to come
    // before the move, which leaves made.object empty.
    model.CountInFile(made.object->typeCode, tally);
    owned = std::move(made.object);
    return owned.get();
}
