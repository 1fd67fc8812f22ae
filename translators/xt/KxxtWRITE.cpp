/*
 * Turns bodies, curves, surfaces, polygons and placed groups into trees of XT nodes and writes
 * them as text files. KxXtWriteFile sorts the entities into loose parts and assemblies and fills
 * the first file with the parts, or with the first assembly when there are none; each further
 * assembly gets its own file. For an assembly, AddMembers walks the groups recursively and hangs
 * an instance, placed by a transform where needed, on each part's node. The occurrence path, the
 * node id counter and the attribute list are builder state that the recursion must put back, while
 * the converted table lets a part met again reuse its node.
 */
#include "translators/xt/KxxtWRITE.h"
#include "translators/xt/KxxtWRITEint.h"

namespace kxxtexp
{

// ---- assemblies ---------------------------------------------------------------------------------

bool PartTypeP(int32_t t)
{
    // These kinds become parts that an instance can refer to. The test decides both whether a
    // group counts as empty and whether a group of one part needs an assembly of its own, so both
    // follow a change here.
    return t == KxdbTypeBody || t == KxdbTypeCurve || t == KxdbTypeSurface || t == KxdbTypePolygon;
}

// True when no part is reachable from the group, however deep its occurrences nest. Members that
// are neither parts nor occurrences, and occurrences without a group, do not make it count as
// filled.
bool EmptyGroupP(const KxdbINSTgroup& g, int depth)
{
    // The depth limit ends the walk on groups that contain themselves; what lies deeper counts as
    // empty.
    if (depth > 64)
        return true;
    for (const auto& m : g.Members()) {
        if (PartTypeP(m->TypeCode()))
            return false;
        if (m->TypeCode() == KxdbTypeInstance)
            if (const KxdbINSTgroup* sub = static_cast<const KxdbINSTANCE&>(*m).Group())
                if (!EmptyGroupP(*sub, depth + 1))
                    return false;
    }
    return true;
}

// Splits a placement into a 3 x 3 matrix, a translation in file units and one uniform scale, with
// flag bits saying what is present: 1 translation, 2 rotation, 4 scale, 8 mirror, 16 shear,
// perspective or unequal scales. Scaling by 2 with a shift of 10 along x, at a unit factor of
// 0.001, gives the identity matrix, translation (0.005, 0, 0), scale 2 and flag 5.
KxxtWNODE* XTbuild::Transform(const KxviewMATRIX& m)
{
    KxxtWNODE* t = Add(kTransform);
    t->Set("node_id", ++assemblyIds);
    double parts[16];
    // A thousandth of a degree, in radians.
    const double angleTol = 0.001 * 0.017453292519943295;
    const int dec = m.Decompose(parts, 0.001, angleTol, angleTol);
    std::vector<double> rotation(9);
    // Row by row: j = 5 is row 1, column 2.
    for (int j = 0; j < 9; ++j)
        rotation[static_cast<size_t>(j)] = m.At(j / 3, j % 3);
    VEC translation = {m.At(0, 3) * scale, m.At(1, 3) * scale, m.At(2, 3) * scale};
    int flag = 0;
    if (std::abs(translation[0]) >= 1e-8 || std::abs(translation[1]) >= 1e-8 ||
        std::abs(translation[2]) >= 1e-8)
        flag |= 1;
    if (m.MirrorP())
        flag |= 8;
    double s = 1.0;
    // When the matrix cannot be decomposed (a negative result) its entries are written as they
    // are, with scale 1.
    if (dec >= 0) {
        const bool scaling = std::abs(parts[0] - 1) > 0.001 || std::abs(parts[1] - 1) > 0.001 ||
                             std::abs(parts[2] - 1) > 0.001;
        // One scale number cannot carry unequal factors: (2, 2, 3) sets this bit, stores the mean
        // 7/3 as the scale and leaves the differences in the matrix.
        if ((dec & (KxviewMATRIX::DEC_SHEAR | KxviewMATRIX::DEC_PERSPECTIVE)) != 0 ||
            (scaling && (std::abs(parts[0] - parts[1]) >= 1e-8 || std::abs(parts[1] - parts[2]) >= 1e-8)))
            flag |= 16;
        if (scaling) {
            flag |= 4;
            // The mean is taken over magnitudes, so a mirror's sign stays in the matrix and does
            // not turn the scale negative.
            s = (std::abs(parts[0]) + std::abs(parts[1]) + std::abs(parts[2])) / 3.0;
            for (double& r : rotation)
                r /= s;
            // The translation is divided too, because the scale applies to the whole: s times the
            // stored matrix and translation gives back the original ones.
            for (double& c : translation)
                c /= s;
        }
    }
    // Tested after the division, so that a pure scaling is not reported as a rotation. The entries
    // 0, 4 and 8, where j % 4 is 0, are the diagonal.
    for (int j = 0; j < 9; ++j)
        if (std::abs(rotation[static_cast<size_t>(j)] - (j % 4 == 0 ? 1.0 : 0.0)) > 1e-8)
            flag |= 2;
    t->Set("rotation_matrix", std::move(rotation));
    t->Set("translation_vector", translation);
    t->Set("scale", s);
    t->Set("flag", int64_t{flag});
    return t;
}

// Puts n at the end of the chain that starts at owner's field head and runs by next and prev.
void AppendToChain(KxxtWNODE* owner, const char* head, const char* next, const char* prev, KxxtWNODE* n)
{
    // The first node of a chain is linked from the owner only and gets no back link. Later ones
    // are found by walking the whole chain, so the order of calls is the order in the file.
    KxxtWNODE* last = owner->Node(head);
    if (!last) {
        owner->Set(head, n);
        return;
    }
    while (KxxtWNODE* following = last->Node(next))
        last = following;
    last->Set(next, n);
    n->Set(prev, last);
}

// Ties a part to an assembly by linking the new node into two chains at once, the assembly's and
// the part's, which is how one part node can serve many instances. Ids come from the counter of
// the assembly being built, and the instance takes its own before its transform does: 1 and 2 for
// the first placed one.
KxxtWNODE* XTbuild::Instance(KxxtWNODE* asmNode, KxxtWNODE* part, const KxviewMATRIX* placement)
{
    KxxtWNODE* i = Add(kInstance);
    i->Set("node_id", ++assemblyIds);
    i->Set("type", int64_t{1});
    i->Set("assembly", asmNode);
    // The assembly's sub-instances in the order made, and the part's referencing instances likewise.
    AppendToChain(asmNode, "sub_instance", "next_in_part", "prev_in_part", i);
    i->Set("part", part);
    AppendToChain(part, "ref_instance", "next_of_part", "prev_of_part", i);
    // No matrix and an identity matrix are written alike, without a transform node.
    if (placement) {
        KxviewMATRIX identity;
        if (!placement->SameP(identity)) {
            KxxtWNODE* t = Transform(*placement);
            t->Set("owner", i);
            i->Set("transform", t);
        }
    }
    ++written.instances;
    return i;
}

// Whether colours are stored for paths on e or below it (a group's members, an occurrence's
// group, a body's faces): what it is written with then depends on the path it is met by.
bool PathColouredP(const KxdbENTITY& e, int depth)
{
    // Stops on groups that contain themselves; nothing deeper is reported as coloured.
    if (depth > 64)
        return false;
    if (KxGetPathList(&e, KxAttrColorPath))
        return true;
    switch (e.TypeCode()) {
    case KxdbTypeInstance:
        if (const KxdbINSTgroup* g = static_cast<const KxdbINSTANCE&>(e).Group())
            return PathColouredP(*g, depth + 1);
        return false;
    case KxdbTypeBody:
        for (KxdbSHELL* s : KxBodyShells(static_cast<const KxdbBODY&>(e)))
            for (KxdbFACE* f : KxShellFaces(*s))
                if (KxGetPathList(f, KxAttrColorPath))
                    return true;
        return false;
    default:
        break;
    }
    if (const auto* g = dynamic_cast<const KxdbINSTgroup*>(&e))
        for (const auto& m : g->Members())
            if (PathColouredP(*m, depth + 1))
                return true;
    return false;
}

// Two meetings of an entity share a node when their keys agree. The occurrence path goes into the
// key only where colours depend on it: a bolt group placed ten times under one colour gives one
// node, but with colours stored by path it gives one for each path. Leaving the path out there
// would paint every placement like the first.
XTbuild::MEMOkey XTbuild::MemoKey(const KxdbENTITY& e, const Kxcolor* colour) const
{
    std::vector<const KxdbENTITY*> through;
    if (PathColouredP(e, 0))
        for (int32_t i = 0; i < path.Count(); ++i)
            through.push_back(path[i]);
    return {&e, colour, std::move(through)};
}

// Converts a part on the first meeting and hands out the same node afterwards. A null result is
// kept as well, so a part that could not be made is not tried again under the same key. The group
// name is not in the key: the name given at the first meeting stays.
KxxtWNODE* XTbuild::BodyOnce(KxdbTOPent& e, const Kxcolor* colour, const std::u16string* groupName)
{
    MEMOkey key = MemoKey(e, colour);
    if (const auto it = converted.find(key); it != converted.end())
        return it->second;
    KxxtWNODE* n = Part(e, 0, colour, groupName);
    converted[std::move(key)] = n;
    return n;
}

// Adds an instance to asmNode for each occurrence and each part of the group, and tells whether it
// added one. The matrix in passed is for a group whose own placement has no instance to sit on;
// null means that the members keep their own placements.
bool XTbuild::AddMembers(KxxtWNODE* asmNode, const KxdbINSTgroup& group, const KxviewMATRIX* passed,
                         const Kxcolor* colour)
{
    bool any = false;
    if (!group.NoSubAssemblyP()) {
        // Only the occurrences of a group that holds some are written.
        for (const auto& m : group.Members()) {
            if (m->TypeCode() != KxdbTypeInstance)
                continue;
            auto& occ = static_cast<KxdbINSTANCE&>(*m);
            if (KxXtEmptyInstanceP(occ) || !occ.Group())
                continue;
            const KxdbINSTgroup& g = *occ.Group();
            // The occurrence's colour is stored against the path down to its group; its parts'
            // against the path through it.
            const Kxcolor* c = ColourInEffect(occ, colour, &path);
            // The path must hold the occurrence while its group is converted, since colours and
            // memo keys read it. It is popped before the test for a missing part, so that each way
            // on leaves it balanced.
            path.Push(&occ);
            KxxtWNODE* part = nullptr;
            int parts = 0;
            for (const auto& p : g.Members())
                parts += PartTypeP(p->TypeCode()) ? 1 : 0;
            // A group that is just one part needs no assembly level: the instance refers to the
            // part itself, which takes the group's name. With two bodies, or with occurrences
            // inside, the group becomes an assembly node.
            if (g.NoSubAssemblyP() && parts == 1) {
                for (const auto& p : g.Members())
                    if (PartTypeP(p->TypeCode())) {
                        const std::u16string gname = g.NameRef() ? g.FullName() : std::u16string();
                        part = BodyOnce(*p, c, &gname);
                    }
            } else {
                // This reference into the table is held across the recursion below, which adds
                // entries of its own, so the table must be a container whose references survive
                // insertion.
                KxxtWNODE*& sub = converted[MemoKey(g, c)];
                if (!sub) {
                    // Ids and attributes belong to one assembly, so the outer one's state is set
                    // aside while the inner starts from zero. If the outer counter stood at 7, it
                    // goes on with 8 afterwards, whatever the inner one reached.
                    KxxtWNODE* saved = assembly;
                    const int64_t savedIds = assemblyIds;
                    PARTlist savedList = std::move(assemblyList);
                    sub = Add(kAssembly);
                    assembly = sub;
                    assemblyIds = 0;
                    assemblyList = {};
                    // No matrix goes down: the node may be shared by several occurrences, so it is
                    // built in the group's own coordinates and each placement goes on the instance
                    // made below.
                    AddMembers(sub, g, nullptr, c);
                    Name(sub, g.NameRef() ? g.FullName() : std::u16string(), true, true);
                    sub->Set("highest_node_id", assemblyIds);
                    FinishList(assemblyList);
                    if (assemblyList.list)
                        sub->Set("attribute_chains", assemblyList.list);
                    ++written.assemblies;
                    assembly = saved;
                    assemblyIds = savedIds;
                    assemblyList = std::move(savedList);
                }
                part = sub;
            }
            path.PopLast();
            if (!part)
                continue;
            // Folds the matrix handed down into the occurrence's own; where no composed matrix
            // comes back, the occurrence's own is used.
            std::unique_ptr<KxviewMATRIX> composed = occ.ComposeXform(passed);
            KxxtWNODE* inst = Instance(asmNode, part, composed ? composed.get() : occ.Xform());
            Name(inst, occ.NameRef() ? occ.FullName() : std::u16string(), true, true);
            Layers(inst, occ.Layers(), true);
            any = true;
        }
    }
    // The parts of the group (beside its occurrences, when it has some): bodies, then surfaces,
    // curves and meshes, each an instance.
    for (int32_t pass : {KxdbTypeBody, KxdbTypeSurface, KxdbTypeCurve, KxdbTypePolygon}) {
        // Only the first body takes the group's name, so several bodies of a group do not all end
        // up with it. The other kinds get none from here.
        bool firstBody = true;
        for (const auto& m : group.Members()) {
            if (m->TypeCode() != pass)
                continue;
            const std::u16string gname = group.NameRef() ? group.FullName() : std::u16string();
            KxxtWNODE* part = BodyOnce(*m, colour, pass == KxdbTypeBody && firstBody ? &gname : nullptr);
            firstBody = false;
            if (!part)
                continue;
            Instance(asmNode, part, passed);
            any = true;
        }
    }
    return any;
}

// Builds the root assembly of a file at the given node index, resetting the builder's per-assembly
// state first because the ids and attributes made from here on belong to the root.
KxxtWNODE* XTbuild::Assembly(KxdbINSTANCE& occurrence, int32_t index)
{
    KxxtWNODE* root = AddAt(kAssembly, index);
    assembly = root;
    assemblyIds = 0;
    assemblyList = {};
    root->Set("key", int64_t{0});
    root->Set("res_size", 1000.0);
    root->Set("res_linear", 1e-8);
    root->Set("state", int64_t{1});
    root->Set("type", int64_t{1});
    if (const KxdbINSTgroup* g = occurrence.Group()) {
        const Kxcolor* colour = ColourInEffect(occurrence, nullptr);
        path.Push(&occurrence);
        // Nothing instances the root, so the occurrence's own placement would be lost; it is
        // handed down and folded into the placement of each member instead.
        AddMembers(root, *g, occurrence.Xform(), colour);
        path.PopLast();
    }
    std::u16string name = occurrence.NameRef() ? occurrence.FullName() : std::u16string();
    // A name beginning with "Assembly" gives way to the group's name unless that begins with
    // "IGroup": "Assembly3" over a group "Pump" is written as "Pump", over "IGroup7" it stays
    // "Assembly3".
    if (const KxdbINSTgroup* g = occurrence.Group();
        g && name.rfind(u"Assembly", 0) == 0 && g->NameRef() && g->FullName().rfind(u"IGroup", 0) != 0)
        name = g->FullName();
    assembly = root;
    Name(root, name, true, true);
    root->Set("highest_node_id", assemblyIds);
    FinishList(assemblyList);
    if (assemblyList.list)
        root->Set("attribute_chains", assemblyList.list);
    ++written.assemblies;
    return root;
}

// Gives the node model its schema set unless it has one already. False means that none could be
// loaded, and the builders then stop before making a node.
bool LoadSchema(KxxtMODEL& xt)
{
    if (!xt.SchemaSet())
        xt.SetSchemaSet(KxpsLoadSchemaSet());
    return xt.SchemaSet() != nullptr;
}

} // namespace kxxtexp

using kxxtexp::EmptyGroupP;
using kxxtexp::kStrWrittenTotals;
using kxxtexp::LoadSchema;
using kxxtexp::Warn;
using kxxtexp::XTbuild;

// ---- entries ------------------------------------------------------------------------------------

bool KxXtEmptyInstanceP(const KxdbINSTANCE& occurrence)
{
    const KxdbINSTgroup* g = occurrence.Group();
    return !g || EmptyGroupP(*g, 0);
}

// Drops the characters a path cannot hold. A name left empty, or one that would mean a folder ("."
// or ".."), is replaced by the number: "" with number 3 gives "3".
std::u16string KxXtAssemblyFilePart(std::u16string_view name, uint32_t number)
{
    std::u16string out;
    for (char16_t c : name)
        if (KxValidPathCharP(c))
            out.push_back(c);
    if (out.empty() || out == u"." || out == u"..") {
        const std::string digits = std::to_string(number);
        out.assign(digits.begin(), digits.end());
    }
    return out;
}

// Puts loose parts at the top level of one node model. An empty list is no failure: it gives true
// and adds nothing.
bool KxXtBuildFromEntities(const KxioCONTEXT& io, KxxtMODEL& xt, KxdbMODEL& model,
                           const std::vector<KxdbTOPent*>& parts, const KxxtEXPORToptions& options,
                           KxxtWRITTEN& written)
{
    if (!LoadSchema(xt))
        return false;
    XTbuild b(io, xt, model, options, written);
    if (!parts.empty())
        b.PutTopLevel(parts);
    return true;
}

bool KxXtBuildFromAssembly(const KxioCONTEXT& io, KxxtMODEL& xt, KxdbMODEL& model, KxdbINSTANCE& occurrence,
                           const KxxtEXPORToptions& options, KxxtWRITTEN& written)
{
    if (!LoadSchema(xt))
        return false;
    XTbuild b(io, xt, model, options, written);
    // Fills slot 0 with null, so that the root assembly stands at index 1.
    xt.SetNode(nullptr, 0);
    b.Assembly(occurrence, 1);
    return true;
}

// Takes the version and the spline choice from the translator settings; the other options keep
// their defaults.
KxxtEXPORToptions KxXtExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxxtEXPORToptions o;
    o.version = KxXtOutVersion(t.XtXPortVer);
    o.splines = t.SplinesOut != 0;
    return o;
}

namespace
{

// Writes a built node model to path through a temporary file; a text the writer refused it has
// reported itself.
bool WriteNodeFile(const KxioCONTEXT& io, const KxxtMODEL& xt, const std::u16string& path,
                   const KxxtEXPORToptions& options)
{
    return KxWriteOutputFile(path,
                             [&](std::ostream& out) {
                                 return KxOutcome(
                                     KxXtWriteTextFile(io, xt, out, path, options.version, options.env),
                                     KxioSTATUS::Refused);
                             })
        .OkP();
}

void PutTotals(KxmsgSTREAM& ms, int64_t bodies, int64_t assemblies)
{
    std::u16string text = KxLoadString(kStrWrittenTotals);
    const auto put = [&](std::u16string_view mark, int64_t n) {
        const std::string digits = std::to_string(n);
        // A mark that the loaded string does not contain is passed over, and only its first
        // occurrence is replaced.
        if (const size_t at = text.find(mark); at != std::u16string::npos)
            text.replace(at, mark.size(), std::u16string(digits.begin(), digits.end()));
    };
    put(u"%1", bodies);
    put(u"%2", assemblies);
    ms.PutInfoTag().PutText(text).EndLine();
}

void PutWritten(const KxxtWRITTEN& w)
{
    KxPutWrittenCount(u"XT bodies", w.bodies);
    KxPutWrittenCount(u"XT assemblies", w.assemblies);
    KxPutWrittenCount(u"XT instances", w.instances);
    KxPutWrittenCount(u"Faces", w.faces);
    KxPutWrittenCount(u"Edges", w.edges);
    KxPutWrittenCount(u"Vertices", w.vertices);
    KxPutWrittenCount(u"Analytic surfaces", w.analyticSurfaces);
    KxPutWrittenCount(u"B-surfaces", w.bsurfaces);
    KxPutWrittenCount(u"Analytic curves", w.analyticCurves);
    KxPutWrittenCount(u"B-curves", w.bcurves);
    KxPutWrittenCount(u"Attributes", w.attributes);
    KxPutWrittenCount(u"Tolerant edges", w.tolerantEdges);
    KxPutWrittenCount(u"Fin curves", w.finCurves);
    KxPutWrittenCount(u"Left out", w.leftOut);
}

// The path of an assembly written to a file of its own: "<path without extension>_<part>.x_t", made
// unique among the files of this export.
std::u16string AssemblyPath(const std::u16string& path, const KxdbINSTANCE& occ, uint32_t number,
                            std::set<std::u16string>& used)
{
    const KxsplitPATH parts = KxSplitPath(path);
    const std::u16string stem = parts.folder.value_or(u"") + parts.name.value_or(u"");
    const std::u16string part =
        KxXtAssemblyFilePart(occ.NameRef() ? occ.FullName() : std::u16string(), number);
    std::u16string candidate = stem + u"_" + part + u".x_t";
    // The insertion is also the test: it fails for a name already taken, and counting starts at 2.
    // Two assemblies named "Pump" beside "out.x_t" become "out_Pump.x_t" and "out_Pump_2.x_t".
    // Only names of this export are compared, not files already on disk.
    for (int k = 2; !used.insert(candidate).second; ++k) {
        const std::string digits = std::to_string(k);
        candidate = stem + u"_" + part + u"_" + std::u16string(digits.begin(), digits.end()) + u".x_t";
    }
    return candidate;
}

} // namespace

// Exports the picked entities, or the whole model when picks is null; an empty pick list is not
// the whole model but ends with the warning that there is nothing to write. The counts and checks
// in written build up over all files of the export.
KxioRESULT KxXtWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                         const std::u16string& path, bool summary, const KxxtEXPORToptions& options)
{
    KxioRESULT failed;
    failed.Worsen(KxioSTATUS::Failed);
    if (!KxXtTextExtensionP(path)) {
        io.messages.PutErrorTag()
            .PutText(u"Parasolid files are written in text form only (\".x_t\", \".xmt_txt\"): ")
            .PutText(path)
            .EndLine();
        io.progress.EndPhase();
        return failed;
    }
    KxxtWRITTEN written;
    std::vector<KxdbTOPent*> parts;
    std::vector<KxdbINSTANCE*> assemblies;
    // Occurrences without parts and drawings are dropped silently; an entity of an unknown kind is
    // warned about and counted as left out.
    const auto classify = [&](KxdbTOPent* e) {
        switch (e->TypeCode()) {
        case KxdbTypeBody:
        case KxdbTypeCurve:
        case KxdbTypeSurface:
        case KxdbTypePolygon:
            parts.push_back(e);
            break;
        case KxdbTypeInstance:
            if (!KxXtEmptyInstanceP(static_cast<KxdbINSTANCE&>(*e)))
                assemblies.push_back(static_cast<KxdbINSTANCE*>(e));
            break;
        case KxdbTypeDrawing:
            break;
        default:
            Warn(io, written, u"an entity of a kind the XT writer does not write was left out", e);
            ++written.leftOut;
            break;
        }
    };
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                classify(p.entity);
    } else {
        // Bodies first, then the free curves and surfaces, in table order.
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() == KxdbTypeBody)
                classify(e);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() != KxdbTypeBody)
                classify(e);
    }
    // At least 1, so that a model without faces does not give a phase of length zero.
    io.progress.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    if (parts.empty() && assemblies.empty()) {
        io.progress.EndPhase();
        if (summary)
            PutTotals(io.messages, 0, 0);
        io.messages.PutWarningTag()
            .PutText(u"Parasolid: nothing to write: the model holds no body, curve, surface or assembly with "
                     u"parts")
            .EndLine();
        return failed;
    }
    // Counts the assemblies used up by the main file. Two bodies and two assemblies give three
    // files, the bodies in the main one; two assemblies alone give two, the first of them at the
    // path itself.
    size_t nextAssembly = 0;
    {
        // The inner scope frees this node model before the next one is built.
        KxxtMODEL xt;
        bool built = false;
        if (!parts.empty())
            built = KxXtBuildFromEntities(io, xt, model, parts, options, written);
        else
            built = KxXtBuildFromAssembly(io, xt, model, *assemblies[nextAssembly++], options, written);
        if (!built) {
            io.progress.EndPhase();
            io.messages.PutErrorTag().PutText(KxLoadString(62511)).EndLine();
            return failed;
        }
        if (!WriteNodeFile(io, xt, path, options))
            return failed;
    }
    // Starts with the main path, so that no assembly file can take its name.
    std::set<std::u16string> used{path};
    for (size_t k = nextAssembly; k < assemblies.size(); ++k) {
        KxxtMODEL xt;
        KxXtBuildFromAssembly(io, xt, model, *assemblies[k], options, written);
        if (!WriteNodeFile(io, xt, AssemblyPath(path, *assemblies[k], static_cast<uint32_t>(k), used),
                           options))
            return failed;
    }
    io.progress.EndPhase();
    if (summary) {
        PutTotals(io.messages, static_cast<int64_t>(parts.size()), static_cast<int64_t>(assemblies.size()));
        PutWritten(written);
    }
    KxioRESULT result;
    // The checks' texts are moved out here, so written.checks must not be read afterwards.
    for (KxioCHECK& c : written.checks)
        result.Check(std::move(c.where), std::move(c.what));
    return result;
}
