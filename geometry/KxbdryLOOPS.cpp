// Face boundaries as the bounded analytic forms read them (see KxbdryLOOPS.h).
#include "geometry/KxbdryLOOPS.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cstddef>

bool KxLoopsHaveClosedEdgeP(const KxbdryLOOPS& bdry)
{
    for (const KxbdryLOOP& l : bdry.loops)
        for (const KxbdryUSE& u : l.uses)
            if (u.sense != -1 && (u.closed || u.seam))
                return true;
    return false;
}

// Adds to whatever the box already holds, so that the caller can gather several loops. Uses of
// sense -1 count too if they have a curve.
KxgeomBOX& KxBdryLoopCrvBox(const KxbdryLOOP& loop, const KxviewMATRIX* m, KxgeomBOX& box)
{
    for (const KxbdryUSE& u : loop.uses) {
        if (!u.crv)
            continue;
        KxgeomBOX b(3);
        if (m)
            u.crv->XformCtlptBox(b, *m);
        else
            u.crv->ComputeBox(b, false);
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
    }
    return box;
}

KxgeomBOX& KxBdryCrvBox(const KxbdryLOOPS& bdry, const KxviewMATRIX* m, KxgeomBOX& box)
{
    // Clears what the caller left in the box; without any curve it stays as constructed.
    box = KxgeomBOX(3);
    for (const KxbdryLOOP& l : bdry.loops)
        KxBdryLoopCrvBox(l, m, box);
    return box;
}

namespace
{

bool SeamUseP(const KxbdryUSE& u)
{
    return u.sense != -1 && u.seam;
}

// Splits one loop; false when a piece is left over.
bool SplitLoop(const KxbdryLOOP& loop, std::vector<KxbdryLOOP>& out)
{
    const size_t n = loop.uses.size();
    size_t first = n;
    for (size_t i = 0; i < n; ++i)
        if (SeamUseP(loop.uses[i])) {
            first = i;
            break;
        }
    if (first == n) {
        out.push_back(loop);
        return true;
    }
    std::vector<KxbdryLOOP> pieces;
    KxbdryLOOP* open = nullptr;
    // Starts just after the first seam and ends on it, so a piece running over the end of the list
    // stays whole: A S B C T D, with seams S and T, gives {B, C} and {D, A}.
    for (size_t k = 1; k <= n; ++k) {
        const KxbdryUSE& u = loop.uses[(first + k) % n];
        if (SeamUseP(u)) {
            open = nullptr;
            continue;
        }
        if (!open) {
            // A piece cannot open with a use of sense -1, but keeps those that follow its first
            // use.
            if (u.sense == -1)
                continue;
            pieces.emplace_back();
            // The pointer stays valid because pieces grows only while no piece is open.
            open = &pieces.back();
        }
        open->uses.push_back(u);
    }
    auto startOf = [](const KxbdryLOOP& p) { return p.uses.front().startVtx; };
    auto endOf = [](const KxbdryLOOP& p) { return p.uses.back().endVtx; };
    std::vector<KxbdryLOOP> done;
    std::vector<KxbdryLOOP> waiting;
    // A piece that ends at its starting vertex is a loop by itself; the others need a partner.
    for (KxbdryLOOP& p : pieces)
        (startOf(p) == endOf(p) ? done : waiting).push_back(std::move(p));
    std::vector<bool> used(waiting.size(), false);
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (used[i])
            continue;
        for (size_t j = i + 1; j < waiting.size(); ++j) {
            // Two pieces close a loop when each ends where the other starts. A ring that needs
            // three or more pieces finds no partner and fails the split.
            if (used[j] || endOf(waiting[i]) != startOf(waiting[j]) ||
                startOf(waiting[i]) != endOf(waiting[j]))
                continue;
            waiting[i].uses.insert(waiting[i].uses.end(), waiting[j].uses.begin(), waiting[j].uses.end());
            used[i] = used[j] = true;
            done.push_back(std::move(waiting[i]));
            break;
        }
        if (!used[i])
            return false;
    }
    // A loop made of seams alone leaves no piece and counts as not split.
    if (done.empty())
        return false;
    // out is written only after every piece has found its place, so a failure leaves it untouched.
    for (KxbdryLOOP& p : done)
        out.push_back(std::move(p));
    return true;
}

} // namespace

KxbdryLOOPS KxBdrySplitAtSeams(const KxbdryLOOPS& bdry, bool& allSplit)
{
    allSplit = true;
    KxbdryLOOPS out;
    for (const KxbdryLOOP& l : bdry.loops) {
        std::vector<KxbdryLOOP> parts;
        if (SplitLoop(l, parts)) {
            for (KxbdryLOOP& p : parts)
                out.loops.push_back(std::move(p));
        } else {
            // The loop goes in whole, seams included, and the remaining loops are still split; the
            // caller learns of it only through allSplit.
            allSplit = false;
            out.loops.push_back(l);
        }
    }
    return out;
}

bool KxLoopsEdgeSampler::Next(double* p)
{
    while (!crv_ || index_ >= n_) {
        if (!Advance())
            return false;
    }
    // index_ stops at n_ - 1, so the far end of a use is left out. With n_ = 4 on [0, 1] the
    // parameters are 0, 0.25, 0.5, 0.75, or 1, 0.75, 0.5, 0.25 when reversed.
    const double t = start_ + index_ * step_;
    ++index_;
    double out[3];
    // index_ has already moved on, so a parameter that fails to evaluate is skipped and p keeps
    // its value.
    if (crv_->EvalDerivs(t, 0, out, false, false) != 0)
        return Next(p);
    std::copy(out, out + 3, p);
    return true;
}

bool KxLoopsEdgeSampler::Advance()
{
    // Once the loops run out this stays null, so further calls to Next keep returning false.
    crv_ = nullptr;
    index_ = 0;
    while (loop_ < loops_.loops.size()) {
        const auto& uses = loops_.loops[loop_].uses;
        if (use_ < uses.size()) {
            // use_ moves on before the test, so the skipped uses are passed and the next call
            // resumes behind the chosen one.
            const KxbdryUSE& u = uses[use_++];
            if (u.sense == -1 || !u.crv)
                continue;
            crv_ = u.crv;
            const double a = crv_->RangeStart(), b = crv_->RangeEnd();
            step_ = (b - a) / n_;
            start_ = a;
            if (u.sense != 0) {
                start_ = b;
                step_ = -step_;
            }
            return true;
        }
        ++loop_;
        use_ = 0;
    }
    return false;
}
