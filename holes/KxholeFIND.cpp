// The hole finder, the search filter, the hole set and the tables made from it.
#include "holes/KxholeFIND.h"

#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "holes/KxholeFILL.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxholeTABLE.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace
{

constexpr int kStrHoleNotFound = 63064; // "ID = %1の穴が見つかりません。"
constexpr int kSeedKinds = KxanalySRF::KIND_PLANE | KxanalySRF::KIND_TORUS | KxanalySRF::KIND_CIR_CYLINDER |
                           KxanalySRF::KIND_CIR_CONE; // 90

double BodySize(KxdbBODY& body, const Kxtolerances& tol)
{
    const KxgeomBOX box = body.GetBox(false, nullptr);
    const double s = box.EmptyP() ? 0.0 : box.MaxSide();
    return std::max(s, tol.ComputationalAccuracy);
}

// Whether the face is concave about the axis through p along a: its outward normal, at an
// interior point, points toward the axis.
bool ConcaveAboutP(const KxdbFACE& face, const double* p, const double* a)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    double uv[2];
    if (!KxFaceParamCentroid(face, uv)) {
        uv[0] = (srf->RangeStart(0) + srf->RangeEnd(0)) / 2;
        uv[1] = (srf->RangeStart(1) + srf->RangeEnd(1)) / 2;
    }
    double P[3], N[3];
    int kind = 0;
    if (srf->UnitNormal(uv[0], uv[1], P, N, kind, nullptr) != 0)
        return false;
    if (face.reversed)
        for (double& x : N)
            x = -x;
    const double d[3] = {P[0] - p[0], P[1] - p[1], P[2] - p[2]};
    const double la = KxDotProduct(a, a, 3);
    if (la <= 0.0)
        return false;
    const double t = KxDotProduct(d, a, 3) / la;
    const double r[3] = {d[0] - t * a[0], d[1] - t * a[1], d[2] - t * a[2]};
    return KxDotProduct(N, r, 3) < 0.0;
}

void SetHoleList(KxdbFACE* f, const std::vector<Kxahole*>& list)
{
    KxAttriRemove(f->Attributes(), KxHoleListKey);
    if (list.empty())
        return;
    std::vector<uint64_t> values;
    for (Kxahole* h : list)
        values.push_back(uint64_t(uintptr_t(h)));
    KxAttriAdd(f->Attributes(), KxHoleListKey, KxattriValues,
               KxattriVALUE::Values(values.data(), int32_t(values.size())));
}

const double* FirstAxis(const Kxahole& h)
{
    if (auto* s = dynamic_cast<const KxsimpleHOLE*>(&h))
        return s->axis;
    if (auto* st = dynamic_cast<const KxstepHOLE*>(&h))
        return st->members.empty() ? nullptr : st->members[0]->axis;
    return nullptr;
}

std::unique_ptr<KxholeDESC> Describe(Kxahole& h, bool flip, Kxtolerances& tol)
{
    std::unique_ptr<KxholeDESC> d = h.MakeInfo(flip, tol);
    if (!d)
        d = std::make_unique<KxholeDESC>();
    d->flip = flip ? 1 : 0;
    return d;
}

} // namespace

// ---------------------------------------------------------------------------
// Seed test and finder

KxrPTR<KxanalySRF> KxFaceHoleSeedSrf(const KxdbFACE& face, Kxtolerances& tol)
{
    const int loops = KxFaceLoopCountUpTo(face, 3);
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (loops > 2 || !srf)
        return nullptr;
    KxrPTR<KxanalySRF> s = srf->GetAnalySrf(tol, kSeedKinds);
    if (!s)
        return nullptr;
    if (s->kind == KxanalySRF::KIND_PLANE)
        return s;
    if (loops > 1)
        return nullptr;
    if (auto* t = dynamic_cast<const Kxtorus*>(s.get()))
        return t->minorRadius < std::fabs(t->majorRadius) ? s : nullptr;
    if (auto* c = dynamic_cast<const KxcirCYLINDER*>(s.get()))
        return ConcaveAboutP(face, c->axisPt, c->axis) ? s : nullptr;
    if (auto* k = dynamic_cast<const KxcirCONE*>(s.get()))
        return ConcaveAboutP(face, k->basePt, k->axis) ? s : nullptr;
    return nullptr;
}

void KxClearHoleTags(KxdbBODY& body)
{
    for (KxdbFACE* f : KxBodyFaces(body)) {
        KxAttriRemove(f->Attributes(), KxHoleSrfKey);
        KxAttriRemove(f->Attributes(), KxHoleListKey);
    }
}

void KxBodyFindHoles(KxdbBODY& body, std::vector<std::unique_ptr<Kxahole>>& out, bool mark, Kxtolerances& tol,
                     bool keep)
{
    KxtolSIZEscope size(tol, BodySize(body, tol));
    const std::vector<KxdbFACE*> faces = KxBodyFaces(body);
    std::vector<KxdbFACE*> candidates;
    candidates.reserve(faces.size() / 10 + 1);
    for (KxdbFACE* f : faces) {
        KxAttriRemove(f->Attributes(), KxHoleSrfKey);
        KxrPTR<KxanalySRF> s = KxFaceHoleSeedSrf(*f, tol);
        if (!s)
            continue;
        KxAttriAdd(f->Attributes(), KxHoleSrfKey, KxattriObject, KxattriVALUE::Object(s.get()));
        if (s->kind == KxanalySRF::KIND_CIR_CYLINDER || s->kind == KxanalySRF::KIND_CIR_CONE)
            candidates.push_back(f);
    }
    std::vector<std::unique_ptr<Kxahole>> found;
    std::unordered_set<const KxdbFACE*> used;
    for (KxdbFACE* f : candidates) {
        if (used.count(f))
            continue;
        auto hole = std::make_unique<KxsimpleHOLE>();
        if (!hole->Build(f, tol))
            continue;
        used.insert(hole->walls.begin(), hole->walls.end());
        found.push_back(std::move(hole));
    }
    KxMergeStepHoles(found, tol);
    if (!keep)
        for (KxdbFACE* f : faces)
            KxAttriRemove(f->Attributes(), KxHoleSrfKey);
    if (mark)
        for (const std::unique_ptr<Kxahole>& h : found)
            for (KxdbFACE* f : h->Faces()) {
                std::vector<Kxahole*> list = KxHolesOfFace(f);
                if (std::find(list.begin(), list.end(), h.get()) == list.end())
                    list.push_back(h.get());
                SetHoleList(f, list);
            }
    for (std::unique_ptr<Kxahole>& h : found)
        out.push_back(std::move(h));
}

void KxFilterHoles(std::vector<std::unique_ptr<Kxahole>>& holes, const KxholeOPTIONS& options, bool drop,
                   Kxtolerances& tol, const KxdbLCS* lcs)
{
    for (std::unique_ptr<Kxahole>& h : holes) {
        if (!h->selected)
            continue;
        if (options.zAxisOnly) {
            const double* a = FirstAxis(*h);
            if (!a) {
                h->selected = false;
                continue;
            }
            double v[3] = {a[0], a[1], a[2]};
            KxdbLCS::ModelToLocalVec(lcs, v);
            if (std::fabs(std::fabs(v[2]) - 1.0) > tol.AngleTolerance) {
                h->selected = false;
                continue;
            }
        }
        if (options.mode == KxholeOPTIONS::kCriteria && !h->MatchP(options, tol)) {
            h->selected = false;
            continue;
        }
        if ((options.mode == KxholeOPTIONS::kFillable ||
             (options.mode == KxholeOPTIONS::kCriteria && options.fillableOnly)) &&
            !h->FillAlt(tol))
            h->selected = false;
    }
    if (!drop)
        return;
    for (std::unique_ptr<Kxahole>& h : holes)
        if (!h->selected) {
            h->UnlinkFromFaces();
            h.reset();
        }
    std::erase_if(holes, [](const std::unique_ptr<Kxahole>& h) { return !h; });
}

// ---------------------------------------------------------------------------
// The hole set

KxholeSET::KxholeSET() = default;

KxholeSET::~KxholeSET()
{
    Clear();
}

void KxholeSET::Build(KxdbBODY& b, const KxholeOPTIONS& options, Kxtolerances& tol, const KxdbLCS* lcs)
{
    Clear();
    body = &b;
    KxtolSIZEscope size(tol, BodySize(b, tol));
    KxBodyFindHoles(b, holes, true, tol, true);
    KxFilterHoles(holes, options, true, tol, lcs);
    for (const std::unique_ptr<Kxahole>& h : holes)
        for (KxdbFACE* f : h->Faces())
            faces.emplace_back(f);
    for (size_t i = 0; i < holes.size(); ++i) {
        std::unique_ptr<KxholeDESC> d = Describe(*holes[i], false, tol);
        d->id = int32_t(i) + 1;
        d->row = int32_t(i);
        descriptions.push_back(std::move(d));
    }
}

void KxholeSET::BuildFromTable(const KxholeTABLE& table, const KxdbMODEL& model, Kxtolerances& tol)
{
    Clear();
    body = table.owner;
    if (!body)
        return;
    KxtolSIZEscope size(tol, BodySize(*body, tol));
    std::vector<std::unique_ptr<Kxahole>> found;
    KxBodyFindHoles(*body, found, true, tol, true);
    for (std::unique_ptr<Kxahole>& h : found)
        h->selected = false;
    for (const KxholeINFO& r : table.records) {
        KxdbFACE* face = model.NameTable() ? r.FindFace(*model.NameTable()) : nullptr;
        const std::vector<Kxahole*> list =
            face && face->GetBody() == body ? KxHolesOfFace(face) : std::vector<Kxahole*>{};
        if (list.empty()) {
            const std::string id = std::to_string(r.id);
            KxGetMsgStream()
                .PutInfoTag()
                .PutText(KxInsertArg(KxLoadString(kStrHoleNotFound), std::u16string(id.begin(), id.end())))
                .EndLine();
            continue;
        }
        Kxahole* h = list.front();
        // Two records that lead to one hole list it once: the first record's row stands.
        if (h->selected)
            continue;
        h->selected = true;
        auto it = std::find_if(found.begin(), found.end(),
                               [h](const std::unique_ptr<Kxahole>& p) { return p.get() == h; });
        holes.push_back(std::move(*it));
        found.erase(it);
        std::unique_ptr<KxholeDESC> d = Describe(*h, r.flip != 0, tol);
        d->id = r.id;
        d->row = int32_t(descriptions.size());
        descriptions.push_back(std::move(d));
    }
    for (std::unique_ptr<Kxahole>& h : found)
        h->UnlinkFromFaces();
    found.clear();
    for (const std::unique_ptr<Kxahole>& h : holes)
        for (KxdbFACE* f : h->Faces())
            faces.emplace_back(f);
}

void KxholeSET::RemoveRow(int row)
{
    if (row < 0 || size_t(row) >= holes.size())
        return;
    holes[size_t(row)]->UnlinkFromFaces();
    holes.erase(holes.begin() + row);
    descriptions.erase(descriptions.begin() + row);
}

void KxholeSET::FlipRow(int row, Kxtolerances& tol)
{
    if (row < 0 || size_t(row) >= holes.size() || size_t(row) >= descriptions.size() || !body)
        return;
    KxtolSIZEscope size(tol, BodySize(*body, tol));
    const KxholeDESC& old = *descriptions[size_t(row)];
    std::unique_ptr<KxholeDESC> d = Describe(*holes[size_t(row)], old.flip == 0, tol);
    d->row = row;
    d->id = old.id;
    d->note = old.note;
    d->shown = old.shown;
    descriptions[size_t(row)] = std::move(d);
}

void KxholeSET::MoveRowsBelow(std::vector<int> rows, int below)
{
    const int n = int(std::min(holes.size(), descriptions.size()));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [n](int r) { return r < 0 || r >= n; });
    if (rows.empty() || below < 0 || below >= n || std::binary_search(rows.begin(), rows.end(), below))
        return;
    std::vector<int> order;
    order.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (std::binary_search(rows.begin(), rows.end(), i))
            continue;
        order.push_back(i);
        if (i == below)
            order.insert(order.end(), rows.begin(), rows.end());
    }
    std::vector<std::unique_ptr<Kxahole>> h;
    std::vector<std::unique_ptr<KxholeDESC>> d;
    for (int i : order) {
        h.push_back(std::move(holes[size_t(i)]));
        d.push_back(std::move(descriptions[size_t(i)]));
    }
    holes = std::move(h);
    descriptions = std::move(d);
    RenumberRows();
}

void KxholeSET::RenumberRows()
{
    for (size_t i = 0; i < descriptions.size(); ++i)
        descriptions[i]->row = int32_t(i);
}

int KxholeSET::IndexOfFace(const KxdbFACE* face) const
{
    for (size_t i = 0; i < holes.size(); ++i)
        if (holes[i]->HasFaceP(face))
            return int(i);
    return -1;
}

void KxholeSET::Clear()
{
    if (body)
        for (KxdbFACE* f : KxBodyFaces(*body))
            KxAttriRemove(f->Attributes(), KxHoleSrfKey);
    for (auto it = faces.rbegin(); it != faces.rend(); ++it)
        KxAttriRemove((*it)->Attributes(), KxHoleListKey);
    descriptions.clear();
    holes.clear();
    faces.clear();
    body = nullptr;
}

// ---------------------------------------------------------------------------
// Tables of a set

namespace
{

// The record of a hole: the first face of its walk that lies in this hole alone, else its first
// face, named by its name's base text and number.
KxholeINFO InfoFromHole(const Kxahole& hole, const KxholeDESC& desc)
{
    KxholeINFO info;
    info.id = desc.id;
    info.flip = desc.flip;
    const std::vector<KxdbFACE*> walk = hole.Faces();
    const KxdbFACE* face = nullptr;
    for (const KxdbFACE* f : walk)
        if (KxHolesOfFace(f).size() == 1) {
            face = f;
            break;
        }
    if (!face && !walk.empty())
        face = walk.front();
    if (face) {
        const KxnamePARTS parts = face->GetNameParts();
        info.faceName = parts.base.Str();
        info.faceNumber = parts.number;
    }
    return info;
}

} // namespace

void KxHoleTableRefill(KxholeTABLE& table, std::u16string_view name, const KxholeSET& set)
{
    table.name = name;
    table.owner = set.body;
    table.records.clear();
    for (size_t i = 0; i < set.holes.size() && i < set.descriptions.size(); ++i)
        table.records.push_back(InfoFromHole(*set.holes[i], *set.descriptions[i]));
}

KxrPTR<KxholeTABLE> KxHoleTableFromSet(std::u16string_view name, const KxholeSET& set)
{
    KxrPTR<KxholeTABLE> t = KxMakeRef<KxholeTABLE>();
    KxHoleTableRefill(*t, name, set);
    return t;
}
