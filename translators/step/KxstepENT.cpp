/*
 * Turns the parameter text of STEP instances into typed objects and holds the factory that picks
 * the class for an instance name. An object is made first, through KxStepCreateByName or from a
 * bare code through KxStepCreateEntity, and its Read then takes the parameters in written order
 * from a shared KxstepLN, whose position carries over from call to call. A complex instance makes
 * and reads its parts in the same way, one after another. References are kept as instance numbers
 * and are not resolved here; the CountRefs methods pass them to the model's use counts, so they
 * belong after Read.
 */
#include "translators/step/KxstepENT.h"

#include "foundation/KxcodeTABLE.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMACH.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"
#include "translators/step/KxstepSCHEMA.h"

#include <array>
#include <iterator>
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
    // SkipName already ends on the next parameter, unlike KxStepReadLabel, after which the callers
    // still need Next. A further Next after SkipName would lose a parameter.
    ln.CheckLabel();
    ln.SkipParam();
}

// The field is passed straight through, so where ReadReal stores nothing the field keeps the value
// it had before.
void Real(KxstepLN& ln, double& v)
{
    ln.ReadReal(v);
}

// The number goes through a local that starts at 0, so where ReadInt stores nothing v becomes 0
// and does not keep its former value, unlike with Real.
void Int(KxstepLN& ln, int32_t& v)
{
    int n = 0;
    ln.ReadInt(n);
    v = n;
}

// Moves from the current parameter, read or not, to the one after it. Reading a value stops short
// of the comma, so a Read needs one Next between two neighbouring parameters and one more for each
// parameter left out between them.
void Next(KxstepLN& ln)
{
    ln.SkipParam();
}

} // namespace

// ---- base, skip marker, generic and complex instances ---------------------------------------

void KxstepAent::Read(KxstepLN& ln)
{
    // The default for classes without a Read of their own: the bracketed parameters are passed
    // over as a whole, which leaves the reader behind them.
    ln.SkipBalanced();
}

// One shared static object stands for "known, but not wanted". It belongs to nobody and must not
// be put into an owning pointer; KxStepCreateByName returns it with owned left empty.
const KxstepAent* KxStepSkipMarker()
{
    static const KxstepDOnotPROCESSent marker{};
    return &marker;
}

void KxstepGENent::Read(KxstepLN& ln)
{
    // A generic instance has no fixed layout, so its whole parameter list is kept as untyped
    // items. Without an opening bracket an error is given and items stays as it was.
    ln.SkipSeparators();
    if (ln.Peek() != '(') {
        ln.ExpectedError("(");
        return;
    }
    KxstepITEMlst list;
    KxStepReadItemList(ln, list, 1);
    items = std::move(list.items);
}

void KxstepCMPLXent::Read(KxstepLN& ln)
{
    // Reads "(NAME(...) NAME(...) ...)": each name is turned into a part object, which then reads
    // its own brackets. The parts keep their order in the file, without those that were skipped.
    if (!ln.ExpectOpen())
        return;
    KxstepMODEL* model = ln.Model();
    for (;;) {
        ln.SkipSeparators();
        const char c = ln.Peek();
        // A part name starts with a capital or an underscore. Anything else ends the list,
        // normally the closing bracket of the whole instance.
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            break;
        const std::string name(ln.ReadWordView());
        // Names are looked up through the model, so without one each part is passed over and parts
        // stays empty.
        if (!model) {
            ln.SkipBalanced();
            continue;
        }
        KxstepAentPTR owned;
        // The argument true asks for the part variant: a part's parameters lack those written in
        // its sibling parts, such as the name, so it often needs another class than the whole
        // instance.
        const KxstepAent* part = KxStepCreateByName(name, *model, true, owned, ln.Tally());
        // This test must come before the one on owned: owned is empty in both cases, but null ends
        // the reading of parts while the skip marker lets it go on with the next name.
        if (!part)
            break; // no class for this part here: the rest is passed over with the statement
        if (!owned) {
            ln.SkipBalanced(); // the skip marker: the part's parameters are passed over
            continue;
        }
        // The part's Read has to go past its own closing bracket. If it stopped earlier, the loop
        // would meet the leftover parameters where it expects the next part name, and would end
        // there and lose the parts that follow.
        owned->Read(ln);
        parts.push_back(std::move(owned));
    }
}

KxstepAent* KxstepCMPLXent::FindPart(int code) const
{
    // The first part with the code wins, null if there is none; the instance keeps ownership. The
    // code is that of the object made, which can differ from the code of the name: a TEXT_LITERAL
    // part is found under kTextLiteralPart, not kTextLiteral.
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
    // Each Next runs whether or not a reference was there, so an omitted axis written as "$" does
    // not shift refDirection to the wrong parameter.
    if (!Open(ln))
        return;
    SkipName(ln);
    KxStepReadRef(ln, location);
    Next(ln);
    KxStepReadRef(ln, axis);
    Next(ln);
    KxStepReadRef(ln, refDirection);
}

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

void KxstepCARTExformOPER3d::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // Three leading parameters, the names and the description, are passed over before the first
    // axis.
    Next(ln);
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, axis1);
    Next(ln);
    KxStepReadRef(ln, axis2);
    Next(ln);
    KxStepReadRef(ln, localOrigin);
    Next(ln);
    // The first Next leaves localOrigin; this one passes over the parameter between it and axis3,
    // which is not kept.
    Next(ln);
    KxStepReadRef(ln, axis3);
}

// ---- curves ---------------------------------------------------------------------------------

bool KxstepCURVE::ReadHead(KxstepLN& ln)
{
    // Common start of the curves written as whole instances: bracket and name. On true the reader
    // stands on the first parameter after the name; on false the caller must return, leaving its
    // fields as they were.
    if (!Open(ln))
        return false;
    KxStepReadLabel(ln, name);
    Next(ln);
    return true;
}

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
    // CIRCLE('',#5,2.5) gives position 5 and radius 2.5: ReadHead takes the name, and the Next
    // between the two reads takes the comma after #5.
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

bool KxstepTRIMMEDcurve::ReadTrim(KxstepLN& ln, KxstepTRIM& trim)
{
    // Reads one trimming list, which may give a point, a parameter or both. Bit 1 of flags marks
    // param as read, bit 2 marks point: (#12,PARAMETER_VALUE(0.5)) gives point 12, param 0.5 and
    // flags 3. An empty list "()" is accepted and leaves flags unchanged. On true the reader is
    // behind the closing bracket.
    if (!ln.ExpectOpen())
        return false;
    for (;;) {
        ln.SkipSeparators();
        const char c = ln.Peek();
        if (c == ')') {
            ln.Advance();
            ln.SkipSeparators();
            return true;
        }
        // The end of the statement or of the input inside the list must stop the loop here, since
        // no closing bracket will come.
        if (c == ';' || ln.EndOfInputP()) {
            ln.ExpectedError(")");
            return false;
        }
        if (c == '#') {
            KxStepReadRef(ln, trim.point);
            trim.flags |= 2;
        } else if ((c >= 'A' && c <= 'Z') || c == '_') {
            // A typed value: the type name decides which field the bracketed value goes to, and a
            // type other than the two below is passed over with its brackets.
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
                // Inside CARTESIAN_POINT( ) a reference is expected; coordinates written in place
                // make the trim fail.
                if (ln.Peek() != '#')
                    return false;
                KxStepReadRef(ln, trim.point);
                trim.flags |= 2;
                ln.ExpectClose();
            } else {
                ln.SkipBalanced();
            }
        } else if (KxNumberStartP(static_cast<unsigned char>(c))) {
            // A bare number, without PARAMETER_VALUE around it, is taken as the parameter too.
            ln.ReadReal(trim.param);
            trim.flags |= 1;
        }
        ln.SkipSeparators();
        // The closing bracket is left for the test at the top of the loop, which alone ends the
        // list with success; SkipParam here is for moving on to a further value.
        if (ln.Peek() == ')')
            continue;
        ln.SkipParam();
    }
}

void KxstepTRIMMEDcurve::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    KxStepReadRef(ln, basisCurve);
    Next(ln);
    // A list that fails ends the reading, because the position of the later parameters is then
    // unknown; trim2 and senseAgreement keep their initial values.
    if (!ReadTrim(ln, trim1))
        return;
    // ReadTrim has gone past its closing bracket, so this Next takes just the comma before the
    // second list.
    Next(ln);
    if (!ReadTrim(ln, trim2))
        return;
    Next(ln);
    KxStepReadLogical(ln, senseAgreement);
}

void KxstepQUASIuniformCURVE::Read(KxstepLN& ln)
{
    // Knots are not written in this form, since they follow from the degree and the number of
    // points. Reading ends at the closed flag; self-intersection after it is left unread.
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

void KxstepBSPLcrvWITHknts::Read(KxstepLN& ln)
{
    // For example ('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.) gives
    // degree 3, four control points, mults {4,4} and knots {0,1}. The multiplicities come before
    // the knots and belong to them by position; here they add up to 8, which is 4 points + degree
    // 3 + 1. The knot type at the end is left unread.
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

void KxstepCOMPcrvSEG::Read(KxstepLN& ln)
{
    // A segment has no name, so its first parameter is already the transition code and ReadHead
    // would not fit.
    if (!Open(ln))
        return;
    Next(ln); // transition
    KxStepReadLogical(ln, sameSense);
    Next(ln);
    KxStepReadRef(ln, parentCurve);
}

void KxstepBSPLcrv::Read(KxstepLN& ln)
{
    // As a part of a complex instance the curve has no name: the degree comes first and the knots
    // and weights stand in sibling parts.
    if (!Open(ln))
        return;
    Int(ln, degree);
    Next(ln);
    KxStepReadRefList(ln, ctlpts);
    Next(ln);
    ln.ReadWord(form);
    Next(ln);
    KxStepReadLogical(ln, closed);
    // Passes over self-intersection and takes the closing bracket, so that KxstepCMPLXent::Read
    // finds the next part name.
    ln.SkipBalanced();
}

void KxstepBSPLcrvWITHknts2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The knot part of a complex curve: multiplicities, then distinct knots. The closing
    // SkipBalanced takes the knot type and the bracket.
    KxStepReadIntList(ln, mults);
    Next(ln);
    KxStepReadRealList(ln, knots);
    ln.SkipBalanced();
}

void KxstepRbsplCRV::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The rational part holds just the weights, one for each control point of the sibling curve
    // part. ExpectClose moves behind the bracket for the part that follows.
    KxStepReadRealList(ln, weights);
    ln.ExpectClose();
}

// ---- surface curves --------------------------------------------------------------------------

void KxstepSURFACEcurve::ReadAssociated(KxstepLN& ln)
{
    // A surface curve has one or two associated geometries: (#7) sets assoc1 to 7, and (#7,#8)
    // sets assoc1 to 7 and assoc2 to 8. With an empty list or more than two references both fields
    // stay as they were.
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

void KxstepSURFACEcurve2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The part form has no name, so the 3D curve comes first; the master representation is read as
    // well, which the whole form leaves unread.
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
    // Does for the surfaces what KxstepCURVE::ReadHead does for the curves: after true the reader
    // is on the first parameter behind the name.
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
    // Starts from a value other than 1, so that a flag that could not be read gives false.
    int32_t outer = 4;
    KxStepReadLogical(ln, outer);
    // The logical is narrowed to a bool: 1 gives true, and the other values, unknown included,
    // give false.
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
    // The order of this list is the order in the file, both u limits before both v limits. Next
    // comes first in the loop because the reader still stands on the basis surface.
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

void KxstepSRFnet::Read(KxstepLN& ln)
{
    // The part common to the B-spline surfaces, from the u degree to the v closed flag. The caller
    // has opened the bracket and passed the name if there is one; the reader is left on the v
    // closed flag, so a caller that reads on needs Next first.
    Int(ln, uDegree);
    ln.SkipParam();
    Int(ln, vDegree);
    ln.SkipParam();
    int rows = 0;
    int perRow = 0;
    KxStepReadRefGrid(ln, ctlpts, rows, perRow);
    // Highest indices, not counts: a grid of 4 rows with 3 points each gives uUpper 3 and vUpper
    // 2. A grid for which no rows are counted gives -1, so loops up to and including the upper
    // index do nothing.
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

void KxstepBSPLsrfWITHknts::Read(KxstepLN& ln)
{
    if (!ReadHead(ln))
        return;
    net.Read(ln);
    // Leaves the v closed flag on which net.Read stopped; the Next after it passes over
    // self-intersection.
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
    // No name in the part form, so the net starts right behind the bracket. SkipBalanced then
    // takes self-intersection and the closing bracket.
    net.Read(ln);
    ln.SkipBalanced();
}

void KxstepBSPLsrfWITHknts2::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // Both multiplicity lists come before both knot lists, as in the whole form: u mults, v mults,
    // u knots, v knots.
    KxStepReadIntList(ln, uMults);
    Next(ln);
    KxStepReadIntList(ln, vMults);
    Next(ln);
    KxStepReadRealList(ln, uKnots);
    Next(ln);
    KxStepReadRealList(ln, vKnots);
    ln.SkipBalanced();
}

void KxstepRbsplSRF::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    int rows = 0;
    int perRow = 0;
    KxStepReadRealGrid(ln, weights, rows, perRow);
    // The same convention as in KxstepSRFnet, rows along u and highest index instead of count, so
    // the two grid sizes can be compared directly.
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

void KxstepORIENTEDedge::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    // Leaves the name; the next two calls pass over the start and end vertices, which are derived
    // from the edge and written as "*".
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

void KxstepFACEbound::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The name of a bound is passed over without the check that SkipName makes.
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
    // Shared layout of a name followed by a list of references. The reader stops on the list, so a
    // derived class that reads more, such as KxstepSHAPErepresentation, must call Next first.
    if (!Open(ln))
        return;
    KxStepReadLabel(ln, name);
    Next(ln);
    KxStepReadRefList(ln, items);
}

void KxstepMETAent::CountRefs(KxstepMODEL& m)
{
    // Each entry is counted, so an item listed twice adds two uses.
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

void KxstepORIENTEDface::CountRefs(KxstepMODEL& m)
{
    // The underlying element is counted and not the face list, which is derived from it.
    KxStepAddUse(element, m);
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

void KxstepBREPwithVOIDS::Read(KxstepLN& ln)
{
    // The base Read stops on the outer shell, hence the Next before the voids. If the bracket was
    // missing, the base has returned early and the steps here still run.
    KxstepMANIsolidBREP::Read(ln);
    Next(ln);
    KxStepReadRefList(ln, voids);
}

void KxstepBREPwithVOIDS::CountRefs(KxstepMODEL& m)
{
    // The outer shell is counted by the base, so here just the void shells are added; counting
    // outer again would double its use.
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

void KxstepDEFINITIONALrep::Read(KxstepLN& ln)
{
    // The bracket goes with the first parameter, so there is no separate test for it here and the
    // name is not kept.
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
    // Name and description are passed over; rep1 and rep2 are the third and fourth parameters.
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

void KxstepREPrelationship2::Read(KxstepLN& ln)
{
    KxstepSHAPErepRELATIONSHIP::Read(ln);
    // The part variant reads the same four parameters as the whole one and then has to take its
    // closing bracket, because other parts follow it.
    ln.ExpectClose();
}

void KxstepREPrelationWITHxform::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    KxStepReadRef(ln, transform);
    ln.ExpectClose();
}

void KxstepREPrelationWITHxformWHOLE::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // A whole instance holds in one list what the complex form spreads over two parts. It is split
    // into the same two classes with the codes the factory gives those parts: ('','',#1,#2,#3)
    // becomes a relation with rep1 1 and rep2 2, and a transformation part with transform 3.
    auto relation = std::make_unique<KxstepREPrelationship2>(kxstep::kRepresentationRelationshipPart);
    auto withXform = std::make_unique<KxstepREPrelationWITHxform>(kxstep::kRelationWithTransformation);
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, relation->rep1);
    Next(ln);
    KxStepReadRef(ln, relation->rep2);
    Next(ln);
    KxStepReadRef(ln, withXform->transform);
    // The relation must go in first, since CountRefs relies on it being the front part.
    parts.push_back(std::move(relation));
    parts.push_back(std::move(withXform));
}

void KxstepREPrelationWITHxformWHOLE::CountRefs(KxstepMODEL& m)
{
    // The two representations are counted through the relation part; the transformation is not.
    // parts is empty when Read found no opening bracket.
    if (!parts.empty())
        parts.front()->CountRefs(m);
}

// ---- products --------------------------------------------------------------------------------

void KxstepPRODUCT::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // Of a product just the id, its first parameter, is kept; the rest is left unread.
    KxStepReadLabel(ln, id);
}

void KxstepTHIRDref::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // Two parameters are passed over, whatever they are, and the third is taken as the reference.
    // This suits classes whose first two parameters are texts.
    Next(ln);
    Next(ln);
    KxStepReadRef(ln, ref);
}

void KxstepNAUO::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // ('1','bolt','left',#10,#20,$) gives id "1", description "left", relating 10 and related 20:
    // the assembly comes before its component. The name is passed over, and the designator at the
    // end is left unread.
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
    // (.MILLI.,.METRE.) gives the prefix and the unit name as separate words. The closing bracket
    // is taken because this usually stands as a part beside LENGTH_UNIT and NAMED_UNIT.
    ln.ReadWord(prefix);
    Next(ln);
    ln.ReadWord(name);
    ln.ExpectClose();
}

void KxstepCONVERSIONbasedUNIT::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The unit's name is passed over: the conversion comes from the measure that factor refers to,
    // not from a name such as 'INCH'.
    Next(ln);
    KxStepReadRef(ln, factor);
    ln.ExpectClose();
}

void KxstepLENGTHmeasureWITHunit::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The value is written with its type around it, as in LENGTH_MEASURE(25.4). The null argument
    // says that the type name is not wanted here.
    KxStepReadMeasure(ln, value, nullptr);
    Next(ln);
    KxStepReadRef(ln, unit);
}

void KxstepUNCERTAINTYmeasureWunit::Read(KxstepLN& ln)
{
    if (!Open(ln))
        return;
    // The type name is kept as well, because an uncertainty may be given for a length or for an
    // angle, and the number alone does not tell which.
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
    // The whole list is read into items first and the fields are picked by position afterwards, so
    // one value of a wrong kind costs that field and not those behind it. A missing list gives a
    // warning here, where KxstepFILEschema gives an error.
    ln.SkipSeparators();
    if (ln.Peek() != '(') {
        ln.ExpectedWarning("(");
        oddities.push_back(u"FILE_NAME has no parameter list; it is passed over");
        return;
    }
    KxstepITEMlst list;
    KxStepReadItemList(ln, list, 1);
    const auto odd = [&](const char16_t* field, const char16_t* what) {
        std::u16string text = u"FILE_NAME: the ";
        text += field;
        text += what;
        // The text goes to the reader's warnings and is then moved into oddities; the order
        // matters, as the text is gone after the move.
        ln.ParseWarning(text);
        oddities.push_back(std::move(text));
    };
    const auto stringAt = [&](size_t k, const char16_t* field, Kxstr& out) {
        // A list that is too short and a value left unset both leave the field as it was, without
        // a warning. The kind is tested before the cast below, which relies on it.
        if (k >= list.items.size() || list.items[k]->kind == KxstepUNSETitem)
            return;
        if (list.items[k]->kind == KxstepSTRINGitem)
            out = static_cast<const KxstepCHARstring&>(*list.items[k]).text;
        else
            odd(field, u" is not a string; it is passed over");
    };
    // Collects the strings of a list field. ('A',$,'B') adds A and B and gives a single warning
    // for the unset value between them; a bare 'A' is added with a warning; an empty list adds
    // nothing and gives none.
    const auto stringsAt = [&](size_t k, const char16_t* field, std::vector<Kxstr>& out) {
        if (k >= list.items.size() || list.items[k]->kind == KxstepUNSETitem)
            return;
        const KxstepITEM& item = *list.items[k];
        if (item.kind == KxstepSTRINGitem) {
            out.push_back(static_cast<const KxstepCHARstring&>(item).text);
            odd(field, u" is a string, not a list of strings; it is taken as a list of one");
            return;
        }
        // Starts out true for a value that is neither string nor list, so such a value is reported
        // without the cast to a list.
        bool others = item.kind != KxstepLISTitem;
        if (!others)
            for (const KxstepITEMptr& inner : static_cast<const KxstepITEMlst&>(item).items) {
                if (inner->kind == KxstepSTRINGitem)
                    out.push_back(static_cast<const KxstepCHARstring&>(*inner).text);
                else
                    others = true;
            }
        if (others)
            odd(field, u" holds values that are not strings; they are passed over");
    };
    stringAt(0, u"name", name);
    stringAt(1, u"time stamp", timeStamp);
    stringsAt(2, u"author", authors);
    stringsAt(3, u"organization", organizations);
    stringAt(4, u"preprocessor version", preprocessor);
    stringAt(5, u"originating system", originatingSystem);
}

void KxstepFILEschema::Read(KxstepLN& ln)
{
    // Without the opening bracket an error is given and schemas stays as it was.
    ln.SkipSeparators();
    if (ln.Peek() != '(') {
        ln.ExpectedError("(");
        return;
    }
    KxstepITEMlst list;
    KxStepReadItemList(ln, list, 1);
    // Every string of the parameter list, also inside the nested list.
    const auto collect = [this](const auto& self, const std::vector<KxstepITEMptr>& items) -> void {
        // A lambda cannot name itself, so it takes itself as the argument self in order to go down
        // into nested lists. The strings are added in file order: (('A','B')) gives A, then B.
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

using namespace kxstep;

// What the factory makes of a code in one variant (whole instance or part of a complex one): an
// object of a class with its type code, the skip marker, or nothing.
struct KxstepMAKE {
    // Null means that no object is made; skip then tells whether the result is the skip marker or
    // nothing.
    KxstepAentPTR (*make)(int code) = nullptr;
    int code = 0; // the new object's type code; 0: the code of its row
    bool skip = false;
};

// Gives the constructors one common function type, so that classes of different kinds fit into one
// table.
template <class T> KxstepAentPTR New(int code)
{
    return std::make_unique<T>(code);
}

// An object of class T with the row's code, or with another code.
template <class T> constexpr KxstepMAKE Class{&New<T>, 0, false};
// The code given must not be 0, since 0 in KxstepMAKE::code stands for the code of the row.
template <class T, int code> constexpr KxstepMAKE ClassAs{&New<T>, code, false};
// Neither object nor skip marker: the class exists only in the other variant.
constexpr KxstepMAKE kNothing{};
// The skip marker: the code has no class in this variant.
constexpr KxstepMAKE kSkipped{nullptr, 0, true};

// One row per type code that has a class in either variant; a row with one entry makes the same
// in both. Codes without a row (and all outside 0..kStepLastCountedCode) give the skip marker.
struct KxstepMAKErow {
    // The code under which the row is looked up; the object made can bear another one, as ClassAs
    // gives it.
    int code;
    KxstepMAKE whole;
    KxstepMAKE part;

    constexpr KxstepMAKErow(int c, KxstepMAKE w) : KxstepMAKErow(c, w, w) {}
    constexpr KxstepMAKErow(int c, KxstepMAKE w, KxstepMAKE p) : code(c), whole(w), part(p) {}
};

// The choice between kNothing and kSkipped matters in a complex instance. With kNothing, as for a
// kTrimmedCurve part, the reading of parts ends there; with kSkipped, as for kShapeRepresentation,
// the part is passed over and the next ones are still read. A class needs a row here to be made by
// the factory; without one its code gives the skip marker.
constexpr KxstepMAKErow kMakers[] = {
    // Geometry.
    {kAxis1Placement, Class<KxstepAXIS1placement>},
    {kAxis2Placement2D, Class<KxstepAXIS2placement2D>},
    {kAxis2Placement3D, Class<KxstepAXIS2placement3D>},
    {kBezierCurve, Class<KxstepBEZIERcrv>, ClassAs<KxstepBEZIERcrv2, kBezierCurvePart>},
    {kBezierSurface, Class<KxstepBEZIERsrf>, ClassAs<KxstepBEZIERsrf2, kBezierSurfacePart>},
    {kBoundaryCurve, Class<KxstepBOUNDARYcurve>, kNothing},
    {kBoundedSurfaceCurve, Class<KxstepBNDEDsrfCRV>},
    {kBsplCurvePart, Class<KxstepBSPLcrv>},
    {kBsplCurveWithKnots, Class<KxstepBSPLcrvWITHknts>, ClassAs<KxstepBSPLcrvWITHknts2, kCurveKnotsPart>},
    {kBsplSurfacePart, Class<KxstepBSPLsrf>},
    {kBsplSurfaceWithKnots, Class<KxstepBSPLsrfWITHknts>, ClassAs<KxstepBSPLsrfWITHknts2, kSurfaceKnotsPart>},
    {kCartesianPoint, Class<KxstepCARTEpoint>},
    {kCartesianTransformOperator3D, Class<KxstepCARTExformOPER3d>},
    {kCircle, Class<KxstepCIRCLE>},
    {kCompositeCurve, Class<KxstepCOMPOSITEcurve>, kNothing},
    {kCompositeCurveSegment, Class<KxstepCOMPcrvSEG>, kNothing},
    {kConicalSurface, Class<KxstepCONICsrf>},
    {kCurveBoundedSurface, Class<KxstepCRVbndedSRF>},
    {kCylindricalSurface, Class<KxstepCYLsrf>},
    {kDegenerateToroidalSurface, Class<KxstepDEGtorusSRF>},
    {kDirection, Class<KxstepDIRECTION>},
    {kEllipse, Class<KxstepELLIPSE>},
    {kHyperbola, Class<KxstepHYPERBOLA>},
    {kIntersectionCurve, Class<KxstepINTERSECTIONcrv>},
    {kLine, Class<KxstepLINE>},
    {kLinearExtrusion, Class<KxstepSRFlinEXTRUDE>},
    {kOffsetSurface, Class<KxstepOFFSETsrf>},
    {kOuterBoundaryCurve, Class<KxstepOUTERbdryCRV>, kNothing},
    {kParabola, Class<KxstepPARABOLA>},
    {kPcurve, Class<KxstepPCURVE>, kNothing},
    {kPlane, Class<KxstepPLANE>},
    {kPolyline, Class<KxstepPOLYLINE>},
    {kQuasiUniformCurve, Class<KxstepQUASIuniformCURVE>, ClassAs<KxstepQUASIuniformCURVE2, kQuasiCurvePart>},
    {kQuasiUniformSurface, Class<KxstepQUASIuniformSURFACE>,
     ClassAs<KxstepQUASIuniformSURFACE2, kQuasiSurfacePart>},
    {kRationalCurvePart, Class<KxstepRbsplCRV>},
    {kRationalSurfacePart, Class<KxstepRbsplSRF>},
    {kRectTrimmedSurface, Class<KxstepRECtrimmedSRF>},
    {kRevolution, Class<KxstepSRFofREV>},
    {kSeamCurve, Class<KxstepSEAMcrv>},
    {kSphericalSurface, Class<KxstepSPHEREsrf>},
    {kSurfaceCurve, Class<KxstepSURFACEcurve>, ClassAs<KxstepSURFACEcurve2, kSurfaceCurvePart>},
    {kToroidalSurface, Class<KxstepTORUSsrf>},
    {kTrimmedCurve, Class<KxstepTRIMMEDcurve>, kNothing},
    {kVector, Class<KxstepVECTOR>},
    // Topology.
    {kAdvancedFace, Class<KxstepADVANCEDface>},
    {kBrepWithVoids, Class<KxstepBREPwithVOIDS>},
    {kClosedShell, Class<KxstepCLOSEDshell>},
    {kConnectedEdgeSet, Class<KxstepCONNECTEDedgeSET>},
    {kEdgeCurve, Class<KxstepEDGEcurve>},
    {kEdgeLoop, Class<KxstepEDGEloop>},
    {kFaceBound, Class<KxstepFACEbound>},
    {kFaceOuterBound, Class<KxstepFACEouterBOUND>},
    {kFaceSurface, Class<KxstepFACEsurface>},
    {kFacetedBrep, Class<KxstepFACETEDbrep>},
    {kGeometricCurveSet, Class<KxstepGEOMETRICcrvSET>},
    {kGeometricSet, Class<KxstepGEOMETRICset>},
    {kManifoldSolidBrep, Class<KxstepMANIsolidBREP>},
    {kOpenShell, Class<KxstepOPENshell>},
    {kOrientedClosedShell, Class<KxstepORIENTEDclosedSHELL>},
    {kOrientedEdge, Class<KxstepORIENTEDedge>},
    {kOrientedFace, Class<KxstepORIENTEDface>},
    {kPolyLoop, Class<KxstepPOLYloop>},
    {kShellBasedSurfaceModel, Class<KxstepSHELLbasedSRFmodel>},
    {kVertexLoop, Class<KxstepVERTEXloop>},
    {kVertexPoint, Class<KxstepVERTEXpoint>},
    // Representations and their relations.
    {kAdvancedBrepShapeRep, Class<KxstepADVbrepSHAPErep>},
    {kConstructionHistoryShapeRep, Class<KxstepHISTORYrep>},
    {kContextDependentShapeRep, Class<KxstepCONTEXTdepSHAPErep>},
    {kDefinitionalRepresentation, Class<KxstepDEFINITIONALrep>},
    {kDraughtingModel, Class<KxstepDRAUGHTINGmodel>},
    {kEdgeBasedWireframeModel, Class<KxstepEDGEbasedWIREmodel>},
    {kEdgeBasedWireframeShapeRep, Class<KxstepEDGEbasedWIREshape>},
    {kFacetedBrepShapeRep, Class<KxstepFACETEDbrepSHAPErep>},
    {kGeomBoundedSurfaceShapeRep, Class<KxstepGEOMbndedSRFshape>},
    {kGeomBoundedWireframeShapeRep, Class<KxstepGEOMbndedWIREshape>},
    {kItemDefinedTransformation, Class<KxstepITEMdefinedXFORM>},
    {kManifoldSurfaceShapeRep, Class<KxstepMANIsrfSHAPErep>},
    {kMappedItem, Class<KxstepMAPPEDitem>, kNothing},
    {kRelationWithTransformation, Class<KxstepREPrelationWITHxformWHOLE>, Class<KxstepREPrelationWITHxform>},
    {kRepresentationMap, Class<KxstepREPmap>, kNothing},
    {kRepresentationRelationship, kNothing, ClassAs<KxstepREPrelationship2, kRepresentationRelationshipPart>},
    {kShapeDefinitionRep, Class<KxstepSHAPEdefREP>},
    {kShapeRepresentation, Class<KxstepSHAPErepresentation>, kSkipped},
    {kShapeRepRelationship, Class<KxstepSHAPErepRELATIONSHIP>,
     ClassAs<KxstepSHAPErepRELATIONSHIP2, kShapeRepRelationshipPart>},
    // Products.
    {kNauo, Class<KxstepNAUO>},
    {kProduct, Class<KxstepPRODUCT>},
    {kProductDefinition, Class<KxstepPRODdefinition>},
    {kProductDefinitionFormation, ClassAs<KxstepPRODdefFORMATION, kProductDefinitionFormationSS>},
    {kProductDefinitionFormationSS, Class<KxstepPRODdefFORMATION>},
    {kProductDefinitionShape, Class<KxstepPRODdefSHAPE>},
    {kProductDefinitionWithDocs, Class<KxstepPRODdefWITHdocs>},
    {kPropertyDefinition, Class<KxstepPROPERTYdefinition>},
    {kPropertyDefinitionRep, Class<KxstepPROPERTYdefinitionREPRESENTATION>},
    // Units and contexts.
    {kConversionBasedUnit, Class<KxstepCONVERSIONbasedUNIT>},
    {kGlobalUncertaintyContext, Class<KxstepGLOBALuncertaintyASSIGNEDcontext>},
    {kGlobalUnitContext, Class<KxstepGLOBALunitASSIGNEDcontext>},
    {kLengthMeasureWithUnit, Class<KxstepLENGTHmeasureWITHunit>,
     ClassAs<KxstepLENGTHmeasureWITHunit2, kLengthMeasurePart>},
    {kPlaneAngleMeasureWithUnit, Class<KxstepPLANEangleMEASwithUNIT>,
     ClassAs<KxstepPLANEangleMEASwithUNIT2, kPlaneAngleMeasurePart>},
    {kSiUnit, Class<KxstepSIunit>},
    {kUncertaintyMeasureWithUnit, Class<KxstepUNCERTAINTYmeasureWunit>,
     ClassAs<KxstepUNCERTAINTYmeasureWunit2, kUncertaintyMeasurePart>},
    // The header.
    {kFileName, Class<KxstepFILEname>},
    {kFileSchema, Class<KxstepFILEschema>},
    // Presentation: colours, styles, layers.
    {kColourRgb, Class<KxstepCOLOURrgb>},
    {kCurveStyle, Class<KxstepCURVEstyle>},
    {kCurveStyleRendering, Class<KxstepCURVEstyleRENDERING>},
    {kFillAreaStyle, Class<KxstepFILLareaSTYLE>},
    {kFillAreaStyleColour, Class<KxstepFILLareaSTYLEcolour>},
    {kLayerAssignment, Class<KxstepPRESNlayerASS>},
    {kMechDesignGeomPresnRep, Class<KxstepMECHdesignGEOMpresnREP>},
    {kOverridingStyledItem, Class<KxstepOVERRIDINGstyledITEM>, kNothing},
    {kCtxOverridingStyledItem, Class<KxstepCTXoverridingSTYLEDitem>, kNothing},
    {kPointStyle, Class<KxstepPOINTstyle>},
    {kPreDefinedColour, Class<KxstepDRAFTpreDEFcolour>},
    {kRepresentation, Class<KxstepREPRESENTATION>},
    {kStyleAssignment, Class<KxstepPRESNstyleASS>, kNothing},
    {kStyledItem, Class<KxstepSTYLEDitem>, ClassAs<KxstepSTYLEDitem2, kStyledItemPart>},
    {kSurfaceRenderingProperties, Class<KxstepSURFACErenderingPROPERTIES>},
    {kSurfaceSideStyle, Class<KxstepSURFACEsideSTYLE>},
    {kSurfaceStyleBoundary, Class<KxstepSURFACEstyleBDRY>},
    {kSurfaceStyleFillArea, Class<KxstepSURFACEstyleFILLarea>},
    {kSurfaceStyleParameterLine, Class<KxstepSURFACEstylePARAMline>},
    {kSurfaceStyleRendering, Class<KxstepSURFACEstyleRENDERING>},
    {kSurfaceStyleRenderingWithProperties, Class<KxstepSURFACEstyleRENDERINGwPROP>},
    {kSurfaceStyleUsage, Class<KxstepSURFACEstyleUSAGE>},
    // External document references.
    {kAppliedExternalIdAssignment, Class<KxstepAPPLIEDextIDassign>, kNothing},
    {kDocumentFile, Class<KxstepDOCUMENTfile>, kNothing},
    {kExternalSource, Class<KxstepEXTERNALsource>},
    // Texts, symbols and callouts.
    {kCompositeText, Class<KxstepCOMPOSITEtext>},
    {kCompositeTextWithAssociatedCurves, Class<KxstepCOMPOSITEtextWassocCURVES>},
    {kCompositeTextWithBlankingBox, Class<KxstepCOMPOSITEtextWblankBOX>},
    {kCompositeTextWithExtent, Class<KxstepCOMPOSITEtextWext>},
    {kDefinedSymbol, Class<KxstepDEFINEDsymbol>},
    {kDraughtingPreDefinedTextFont, Class<KxstepDRAUGHTINGpreDEFINEDtextFONT>},
    {kPlanarBox, Class<KxstepPLANARbox>},
    {kPlanarExtent, Class<KxstepPLANARextent>},
    {kPreDefinedTerminatorSymbol, Class<KxstepPREdefinedTermSymbol>, kNothing},
    {kSymbolTarget, Class<KxstepSYMBOLtarget>},
    {kTextLiteral, Class<KxstepTEXTliteral>, ClassAs<KxstepTEXTliteral2, kTextLiteralPart>},
    {kTextLiteralWithAssociatedCurves, Class<KxstepTEXTliteralWasscCURVES>},
    {kTextLiteralWithBlankingBox, Class<KxstepTEXTliteralWblankBOX>, kSkipped},
    {kTextLiteralWithDelineation, Class<KxstepTEXTliteralWdeli>},
    {kTextLiteralWithExtent, Class<KxstepTEXTliteralWextent>},
    {kTextStyle, Class<KxstepTEXTstyle>},
    {kTextStyleForDefinedFont, Class<KxstepTEXTstyleFORdefinedFONT>},
    {kTextStyleWithBoxCharacteristics, Class<KxstepTEXTstyleWboxCHAR>},
    {kTextStyleWithMirror, Class<KxstepTEXTstyleWmirror>},
    {kTextStyleWithSpacing, Class<KxstepTEXTstyleWspacing>},
    {kDimensionCurveTerminator, kNothing, ClassAs<KxstepDIMcrvTERMINATOR2, kDimensionCurveTerminatorPart>},
    {kDraughtingCallout, kNothing, ClassAs<KxstepDRAUGHTINGcallout2, kDraughtingCalloutPart>},
    {kLeaderDirectedCallout, Class<KxstepLEADERdirectedCALLOUT>,
     ClassAs<KxstepLEADERdirectedCALLOUT2, kLeaderDirectedCalloutPart>},
    {kTerminatorSymbol, kNothing, ClassAs<KxstepTERMINATORsymbol2, kTerminatorSymbolPart>},
    // Parts of complex draughting instances that tell what the instance is.
    {kAnnotationCurveOccurrence, kSkipped, Class<KxstepANNOTcurveOCC2>},
    {kAnnotationTextOccurrence, kSkipped, Class<KxstepANNOTtextOCC2>},
    {kDimensionCurve, kSkipped, Class<KxstepDIMENSIONcurve2>},
    {kLeaderCurve, kSkipped, Class<KxstepLEADERcurve2>},
    {kLeaderTerminator, kSkipped, Class<KxstepLEADERterminator2>},
    {kLinearDimension, kSkipped, Class<KxstepLINEARdimension2>},
    {kProjectionCurve, kSkipped, Class<KxstepPROJECTIONcurve2>},
    // Drawings.
    {kDrawingDefinition, Class<KxstepDRAWdefinition>},
    {kDrawingSheetRevision, Class<KxstepDRAWsheetREV>, kNothing},
    {kDrawingSheetRevisionUsage, Class<KxstepDRAWsheetREVusage>, kNothing},
    // Machining.
    {kMachiningWorkplan, Class<KxstepMACHworkplan>},
    {kMachiningProcessSequenceRelationship, Class<KxstepMACHprocSEQrelship>},
    {kMachiningWorkstep, Class<KxstepMACHworkstep>},
    {kMachiningOperationRelationship, Class<KxstepMACHoperRELSHIP>},
    {kFreeformMillingOperation, Class<KxstepFFMillingOper>},
    {kMachiningToolpathSequenceRelationship, Class<KxstepMACHtoolpathSEQrelship>},
    {kMachiningToolpath, Class<KxstepMACHtoolpath>},
    {kActionPropertyRepresentation, Class<KxstepACTIONpropertyREP>},
    {kActionProperty, Class<KxstepACTIONproperty>},
};

// For each code the index of its row in kMakers, negative where there is none, worked out at
// compile time so that a lookup needs no search.
constexpr auto kMakerOfCode = KxRowsByCode<int16_t, kStepLastCountedCode>(kMakers, &KxstepMAKErow::code);

} // namespace

KxstepNEWent KxStepCreateEntity(int code, bool partial)
{
    // Must come before the table access, for which the code is the index; a code out of range is
    // treated like one without a row.
    if (code < 0 || code > kStepLastCountedCode)
        return KxstepNEWent{nullptr, true};
    const int row = kMakerOfCode[static_cast<size_t>(code)];
    if (row < 0)
        return KxstepNEWent{nullptr, true};
    const KxstepMAKE& m = partial ? kMakers[row].part : kMakers[row].whole;
    // Passes on the difference between kSkipped, where skip is true, and kNothing, where the
    // object is null and skip false. The caller has to look at skip before it looks at the object.
    if (!m.make)
        return KxstepNEWent{nullptr, m.skip};
    // For kTextLiteral as a part, the row names kTextLiteralPart and the object gets that code; as
    // a whole instance the entry holds 0 and the object gets kTextLiteral itself.
    return KxstepNEWent{m.make(m.code != 0 ? m.code : code), false};
}

// Three outcomes. An object is made: owned holds it and the result points to it. The skip marker:
// owned is empty and the caller passes the parameters over. Null: the class does not exist in this
// variant and owned is empty too. The pointer returned for a made object lives as long as owned
// does.
const KxstepAent* KxStepCreateByName(std::string_view name, KxstepMODEL& model, bool partial,
                                     KxstepAentPTR& owned, KxstepTALLY* tally)
{
    // Cleared first because callers tell the skip marker from a real object by owned being empty;
    // an object left from an earlier call would be taken for the new one.
    owned.reset();
    int kind = 0;
    int code = 0;
    // A name that is not found is skipped without being counted here.
    if (!model.LookupName(name, kind, code, tally))
        return KxStepSkipMarker();
    if (kind == KxstepSKIPkind) {
        // Names of the skip kind are not counted here, with the exception of this one code, which
        // enters both the file count and the top-level count.
        if (code == 141) {
            model.CountInFile(code, tally);
            model.CountTopLevelCode(code, tally);
        }
        return KxStepSkipMarker();
    }
    // No table row is needed for this kind: the object keeps its looked-up code and reads its
    // parameters as plain items. It is not added to the file count here.
    if (kind == KxstepGENERICkind) {
        owned = std::make_unique<KxstepGENent>(code);
        return owned.get();
    }
    KxstepNEWent made = KxStepCreateEntity(code, partial);
    // A known code without a class in this variant is still counted, under the code of its name.
    if (made.skip) {
        model.CountInFile(code, tally);
        return KxStepSkipMarker();
    }
    if (!made.object)
        return nullptr;
    // Counted under the code of the object and not that of the name: a
    // PRODUCT_DEFINITION_FORMATION counts as kProductDefinitionFormationSS. This has to happen
    // before the move, which empties made.object.
    model.CountInFile(made.object->typeCode, tally);
    owned = std::move(made.object);
    return owned.get();
}
