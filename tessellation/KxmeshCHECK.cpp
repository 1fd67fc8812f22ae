/*
 * Counts how often each triangle side of a body's mesh is used and puts a warning on the message
 * stream when the counts show the mesh is not closed. Corners are welded to numbers, and each side
 * is keyed by its two numbers with a separate count for each direction. All triangles must be
 * added before the counts mean anything, so the faces at fault are found in a second pass that
 * looks the finished counts up again.
 */
#include "tessellation/KxmeshCHECK.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbBREP.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

namespace
{

constexpr int kStrMeshOpen = 69530;  // "%1のメッシュが閉じていません:"
constexpr int kStrOpenSides = 69531; // " 開いた辺 %1"
constexpr int kStrOverSides = 69532; // " 3回以上使われた辺 %1"
constexpr int kStrFaces = 69533;     // " 面: "
constexpr int kStrMore = 69484;      // "ほか%1箇所"
// The faces a warning names; the rest are counted.
constexpr size_t kNamedFaces = 10;

std::u16string Digits(size_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The smaller number goes in the high half, so both directions share one key: (7, 3) and (3, 7)
// both give 3 << 32 | 7.
uint64_t SideKey(uint32_t a, uint32_t b) noexcept
{
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

} // namespace

// Hashes the bit patterns, so points that compare equal must also have equal bits; Weld sees to
// that for the two zeros.
size_t KxmeshSIDES::FLOAThash::operator()(const FLOATpt& p) const noexcept
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const float x : p.x) {
        h ^= std::bit_cast<uint32_t>(x);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return size_t(h);
}

// Welding is plain rounding to float with no tolerance: close points that round to different
// floats stay apart.
KxmeshSIDES::FLOATpt KxmeshSIDES::Weld(const double* p) noexcept
{
    FLOATpt w;
    for (int k = 0; k < 3; ++k) {
        w.x[k] = float(p[k]);
        if (w.x[k] == 0.0f)
            w.x[k] = 0.0f; // one key for both zeros
    }
    return w;
}

uint32_t KxmeshSIDES::Id(const double* p)
{
    // The map's size before insertion is the new number, so numbers run 0, 1, 2 without gaps; a
    // point already met keeps its own.
    return ids_.try_emplace(Weld(p), uint32_t(ids_.size())).first->second;
}

uint32_t KxmeshSIDES::FoundId(const double* p) const
{
    const auto it = ids_.find(Weld(p));
    return it == ids_.end() ? UINT32_MAX : it->second;
}

uint32_t KxmeshSIDES::Uses(uint32_t a, uint32_t b) const
{
    const auto it = sides_.find(SideKey(a, b));
    return it == sides_.end() ? 0 : it->second.up + it->second.down;
}

bool KxmeshSIDES::BadP(const USES& u) noexcept
{
    const uint32_t n = u.up + u.down;
    // Uses of 2 up and 2 down pass, 2 up and 1 down do not.
    return n == 1 || (n > 2 && u.up != u.down);
}

void KxmeshSIDES::Reserve(size_t triangles)
{
    // In a closed mesh two triangles share each side, giving 3/2 as many sides as triangles and
    // roughly half as many points.
    ids_.reserve(triangles / 2 + 16);
    sides_.reserve(3 * triangles / 2 + 16);
}

void KxmeshSIDES::Add(const double* p0, const double* p1, const double* p2)
{
    const uint32_t c[3] = {Id(p0), Id(p1), Id(p2)};
    // Counted before the test below, so facets includes triangles without area.
    ++facets_;
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
        return;
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = c[k], b = c[(k + 1) % 3];
        USES& u = sides_[SideKey(a, b)];
        // Corners 0, 1, 2 count up for 0-1 and 1-2, and down for 2-0.
        ++(a < b ? u.up : u.down);
    }
}

KxmeshCLOSURE KxmeshSIDES::Tally() const
{
    KxmeshCLOSURE out;
    out.facets = facets_;
    for (const auto& [key, u] : sides_) {
        const uint32_t n = u.up + u.down;
        out.open += n == 1;
        // Must agree with BadP, or the counts would report sides for which no face is found.
        out.over += n > 2 && u.up != u.down;
        out.paired += n > 2 && u.up == u.down;
    }
    return out;
}

bool KxmeshSIDES::BadSideP(const double* p0, const double* p1, const double* p2, int k) const
{
    const double* p[3] = {p0, p1, p2};
    const uint32_t a = FoundId(p[k]), b = FoundId(p[(k + 1) % 3]);
    if (a == UINT32_MAX || b == UINT32_MAX || a == b)
        return false;
    const auto it = sides_.find(SideKey(a, b));
    return it != sides_.end() && BadP(it->second);
}

KxmeshCLOSURE KxMeshClosure(const KxtessBODY& tess)
{
    KxmeshSIDES sides;
    sides.Reserve(tess.TriangleCount());
    for (size_t f = 0; f < tess.FaceCount(); ++f) {
        const std::vector<KxtessFACETpt>& r = tess.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            sides.Add(r[i].point, r[i + 1].point, r[i + 2].point);
    }
    KxmeshCLOSURE out = sides.Tally();
    if (out.ClosedP())
        return out;
    for (size_t f = 0; f < tess.FaceCount(); ++f) {
        const std::vector<KxtessFACETpt>& r = tess.Facets(f);
        bool bad = false;
        for (size_t i = 0; !bad && i + 2 < r.size(); i += 3)
            for (int k = 0; !bad && k < 3; ++k)
                bad = sides.BadSideP(r[i].point, r[i + 1].point, r[i + 2].point, k);
        if (bad)
            out.faces.push_back(f);
    }
    return out;
}

bool KxMeshMustCloseP(const KxdbBODY& body)
{
    return body.kind == KxdbBODY::kClosed && body.AllShellsClosedP() && !body.HasFreeEdgesP();
}

KxmeshCLOSURE KxCheckBodyMesh(const KxdbBODY& body, const KxtessBODY& tess)
{
    // The empty result has zero counts, so ClosedP is true for it as well.
    if (!KxMeshMustCloseP(body))
        return {};
    KxmeshCLOSURE c = KxMeshClosure(tess);
    if (c.ClosedP())
        return c;
    KxmsgSTREAM& ms = KxGetMsgStream();
    std::u16string line = KxInsertArg(KxLoadString(kStrMeshOpen), ms.EntityLabel(&body));
    if (c.open > 0)
        line += KxInsertArg(KxLoadString(kStrOpenSides), Digits(c.open));
    if (c.over > 0)
        line += KxInsertArg(KxLoadString(kStrOverSides), Digits(c.over));
    line += KxLoadString(kStrFaces);
    for (size_t i = 0; i < c.faces.size() && i < kNamedFaces; ++i) {
        if (i > 0)
            line += u", ";
        line += ms.EntityLabel(tess.Face(c.faces[i]));
    }
    if (c.faces.size() > kNamedFaces)
        line += u" " + KxInsertArg(KxLoadString(kStrMore), Digits(c.faces.size() - kNamedFaces));
    ms.PutWarningTag().PutText(line).EndLine();
    return c;
}
