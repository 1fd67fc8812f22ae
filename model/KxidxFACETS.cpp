/*
 * Walks a flat list of point indices facet by facet and edge by edge, and builds counting,
 * measuring and drawing on those walks. NextFacet is the base: NextEdge runs on it,
 * NextDistinctEdge filters NextEdge through a use count per edge, and NextOpenEdge runs two
 * distinct walks. A walk's state lies in the caller's struct, so the index list must stay
 * unchanged while one is under way. The facet count and the box are caches; code that edits the
 * arrays through the accessors has to reset them with InvalidateCount and ResetBox.
 */
#include "model/KxidxFACETS.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdispDRAWER.h"
#include "model/KxrecFACETS.h"

#include <algorithm>
#include <cmath>

namespace
{

// Both directions of an edge give one key: 7 to 3 and 3 to 7 both put 3 in the upper half and 7 in
// the lower, so two facets that run along a shared edge in opposite directions count as its users.
uint64_t EdgeKey(int32_t a, int32_t b)
{
    const uint32_t lo = uint32_t(std::min(a, b));
    const uint32_t hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

} // namespace

KxidxFACETS::KxidxFACETS() = default;

int KxidxFACETS::GroupSize(int32_t pos) const
{
    int n = 0;
    while (pos + n < indices.Count() && indices[pos + n] != -1)
        ++n;
    return n;
}

// With the indices 0 1 2 -1 2 1 3 -1 a fresh walk stops at position 0, then at 4 with ordinal 1,
// then returns -1. The end leaves pos at the list's length, so further calls return -1 again
// instead of starting over.
int32_t KxidxFACETS::NextFacet(KxidxWALK& walk) const
{
    int32_t p = 0;
    if (walk.pos >= 0) {
        p = walk.pos;
        while (p < indices.Count() && indices[p] != -1)
            ++p;
        ++p; // past the -1
    }
    // An empty group ends the walk just as the end of the list does.
    if (p >= indices.Count() || indices[p] == -1) {
        walk.pos = indices.Count();
        walk.ordinal = -1;
        return -1;
    }
    walk.pos = p;
    walk.ordinal = walk.ordinal < 0 ? 0 : walk.ordinal + 1;
    return p;
}

int32_t KxidxFACETS::Count()
{
    if (facetCount >= 0)
        return facetCount;
    int32_t n = 0;
    KxidxWALK w;
    while (NextFacet(w) >= 0)
        ++n;
    facetCount = n;
    return n;
}

void KxidxFACETS::FacetRec(const KxidxWALK& walk, KxfacetREC& out) const
{
    const int32_t p = walk.pos;
    const int n = GroupSize(p);
    if (n >= 4)
        out = KxfacetREC(PointAt(indices[p]), PointAt(indices[p + 1]), PointAt(indices[p + 2]),
                         PointAt(indices[p + 3]));
    else if (n == 3)
        out = KxfacetREC(PointAt(indices[p]), PointAt(indices[p + 1]), PointAt(indices[p + 2]));
    else
        out = KxfacetREC();
}

bool KxidxFACETS::FacetAt(int32_t i, KxfacetREC& out) const
{
    if (i < 0)
        return false;
    KxidxWALK w;
    while (NextFacet(w) >= 0)
        if (w.ordinal == i) {
            FacetRec(w, out);
            return true;
        }
    return false;
}

// A quad's normal comes from its first three corners; a group of fewer than three indices gives
// the zero vector.
void KxidxFACETS::FacetNormal(int32_t pos, double* out) const
{
    out[0] = out[1] = out[2] = 0.0;
    if (GroupSize(pos) < 3)
        return;
    KxCornerNormal(PointAt(indices[pos]), PointAt(indices[pos + 1]), PointAt(indices[pos + 2]), 0.0, out);
}

// Facet 4 7 9 yields 4-7, 7-9 and the closing 9-4. The corner advances before the return so that
// the next call resumes behind it, and walk.from and walk.to keep the indices from which
// NextDistinctEdge builds its key.
const double* KxidxFACETS::NextEdge(KxidxEDGEwalk& walk, const double** end) const
{
    for (;;) {
        if (walk.facet.pos >= 0 && walk.corner >= 0) {
            const int32_t p = walk.facet.pos;
            const int n = GroupSize(p);
            if (walk.corner < n && n >= 2) {
                walk.from = indices[p + walk.corner];
                walk.to = walk.corner + 1 < n ? indices[p + walk.corner + 1] : indices[p];
                ++walk.corner;
                if (end)
                    *end = PointAt(walk.to);
                return PointAt(walk.from);
            }
        }
        if (NextFacet(walk.facet) < 0)
            return nullptr;
        walk.corner = 0;
    }
}

const KxgeomBOX& KxidxFACETS::Box()
{
    if (box.EmptyP())
        for (int32_t i = 0; i < PointCount(); ++i)
            box.AddPt(PointAt(i));
    return box;
}

void KxidxFACETS::Transform(const KxviewMATRIX& m)
{
    if (PointCount() > 0)
        m.XformPts(points.Data(), PointCount(), 3, true, true);
    // The points have moved, so Box must measure them again; the facet count still holds because
    // the indices are untouched.
    box.SetEmpty();
}

// Turns the winding: 0 1 2 -1 becomes 2 1 0 -1. The separators stay in place, so facet positions
// and the cached count remain valid.
void KxidxFACETS::Reverse()
{
    int32_t p = 0;
    while (p < indices.Count()) {
        const int n = GroupSize(p);
        std::reverse(indices.Data() + p, indices.Data() + p + n);
        p += n + 1;
    }
}

void KxidxFACETS::MoveFrom(KxidxFACETS& other) noexcept
{
    // Without this test, moving a mesh onto itself would empty it through the resets below.
    if (this == &other)
        return;
    box = other.box;
    facetCount = other.facetCount;
    indices = std::move(other.indices);
    points = std::move(other.points);
    other.facetCount = -1;
    other.box = KxgeomBOX(3);
    other.indices = KxbasicARRAY<int32_t>(6);
    other.points = KxbasicARRAY<double>(6);
}

bool KxidxFACETS::Write(KxbinWRITER& out) const
{
    indices.WriteHeader(out);
    out.WriteI32s(indices.Data(), size_t(std::max(indices.Count(), 0)));
    points.WriteHeader(out);
    out.WriteF64s(points.Data(), size_t(points.Count()));
    return out.OkP();
}

bool KxidxFACETS::Read(KxbinREADER& in)
{
    // Filled as locals first, so that a failed read leaves the current mesh as it was.
    KxbasicARRAY<int32_t> idx;
    KxbasicARRAY<double> pts;
    if (!idx.ReadHeader(in, 4))
        return false;
    if (idx.Count() > 0 && !in.ReadI32s(idx.Data(), size_t(idx.Count())))
        return false;
    if (!pts.ReadHeader(in, 8))
        return false;
    if (pts.Count() > 0 && !in.ReadF64s(pts.Data(), size_t(pts.Count())))
        return false;
    // Every group must be 3 or 4 indices of stored points followed by -1.
    const int32_t npts = pts.Count() / stride;
    int run = 0;
    // run counts the indices since the last -1, so a fifth one fails at once. PointAt has no range
    // check of its own and relies on the test against npts made here.
    for (int32_t v : idx) {
        if (v == -1) {
            if (run != 3 && run != 4) {
                in.Fail();
                return false;
            }
            run = 0;
        } else if (v < 0 || v >= npts || ++run > 4) {
            in.Fail();
            return false;
        }
    }
    if (run != 0) {
        in.Fail();
        return false;
    }
    indices = std::move(idx);
    points = std::move(pts);
    facetCount = -1;
    box.SetEmpty();
    return true;
}

void KxidxFACETS::SetPoint(KxbasicARRAY<double>& array, int32_t s, int32_t k, const double* p)
{
    // For k = 2 and s = 3 the last slot is 8: slots 6 to 8 are written and the count is raised to
    // 9 if it was smaller, so overwriting an earlier point keeps the later ones.
    const int32_t last = (k + 1) * s - 1;
    array.EnsureIndex(last);
    for (int32_t j = 0; j < s; ++j)
        array[k * s + j] = p[j];
    if (array.Count() < last + 1)
        array.SetCount(last + 1);
}

void KxidxFACETS::LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const
{
    const double acc = KxGetTolerances().ComputationalAccuracy;
    KxidxWALK w;
    KxfacetREC r;
    while (NextFacet(w) >= 0) {
        FacetRec(w, r);
        KxFacetLineHit(r, linePt, lineDir, acc, out);
    }
}

// The result stays a squared distance, and is DBL_MAX when there are no edges.
double KxidxFACETS::MinEdgeLen() const
{
    double best = DBL_MAX;
    KxidxEDGEwalk w;
    const double* e = nullptr;
    while (const double* s = NextEdge(w, &e)) {
        best = std::min(best, KxSqrDistance(s, e, 3));
    }
    return best;
}

// Repeated edges are counted but not returned, so the numbers in walk.uses are final only once
// this has returned null.
const double* KxidxFACETS::NextDistinctEdge(KxidxDISTINCTwalk& walk, const double** end) const
{
    while (const double* s = NextEdge(walk.edges, end)) {
        auto [it, fresh] = walk.uses.try_emplace(EdgeKey(walk.edges.from, walk.edges.to), 1);
        if (fresh)
            return s;
        ++it->second;
    }
    return nullptr;
}

const double* KxidxFACETS::NextOpenEdge(KxidxOPENwalk& walk, const double** end, int32_t& uses) const
{
    // The first call runs walk.all to its end, because a use count is not known until the whole
    // mesh has been seen; walk.out then starts from the first edge.
    if (!walk.counted) {
        const double* e = nullptr;
        while (NextDistinctEdge(walk.all, &e)) {
        }
        walk.counted = true;
    }
    const double* s = NextDistinctEdge(walk.out, end);
    if (!s)
        return nullptr;
    auto it = walk.all.uses.find(EdgeKey(walk.out.edges.from, walk.out.edges.to));
    uses = it == walk.all.uses.end() ? 0 : it->second;
    return s;
}

// Facets 0 1 2 and 2 1 3 share edge 1-2, which gets count 2; the other four edges have count 1, so
// the result is 4.
int32_t KxidxFACETS::OpenEdgeCount() const
{
    KxidxDISTINCTwalk w;
    const double* e = nullptr;
    while (NextDistinctEdge(w, &e)) {
    }
    int32_t n = 0;
    for (const auto& [key, count] : w.uses)
        if (count == 1)
            ++n;
    return n;
}

void KxidxFACETS::Draw() const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    KxidxWALK w;
    bool tri = true;
    bool open = false;
    while (NextFacet(w) >= 0) {
        const int n = GroupSize(w.pos);
        if (n < 3)
            continue;
        // Begin waits for the first drawable facet and is repeated where triangles and quads
        // change over, so neighbours of one kind share a batch.
        if (!open) {
            tri = n == 3;
            gl->Begin(tri ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
            open = true;
        } else if ((n == 3) != tri) {
            tri = n == 3;
            gl->End();
            gl->Begin(tri ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
        }
        double nrm[3];
        FacetNormal(w.pos, nrm);
        gl->Normal(nrm);
        for (int k = 0; k < std::min(n, 4); ++k)
            gl->Vertex(PointAt(indices[w.pos + k]));
    }
    if (open)
        gl->End();
}

void KxidxFACETS::DrawForPick(bool names) const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    KxidxWALK w;
    while (NextFacet(w) >= 0) {
        const int n = GroupSize(w.pos);
        // The name is the ordinal that FacetAt takes, so a picked name leads back to its facet.
        if (names)
            gl->LoadName(uint32_t(w.ordinal));
        gl->Begin(n == 3 ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
        for (int k = 0; k < std::min(n, 4); ++k)
            gl->Vertex(PointAt(indices[w.pos + k]));
        gl->End();
    }
}

// With open false this takes the edges used two or more times. A shared edge is still drawn once,
// and nothing is begun when no edge matches.
void KxidxFACETS::DrawEdgesWhere(bool open) const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    KxidxOPENwalk w;
    const double* e = nullptr;
    int32_t uses = 0;
    bool begun = false;
    while (const double* s = NextOpenEdge(w, &e, uses)) {
        if ((uses == 1) != open)
            continue;
        if (!begun) {
            gl->Begin(KxdispDRAWER::Lines);
            begun = true;
        }
        gl->Vertex(s);
        gl->Vertex(e);
    }
    if (begun)
        gl->End();
}

void KxidxFACETS::DrawOpenEdges() const
{
    DrawEdgesWhere(true);
}
void KxidxFACETS::DrawSharedEdges() const
{
    DrawEdgesWhere(false);
}
