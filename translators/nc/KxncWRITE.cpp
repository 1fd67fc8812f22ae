/*
 * Writes the curves of the current model as arc and polyline records in a text file. KxNcWriteFile
 * walks the model and passes each entity with its placement to KxNcWriteEnt; free curves and body
 * edges both end in KxNcWriteCurve, which chooses between the two records. One line writer is
 * shared down this path, and each function that writes a record ends its own last line. The output
 * is kept only when at least one entity gives a curve and the final commit succeeds.
 */
#include "translators/nc/KxncWRITE.h"

#include <cmath>

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxwcharLINE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "platform/KxoutputFILE.h"

namespace
{

void WritePoint(KxwcharLINE& w, const double p[3])
{
    w.PutText(u"(");
    w.PutReal(p[0]);
    w.PutText(u",");
    w.PutReal(p[1]);
    w.PutText(u",");
    w.PutReal(p[2]);
    w.PutText(u")");
    w.WriteLine();
}

// p moved onto the circle: projected into the circle's plane, then put at the radius from the
// centre along the direction from the centre. A point on the axis stays where it is projected.
void OntoCircle(const double c[3], const double n[3], double r, const double p[3], double out[3])
{
    double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    // The signed distance of p from the circle's plane; this holds only for an axis n of unit
    // length.
    const double along = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    for (int i = 0; i < 3; ++i)
        d[i] -= along * n[i];
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // With the centre at the origin, axis z and r = 2, the point (3,4,7) projects to (3,4,0) at
    // distance 5 and comes out as (1.2,1.6,0). The test on len avoids a division by zero on the
    // axis.
    for (int i = 0; i < 3; ++i)
        out[i] = len > 0.0 ? c[i] + r * d[i] / len : c[i] + d[i];
}

bool DescendAll(const KxdbTOPent*)
{
    return true;
}

} // namespace

void KxNcWriteArc(KxwcharLINE& w, const double centre[3], const double axis[3], double radius,
                  const double start[3], const double end[3])
{
    double s[3], e[3];
    OntoCircle(centre, axis, radius, start, s);
    OntoCircle(centre, axis, radius, end, e);
    w.PutText(u"CirArc = ");
    w.WriteLine();
    WritePoint(w, centre);
    WritePoint(w, axis);
    w.PutReal(radius);
    w.WriteLine();
    WritePoint(w, s);
    WritePoint(w, e);
}

void KxNcWritePolyline(KxwcharLINE& w, std::span<const double> xyz)
{
    w.PutText(u"Polyline = ");
    w.WriteLine();
    // An incomplete triple at the end is left out: seven values give two points. An empty span
    // gives the heading alone.
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3)
        WritePoint(w, &xyz[i]);
}

void KxNcWriteCurve(const KxgeomBSPLcrv& curve, const KxdrawPATH* path, KxwcharLINE& w, double tolerance)
{
    // The placement is applied to a copy, so the model's curve stays unchanged, and before the
    // circle test, so centre, axis, radius and end points all belong to the placed curve.
    KxrPTR<KxgeomBSPLcrv> copy(new KxgeomBSPLcrv(curve));
    if (std::unique_ptr<KxviewMATRIX> m = KxPathXform(KxdrawPATH::IfNotEmpty(path)))
        copy->Transform(*m, true);
    Kxtolerances& tol = KxGetTolerances();
    KxrPTR<KxanalyCRV> form;
    {
        // The caller's tolerance governs the recognition only; the scope ends with this block,
        // before the radius is compared below.
        KxtolCOMPACCscope acc(tol, tolerance);
        form = copy->GetAnalyCrv(tol, false);
    }
    if (form && form->kind == KxanalyCRV::KIND_CIRCLE) {
        const auto& c = static_cast<const Kxcircle&>(*form);
        if (c.radius < tol.ComputationalAccuracy)
            return;
        double s[3], e[3];
        copy->StartPt(s);
        copy->EndPt(e);
        KxNcWriteArc(w, c.centre, c.normal, c.radius, s, e);
        return;
    }
    std::vector<double> points;
    copy->TolerancePolyline(tolerance, points, nullptr, tol);
    KxNcWritePolyline(w, points);
}

void KxNcWriteBodyEdges(const KxdbBODY& body, const KxdrawPATH* path, KxwcharLINE& w, double tolerance)
{
    KxtopoWALK walk(body);
    while (KxdbEDGE* e = walk.NextEdge()) {
        // An edge may have no curve; it is passed over.
        if (const KxgeomBSPLcrv* c = e->Crv())
            KxNcWriteCurve(*c, path, w, tolerance);
    }
}

void KxNcWriteEnt(KxdbTOPent& e, const KxdrawPATH* path, KxwcharLINE& w, double tolerance)
{
    // The static casts rest on the type code alone, so each case must name the class that carries
    // its code.
    switch (e.TypeCode()) {
    case 1:
        if (const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv())
            KxNcWriteCurve(*c, path, w, tolerance);
        break;
    case 11:
        KxNcWriteBodyEdges(static_cast<const KxdbBODY&>(e), path, w, tolerance);
        break;
    default:
        break;
    }
}

namespace
{

// Whether KxNcWriteEnt writes a curve of the entity: a free curve, or an edge of a body.
bool GivesCurveP(const KxdbTOPent& e)
{
    // The cases here must stay the same as in KxNcWriteEnt; a type written there but not counted
    // here would have its file abandoned.
    if (e.TypeCode() == 1)
        return static_cast<const KxdbTOPbsplCRV&>(e).Crv() != nullptr;
    if (e.TypeCode() != 11)
        return false;
    KxtopoWALK walk(static_cast<const KxdbBODY&>(e));
    while (KxdbEDGE* edge = walk.NextEdge())
        if (edge->Crv())
            return true;
    return false;
}

} // namespace

KxioRESULT KxNcWriteFile(const KxioCONTEXT& io, double tolerance, const std::u16string& path)
{
    // The two report functions below take no message stream; the redirect brings their output to
    // the context's messages until this function returns.
    const KxmsgREDIRECT toContext(&io.messages);
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        return KxOutcome(false);
    }
    KxdbMODEL* model = KxGetModelHolder().model;
    KxwcharLINE writer(nullptr, &file.Stream());
    writer.SetLineWidth(80);
    writer.PutText(u"# Unit= ");
    // The unit size is in metres: an inch, 0.0254, is written as 25.4. Without a model the line
    // says 1.
    writer.PutReal(model ? model->Unit().Size() * 1000.0 : 1.0);
    writer.WriteLine();

    bool curves = false;
    if (model) {
        // Assemblies are walked into, every occurrence with its own placement; blanked
        // occurrences are written too.
        KxdbMODELiter it(*model, DescendAll);
        while (KxdbTOPent* e = it.Next()) {
            // Once a curve is found the short circuit spares later bodies a second walk over their
            // edges.
            curves = curves || GivesCurveP(*e);
            KxNcWriteEnt(*e, &it.Path(), writer, tolerance);
        }
    }
    // The unit line alone holds nothing: no file is written.
    if (!curves) {
        file.Abandon();
        return KxNothingToWrite(io.messages, path);
    }
    // No record is checked as it is written; a write failure is asked for once, here.
    if (!file.Commit()) {
        KxReportWriteFailure(path, file.Error());
        return KxOutcome(false);
    }
    return {};
}
