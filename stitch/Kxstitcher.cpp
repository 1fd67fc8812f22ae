#include "stitch/Kxstitcher.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kStrOneSided = 63076;  // "%1個の片側エッジ。"
constexpr int kStrIteration = 63077; // "反復 %1 頂点制度= %2 エッジ精度="
constexpr int kStrPhaseOne = 63078; // "非分割フェーズで%1の繰り返しをしました。%2個の片側エッジが残ります。"
constexpr int kStrIterations = 63079; // "全体で%1の繰り返しをしました。"
constexpr int kStrJoined = 69680; // "%1個のエッジを編み合わせました。%2個の片側エッジが残ります。"

std::u16string Replace(std::u16string text, std::u16string_view key, std::u16string_view arg)
{
    const size_t at = text.find(key);
    if (at != std::u16string::npos)
        text.replace(at, key.size(), arg);
    return text;
}

std::u16string Wide(const char* s)
{
    std::u16string w;
    for (; *s; ++s)
        w.push_back(char16_t(*s));
    return w;
}

std::u16string IntText(int n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d", n);
    return Wide(b);
}

std::u16string RealText(double x)
{
    char b[64];
    std::snprintf(b, sizeof b, "%f", x);
    return Wide(b);
}

void SayOneSided(const Kxstitcher& st)
{
    KxGetMsgStream()
        .PutText(Replace(KxLoadString(kStrOneSided), u"%1", IntText(st.engine->nOneSided)))
        .EndLine();
}

void SayIteration(const Kxstitcher& st, int iter, double t)
{
    std::u16string text = Replace(KxLoadString(kStrIteration), u"%1", IntText(iter));
    text = Replace(text, u"%2", RealText(t));
    KxGetMsgStream().PutText(text).PutText(u" ").PutReal(st.engine->edgeTol).EndLine();
}

void Rebuild(std::unique_ptr<Kxstitcher>& st, KxdrawPATH* path, Kxtolerances& tol, bool keepSize)
{
    std::vector<KxdbTOPent*> ents;
    st->engine->GetSourceEnts(ents);
    const KxstitchSIZE size{st->engine->nFaces, st->engine->modelSize};
    const int32_t joined = st->joined;
    st.reset();
    st = std::make_unique<Kxstitcher>(ents, path, true, tol, keepSize ? &size : nullptr);
    st->joined = joined;
}

} // namespace

Kxstitcher::Kxstitcher(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* p, bool strict, Kxtolerances& tol,
                       const KxstitchSIZE* size)
    : path(p), tolerances(&tol), engine(std::make_unique<KxstitchENGINE>(ents, p, tol, size))
{
    engine->strict = strict;
}

Kxstitcher::~Kxstitcher() = default;

bool Kxstitcher::TryMatch(double vtxTol, double edgeTol)
{
    return engine->TryMatch(vtxTol, edgeTol, *tolerances);
}

bool Kxstitcher::RunPass(double vtxTol, double edgeTol, bool split)
{
    (void)engine->RunPass(vtxTol, edgeTol, split, *tolerances);
    return engine->status == 0 || engine->status == KxstitchENGINE::kFlagRefusedMerge;
}

void Kxstitcher::Commit(bool repair)
{
    const int32_t sewn = engine->nSewn;
    engine->Commit(repair, *tolerances);
    joined += engine->nSewn - sewn;
}

int32_t Kxstitcher::OneSidedCount() const
{
    ITER it;
    OneSidedEdges(it);
    int32_t n = 0;
    while (KxNextOneSidedEdge(it))
        ++n;
    return n;
}

KxequvEDGE* KxNextOneSidedEdge(Kxstitcher::ITER& it)
{
    if (!it.owner)
        return nullptr;
    const auto& recs = it.owner->engine->EquivEdges();
    while (it.next < recs.size()) {
        KxequvEDGE* r = recs[it.next++].get();
        if (r && !r->partner && r->equivTo < 0)
            return r;
    }
    return nullptr;
}

void KxStitchPasses(std::unique_ptr<Kxstitcher>& st, int32_t current, bool split, KxdrawPATH* path,
                    int32_t& countOut, int32_t& iterations, double& vtxTol, Kxtolerances& tol)
{
    const double incoming = vtxTol;
    const double s = st->ModelSize();
    int32_t n = current;
    double b = 0.0;
    iterations = 0;
    auto good = [&](double t) {
        const uint32_t f = st->engine->status;
        return f == 0 || (f == KxstitchENGINE::kFlagRefusedMerge && t < 0.005 * s);
    };
    for (;;) {
        double t = std::max(st->InitialTol(), 3.0 * b);
        double e = st->EdgeTol(t);
        bool ok = false;
        if (t <= 0.02 * s) {
            SayOneSided(*st);
            st->RunPass(t, e, split);
            ++iterations;
            ok = good(t);
            SayIteration(*st, iterations, t);
        }
        while (!ok) {
            if (iterations > 7 || (t < 1e-8 && e < 1e-8)) {
                countOut = n;
                vtxTol = b;
                return;
            }
            Rebuild(st, path, tol, true);
            t = 0.1 * t + 0.9 * b;
            e = st->EdgeTol(t);
            SayOneSided(*st);
            st->RunPass(t, e, split);
            ++iterations;
            ok = good(t);
            SayIteration(*st, iterations, t);
        }
        const int32_t m = st->OneSidedCount();
        const bool keepGrowing = split && m == n && t < 0.0005 * s;
        if (!keepGrowing) {
            if (m < n) {
                st->Commit(split);
                n = m;
                if (m == 0) {
                    countOut = 0;
                    vtxTol = b;
                    return;
                }
            } else if (!split || t > incoming) {
                countOut = n;
                vtxTol = b;
                return;
            }
            if ((!split || t >= 0.0005 * s) && iterations > 7) {
                countOut = n;
                vtxTol = b;
                return;
            }
        }
        Rebuild(st, path, tol, true);
        b = t;
    }
}

void KxRunStitch(std::unique_ptr<Kxstitcher>& st, int32_t& total, int32_t& before, int32_t& after,
                 Kxtolerances& tol)
{
    total = before = after = 0;
    if (!st)
        return;
    before = st->engine->nOneSided;
    if (before == 0)
        return;
    KxdrawPATH* path = st->path;
    int32_t iter = 0;
    double t = 0.0;
    KxStitchPasses(st, before, false, path, after, iter, t, tol);
    KxGetMsgStream()
        .PutText(Replace(Replace(KxLoadString(kStrPhaseOne), u"%1", IntText(iter)), u"%2", IntText(after)))
        .EndLine();
    total += iter;
    if (after > 0) {
        std::vector<KxdbTOPent*> ents;
        st->engine->GetSourceEnts(ents);
        const int32_t joined = st->joined;
        st.reset();
        st = std::make_unique<Kxstitcher>(ents, path, true, tol, nullptr);
        st->joined = joined;
        KxStitchPasses(st, after, true, path, after, iter, t, tol);
        total += iter;
    }
    st->engine->Finish(tol);
    KxGetMsgStream().PutText(Replace(KxLoadString(kStrIterations), u"%1", IntText(total))).EndLine();
    // What the run did: the edges it sewed and the one-sided edges it leaves.
    KxGetMsgStream()
        .PutText(
            Replace(Replace(KxLoadString(kStrJoined), u"%1", IntText(st->joined)), u"%2", IntText(after)))
        .EndLine();
}
