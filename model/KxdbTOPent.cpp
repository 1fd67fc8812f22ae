/*
 * Gives top-level entities their shared behaviour: entry into and removal from a model, layer
 * membership, blanking and colour per path, motions, type tests and the native record. The model
 * is reached through a counted token, so Model() can turn null while the entity lives on, and code
 * here tests it before use. The motions all end in the virtual Transform, which each concrete
 * class supplies. Drawing and IGES export are passed on to a drawer or hook looked up at the
 * moment of the call.
 */
#include "model/KxdbTOPent.h"

#include "model/Kxcolor.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispDRAWER.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace
{

// Codes 1 to 15 run from curve to polygon, so a group (17) and the shell-to-vertex codes (21 to
// 26) fail. The blanking overrides below use this as their gate.
bool Code1To15(int32_t c)
{
    return c >= KxdbTypeCurve && c <= KxdbTypePolygon;
}

KxigesWRITEhook gIgesWrite = nullptr;

[[noreturn]] void Unbuilt(const KxdbTOPent* e, const char* op)
{
    std::string msg = op;
    msg += " is not available for entity type ";
    msg += std::to_string(e->TypeCode());
    throw std::logic_error(msg);
}

} // namespace

KxdbTOPent::KxdbTOPent(int32_t code, KxdbMODEL* m) : KxdbENTITY(code)
{
    // The derived class is not constructed yet at this point, so a virtual call on the entity from
    // inside AddEnt would get no further than this class.
    if (m)
        m->AddEnt(this);
}

KxdbTOPent::~KxdbTOPent()
{
    KxRemoveEntFromLayers(this);
    // A closing model is not called back, and Model() is null when the model has already gone.
    if (KxdbMODEL* m = Model(); m && !m->ClosingP())
        m->ForgetEnt(this);
}

void KxdbTOPent::SetModelPointer(KxdbMODEL* m)
{
    // Only the token changes here; the table index and the model's entity table are left alone.
    // Null empties the reference, after which Model() returns null.
    model = m ? m->Token() : KxrPTR<KxdbMODELtoken>();
}

// ---------------------------------------------------------------------------
// Hooks whose real bodies belong to other subsystems

void KxSetIgesWriteHook(KxigesWRITEhook hook) noexcept
{
    gIgesWrite = hook;
}

void KxdbTOPent::WriteIges(KxrefLIST<KxigesAent*>& out, KxigesMODEL& ctx, const KxdrawPATH* path)
{
    // Unbuilt throws and does not return, so the call below cannot go through a null hook.
    if (!gIgesWrite)
        Unbuilt(this, "IGES export");
    gIgesWrite(out, ctx, *this, path);
}

void KxdbTOPent::WriteVrml(KxvrmlLN&, const KxviewMATRIX*, const KxdrawPATH*, Kxcolor*)
{
    Unbuilt(this, "VRML export");
}

void KxdbTOPent::BuildMesh(double modelSize, double surfaceSize, int keep)
{
    if (KxdispDRAWER* d = KxGetDispDrawer())
        d->BuildMesh(*this, modelSize, surfaceSize, keep);
}

void KxdbTOPent::Draw(const KxdrawPATH* path, Kxcolor* defaultColor)
{
    if (KxdispDRAWER* d = KxGetDispDrawer())
        d->Draw(*this, path, defaultColor);
}

void KxdbTOPent::DrawForPick(KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    if (KxdispDRAWER* d = KxGetDispDrawer())
        d->DrawForPick(*this, path, pickTable);
}

// ---------------------------------------------------------------------------

void KxdbTOPent::Scale(double f)
{
    // The marker makes repeated calls harmless within one pass: Scale(2) twice without
    // ClearXformed between them scales by 2, not 4.
    if (XformedP())
        return;
    KxAttriAdd(attributes, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
    KxviewMATRIX m(KxSCALE, f, f, f);
    Transform(m);
}

void KxdbTOPent::ClearXformed()
{
    KxAttriRemove(attributes, KxAttrXformed);
}

void KxdbTOPent::SetModel(KxdbMODEL* m)
{
    // An entity without a model stays without one. Passing null detaches the entity, and later
    // calls then have no effect.
    if (Model())
        SetModelPointer(m);
}

KxdbTOPent* KxdbTOPent::FindBySourceId(int32_t number)
{
    int32_t n = 0, node = 0;
    // The source kind is tested as well as the number, so that an entity without a tag does not
    // match a search for 0 through the initial value of n.
    if (GetSourceTag(n, node) != KxSourceNone && n == number)
        return this;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Per-occurrence colour and blanking

Kxcolor* KxdbTOPent::GetPathColor(const KxdrawPATH* path) const
{
    if (!path)
        return nullptr;
    KxdrawPATHlst* list = KxGetPathList(this, KxAttrColorPath);
    if (!list)
        return nullptr;
    KxdrawPATH* p = list->Find(path);
    return p ? p->PayloadColor() : nullptr;
}

void KxdbTOPent::SetPathColor(const KxdrawPATH* path, Kxcolor* color)
{
    KxSetEntPathColor(this, path, color);
}

bool KxdbTOPent::BlankedP(const KxdrawPATH* path) const
{
    // The entity's own flag wins over paths. The per-path list is consulted only when the flag is
    // clear and the path has at least one element.
    if (blank)
        return true;
    if (!path || path->Count() < 1)
        return false;
    KxdrawPATHlst* list = KxGetPathList(this, KxAttrBlankPath);
    return list && list->Find(path);
}

bool KxdbTOPent::BlankedInPathP(const KxdrawPATH* path) const
{
    // For types outside codes 1 to 15 this is false even with the flag set: a group with blank = 1
    // gives true from BlankedP but false here.
    return Code1To15(TypeCode()) && BlankedP(path);
}

bool KxdbTOPent::BlankedWithoutPathP() const
{
    return Code1To15(TypeCode()) && blank != 0;
}

void KxdbTOPent::ClearOwnBlank()
{
    if (Code1To15(TypeCode()))
        blank = 0;
}

// ---------------------------------------------------------------------------
// Layers and model

bool KxdbTOPent::FindLayer(const Kxlayer* layer) const
{
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

void KxdbTOPent::AddLayer(Kxlayer* layer)
{
    if (!layer || FindLayer(layer))
        return;
    // The layer is listed before AddMember runs, so a nested AddLayer for the same layer would
    // stop at the check above.
    layers.push_back(layer);
    layer->AddMember(this); // both sides always list each other
}

void KxdbTOPent::RemoveLayer(const Kxlayer* layer)
{
    // Only this side of the link is dropped; the layer's own member list is not changed here.
    auto it = std::find(layers.begin(), layers.end(), layer);
    if (it != layers.end())
        layers.erase(it);
}

bool KxdbTOPent::InModelP() const
{
    const KxdbMODEL* m = Model();
    // Having a model and an index is not proof of membership, because ReadQrn sets both without
    // entering the entity in the table. The slot must hold this very entity.
    return m && m->EntAt(tableIndex) == this;
}

// ---------------------------------------------------------------------------
// Motions

void KxdbTOPent::Translate(const double v[3])
{
    KxviewMATRIX m(v[0], v[1], v[2]);
    Transform(m);
}

void KxdbTOPent::Rotate(const double point[3], const double axis[3], double angle)
{
    KxviewMATRIX m(point, axis, angle);
    Transform(m);
}

void KxdbTOPent::ScaleAbout(const double point[3], double f)
{
    // Moves the fixed point to the origin, scales there and moves back: with point x = 10 and f =
    // 2, x = 12 goes to 2, then 4, then 14. The entity must arrive without the "xformed" marker,
    // since Scale does nothing while it is present. The marker is cleared afterwards so that a
    // later Scale takes effect.
    KxviewMATRIX to(-point[0], -point[1], -point[2]);
    Transform(to);
    Scale(f);
    ClearXformed();
    KxviewMATRIX back(point[0], point[1], point[2]);
    Transform(back);
}

// ---------------------------------------------------------------------------
// Type predicates

bool KxdbTOPent::SurfaceKindP(const KxdbTOPent* e)
{
    if (!e)
        return false;
    const int32_t c = e->TypeCode();
    // Instances count as surface kind here; SurfaceLeafP takes them out again.
    return c == KxdbTypeSurface || c == KxdbTypeBody || c == KxdbTypeInstance || c == KxdbTypePolygon;
}

bool KxdbTOPent::SurfaceLeafP(const KxdbTOPent* e)
{
    return e && e->TypeCode() != KxdbTypeInstance && SurfaceKindP(e);
}

bool KxdbTOPent::NonSurfaceKindP(const KxdbTOPent* e)
{
    // Null is neither kind: this test and SurfaceKindP both return false for it.
    return e && !SurfaceKindP(e);
}

bool KxdbTOPent::SolidBodyP(const KxdbTOPent* e)
{
    if (!e || e->TypeCode() != KxdbTypeBody || e->ShellCount() < 1)
        return false;
    // A body of kind 1 is solid whatever its face count; another kind needs more than one face in
    // its first shell. With kind 0, a single face is not solid but six faces are. A body without
    // shells was already turned down above.
    return e->BodyKind() == 1 || e->FirstShellFaceCount() > 1;
}

bool KxdbTOPent::NonSolidLeafP(const KxdbTOPent* e)
{
    return e && e->TypeCode() != KxdbTypeInstance && !SolidBodyP(e);
}

// ---------------------------------------------------------------------------
// Native record: the entity record, the layer positions, blank and drawing
// flags, the table index and whether the entity belongs to a model.

bool KxdbTOPent::WriteQrn(KxqrnWRITEctx& ctx) const
{
    // A failure in the base record is remembered, not returned at once, so the fields below are
    // still written. Their order must match ReadQrn: for layers at positions 3 and 5 the stream
    // holds 2, 3, 5, then the two flags, the index and the model byte.
    const bool ok = KxdbENTITY::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    out.WriteI32(static_cast<int32_t>(layers.size()));
    for (const Kxlayer* l : layers)
        out.WriteI32(ctx.model ? ctx.model->LayerPosition(l) : -1);
    out.WriteU8(blank);
    out.WriteU8(drawingEnt);
    out.WriteI32(tableIndex);
    out.WriteU8(Model() ? 1 : 0);
    return ok && out.OkP();
}

bool KxdbTOPent::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    auto addLayer = [&](int32_t pos) {
        // A negative position is what WriteQrn stores when it has no model, so it is skipped
        // without failing the read.
        if (pos < 0 || !ctx.model)
            return;
        Kxlayer* l = ctx.model->LayerAt(pos);
        if (!l) {
            in.Fail(); // a position past the model's layer list
            return;
        }
        AddLayer(l);
    };
    // Records up to version 150 hold exactly one layer position with no count before it.
    if (ctx.version <= 150) {
        int32_t pos = 0;
        if (!in.ReadI32(pos))
            return false;
        addLayer(pos);
    } else {
        int32_t n = 0;
        if (!in.ReadI32(n))
            return false;
        // The count comes from the file, so it is checked against 4 bytes per position before the
        // loop relies on it.
        if (!in.CanHoldP(n, 4)) {
            in.Fail();
            return false;
        }
        for (int32_t i = 0; i < n && in.OkP(); ++i) {
            int32_t pos = 0;
            if (in.ReadI32(pos))
                addLayer(pos);
        }
    }
    uint8_t hasModel = 0;
    int32_t index = -1;
    in.ReadU8(blank);
    in.ReadU8(drawingEnt);
    in.ReadI32(index);
    in.ReadU8(hasModel);
    // The results of the four reads above are not looked at singly; this one test covers them.
    if (in.FailedP())
        return false;
    // The index names a slot of the stored entity table: never the reserved slot 0, and none past
    // the size of the file (each slot of the stored table takes bytes of its own), so that a
    // damaged index cannot make the table grow without bound when the entity is put back.
    const auto fileBytes = static_cast<int64_t>(in.Position() + in.Remaining());
    if (index == 0 || index >= fileBytes) {
        in.Fail();
        return false;
    }
    // Every negative index becomes -1, the value of an unregistered entity.
    tableIndex = index < 0 ? -1 : index;
    // Only the pointer is set; putting the entity into the table is left to the caller.
    if (hasModel)
        SetModelPointer(ctx.model);
    return true;
}
