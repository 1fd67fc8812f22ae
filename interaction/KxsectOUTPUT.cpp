/*
 * Collects the points and curves of plane sections and sends the collection to a file or a model.
 * CreatePoints and CreateCurves append to sets_ and curves_ in model coordinates, each after
 * checking its own list for something already at that offset along the normal. The writers and
 * AddToModel leave the collection unchanged and map copies through an optional transform, so it
 * can be output several times with different transforms. OutputTransform and DoneTransform build
 * those transforms; null means that nothing is mapped.
 */
#include "interaction/KxsectOUTPUT.h"

#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxsaveMODEL.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>

namespace
{

constexpr int32_t kStrPointsMade = 62845;
constexpr int32_t kStrPointsWritten = 62846;
constexpr int32_t kStrCurvesMade = 62847;
constexpr int32_t kStrCurvesWritten = 62848;
constexpr int32_t kStrCannotOpen = 62483;
constexpr int32_t kStrPointsThere = 63044;
constexpr int32_t kStrCurvesThere = 63045;

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The first argument is inserted before "%2" is looked up and the second goes in last. Callers
// pass the count first and the path second, so a "%2" inside a path is not replaced.
std::u16string Args(int32_t id, std::u16string_view a, std::u16string_view b = {})
{
    std::u16string text = KxInsertArg(KxLoadString(id), a);
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, b);
    return text;
}

// Decimal digits are ASCII, so widening char by char gives valid UTF-16.
std::u16string Number(size_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

void Info(const std::u16string& text)
{
    KxGetMsgStream().PutInfoTag().PutText(text).EndLine();
}

// "(x y z)" with six decimals each.
std::string PointText(const double* p)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%.6f %.6f %.6f)", p[0], p[1], p[2]);
    return buf;
}

} // namespace

bool KxsecPOINTset::LastPoint(double* p) const
{
    // Searched from the back because the last entries may have no chains or only empty ones. p is
    // left untouched when the result is false.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        for (auto c = e->chains.rbegin(); c != e->chains.rend(); ++c)
            if (!c->empty()) {
                std::copy_n(c->back().data(), 3, p);
                return true;
            }
    return false;
}

size_t KxsecPOINTset::PointCount() const
{
    size_t n = 0;
    for (const KxsecENTRY& e : entries)
        for (const auto& c : e.chains)
            n += c.size();
    return n;
}

std::u16string KxSectionPathText(const KxsecPIECE& piece)
{
    std::u16string text;
    if (piece.path)
        for (int32_t i = 0; i < piece.path->Count(); ++i) {
            const KxdbENTITY* e = (*piece.path)[i];
            if (!e)
                continue;
            text += e->FullName() + u"||";
            if (e->TypeCode() == KxdbTypeInstance)
                if (const KxdbINSTgroup* g = static_cast<const KxdbINSTANCE*>(e)->Group())
                    text += g->FullName() + u"||";
        }
    if (piece.top)
        text += piece.top->FullName() + u"||";
    return text;
}

KxsectionOUTPUT::KxsectionOUTPUT(const double* origin, const double* normal, double rangeLength)
    : range_(rangeLength)
{
    std::copy_n(origin, 3, origin_);
    // Offset is a distance only with a unit normal, so (0, 3, 4) is stored as (0, 0.6, 0.8). A
    // zero normal falls back to the z axis instead of dividing by 0.
    const double len = std::sqrt(Dot(normal, normal));
    for (int k = 0; k < 3; ++k)
        normal_[k] = len > 0.0 ? normal[k] / len : (k == 2 ? 1.0 : 0.0);
}

double KxsectionOUTPUT::Offset(const double* p) const
{
    // Signed: with origin (0, 0, 1) and normal z, a point at z = 5 has offset 4 and one at z = 0
    // has offset -1.
    const double d[3] = {p[0] - origin_[0], p[1] - origin_[1], p[2] - origin_[2]};
    return Dot(d, normal_);
}

bool KxsectionOUTPUT::AtOffsetP(const double* p, const double* centre) const
{
    // The tolerance scales with the range: a length of 200 lets offsets up to 0.002 apart count as
    // one position. The comparison is strict, so with a range of 0 no position counts as taken.
    return std::fabs(Offset(p) - Offset(centre)) < std::fabs(range_) * 1e-5;
}

int KxsectionOUTPUT::CreatePoints(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane,
                                  const double* centre, double size)
{
    // One point stands for its whole set, since a set comes from a single plane position. The
    // check runs before anything is built, so a refusal leaves sets_ as it was.
    for (const KxsecPOINTset& s : sets_) {
        double p[3];
        if (s.LastPoint(p) && AtOffsetP(p, centre)) {
            KxWarnBox(KxLoadString(kStrPointsThere));
            return -1;
        }
    }
    KxsecPOINTset set;
    const KxsecPIECE* before = nullptr;
    for (const KxsecPIECE& piece : pieces) {
        KxsecENTRY e;
        // Compared with the piece just before, not with all earlier ones: placements A, A, B, A
        // store their text at the first, third and fourth entry.
        const bool samePath =
            before && before->top == piece.top && KxPathsEqualP(before->path.get(), piece.path.get());
        if (!samePath)
            e.pathText = KxSectionPathText(piece);
        e.entity = piece.entity;
        for (const KxsecCHAIN& c : KxSectionChains(piece, plane, 1e-6 * size)) {
            // The chain is copied because its closing point may be dropped; a closed square of 5
            // points is stored as 4. The size test keeps a chain of a single point.
            std::vector<std::array<double, 3>> pts(c.points.begin(), c.points.end());
            // A closed chain's last point repeats its first.
            if (c.closed && pts.size() > 1)
                pts.pop_back();
            e.chains.push_back(std::move(pts));
        }
        // Entries without chains are kept too: the next entry may have left out its path text
        // because this one carries it.
        set.entries.push_back(std::move(e));
        before = &piece;
    }
    const size_t n = set.PointCount();
    // An empty set is not stored, so a press that meets nothing leaves the position free for
    // another try.
    if (n > 0)
        sets_.push_back(std::move(set));
    Info(KxInsertArg(KxLoadString(kStrPointsMade), Number(n)));
    return int(n);
}

int KxsectionOUTPUT::CreateCurves(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane,
                                  const double* centre, double size)
{
    // The start point decides for the whole curve, as a section curve lies in its plane.
    for (const KxrPTR<KxgeomBSPLcrv>& c : curves_) {
        double p[3];
        c->StartPt(p);
        if (AtOffsetP(p, centre)) {
            KxWarnBox(KxLoadString(kStrCurvesThere));
            return -1;
        }
    }
    const KxsecFRAME frame = KxSectionFrame(plane, centre);
    // KxSectionCurves appends to curves_ itself, so the number made is the growth of the list.
    const size_t before = curves_.size();
    for (const KxsecPIECE& piece : pieces)
        KxSectionCurves(piece, plane, frame, size, curves_);
    const size_t n = curves_.size() - before;
    Info(KxInsertArg(KxLoadString(kStrCurvesMade), Number(n)));
    return int(n);
}

int KxsectionOUTPUT::WritePointsXYZ(const std::u16string& path, const KxdbMODEL& model,
                                    const KxviewMATRIX* xf) const
{
    KxoutputFILE file{std::filesystem::path(KxU16ToNative(path))};
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        return -1;
    }
    std::ostream& out = file.Stream();
    // Lines end as a text file of the system the format comes from: carriage return, line feed.
    const char* eol = "\r\n";
    char unit[64];
    std::snprintf(unit, sizeof unit, "# Unit= %.6f",
                  KxUnitFactor(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters), model.Unit()));
    out << unit << eol;
    // Sets in the order of their offsets along the normal; sets without points are left out.
    std::vector<std::pair<double, const KxsecPOINTset*>> order;
    // Offsets are taken from the stored model coordinates, before xf, so flattening the output
    // does not disturb the order. The pointers into sets_ hold because this method changes no set.
    for (const KxsecPOINTset& s : sets_) {
        double p[3];
        if (s.LastPoint(p))
            order.emplace_back(Offset(p), &s);
    }
    // Only the offset is compared, and the stable sort leaves sets with equal offsets in the order
    // they were made.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int written = 0;
    KxmsgSTREAM& ms = KxGetMsgStream();
    for (size_t i = 0; i < order.size(); ++i) {
        // i counts the sorted, non-empty sets from 0, so section 0 has the smallest offset
        // whichever press made it.
        out << "# Cross section=" << i << eol;
        for (const KxsecENTRY& e : order[i].second->entries) {
            // Written only where the placement changes; a reader has to carry the last path
            // forward to the faces that follow.
            if (!e.pathText.empty())
                out << "# New ObjectPath= " << KxU16ToUtf8(e.pathText) << eol;
            std::u16string label(e.entity ? ms.EntityLabel(e.entity) : std::u16string_view());
            if (label.size() > 1023)
                label.resize(1023);
            out << "# New face = " << KxU16ToUtf8(label) << eol;
            for (const auto& c : e.chains) {
                if (c.empty())
                    continue;
                out << "# New curve starts" << eol;
                for (const auto& p : c) {
                    // xf is applied to a copy so that the stored points stay in model coordinates
                    // for the next output and for the position check.
                    double q[3] = {p[0], p[1], p[2]};
                    if (xf)
                        xf->XformPt(q);
                    out << PointText(q) << eol;
                    ++written;
                }
            }
        }
    }
    // The rows count only once the commit has succeeded; a failure gives -1, whereas 0 is a valid
    // result for a collection without points.
    if (!file.Commit()) {
        KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrCannotOpen), path)).EndLine();
        return -1;
    }
    return written;
}

bool KxsectionOUTPUT::WritePoints(const std::u16string& path, const KxdbMODEL& model,
                                  const KxviewMATRIX* xf) const
{
    const KxformatDESC* format = KxFormatOf(KxGetFileType(path));
    int written = 0;
    if (format && format->save.sectionPointsAsModel) {
        // A temporary model in the unit of the real one carries the points to the save code. This
        // branch goes through the sets in the order they were made and passes on no path or face
        // text.
        KxdbMODEL points;
        points.SetUnit(model.Unit());
        for (const KxsecPOINTset& s : sets_)
            for (const KxsecENTRY& e : s.entries)
                for (const auto& c : e.chains)
                    for (const auto& p : c) {
                        double q[3] = {p[0], p[1], p[2]};
                        if (xf)
                            xf->XformPt(q);
                        new KxdbTOPpt(q[0], q[1], q[2], &points);
                        ++written;
                    }
        if (!KxSaveModelFile(points, path, false).OkP())
            return false;
    } else {
        written = WritePointsXYZ(path, model, xf);
        // WritePointsXYZ has already reported the failure, so no second message is given here.
        if (written < 0)
            return false;
    }
    Info(Args(kStrPointsWritten, Number(size_t(written)), path));
    return true;
}

bool KxsectionOUTPUT::WriteCurves(const std::u16string& path, const KxdbMODEL& model, const KxviewMATRIX* xf,
                                  const KxframeREC* lcs) const
{
    const KxformatDESC* format = KxFormatOf(KxGetFileType(path));
    const bool inPlane = format && format->save.sectionCurvesInPlane;
    // True when the z row of xf is zero within 1e-10, as OutputTransform leaves it, so that every
    // mapped point gets z = 0.
    const bool projected = xf && std::fabs(xf->At(2, 0)) <= 1e-10 && std::fabs(xf->At(2, 1)) <= 1e-10 &&
                           std::fabs(xf->At(2, 2)) <= 1e-10 && std::fabs(xf->At(2, 3)) <= 1e-10;
    KxdbMODEL out;
    out.SetUnit(model.Unit());
    for (const KxrPTR<KxgeomBSPLcrv>& c : curves_) {
        KxrPTR<KxgeomBSPLcrv> copy;
        // The 2D form needs all three: a format that takes it, a flattening transform and the
        // frame. The curve is projected straight from model coordinates into that frame, so xf is
        // not applied on this path as well.
        if (inPlane && projected && lcs) {
            KxsecFRAME f;
            std::copy_n(lcs->origin, 3, f.origin);
            std::copy_n(lcs->xAxis, 3, f.x);
            std::copy_n(lcs->yAxis, 3, f.y);
            double off = 0.0;
            copy = KxProjectCrvToPlane2D(*c, f, off);
        } else {
            // Transform changes the curve in place, so it works on a copy and the curve in curves_
            // keeps its model coordinates.
            copy = KxMakeRef<KxgeomBSPLcrv>(*c);
            if (xf)
                copy->Transform(*xf, true);
        }
        new KxdbTOPbsplCRV(copy.get(), &out);
    }
    // A writer of free curves may report what it wrote itself.
    const int written = int(curves_.size());
    if (!KxSaveModelFile(out, path, false).OkP())
        return false;
    if (!format || !format->save.reportsCurvesWritten)
        Info(Args(kStrCurvesWritten, Number(size_t(written)), path));
    return true;
}

int KxsectionOUTPUT::AddToModel(KxdbMODEL& model, const KxviewMATRIX* xf) const
{
    // Points and curves share one count. The collection is not emptied, so a second call adds the
    // same entities again.
    int added = 0;
    for (const KxsecPOINTset& s : sets_)
        for (const KxsecENTRY& e : s.entries)
            for (const auto& c : e.chains)
                for (const auto& p : c) {
                    double q[3] = {p[0], p[1], p[2]};
                    if (xf)
                        xf->XformPt(q);
                    new KxdbTOPpt(q[0], q[1], q[2], &model);
                    ++added;
                }
    for (const KxrPTR<KxgeomBSPLcrv>& c : curves_) {
        KxrPTR<KxgeomBSPLcrv> copy = KxMakeRef<KxgeomBSPLcrv>(*c);
        if (xf)
            copy->Transform(*xf, true);
        new KxdbTOPbsplCRV(copy.get(), &model);
        ++added;
    }
    return added;
}

std::unique_ptr<KxviewMATRIX> KxsectionOUTPUT::OutputTransform(const KxframeREC* lcs, bool project)
{
    if (!lcs || !project)
        return nullptr;
    auto m = std::make_unique<KxviewMATRIX>(*lcs, true);
    // Clears the whole z row, translation included. With a system at (0, 0, 5) whose axes are the
    // model's, the point (1, 2, 9) comes out as (1, 2, 0).
    for (int c = 0; c < 4; ++c)
        m->At(2, c) = 0.0;
    // The edited matrix no longer fits the kind recorded when it was built, so the kind is reset.
    m->kind = KxviewMATRIX::KIND_UNKNOWN;
    return m;
}

std::unique_ptr<KxviewMATRIX> KxsectionOUTPUT::DoneTransform(const KxframeREC* lcs, bool project)
{
    std::unique_ptr<KxviewMATRIX> flat = OutputTransform(lcs, project);
    if (!flat)
        return nullptr;
    // Into the system with z dropped, then back out of it.
    auto m = std::make_unique<KxviewMATRIX>(*lcs, false);
    // flat acts first and the way back second. In the system at (0, 0, 5) the point (1, 2, 9) goes
    // to (1, 2, 0) and returns as (1, 2, 5), on the system's plane but in model space.
    m->MultiplyBy(*flat);
    return m;
}
