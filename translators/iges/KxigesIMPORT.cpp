/*
 * Turns the entities of a loaded IGES model into objects of the database model. KxIgesImport
 * drives it: after the unit, the views and the drawings it walks the entity table, and each entity
 * it does not skip converts itself through ConvertInto, by ToDb when one object comes out and by
 * ToDbLst when there may be several. FinishDbEnt closes a conversion with color, source tag and
 * layers, and sets the converted marks that keep an entity from coming in twice. Subfigures and
 * external files share the state of one run per thread, and an external file passes through
 * KxIgesImport again inside the outer call. Groups, the joining assembly and the scaling to the
 * model's unit follow once the entities stand in the list made.
 */
#include "translators/iges/KxigesIMPORT.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxbatchRUN.h"
#include "foundation/KxprogSINK.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesBREP.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "translators/iges/KxigesSTRUCT.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "import/KxdbIMPORT.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxrefFILES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Counted in char16_t units after the code page conversion, not in bytes of the file.
constexpr size_t kMaxNameLength = 512;

// The scale factor of the file's unit to the model's is applied only outside this band.
bool RescaleP(double factor)
{
    // Both limits belong to the band: 1.0, 0.99 and 1.1 leave the geometry as it is, while 25.4 or
    // 0.001 scales it.
    return factor < 0.99 || factor > 1.1;
}

// The curve as the model keeps it: a copy in three dimensions (the reader's objects stay as
// they are).
KxrPTR<KxgeomBSPLcrv> ModelCopy(const KxgeomBSPLcrv& c)
{
    auto copy = KxMakeRef<KxgeomBSPLcrv>(c);
    if (copy->Dim() == 2)
        copy->To3D();
    return copy;
}

} // namespace

// The growth step handed to GetLayer: a sixth of the entity count, held between 10 and 1000. 600
// entities give 100, 30 give 5 and so 10, 9000 give 1500 and so 1000; without a model it is 10.
int KxIgesGrowStep(const KxigesMODEL* ctx)
{
    const int n = ctx ? ctx->CountEnts() / 6 : 10;
    return std::clamp(n, 10, 1000);
}

// ---------------------------------------------------------------------------------------
// Naming

std::u16string KxIgesFreeName(const KxdbMODEL& model, const std::u16string& wanted)
{
    // An empty result stands for "let the model name it": nothing was wanted, there is no name
    // table to ask, or the name is taken. NameArg turns it into the null that the constructors
    // get.
    if (wanted.empty() || !model.NameTable() || model.NameTable()->NameUsedP(wanted))
        return {};
    return wanted;
}

// Called after the object is made, because it compares the name the object really carries with the
// wanted one. A difference goes to the pending names; an empty wish or an exact match leaves no
// entry.
void KxIgesNoteName(KxpendingNAMES& names, const std::u16string& wanted, const KxdbTOPent& made)
{
    if (wanted.empty())
        return;
    const std::u16string given = made.FullName();
    if (given != wanted)
        KxAddPendingName(names, wanted, given);
}

namespace
{
// The pointer leads into s and lives no longer than s. Callers that pass the temporary of
// KxIgesFreeName must use it within the same full expression, as the constructor calls here do.
const char16_t* NameArg(const std::u16string& s)
{
    return s.empty() ? nullptr : s.c_str();
}
} // namespace

// ---------------------------------------------------------------------------------------
// Conversion slots common to every entity

KxdbTOPent* KxigesAent::ToDb(KxdbMODEL&, bool, KxpendingNAMES&)
{
    // Null sends ConvertInto on to ToDbLst, so a type that yields a list need not override this
    // method.
    return nullptr;
}

void KxigesAent::ToDbLst(std::vector<KxdbTOPent*>&, KxdbMODEL&, bool, KxpendingNAMES&) {}

// A null from ToDb also means a refused or failed conversion, and ToDbLst is then still called. A
// type that overrides both must therefore make sure that the two do not serve the same case, as
// KxigesCOPIOUSdata does by its form.
void KxigesAent::ConvertInto(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                             KxpendingNAMES& names)
{
    // An external reference is followed in form 1 alone; other forms add nothing and do not reach
    // ToDb.
    if (type == 416) {
        if (form == 1)
            ToDbLst(out, model, addToViews, names);
        return;
    }
    if (KxdbTOPent* e = ToDb(model, addToViews, names))
        out.push_back(e);
    else
        ToDbLst(out, model, addToViews, names);
}

// Besides answering, this moves the progress on by one, also when the answer is no. Ask it once
// per conversion, or the entity is counted twice.
bool KxigesAent::ConvertibleP() const
{
    if (ctx)
        ctx->io.progress.AddProgress(1.0);
    if (type >= kIgesPlaceholderMark || !readOk || UnsupportedFormP())
        return false;
    // Blank status 1 means blanked in IGES; such an entity comes in only when the option asks for
    // it.
    return KxGetTransOptions().IgesBlankedIn || BlankStatus() != 1;
}

// Asked by KxIgesImport for entities marked as physically dependent: true converts the entity at
// top level all the same. One that something uses is left to its user, whatever its type.
bool KxigesAent::ConvertAsOrphanP() const
{
    if (UsedP())
        return false;
    // Shells and faces that nothing holds are sheets the writer left without a solid.
    if (type == 514 || type == 510)
        return true;
    // An instance of a definition that no definition lists places its geometry like any other
    // top-level instance; its mark is noted.
    if (type == 408) {
        if (ctx && readOk)
            ctx->Warning(KxLoadString(igesstr::kStrLoneInstance), *this);
        return true;
    }
    // These are the group forms of type 402. A group lists its members without bringing them in,
    // so a member is converted here as an entity of its own.
    for (const KxigesAent* g : associativities)
        if (g->type == 402 && (g->form == 1 || g->form == 7 || g->form == 14 || g->form == 15))
            return true;
    // With the option on, stray curves and surfaces come in. With it off they are left out and set
    // one flag for the whole file, so that the import warns once, however many there are.
    if (KxGetTransOptions().IgesOrphansIn)
        return CrvP() || SrfP();
    // An entity that was never read (a file cut short) is no orphan: the reader reported it.
    if ((CrvP() || SrfP()) && ctx && readOk)
        ctx->orphansLeft = true;
    return false;
}

// A color definition goes before the color number. Its components are percentages, so 50 becomes
// 0.5; a number outside 0 to 8, negative ones included, falls back to palette entry 0.
Kxcolor* KxigesAent::GetColor() const
{
    KxcolorTABLE& table = KxGetColorTable();
    if (colorDef)
        return table.FindOrAdd(colorDef->rgb[0] / 100.0, colorDef->rgb[1] / 100.0, colorDef->rgb[2] / 100.0,
                               0.0001, 1.0);
    return table.Palette(color >= 0 && color <= 8 ? color : 0);
}

void KxigesAent::GetLineStyle(int& font, int& weight) const
{
    // Fonts outside 0 to 5 become 0, while the weight passes through unchecked.
    font = lineFont >= 0 && lineFont <= 5 ? lineFont : 0;
    weight = lineWeight;
}

std::u16string KxigesAent::WideName() const
{
    std::u16string name = KxCodePageToU16(GetName());
    if (name.size() > kMaxNameLength)
        name.resize(kMaxNameLength);
    return name;
}

void KxigesAent::ApplyLevelsAndBlank(KxdbMODEL& model, KxdbTOPent* e)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    if (t.KeepBlankIn && BlankStatus() == 1) {
        e->SetBlankFlag(true);
        if (ctx)
            ctx->importedBlanked = true;
    }
    // A level property replaces the entity's own level number and may name several levels. Without
    // one, level 0 means no layer at all.
    std::vector<int> levels;
    if (levelProperty)
        levels = levelProperty->levels;
    else if (level != 0)
        levels.push_back(level);
    const int grow = KxIgesGrowStep(ctx);
    for (const int l : levels) {
        // With this option the layers are those that LevelNames gives for the number: an entity
        // joins one layer per non-empty name, and none if the level has no name. Otherwise the
        // number itself is the name, so level 5 goes to layer "5".
        if (t.IgesLevelFunction) {
            if (!ctx)
                continue;
            std::vector<std::u16string> names;
            ctx->LevelNames(l, names);
            for (const std::u16string& n : names)
                if (!n.empty())
                    model.GetLayer(n.c_str(), grow)->AddMember(e);
        } else {
            const std::string text = std::to_string(l);
            // Copying char by char is enough here because to_string of an int gives only ASCII
            // digits and a minus sign.
            const std::u16string name(text.begin(), text.end());
            model.GetLayer(name.c_str(), grow)->AddMember(e);
        }
    }
}

// The common end of a conversion; a null object is accepted and leaves the entity unconverted.
void KxigesAent::FinishDbEnt(KxdbTOPent* e, KxdbMODEL& model, bool addToViews)
{
    if (!e)
        return;
    e->SetColor(GetColor());
    e->SetSourceTag(KxSourceIges, deNumber, 0);
    ApplyLevelsAndBlank(model, e);
    // The test is a range over the type codes, so it depends on their order: a new code placed
    // between curve and polygon would be added to views as well.
    if (addToViews && e->TypeCode() >= KxdbTypeCurve && e->TypeCode() <= KxdbTypePolygon)
        AddToViews(e);
    // One entity can add several objects here, as a point set does. A subfigure definition that
    // lists an entity already converted takes its objects from this list instead of making new
    // ones.
    converted.push_back(e);
    convertedP = true;
}

// ---------------------------------------------------------------------------------------
// Points, curves and free surfaces

KxdbTOPent* KxigesPOINT::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    double q[3];
    XformPoint(q);
    const std::u16string wanted = WideName();
    auto* pt = new KxdbTOPpt(q[0], q[1], q[2], &model, NameArg(KxIgesFreeName(model, wanted)));
    KxIgesNoteName(names, wanted, *pt);
    FinishDbEnt(pt, model, addToViews);
    // Use flag 1 marks an entity as annotation in IGES.
    if (UseFlag() == 1)
        pt->SetDrawingEntFlag(true);
    return pt;
}

namespace
{

// Appends the member curves of a composite (members of nested composites in their place) to
// the model composite; each nested composite's matrix moves the members it added.
void AddCompositeMembers(KxigesCOMPOSITEcurve& c, KxdbCOMPOSITE& comp, KxdbMODEL& model,
                         KxpendingNAMES& names, bool single, int depth)
{
    // The nesting counter is above zero while a composite is being walked, so one that contains
    // itself adds nothing on the second visit. The depth limit bounds long chains that do not
    // repeat.
    if (depth > kIgesMaxNesting || c.nesting > 0)
        return;
    ++c.nesting;
    for (const auto& m : c.members) {
        if (!m || !m->CrvP())
            continue;
        if (m->type == 102) {
            // The inner composite's members are those appended from this index on. If 3 stand here
            // and the inner one adds 2, its matrix moves members 3 and 4 only. Inner matrices are
            // applied first, and each enclosing one then moves the result again.
            const int first = comp.MemberCount();
            auto& inner = static_cast<KxigesCOMPOSITEcurve&>(*m);
            AddCompositeMembers(inner, comp, model, names, inner.members.size() == 1, depth + 1);
            KxviewMATRIX xf;
            if (KxIgesXformMatrix(inner, xf))
                for (int i = first; i < comp.MemberCount(); ++i) {
                    auto moved = KxMakeRef<KxgeomBSPLcrv>(*comp.Member(i)->Crv());
                    moved->Transform(xf, true);
                    comp.Member(i)->SetCrv(moved.get());
                }
            continue;
        }
        auto crv = static_cast<KxigesAcrv&>(*m).GetBsplCrv(false, true, nullptr, single);
        if (!crv)
            continue;
        const std::u16string wanted = m->WideName();
        const std::u16string given = KxIgesFreeName(model, wanted);
        // A piece is built with the name table and not with the model, and FinishDbEnt runs only
        // for the whole composite. Name, color and source tag are therefore set here from the
        // member entity itself.
        KxrPTR<KxdbBSPLcrv> piece(new KxdbBSPLcrv(ModelCopy(*crv).get(), model.NameTable(), NameArg(given)));
        if (!wanted.empty() && given != wanted)
            KxAddPendingName(names, wanted, piece->FullName());
        piece->SetColor(m->GetColor());
        piece->SetSourceTag(KxSourceIges, m->deNumber, 0);
        comp.AppendMember(piece.get());
    }
    --c.nesting;
}

} // namespace

KxdbTOPent* KxigesAcrv::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    const std::u16string wanted = WideName();
    int font = 0, weight = 0;
    GetLineStyle(font, weight);
    if (type == 102) {
        auto& self = static_cast<KxigesCOMPOSITEcurve&>(*this);
        auto* comp = new KxdbCOMPOSITE(&model, NameArg(KxIgesFreeName(model, wanted)));
        AddCompositeMembers(self, *comp, model, names, self.members.size() == 1, 0);
        // The composite was created in the model before its members were known, so an empty one
        // has to be deleted or it would remain there.
        if (comp->MemberCount() == 0) {
            model.DeleteEnt(comp);
            return nullptr;
        }
        // The composite's own matrix comes last, when the nested ones have already moved their
        // parts.
        KxviewMATRIX xf;
        if (KxIgesXformMatrix(*this, xf))
            for (int i = 0; i < comp->MemberCount(); ++i) {
                auto moved = KxMakeRef<KxgeomBSPLcrv>(*comp->Member(i)->Crv());
                moved->Transform(xf, true);
                comp->Member(i)->SetCrv(moved.get());
            }
        KxIgesNoteName(names, wanted, *comp);
        FinishDbEnt(comp, model, addToViews);
        return comp;
    }
    auto crv = GetBsplCrv(false, true, nullptr, false);
    if (!crv)
        return nullptr;
    auto* top = new KxdbTOPbsplCRV(ModelCopy(*crv).get(), &model, NameArg(KxIgesFreeName(model, wanted)));
    KxIgesNoteName(names, wanted, *top);
    FinishDbEnt(top, model, addToViews);
    top->SetLineFont(font);
    top->SetLineStyle2(weight);
    return top;
}

namespace
{
// Forms 1 to 3 of type 106 are bare point sets; they become separate points in ToDbLst and have no
// curve.
bool PointFormP(int form)
{
    return form >= 1 && form <= 3;
}
// In type 106, forms 20 and 21 are centerlines, 31 to 38 section lines and 40 a witness line.
bool AnnotationFormP(int form)
{
    return form == 20 || form == 21 || form == 40 || (form >= 31 && form <= 38);
}
} // namespace

KxdbTOPent* KxigesCOPIOUSdata::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    // These three have to be taken out first, since AnnotationFormP accepts them too and would
    // send them to the section conversion.
    if (form == 20 || form == 21 || form == 40)
        return KxIgesCopiousToWitness(*this, model, addToViews, names);
    if (AnnotationFormP(form))
        return KxIgesCopiousToSection(*this, model, addToViews, names);
    // Null leads ConvertInto to ToDbLst. ConvertibleP has not been called yet, so the progress is
    // counted there and not twice.
    if (PointFormP(form))
        return nullptr;
    return KxigesAcrv::ToDb(model, addToViews, names);
}

void KxigesCOPIOUSdata::ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                                KxpendingNAMES& names)
{
    // The form is tested before ConvertibleP: when ToDb failed for another form, control arrives
    // here too, and the entity must not count in the progress a second time.
    if (!PointFormP(form) || !ConvertibleP())
        return;
    KxviewMATRIX m;
    const bool moved = KxIgesXformMatrix(*this, m);
    const std::u16string wanted = WideName();
    for (int i = 0; i < n; ++i) {
        double p[3] = {0, 0, 0};
        Tuple(i, p);
        // With ip 1 the tuples are pairs that share one z: (2, 3) with zt 5 becomes (2, 3, 5).
        // This is done before the matrix, which needs the complete point.
        if (ip == 1)
            p[2] = zt;
        if (moved)
            m.XformPt(p);
        // The points of a set all want the same name, so the table is asked anew for each one; a
        // point that ends up with another name is noted as pending.
        auto* pt = new KxdbTOPpt(p[0], p[1], p[2], &model, NameArg(KxIgesFreeName(model, wanted)));
        KxIgesNoteName(names, wanted, *pt);
        FinishDbEnt(pt, model, addToViews);
        if (UseFlag() == 1)
            pt->SetDrawingEntFlag(true);
        out.push_back(pt);
    }
}

KxdbTOPent* KxigesAsrf::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    auto srf = GetBsplSrf();
    if (!srf)
        return nullptr;
    const std::u16string wanted = WideName();
    auto copy = KxMakeRef<KxgeomBSPLsrf>(*srf);
    // Only parametric spline surfaces are cleaned, in both directions. The call may put another
    // surface into copy, so the object is built from copy afterwards.
    if (type == 114)
        KxCleanBsplSrfKnots(copy, 2, KxGetTolerances());
    auto* top = new KxdbTOPbsplSRF(copy.get(), &model, NameArg(KxIgesFreeName(model, wanted)));
    KxIgesNoteName(names, wanted, *top);
    FinishDbEnt(top, model, addToViews);
    return top;
}

// ---------------------------------------------------------------------------------------
// Edge curves

std::vector<KxrPTR<KxgeomBSPLcrv>> KxIgesEdgeCurves(const std::vector<KxrPTR<KxgeomBSPLcrv>>& curves)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> out;
    out.reserve(curves.size());
    // A null curve stays null in its place, so that entry i of the result still belongs to entry i
    // of the input.
    for (const auto& c : curves)
        out.push_back(c ? ModelCopy(*c) : KxrPTR<KxgeomBSPLcrv>{});
    return out;
}

// ---------------------------------------------------------------------------------------
// Subfigures and external files

namespace
{

// What one import keeps across its files: the instanced-part group of each subfigure
// definition, and the files of the import (which external references are read:
// platform/KxrefFILES.h, the rule the STEP reader shares; nesting bounded).
struct KxigesIMPORTrun {
    std::unordered_map<const KxigesAent*, KxrPTR<KxdbINSTgroup>> groups;
    KxrefFILES files;
    // How many imports are nested inside the outermost one, which itself stands at 0; KxIgesImport
    // raises and lowers it, and kIgesMaxNesting bounds it.
    int depth = 0;
    bool lost = false; // a file that a reference names was not read: the import is cut short
};
// Per-call: the import in progress on this thread (the outermost file's run), set and restored
// around one conversion by KxIgesImport.
thread_local KxigesIMPORTrun* gRun = nullptr;

// Declared ahead because the two functions call each other: an instance needs its definition's
// group, and a definition may list further instances, with depth one higher at each step.
KxdbINSTANCE* ToInstance(KxigesSUBFIGUREinstance& inst, KxdbMODEL& model, bool addToViews,
                         KxpendingNAMES& names, int depth);

// The group of a definition's members (made once); null when nothing was contributed.
KxdbINSTgroup* SubfigToGroup(KxigesSUBFIGUREdefinition& def, KxdbMODEL& model, KxpendingNAMES& names,
                             int depth)
{
    if (!gRun)
        return nullptr;
    if (const auto it = gRun->groups.find(&def); it != gRun->groups.end())
        return it->second.get();
    // The converting mark stops a definition that contains itself, directly or through others: the
    // inner instance gets null and is dropped, and the outer group is built from the remaining
    // members.
    if (!def.readOk || def.converting || depth > kIgesMaxNesting)
        return nullptr;
    if (def.ctx)
        def.ctx->io.progress.AddProgress(1.0);
    def.converting = true;
    std::vector<KxdbTOPent*> contributed;
    int takenIn = 0;
    for (const auto& m : def.members) {
        if (!m)
            continue;
        // A member that another entity takes in (a solid's shell, a shell's faces, the surface
        // a face or trimmed surface bounds) comes in through that entity, placed with it;
        // converted again as a member it would come in a second time.
        if (m->users > 0) {
            ++takenIn;
            continue;
        }
        // Converted before, for instance because another definition lists it too: the same objects
        // are taken again.
        if (m->convertedP) {
            contributed.insert(contributed.end(), m->converted.begin(), m->converted.end());
            continue;
        }
        KxigesSUMMARYrow* row = def.ctx ? def.ctx->summary.Row(m->type) : nullptr;
        const size_t before = contributed.size();
        // Nested instances go to ToInstance directly, because ConvertInto would pass through ToDb
        // and start the depth at 0 again.
        if (m->type == 408) {
            if (KxdbINSTANCE* i =
                    ToInstance(static_cast<KxigesSUBFIGUREinstance&>(*m), model, false, names, depth + 1))
                contributed.push_back(i);
        } else {
            m->ConvertInto(contributed, model, false, names);
        }
        // This counts entities that gave something, not objects: a set of 5 points adds 1.
        if (row && contributed.size() > before)
            ++row->counts[2];
    }
    def.converting = false;
    if (contributed.empty()) {
        // Everything it lists belongs to entities outside it: they come in where they stand.
        if (takenIn > 0 && def.ctx)
            def.ctx->Warning(
                u"This subfigure lists only parts of entities it does not hold; its instances place "
                u"nothing",
                def);
        return nullptr;
    }
    std::u16string wanted = KxCodePageToU16(def.name);
    if (wanted.empty())
        wanted = def.WideName();
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), NameArg(KxIgesFreeName(model, wanted))));
    for (KxdbTOPent* e : contributed) {
        // A member listed twice puts its objects into contributed twice, the second time through
        // the convertedP branch above.
        if (group->ContainsP(e))
            continue;
        // The group takes the object before the model releases it, so that it is not without a
        // holder in between.
        group->AddEnt(e);
        model.ReleaseEnt(e);
    }
    // The map's reference keeps the group alive after the local one ends; the raw pointer returned
    // here depends on that.
    gRun->groups[&def] = group;
    if (def.ctx)
        if (KxigesSUMMARYrow* row = def.ctx->summary.Row(308))
            ++row->counts[2];
    return group.get();
}

// The instance of a subfigure: translation, the instance's matrix, its scale, then the
// definition's own matrix.
KxdbINSTANCE* ToInstance(KxigesSUBFIGUREinstance& inst, KxdbMODEL& model, bool addToViews,
                         KxpendingNAMES& names, int depth)
{
    if (!inst.ConvertibleP() || !inst.definition)
        return nullptr;
    KxdbINSTgroup* group = SubfigToGroup(*inst.definition, model, names, depth);
    if (!group)
        return nullptr;
    // The order of the factors matters: with translation and scale exchanged, the offset would be
    // scaled as well.
    KxviewMATRIX placement(inst.x, inst.y, inst.z);
    KxviewMATRIX own;
    if (KxIgesXformMatrix(inst, own))
        placement.MultiplyBy(own);
    // A scale of 0 is taken as 1, since it would collapse the part into a point.
    const double s = inst.s != 0.0 ? inst.s : 1.0;
    placement.MultiplyBy(KxviewMATRIX(KxSCALE, s, s, s));
    KxviewMATRIX definition;
    if (KxIgesXformMatrix(*inst.definition, definition))
        placement.MultiplyBy(definition);
    const std::u16string wanted = inst.WideName();
    auto* instance = new KxdbINSTANCE(group, &model, NameArg(KxIgesFreeName(model, wanted)));
    instance->TransformLocal(placement);
    KxIgesNoteName(names, wanted, *instance);
    inst.FinishDbEnt(instance, model, addToViews);
    return instance;
}

} // namespace

KxdbTOPent* KxigesSUBFIGUREinstance::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    return ToInstance(*this, model, addToViews, names, 0);
}

// Reads the named file into an IGES model of its own and imports that into the same database
// model; the resulting objects count as the conversion of this entity.
void KxigesXTERNref::ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool, KxpendingNAMES& names)
{
    if (!ConvertibleP() || !gRun || !ctx)
        return;
    std::filesystem::path file;
    const KxrefCASE verdict = gRun->files.Check(KxPathToNative(ctx->path), KxPathToNative(fileName), file);
    if (verdict != KxrefCASE::Taken || gRun->depth >= kIgesMaxNesting) {
        // The name as written, where it leads and why it is not read.
        std::u16string text = KxLoadString(igesstr::kStrExternalFile) + u" " + fileName;
        if (!file.empty())
            text += u" (" + KxNativeToU16(file.string()) + u")";
        text += u": ";
        text += verdict != KxrefCASE::Taken ? KxRefCaseText(verdict) : u"external files nested too deep";
        // A refusal that KxRefLossP does not count as a loss ends in a warning. Other refusals,
        // and files nested too deep, are errors and mark the run as cut short.
        if (verdict != KxrefCASE::Taken && !KxRefLossP(verdict)) {
            ctx->Warning(text, *this);
            return;
        }
        ctx->Error(text, *this);
        gRun->lost = true;
        return;
    }
    const std::u16string path = KxNativeToU16(file.string());
    // Held until the method returns, so it spans the nested import below as well as the reading.
    const KxrefREADING reading(gRun->files, file);
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        ctx->io.messages.PutErrorTag()
            .PutText(KxLoadString(igesstr::kStrExternalFile))
            .PutText(u" ")
            .PutText(path)
            .EndLine();
        gRun->lost = true;
        return;
    }
    KxigesMODEL sub(ctx->io);
    sub.inputSize = KxGetFileSize(path);
    KxIgesReadStream(sub, in, path, KxIgesEstimateEntityCount(ctx->io, path));
    // A named file that breaks off or ends early loses what it holds (or what follows the cut).
    if (sub.error || sub.incomplete)
        gRun->lost = true;
    // After a read error nothing of the file comes in, whereas a merely incomplete one goes on
    // with what was read.
    if (sub.error)
        return;
    std::vector<KxrPTR<KxdbTOPent>> made;
    // The nested call finds gRun set and works on the same groups and files. Its result need not
    // be looked at, because a loss further down is recorded in the shared run.
    KxIgesImport(sub.io, model, sub, names, made);
    for (const auto& e : made) {
        out.push_back(e.get());
        converted.push_back(e.get());
    }
    convertedP = true;
}

// ---------------------------------------------------------------------------------------
// Driver

namespace
{

// Two or more top-level assemblies holding bodies go under one assembly named after the file;
// in the result it stands where the first of them stood.
void MakeOneAssembly(KxdbMODEL& model, const KxigesMODEL& ctx, std::vector<KxdbTOPent*>& made)
{
    // Only instances whose group holds a body are gathered; everything else keeps its place at top
    // level, and with fewer than two nothing changes.
    std::vector<KxdbINSTANCE*> parts;
    for (KxdbTOPent* e : made)
        if (auto* i = dynamic_cast<KxdbINSTANCE*>(e); i && i->Group() && i->Group()->HasBodyP())
            parts.push_back(i);
    if (parts.size() < 2)
        return;
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), nullptr));
    for (KxdbINSTANCE* i : parts) {
        group->AddEnt(i);
        model.ReleaseEnt(i);
    }
    const std::u16string name = KxIgesFreeName(model, ctx.ModelName());
    auto* top = new KxdbINSTANCE(group.get(), &model, NameArg(name));
    // The first part's slot is overwritten before the erase, which then removes the remaining
    // parts and spares the new assembly: a, P1, b, P2 becomes a, top, b.
    const auto first = std::find(made.begin(), made.end(), parts.front());
    *first = top;
    std::erase_if(made,
                  [&](KxdbTOPent* e) { return std::find(parts.begin(), parts.end(), e) != parts.end(); });
}

} // namespace

KxioRESULT KxIgesImport(const KxioCONTEXT& io, KxdbMODEL& model, KxigesMODEL& ctx, KxpendingNAMES& names,
                        std::vector<KxrPTR<KxdbTOPent>>& out)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    // A name already there is kept, so a nested file does not rename the model.
    if (model.Name().EmptyP())
        model.SetName(ctx.ModelName().c_str());
    const double factor = model.SetUnit(ctx.global.GetUnit());
    Kxtolerances& tol = KxGetTolerances();
    // The tolerances follow the largest coordinate of this file until the function returns. The
    // lower bound keeps the size from being zero when the file gives no larger coordinate.
    const KxtolSIZEscope sizeScope(tol, std::max(ctx.MaxCoord(), tol.ComputationalAccuracy));
    KxigesIMPORTrun run;
    // Null only for the outermost file. That call alone sets the progress total, owns the run in
    // use, may join the assemblies and reports a loss in its status.
    KxigesIMPORTrun* const outer = gRun;
    if (outer)
        ++outer->depth;
    else
        io.progress.SetPhaseTotal(ctx.CountEnts());
    gRun = outer ? outer : &run;
    // Restores gRun on every way out, exceptions included. It is declared after run and so
    // destroyed before it, which keeps gRun from pointing to a run that is gone.
    struct Restore {
        KxigesIMPORTrun* outer;
        ~Restore()
        {
            if (outer)
                --outer->depth;
            gRun = outer;
        }
    } restore{outer};
    // A nested file is entered by KxigesXTERNref::ToDbLst before it gets here; the outermost one
    // has no such caller.
    std::optional<KxrefREADING> outermost;
    if (!outer)
        outermost.emplace(run.files, KxPathToNative(ctx.path));
    const KxigesBREPscope brep;

    for (KxigesAent* g : ctx.groups)
        if (g->readOk && !g->UnsupportedFormP())
            static_cast<KxigesASSOCIATIVITYinstance*>(g)->SetBackPointers();
    KxIgesViewsToDb(ctx, model, factor, RescaleP(factor));
    KxIgesNotePassedOver(ctx);

    std::vector<KxdbTOPent*> made;
    // Drawings first: the annotations they hold move onto their sheets.
    for (KxigesAent* d : ctx.drawings) {
        if (!d || d->type != 404)
            continue;
        KxigesSUMMARYrow* row = ctx.summary.Row(404);
        if (row)
            ++row->counts[1];
        if (KxdbDRAWING* sheet = KxIgesDrawingToDb(static_cast<KxigesDRAWING&>(*d), model, names)) {
            if (row)
                ++row->counts[2];
            made.push_back(sheet);
        }
    }
    for (int i = 1; i < ctx.TableSize(); ++i) {
        KxigesAent* e = ctx.At(i);
        // Groups, drawings and views have their own passes: views and drawings above, groups after
        // this loop, when the objects they refer to exist.
        if (!e || e->type == 402 || e->type == 404 || e->type == 410)
            continue;
        // A shell or face in use comes in through its user, even if its own switch calls it
        // independent.
        if ((e->type == 514 || e->type == 510) && e->UsedP())
            continue;
        if (e->type >= kIgesPlaceholderMark) {
            io.progress.AddProgress(1.0);
            continue;
        }
        // In IGES, 1 and 3 mean physically dependent, so the parent brings the entity in. Skipped
        // ones still add their progress step, because ConvertibleP, which otherwise does that, is
        // not reached.
        const int sw = e->SubordinateSwitch();
        if ((sw == 1 || sw == 3) && !e->ConvertAsOrphanP()) {
            io.progress.AddProgress(1.0);
            continue;
        }
        // An earlier conversion took it along, for example a subfigure whose definition lists it.
        if (e->convertedP)
            continue;
        KxigesSUMMARYrow* row = ctx.summary.Row(e->type);
        if (row)
            ++row->counts[1];
        // Comparing the size before and after shows whether anything came out. A transformation
        // matrix that gave nothing can still become a coordinate system, if the option asks for
        // it.
        const size_t before = made.size();
        e->ConvertInto(made, model, true, names);
        if (made.size() > before && row)
            ++row->counts[2];
        else if (made.size() == before && e->type == 124 && t.IgesTopXformIn)
            if (KxdbTOPent* lcs = static_cast<KxigesTRANSFORMATIONmatrix*>(e)->XformToLcs(model, names))
                made.push_back(lcs);
    }
    const std::vector<KxdbTOPent*> systems = KxIgesGroupsToDb(ctx, model, names, made);

    // Joined before the scaling, so the parts are then reached through the one assembly that
    // replaces them in made.
    if (t.IgesOneAssemblyIn && !outer)
        MakeOneAssembly(model, ctx, made);

    if (RescaleP(factor)) {
        const KxviewMATRIX scale(KxSCALE, factor, factor, factor);
        // Sheets scale their places, views and entities, annotations their records and texts,
        // each once: the marks are cleared only after the views were scaled too.
        const auto scaledOnce = [](const KxdbTOPent* e) {
            return e->TypeCode() == KxdbTypeDrawing || e->AnnotationP();
        };
        for (KxdbTOPent* e : made) {
            if (scaledOnce(e))
                e->Scale(factor);
            else
                e->Transform(scale);
        }
        // The coordinate systems are not in made and need their own pass.
        for (KxdbTOPent* e : systems)
            e->Transform(scale);
        for (Kxview* v : ctx.madeViews)
            v->Scale(factor);
        for (Kxview* v : ctx.madeViews)
            v->ClearXformed();
        for (KxdbTOPent* e : made)
            if (scaledOnce(e))
                e->ClearXformed();
        // The resolution is a length and scales along: 0.001 with a factor of 25.4 becomes 0.0254.
        // Inside the band it stays as it is, like the geometry.
        ctx.global.resolution *= factor;
    }
    // The file's resolution, in model units, goes with the model: a writer gives it back rather
    // than one of its own.
    model.TakeSourceUncertainty(ctx.global.resolution);

    if (t.ReportOn) {
        if (t.ReportToStream)
            ctx.summary.Print(io.messages, ctx.path);
        else
            ctx.summary.WriteLog(io.messages, ctx.path);
    }
    if (ctx.orphansLeft)
        io.messages.PutWarningTag().PutText(KxLoadString(igesstr::kStrOrphans)).EndLine();

    // Surfaces are recognised after the scaling, on the geometry in its final size. The results
    // are appended to out, and what it already holds stays.
    std::vector<KxrPTR<KxdbTOPent>> ents;
    ents.reserve(made.size());
    for (KxdbTOPent* e : made)
        ents.emplace_back(e);
    // The faces of the bodies learn which of their surfaces are planes, cylinders and the like.
    KxRecogniseBodySrfs(ents, true, false, KxAnalyticFaceFilter());
    for (auto& e : ents)
        out.push_back(std::move(e));
    KxioRESULT r;
    // A file that a file names was refused or could not be read: what was read stands.
    if (!outer && run.lost) {
        ctx.referenceLost = true;
        r.Worsen(KxioSTATUS::CutShort);
    }
    return r;
}
