/*
 * Turns IGES views, transformation matrices and associativity groups into model objects, and warns
 * about entities that get no counterpart. Views come first: converting one stores the result on
 * the view entity and in the context's list, and AddToViews reads both to place later entities.
 * Groups work on the converted results of their members, so the members must have been converted
 * beforehand. Each group is tried as a coordinate system, then as a body, then as a plain group,
 * and the first two consume the members' entities.
 */
#include "translators/iges/KxigesSTRUCT.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/KxpendingNAMES.h"
#include "foundation/KxprogSINK.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxframeREC.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/Kxlayer.h"

namespace
{

// An empty string becomes null, the form for having no name. The pointer borrows the string's
// buffer, so it is good only while that string lives unchanged.
const char16_t* NameArg(const std::u16string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

// The forms part ways later: 15 may become a coordinate system, 1 and 7 may become a body, and 14
// can only end as a plain group.
bool GroupFormP(int form)
{
    return form == 1 || form == 7 || form == 14 || form == 15;
}

// A coordinate system for the frame, named after the entity, coloured with its colour unless
// that is the palette's first entry, and entered in the model's list.
KxdbLCS* MakeLcs(const KxigesAent& e, const KxframeREC& frame, KxdbMODEL& model, KxpendingNAMES& names)
{
    const std::u16string wanted = e.WideName();
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(frame, model.NameTable(), NameArg(KxIgesFreeName(model, wanted))));
    // The object carries the free name, while the name first wanted is what gets noted with it, so
    // the two may differ.
    KxIgesNoteName(names, wanted, *lcs);
    Kxcolor* color = e.GetColor();
    if (color != KxGetColorTable().Palette(0))
        lcs->SetColor(color);
    model.AddLcs(lcs.get());
    // The local reference ends on return, so the raw pointer handed back relies on the model's
    // list holding the object.
    return lcs.get();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Views

Kxview* KxIgesViewToDb(KxigesVIEW& view, KxdbMODEL& model)
{
    // A view converts once; later calls return the stored object without adding it to the
    // context's list or advancing progress again.
    if (view.stored)
        return view.stored;
    if (!view.readOk || view.UnsupportedFormP())
        return nullptr;
    if (view.ctx)
        view.ctx->io.progress.AddProgress(1.0);
    KxviewMATRIX m;
    const bool moved = KxIgesXformMatrix(view, m);
    // The view is named by its number in decimal, so view 12 becomes "12". Widening character by
    // character is enough because only digits and a minus sign occur.
    const std::string number = std::to_string(view.viewNumber);
    const std::u16string name(number.begin(), number.end());
    Kxview* v = model.NewView(name.c_str(), moved ? &m : nullptr, KxIgesGrowStep(view.ctx));
    if (!v)
        return nullptr;
    if (view.ctx)
        view.ctx->madeViews.push_back(v);
    if (view.scale != 1.0)
        v->SetScaleValue(view.scale);
    view.stored = v;
    return v;
}

void KxIgesViewsToDb(KxigesMODEL& ctx, KxdbMODEL& model, double factor, bool rescale)
{
    // Views must be made before any AddToViews call, since the list refilled here is what an
    // entity without a view of its own is added to.
    ctx.madeViews.clear();
    for (KxigesAent* e : ctx.views) {
        if (!e || e->type != 410)
            continue;
        Kxview* v = KxIgesViewToDb(static_cast<KxigesVIEW&>(*e), model);
        if (v && rescale)
            v->Scale(factor);
    }
}

void KxigesAent::AddToViews(KxdbTOPent* e)
{
    if (!e || !ctx)
        return;
    // An entity naming no view goes into every view made. One that names a view goes only there,
    // and nowhere if that view was not converted.
    if (!view) {
        for (Kxview* v : ctx->madeViews)
            v->AddEnt(e);
        return;
    }
    if (view->type == 410) {
        if (Kxview* v = static_cast<KxigesVIEW*>(view)->stored)
            v->AddEnt(e);
        return;
    }
    // A 402 here stands for a set of views. The read and form checks come before the cast result
    // is used, and members other than converted 410 views are skipped.
    if (view->type == 402 && view->readOk && !view->UnsupportedFormP())
        for (KxigesAent* m : static_cast<KxigesASSOCIATIVITYinstance*>(view)->members)
            if (m && m->type == 410)
                if (Kxview* v = static_cast<KxigesVIEW*>(m)->stored)
                    v->AddEnt(e);
}

// ---------------------------------------------------------------------------------------
// Coordinate systems

KxdbTOPent* KxigesTRANSFORMATIONmatrix::XformToLcs(KxdbMODEL& model, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    // The matrix is read only after flattening. It is stored by rows, four values each, so m[7] is
    // row 1, column 3: the y part of the translation.
    Flatten();
    KxviewMATRIX mx;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            mx.At(r, c) = m[4 * r + c];
    mx.kind = KxviewMATRIX::KIND_UNKNOWN;
    double parts[16];
    const int flags = mx.Decompose(parts, 0.0001, 0.01, 0.01);
    constexpr int kRefused = KxviewMATRIX::DEC_SCALE | KxviewMATRIX::DEC_SHEAR |
                             KxviewMATRIX::DEC_PERSPECTIVE | KxviewMATRIX::DEC_REFLECTION;
    // The frame below takes the matrix columns as they are, without normalizing them, so only
    // rotation and translation may be present. The decomposed parts go unused; just the flags
    // decide.
    if (flags < 0 || (flags & kRefused) != 0) {
        if (ctx)
            ctx->Warning(u"Invalid IGES Transform", *this);
        return nullptr;
    }
    KxframeREC frame{};
    for (int k = 0; k < 3; ++k) {
        frame.xAxis[k] = m[4 * k];
        frame.yAxis[k] = m[4 * k + 1];
        frame.zAxis[k] = m[4 * k + 2];
        frame.origin[k] = m[4 * k + 3];
    }
    return MakeLcs(*this, frame, model, names);
}

KxdbTOPent* KxigesASSOCIATIVITYinstance::ToLcs(KxdbMODEL& model, KxpendingNAMES& names,
                                               std::vector<KxdbTOPent*>& made)
{
    // Three curves from one common start give the x, y and z axes, in member order. Every test
    // comes before the first change, so a refusal leaves the members intact for ToBody and
    // ToGroup.
    if (!ConvertibleP() || form != 15 || members.size() != 3)
        return nullptr;
    const KxgeomBSPLcrv* curves[3] = {};
    for (int i = 0; i < 3; ++i) {
        const KxigesAent* m = members[static_cast<size_t>(i)];
        if (!m || m->converted.size() != 1 || !m->converted[0] ||
            m->converted[0]->TypeCode() != KxdbTypeCurve)
            return nullptr;
        const auto* top = dynamic_cast<const KxdbTOPbsplCRV*>(m->converted[0]);
        if (!top || !top->Crv() || !top->Crv()->ValidP())
            return nullptr;
        curves[i] = top->Crv();
    }
    KxframeREC frame{};
    curves[0]->StartPt(frame.origin);
    double* axes[3] = {frame.xAxis, frame.yAxis, frame.zAxis};
    for (int i = 0; i < 3; ++i) {
        double s[3], e[3];
        curves[i]->StartPt(s);
        curves[i]->EndPt(e);
        double d2 = 0, len2 = 0;
        for (int k = 0; k < 3; ++k) {
            d2 += (s[k] - frame.origin[k]) * (s[k] - frame.origin[k]);
            axes[i][k] = e[k] - frame.origin[k];
            len2 += axes[i][k] * axes[i][k];
        }
        const double len = std::sqrt(len2);
        // d2 is a squared distance, so a start may lie up to 0.001 from the first curve's start.
        // The negated test on len turns away NaN as well as zero, either of which would spoil the
        // division.
        if (d2 > 0.000001 || !(len > 0.0) || !std::isfinite(len))
            return nullptr;
        for (int k = 0; k < 3; ++k)
            axes[i][k] /= len;
    }
    const double* x = frame.xAxis;
    const double* y = frame.yAxis;
    const double cross[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    // For unit axes this is 1 when they are perpendicular and right-handed. With x and y along the
    // usual axes, z = (0,0,-1) gives -1 and is refused; a curve listed twice gives 0.
    const double triple = cross[0] * frame.zAxis[0] + cross[1] * frame.zAxis[1] + cross[2] * frame.zAxis[2];
    if (triple < 1.0 - KxGetTolerances().PlanarityTolerance)
        return nullptr;
    for (KxigesAent* m : members) {
        KxdbTOPent* line = m->converted[0];
        // The pointer is taken out of both lists before the entity is deleted, so neither is left
        // holding a dead one.
        std::erase(made, line);
        m->converted.clear();
        model.DeleteEnt(line);
    }
    return MakeLcs(*this, frame, model, names);
}

// ---------------------------------------------------------------------------------------
// Bodies of grouped faces

KxdbTOPent* KxigesASSOCIATIVITYinstance::ToBody(KxdbMODEL& model, KxpendingNAMES& names,
                                                std::vector<KxdbTOPent*>& made)
{
    // Faces are merged into one open body only if the group has a colour of its own, by definition
    // or as number 1 to 8. The loop below checks all members before anything is moved, so one
    // unsuitable member refuses the whole group unchanged.
    if (!ConvertibleP() || (form != 1 && form != 7) || members.empty() ||
        (!colorDef && (color < 1 || color > 8)))
        return nullptr;
    std::vector<std::pair<KxigesAent*, KxdbBODY*>> faces;
    for (KxigesAent* m : members) {
        if (!m || (m->type != 144 && m->type != 143) || m->converted.size() != 1)
            return nullptr;
        auto* b = dynamic_cast<KxdbBODY*>(m->converted[0]);
        if (!b || b->Model() != &model || b->Shells().Length() != 1 || b->FirstShellFaceCount() != 1 ||
            std::find(made.begin(), made.end(), b) == made.end())
            return nullptr;
        // A body listed twice is kept once; otherwise its shell would be moved and the body
        // deleted a second time.
        if (std::none_of(faces.begin(), faces.end(), [b](const auto& f) { return f.second == b; }))
            faces.emplace_back(m, b);
    }
    const std::u16string wanted = WideName();
    auto* body = new KxdbBODY(&model, NameArg(KxIgesFreeName(model, wanted)));
    KxIgesNoteName(names, wanted, *body);
    body->kind = KxdbBODY::kOpen;
    // The new body takes the place of the first face's body, found before the erasures shrink the
    // list. With made = A B C D and faces C, A, B, the slot is 2 but only D remains, so the
    // insertion is clamped to index 1.
    const auto slot = std::find(made.begin(), made.end(), faces.front().second) - made.begin();
    for (auto& [m, b] : faces) {
        // This reference keeps the shell alive between leaving its old body and joining the new
        // one.
        KxrPTR<KxdbSHELL> shell(b->Shells().Head()->item);
        // Faces are coloured only from a member with its own colour; the others keep what they
        // have.
        if (m->colorDef || (m->color >= 1 && m->color <= 8))
            for (KxdbFACE* f : KxShellFaces(*shell))
                f->SetColor(m->GetColor());
        b->RemoveShell(shell.get());
        body->AddShell(shell.get());
        std::erase(made, b);
        m->converted.clear();
        model.DeleteEnt(b);
    }
    made.insert(made.begin() + std::min<std::ptrdiff_t>(slot, static_cast<std::ptrdiff_t>(made.size())),
                body);
    FinishDbEnt(body, model, true);
    return body;
}

// ---------------------------------------------------------------------------------------
// Groups

KxdbTOPent* KxigesASSOCIATIVITYinstance::ToGroup(KxdbMODEL& model, KxpendingNAMES&)
{
    if (!ConvertibleP() || members.empty())
        return nullptr;
    const std::u16string wanted = WideName();
    // Only the count given to the constructor is capped: 2500 members pass 1000, yet the loop
    // still visits them all.
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(model.NameTable(), NameArg(KxIgesFreeName(model, wanted)),
                                          static_cast<int32_t>(std::min<size_t>(members.size(), 1000))));
    model.AddGroup(group.get());
    for (KxigesAent* m : members) {
        // Switch 1 marks a physically dependent entity, which belongs to its parent; once used
        // there it is not grouped separately.
        if (!m || (m->SubordinateSwitch() == 1 && m->UsedP()))
            continue;
        // A group holds entities of the model's table: a group among the members (a group of
        // groups, a cycle of groups, a group naming itself) is passed over with a note.
        if (m->type == 402) {
            if (ctx)
                ctx->Warning(u"A group within a group is not kept; its members stay in their own group", *m);
            continue;
        }
        for (KxdbTOPent* e : m->converted) {
            // A null entry gets code 0 and drops out at the lower bound, before its model is asked
            // for.
            const int32_t code = e ? e->TypeCode() : 0;
            if (code < KxdbTypeCurve || code > KxdbTypePolygon || code == KxdbTypeLcs ||
                e->Model() != &model) {
                if (ctx)
                    ctx->Warning(u"This member is not taken into its group", *m);
                continue;
            }
            group->AddMember(e);
        }
    }
    FinishDbEnt(group.get(), model, false);
    return group.get();
}

std::vector<KxdbTOPent*> KxIgesGroupsToDb(KxigesMODEL& ctx, KxdbMODEL& model, KxpendingNAMES& names,
                                          std::vector<KxdbTOPent*>& made)
{
    std::vector<KxdbTOPent*> systems;
    // Order matters when groups share members: a face merged into a body by one group has an empty
    // converted list for the next, which can then no longer merge it.
    for (KxigesAent* g : ctx.groups) {
        if (!g || g->type != 402 || !GroupFormP(g->form))
            continue;
        auto& a = static_cast<KxigesASSOCIATIVITYinstance&>(*g);
        if (ctx.ownFile)
            if (KxdbTOPent* lcs = a.ToLcs(model, names, made)) {
                systems.push_back(lcs);
                continue;
            }
        // The plain group comes last because it accepts nearly any members. Only coordinate
        // systems are returned; bodies are entered in made instead.
        if (!a.ToBody(model, names, made))
            a.ToGroup(model, names);
    }
    return systems;
}

// ---------------------------------------------------------------------------------------
// Entities passed over

void KxIgesNotePassedOver(KxigesMODEL& ctx)
{
    // Index 0 is skipped. Annotations are tested first because they alone are reported when
    // unread; other unread entities pass silently here.
    for (int i = 1; i < ctx.TableSize(); ++i) {
        KxigesAent* e = ctx.At(i);
        if (!e)
            continue;
        if (dynamic_cast<const KxigesAannot*>(e)) {
            // Annotations and drawings are converted; one that could not be read is named (notes
            // and leaders of a dimension go with it).
            if (!e->readOk)
                ctx.Warning(u"This annotation cannot be used (a required note, leader or curve is "
                            u"missing); it is left out",
                            *e);
        } else if (!e->readOk) {
            continue;
        } else if (e->type == 402 && (e->form == 9 || e->form == 16)) {
            ctx.Warning(u"This associativity has no counterpart in the model and is left out", *e);
        } else if (e->type == 416 && e->form == 0 && e->SubordinateSwitch() == 0) {
            ctx.Warning(u"A reference to an entity of another file is not followed", *e);
        }
    }
}
