// The STEP export: sorting the entities, the B-rep and geometry of each product, the AP203
// management data, the file around them, and the entry of the writers in the file type table.
#include "translators/step/KxstepWRITE.h"
#include "translators/step/KxstepWRITEint.h"

namespace kxstepexp
{

// The entity's colour when it has one other than the default.
const Kxcolor* Exporter::OwnColour(const KxdbENTITY& e)
{
    const Kxcolor* c = e.OwnColor();
    // The default colour is recognised by its address, not by its rgba values.
    return c && c != KxGetColorTable().DefaultEntityColor() ? c : nullptr;
}

// Writes a new instance on each call; StyleAssignment is what keeps a colour from being written
// again for the same kind.
int32_t Exporter::Colour(const Kxcolor& c)
{
    return w.Generic(kxstep::kColourRgb,
                     {"''", KxStepRealText(c.rgba[0]), KxStepRealText(c.rgba[1]), KxStepRealText(c.rgba[2])});
}

// The style of a colour (surface, curve or point) in its PRESENTATION_STYLE_ASSIGNMENT, written
// once for each colour and kind.
int32_t Exporter::StyleAssignment(const Kxcolor& colour, StyleKIND kind)
{
    // A new key starts at 0, which no written instance has, so 0 means the chain is still to be
    // written. The kind is part of the key: one red on a face and on a curve gives two chains. The
    // reference is filled in at the end.
    int32_t& cached = styleChains[{colour.rgba[0], colour.rgba[1], colour.rgba[2], static_cast<int>(kind)}];
    if (cached > 0)
        return cached;
    const int32_t rgb = Colour(colour);
    int32_t styleNumber = 0;
    // Each chain is written from the inside out, because an instance can be referred to only once
    // its number is known.
    switch (kind) {
    case kSurfaceStyle: {
        const int32_t fill = w.Generic(kxstep::kFillAreaStyleColour, {"''", Ref(rgb)});
        const int32_t area = w.Generic(kxstep::kFillAreaStyle, {"''", "(" + Ref(fill) + ")"});
        const int32_t srfFill = w.Generic(kxstep::kSurfaceStyleFillArea, {Ref(area)});
        const int32_t side = w.Generic(kxstep::kSurfaceSideStyle, {"''", "(" + Ref(srfFill) + ")"});
        styleNumber = w.Generic(kxstep::kSurfaceStyleUsage, {".BOTH.", Ref(side)});
        break;
    }
    case kCurveStyle: {
        const int32_t font = w.Generic(kxstep::kDraughtingPreDefinedCurveFont, {"'continuous'"});
        styleNumber =
            w.Generic(kxstep::kCurveStyle, {"''", Ref(font), "POSITIVE_LENGTH_MEASURE(0.2)", Ref(rgb)});
        break;
    }
    case kPointStyle:
        styleNumber = w.Generic(kxstep::kPointStyle,
                                {"''", "MARKER_TYPE(.PLUS.)", "POSITIVE_LENGTH_MEASURE(1.)", Ref(rgb)});
        break;
    }
    cached = w.Generic(kxstep::kStyleAssignment, {"(" + Ref(styleNumber) + ")"});
    return cached;
}

// The STYLED_ITEM that gives the item its colour's style.
int32_t Exporter::StyledItem(const STYLE& style)
{
    const int32_t assignment = StyleAssignment(*style.colour, style.kind);
    return w.Generic(kxstep::kStyledItem, {"''", "(" + Ref(assignment) + ")", Ref(style.item)});
}

// AP214: the entity's own colour is given to the item, and the item goes on the entity's layers.
void Exporter::Style(int32_t item, const KxdbENTITY& e, StyleKIND kind)
{
    // Item numbers start at 1, so 0 or less stands for an item that was not written and cannot be
    // styled or put on a layer.
    if (!w.Ap214P() || item <= 0)
        return;
    // Only the pointer to the colour is kept. It is read later, when Presentation writes the
    // styled items, so the entity must still be alive and unchanged then.
    if (const Kxcolor* c = OwnColour(e))
        styles.push_back({item, c, kind});
    if (const auto* top = dynamic_cast<const KxdbTOPent*>(&e))
        AddLayers(item, top->Layers());
}

// Collects items under their layer names and writes nothing; WriteLayers turns the collection into
// instances once it is complete. Layers found in except are skipped, and a null except skips none.
void Exporter::AddLayers(int32_t item, const std::vector<Kxlayer*>& on, const std::vector<Kxlayer*>* except)
{
    if (!w.Ap214P() || item <= 0)
        return;
    for (const Kxlayer* layer : on) {
        if (!layer || (except && std::find(except->begin(), except->end(), layer) != except->end()))
            continue;
        // Layers are matched by their encoded name, the text that goes into the file, so two
        // Kxlayer objects of the same name share one entry.
        std::string name = KxStepEncodeString(layer->Name(), w.localNames);
        if (name.find_first_not_of(" \t\r\n") == std::string::npos)
            continue; // an unnamed layer is not read back
        auto it = std::find_if(layers.begin(), layers.end(), [&](const LAYER& l) { return l.name == name; });
        if (it == layers.end()) {
            layers.push_back({std::move(name), {}});
            // push_back may move the elements, which makes the old iterator unusable; it is taken
            // anew from the end.
            it = layers.end() - 1;
        }
        // Comparing with the last item is enough to catch one item that sits on two layers of the
        // same name, since both are handled in this same loop.
        if (it->items.empty() || it->items.back() != item)
            it->items.push_back(item);
    }
}

// Must run after the products are written, because each assignment lists all items of its layer
// and the lists grow until then.
void Exporter::WriteLayers()
{
    for (const LAYER& l : layers) {
        if (l.items.empty())
            continue;
        KxstepPRESNlayerASS e(kxstep::kLayerAssignment);
        e.name = Kxstr(std::string_view(l.name));
        e.items = l.items;
        w.WriteLayerAssignment(e, w.Next());
    }
}

// A face needs a zero bad mark, a surface and at least one loop. Classify uses this to decide
// whether a closed body can still be written as a solid.
bool Exporter::WritableFaceP(const KxdbFACE& f)
{
    return f.bad == 0 && f.GetSurface() && f.Loops().Length() > 0;
}

void Exporter::LeaveOutDrawing(const KxdbTOPent& drawing)
{
    // A drawing sheet has no form in the shape data this writer produces: it is named, with the
    // number of entities on it, never dropped without a word.
    const std::string onSheet = std::to_string(drawing.ElementCount());
    Warn(u"a drawing sheet was left out with the " + std::u16string(onSheet.begin(), onSheet.end()) +
             u" entities on it (the STEP writer writes no drawing sheets)",
         &drawing);
    ++written.leftOut;
}

// Sorts one entity into the list that decides how it is written, and writes no instance itself.
// The lists hold plain pointers, so the entities must outlive the export. The later casts in
// RepresentationItems, Group and Assemblies rely on this sorting: solids gets only bodies and
// polygons, assemblies only instances.
void Exporter::Classify(KxdbTOPent& e, ENTlists& into)
{
    std::vector<KxdbTOPent*>& freeList = into.free;
    std::vector<KxdbTOPent*>& sheets = into.sheets;
    std::vector<KxdbTOPent*>& solids = into.solids;
    switch (e.TypeCode()) {
    case KxdbTypeCurve:
    case KxdbTypeSurface:
    case KxdbTypePoint:
    case KxdbTypeComposite:
        freeList.push_back(&e);
        break;
    case KxdbTypeLcs:
        into.frames.push_back(static_cast<KxdbLCS*>(&e));
        break;
    case KxdbTypeBody: {
        auto& body = static_cast<KxdbBODY&>(e);
        if (body.Shells().Length() == 0) {
            Warn(u"a body without a shell was left out", &body);
            ++written.leftOut;
            break;
        }
        // A closed body that would lose a face is written as a sheet: its shell is not closed.
        bool whole = body.kind == KxdbBODY::kClosed;
        for (KxdbSHELL* s : KxBodyShells(body))
            for (KxdbFACE* f : KxShellFaces(*s))
                whole = whole && WritableFaceP(*f);
        // The warning is for bodies marked closed; an open body goes to the sheets without one.
        if (body.kind == KxdbBODY::kClosed && !whole)
            Warn(u"a closed body with faces that cannot be written is written open", &body);
        (whole ? solids : sheets).push_back(&body);
        break;
    }
    case KxdbTypePolygon: {
        const auto& mesh = static_cast<const KxdbPOLYGON&>(e);
        const bool closed = MeshClosedP(mesh);
        // Starting from closed skips the facet scan for an open mesh, which is a sheet in any
        // case. For a closed one the loop stops at the first unusable facet; normal only receives
        // FacetUsableP's result and is not read here.
        bool whole = closed;
        double normal[3];
        for (KxfacetITER scan = mesh.Begin(); whole;) {
            const KxfacetREC* f = scan.Next();
            if (!f)
                break;
            whole = FacetUsableP(*f, normal);
        }
        if (closed && !whole)
            Warn(u"a closed mesh with facets without area is written open", &e);
        (whole ? solids : sheets).push_back(&e);
        break;
    }
    case KxdbTypeInstance:
        into.assemblies.push_back(&e);
        break;
    case KxdbTypeDrawing:
        LeaveOutDrawing(e);
        break;
    default:
        Warn(u"an entity of a kind the STEP writer does not write was left out", &e);
        ++written.leftOut;
        break;
    }
}

// One product over a list: its skeleton, the representation of kind 0 (free geometry), 1 (sheets)
// or 2 (solids), and the SHAPE_DEFINITION_REPRESENTATION that joins them.
void Exporter::ShapeDefinition(ShapeDEF& rec, const std::vector<KxdbTOPent*>& list, int kind,
                               const std::vector<KxdbLCS*>* frames)
{
    // Nothing to write leaves rec as it was. WriteManagementData passes over a record whose
    // representation is 0, so an empty kind leaves no trace in the file.
    if (list.empty() && (!frames || frames->empty()))
        return;
    const int32_t shape = w.ProductSkeleton(u"", rec.product, rec.formation, rec.definition);
    // The formation is read by WriteManagementData, which an AP214 export does not run.
    if (w.Ap214P())
        rec.formation = 0;
    const int32_t context = w.UnitContext(model.Unit());
    rec.representation = Representation(list, kind, context, rec.placement, frames);
    KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
    // The definition joins the two numbers obtained above, so it comes last.
    sdr.first = shape;
    sdr.second = rec.representation;
    w.WriteTwoRefsOnly(sdr, w.Next());
}

// The representation of kind 0 (free geometry), 1 (sheets) or 2 (solids) of a list, its first
// item a placement at the origin; the coordinate systems given join the free geometry as
// placements of their own.
int32_t Exporter::Representation(const std::vector<KxdbTOPent*>& list, int kind, int32_t context,
                                 int32_t& placement, const std::vector<KxdbLCS*>* frames)
{
    // The placement is handed back to the caller as well as listed: an occurrence of this shape
    // refers to it as the frame to be moved.
    placement = w.DefaultPlacement();
    // Indexed by kind, so the order must stay free geometry, sheets, solids.
    static constexpr int kCodes[] = {kxstep::kGeomBoundedSurfaceShapeRep, kxstep::kManifoldSurfaceShapeRep,
                                     kxstep::kAdvancedBrepShapeRep};
    KxstepSHAPErepresentation rep(kCodes[kind]);
    rep.name = Kxstr("");
    rep.context = context;
    rep.items.push_back(placement);
    // Writes the items before the representation takes its own number; rep.items must be complete
    // when WriteRepresentation runs.
    RepresentationItems(list, kind, rep.items, frames);
    const int32_t n = w.Next();
    w.WriteRepresentation(rep, n);
    // Writes and empties the styles gathered while the items were written, so that they are tied
    // to this context and not to the next representation.
    Presentation(context);
    return n;
}

void Exporter::RepresentationItems(const std::vector<KxdbTOPent*>& list, int kind,
                                   std::vector<int32_t>& items, const std::vector<KxdbLCS*>* frames)
{
    if (kind == 0) {
        // A result of 0 means no set was written, and an empty list does not even start one.
        if (const int32_t n = list.empty() ? 0 : GeometricSet(list))
            items.push_back(n);
        if (frames)
            for (const KxdbLCS* lcs : *frames) {
                const KxframeREC& f = lcs->Frame();
                double z[3], x[3];
                const double zl = std::sqrt(Dot(f.zAxis, f.zAxis));
                for (int k = 0; k < 3; ++k)
                    z[k] = zl > 0 ? f.zAxis[k] / zl : 0.0;
                // Only the direction of z is kept: (0, 0, 2) has length 2 and becomes (0, 0, 1).
                // The negated comparison also rejects a length that is not a number. x is then
                // made square to z, because the placement below gives only these two axes and
                // leaves y to follow from them.
                if (!(zl > 0) || !SquareTo(z, f.xAxis, x)) {
                    Warn(u"a coordinate system without axes was left out", lcs);
                    ++written.leftOut;
                    continue;
                }
                KxstepAXIS2placement3D a(kxstep::kAxis2Placement3D);
                a.location = w.Point(f.origin);
                a.axis = w.Point(z, true);
                a.refDirection = w.Point(x, true);
                const int32_t n = w.Next();
                w.WriteAxis3d(a, n);
                items.push_back(n);
            }
    } else if (kind == 1) {
        if (const int32_t n = SurfaceModel(list))
            items.push_back(n);
    } else {
        for (KxdbTOPent* e : list) {
            // Remembers where this solid's face styles will begin. An index is used because an
            // iterator would not survive the vector growing.
            const size_t faceStyles = styles.size();
            const int32_t n = e->TypeCode() == KxdbTypePolygon ? MeshSolid(static_cast<KxdbPOLYGON&>(*e))
                                                               : Solid(static_cast<KxdbBODY&>(*e));
            if (!n)
                continue;
            items.push_back(n);
            if (!w.Ap214P())
                continue;
            // The solid's style goes in front of the styles of its own faces. With 4 styles before
            // and 3 faces added, it lands at index 4 and the faces move to 5 to 7, so its
            // STYLED_ITEM is written first.
            if (const Kxcolor* c = OwnColour(*e))
                styles.insert(styles.begin() + static_cast<ptrdiff_t>(faceStyles),
                              STYLE{n, c, kSurfaceStyle});
            AddLayers(n, e->Layers());
        }
    }
}

// AP214: the colours of what the representation holds, presented in its context.
void Exporter::Presentation(int32_t context)
{
    // Style adds nothing outside AP214, so an AP203 export normally leaves here.
    if (styles.empty())
        return;
    std::vector<int32_t> items;
    for (const STYLE& style : styles)
        items.push_back(StyledItem(style));
    // Without this the next representation would present these items a second time.
    styles.clear();
    std::string list = "(";
    for (size_t i = 0; i < items.size(); ++i)
        list += (i ? "," : "") + Ref(items[i]);
    w.Generic(kxstep::kMechDesignGeomPresnRep, {"''", list + ")", Ref(context)});
}

// The product of an instanced group, once per group: the products of the groups it places come
// first, then its own skeleton, a SHAPE_REPRESENTATION holding its placement, the
// representations of its own geometry joined to it, and one occurrence per instance it holds.
// Null for a tree that places itself or nests too deep (left out with a warning).
const GroupPRODUCT* Exporter::Group(KxdbINSTgroup& g, int depth)
{
    // A finished group is reused, which makes many instances share one product. An entry whose
    // representation is still 0 belongs to a group being written further up the recursion, so a
    // group that places itself gets null here and the cycle ends.
    if (auto it = groups.find(&g); it != groups.end())
        return it->second.def.representation ? &it->second : nullptr;
    // Assemblies starts at depth 0, so depth 51 is the first to be refused. The group is not
    // marked in groups before this return, so a shallower instance can still write it.
    if (depth > 50) {
        Warn(u"an assembly that places itself or nests too deep was left out", &g);
        ++written.leftOut;
        return nullptr;
    }
    groups[&g]; // marks the group as being written
    ENTlists own;
    for (const auto& m : g.Members())
        if (m)
            Classify(*m, own);
    // Children are written first because Occurrence needs their definition, placement and
    // representation numbers. The pointers into groups are kept while more groups are added, so
    // that container must keep the addresses of its elements stable.
    std::vector<std::pair<KxdbINSTANCE*, const GroupPRODUCT*>> placed;
    for (KxdbTOPent* e : own.assemblies) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        if (KxdbINSTgroup* h = inst->Group())
            if (const GroupPRODUCT* child = Group(*h, depth + 1))
                placed.emplace_back(inst, child);
    }
    GroupPRODUCT rec;
    const int32_t shape =
        w.ProductSkeleton(g.FullName(), rec.def.product, rec.def.formation, rec.def.definition);
    if (w.Ap214P())
        rec.def.formation = 0;
    rec.context = w.UnitContext(model.Unit());
    rec.def.placement = w.DefaultPlacement();
    KxstepSHAPErepresentation rep(kxstep::kShapeRepresentation);
    rep.name = Kxstr(std::string_view(KxStepEncodeString(g.FullName(), w.localNames)));
    rep.context = rec.context;
    rep.items.push_back(rec.def.placement);
    // Counts the kinds of geometry present; coordinate systems do not count. Solids and sheets
    // without free geometry give 2.
    const int kinds = !own.free.empty() + !own.sheets.empty() + !own.solids.empty();
    // Captures by reference and reads the representation number when called, so it may be called
    // only after that number is set.
    const auto definition = [&] {
        KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
        sdr.first = shape;
        sdr.second = rec.def.representation;
        w.WriteTwoRefsOnly(sdr, w.Next());
    };
    // With a single kind there is nothing to combine, so the group takes the other branch even
    // when the old style is asked for.
    if (options.oldStyle && kinds >= 2) {
        // The alternative style: one representation holds the group's solids, a surface model
        // per open body and the free geometry.
        RepresentationItems(own.solids, 2, rep.items, nullptr);
        for (KxdbTOPent* e : own.sheets)
            RepresentationItems({e}, 1, rep.items, nullptr);
        // All three calls append to the same rep.items, which is why the representation is written
        // only afterwards.
        RepresentationItems(own.free, 0, rep.items, &own.frames);
        rec.def.representation = w.Next();
        w.WriteRepresentation(rep, rec.def.representation);
        Presentation(rec.context);
        definition();
    } else {
        // This representation holds only the placement. The geometry follows in one representation
        // for each kind, joined to it by a relationship, and occurrences refer to this one alone.
        rec.def.representation = w.Next();
        w.WriteRepresentation(rep, rec.def.representation);
        definition();
        // The order must match the kind numbers passed to Representation.
        const std::vector<KxdbTOPent*>* lists[] = {&own.free, &own.sheets, &own.solids};
        for (int kind = 0; kind < 3; ++kind) {
            // Coordinate systems travel with the free geometry, so kind 0 is written for them even
            // when its list is empty.
            if (lists[kind]->empty() && (kind != 0 || own.frames.empty()))
                continue;
            // This placement is not kept: occurrences move the one in rec.def.
            int32_t placement = 0;
            const int32_t r = Representation(*lists[kind], kind, rec.context, placement, &own.frames);
            w.Generic(kxstep::kShapeRepRelationship, {"''", "''", Ref(r), Ref(rec.def.representation)});
        }
    }
    // Completes the entry marked at the start. From here on a lookup finds a nonzero
    // representation and returns the product; assemblyDefs and the caller keep pointers into this
    // same entry.
    GroupPRODUCT& stored = groups[&g];
    stored = rec;
    for (const auto& [inst, child] : placed)
        usages.push_back(
            Occurrence(stored, stored.def.representation, *child, inst->Xform(), inst->FullName()));
    assemblyDefs.push_back(&stored.def);
    return &stored;
}

// One placement of a child product in its parent: the child's placement carried to the frame of
// the matrix, the relationship of their representations with that transformation, the
// NEXT_ASSEMBLY_USAGE_OCCURRENCE and its shape. Returns the usage.
int32_t Exporter::Occurrence(const GroupPRODUCT& parent, int32_t parentRep, const GroupPRODUCT& child,
                             const KxviewMATRIX* m, const std::u16string& id)
{
    // A null matrix leaves the identity, so the child sits at the parent's origin.
    double origin[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    if (m) {
        // The matrix holds x at 0 to 2, z at 8 to 10 and the translation at 12 to 14. A shift by
        // 10 along x has m[12] = 10 and gives the origin (10, 0, 0). The y axis is not read, since
        // a placement is given by z and x.
        for (int k = 0; k < 3; ++k) {
            origin[k] = m->m[12 + k];
            x[k] = m->m[k];
            z[k] = m->m[8 + k];
        }
        // Only the directions are wanted: x (2, 0, 0) has length 2 and becomes (1, 0, 0). The
        // translation is taken as it stands.
        const double xl = std::sqrt(Dot(x, x)), zl = std::sqrt(Dot(z, z));
        for (int k = 0; k < 3; ++k) {
            x[k] /= xl;
            z[k] /= zl;
        }
    }
    const int32_t frame = w.Placement(origin, z, x);
    const int32_t xform =
        w.Generic(kxstep::kItemDefinedTransformation, {"''", "''", Ref(child.def.placement), Ref(frame)});
    const int32_t relation = w.Next();
    // A complex instance, put together by hand from three partial entities. STEP wants these in
    // alphabetical order of their names, and the child's representation comes before the parent's,
    // matching the transformation from the child's placement to the new frame.
    w.BeginInstance(relation, std::string_view());
    w.PutRaw("REPRESENTATION_RELATIONSHIP('',''," + Ref(child.def.representation) + "," + Ref(parentRep) +
             ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + Ref(xform) +
             ")SHAPE_REPRESENTATION_RELATIONSHIP()");
    w.EndInstance();
    KxstepNAUO nauo(kxstep::kNauo);
    nauo.id = Kxstr(std::string_view(KxStepEncodeString(id, w.localNames)));
    // The parent relates and the child is related; swapping them would turn the assembly tree
    // upside down.
    nauo.relating = parent.def.definition;
    nauo.related = child.def.definition;
    const int32_t usage = w.Next();
    w.WriteNauo(nauo, usage);
    const int32_t shape = w.Generic(kxstep::kProductDefinitionShape, {"''", "''", Ref(usage)});
    KxstepCONTEXTdepSHAPErep cdsr(kxstep::kContextDependentShapeRep);
    cdsr.first = relation;
    cdsr.second = shape;
    w.WriteTwoRefsOnly(cdsr, w.Next());
    // Callers keep the usage in usages, because WriteManagementData classifies usages along with
    // the formations.
    return usage;
}

// The top-level instances: each places its group's product; one with a placement other than the
// identity gets a product of its own that places the group so.
void Exporter::Assemblies()
{
    for (KxdbTOPent* e : top.assemblies) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        KxdbINSTgroup* g = inst->Group();
        if (!g) {
            Warn(u"an instance without a group was left out", inst);
            ++written.leftOut;
            continue;
        }
        // The group is written even if the instance adds nothing to it. Further instances of the
        // same group get the product already written.
        const GroupPRODUCT* child = Group(*g, 0);
        // At the identity the group's own product already stands where it should. An instance
        // shifted by 10 goes on to get a root product with one usage below it.
        if (!child || inst->IdentityXformP())
            continue;
        GroupPRODUCT root;
        const int32_t shape =
            w.ProductSkeleton(inst->FullName(), root.def.product, root.def.formation, root.def.definition);
        if (w.Ap214P())
            root.def.formation = 0;
        root.context = w.UnitContext(model.Unit());
        root.def.placement = w.DefaultPlacement();
        KxstepSHAPErepresentation rep(kxstep::kShapeRepresentation);
        rep.name = Kxstr("");
        rep.context = root.context;
        rep.items.push_back(root.def.placement);
        root.def.representation = w.Next();
        w.WriteRepresentation(rep, root.def.representation);
        KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
        sdr.first = shape;
        sdr.second = root.def.representation;
        w.WriteTwoRefsOnly(sdr, w.Next());
        usages.push_back(Occurrence(root, root.def.representation, *child, inst->Xform(), inst->FullName()));
        // root is local to this pass, so a copy is kept for WriteManagementData.
        rootDefs.push_back(root.def);
    }
}

// Fills the definition records and the usages, and gathers the layers, so it must run before
// WriteManagementData or WriteLayers.
void Exporter::WriteProducts()
{
    ShapeDefinition(freeDef, freeList, 0, &top.frames);
    ShapeDefinition(openDef, sheets, 1);
    ShapeDefinition(closedDef, solids, 2);
    Assemblies();
}

// Joins references with commas in parentheses; an empty list gives "()".
std::string RefList(const std::vector<int32_t>& refs)
{
    std::string s = "(";
    for (size_t i = 0; i < refs.size(); ++i)
        s += (i ? "," : "") + Ref(refs[i]);
    return s + ")";
}

// The configuration-management data an AP203 file carries: categories, security classification,
// approval, dates and the persons and organisations with their roles, each assigned to the
// products written before.
void Exporter::WriteManagementData()
{
    std::vector<int32_t> formations, definitions, products;
    std::vector<const ShapeDEF*> defs{&freeDef, &openDef, &closedDef};
    defs.insert(defs.end(), assemblyDefs.begin(), assemblyDefs.end());
    // Taking addresses is sound here because rootDefs no longer grows: all products have been
    // written.
    for (const ShapeDEF& d : rootDefs)
        defs.push_back(&d);
    for (const ShapeDEF* d : defs) {
        // A zero representation marks a product that was never written, whose other numbers must
        // not be referred to.
        if (!d->representation)
            continue;
        formations.push_back(d->formation);
        definitions.push_back(d->definition);
        products.push_back(d->product);
    }
    // Without products there is no list to categorise, and the whole category chain is left out.
    if (!products.empty()) {
        const int32_t part = w.Generic(215, {"'part'", "''"});
        const int32_t detail = w.Generic(229, {"'detail'", "''", RefList(products)});
        w.Generic(216, {"''", "''", Ref(part), Ref(detail)});
    }
    const int32_t level = w.Generic(251, {"'unclassified'"});
    const int32_t security = w.Generic(249, {"''", "''", Ref(level)});
    // Formations and assembly usages share one security classification.
    std::vector<int32_t> classified = formations;
    classified.insert(classified.end(), usages.begin(), usages.end());
    w.Generic(67, {Ref(security), RefList(classified)});
    const int32_t status = w.Generic(38, {"'approved'"});
    const int32_t approval = w.Generic(32, {Ref(status), "''"});
    // The approval covers the classification itself as well as each formation and definition.
    std::vector<int32_t> approved{security};
    approved.insert(approved.end(), formations.begin(), formations.end());
    approved.insert(approved.end(), definitions.begin(), definitions.end());
    w.Generic(62, {Ref(approval), RefList(approved)});
    const std::tm& t = w.Time();
    // std::tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 are written as
    // 2025 and 1. The day comes before the month.
    const int32_t date = w.Generic(
        57, {std::to_string(t.tm_year + 1900), std::to_string(t.tm_mday), std::to_string(t.tm_mon + 1)});
    int offset = 0;
    // An offset supplied by the environment takes precedence over the one worked out from the
    // system's time zone.
    if (w.Env().utcOffsetHours) {
        offset = w.Env().utcOffsetHours();
    } else {
        // Both times are taken from the same instant, so their difference is the zone and not
        // elapsed time.
        const std::time_t now = std::time(nullptr);
        std::tm utc{}, local{};
        gmtime_r(&now, &utc);
        localtime_r(&now, &local);
        // The hour of the later calendar day gets 24 added. UTC 23 with local 1 on the next day
        // gives 25 - 23 = 2; UTC 2 with local 21 on the day before gives 21 - 26 = -5. The year is
        // compared before the day of the year, so this also holds over New Year.
        int u = utc.tm_hour, l = local.tm_hour;
        if (utc.tm_year > local.tm_year || (utc.tm_year == local.tm_year && utc.tm_yday > local.tm_yday))
            u += 24;
        else if (local.tm_year > utc.tm_year || (local.tm_year == utc.tm_year && local.tm_yday > utc.tm_yday))
            l += 24;
        offset = l - u;
    }
    // Size and direction are written apart: -5 becomes 5 with .BEHIND.
    const int32_t zone =
        w.Generic(96, {std::to_string(std::abs(offset)), "$", offset > 0 ? ".AHEAD." : ".BEHIND."});
    const int32_t local = w.Generic(165, {std::to_string(t.tm_hour), std::to_string(t.tm_min),
                                          KxStepRealText(static_cast<double>(t.tm_sec)), Ref(zone)});
    // One date and time serves the approval, the creation and the classification alike.
    const int32_t dateTime = w.Generic(103, {Ref(date), Ref(local)});
    w.Generic(34, {Ref(dateTime), Ref(approval)});
    const int32_t creation = w.Generic(105, {"'creation_date'"});
    w.Generic(65, {Ref(dateTime), Ref(creation), RefList(definitions)});
    const int32_t classification = w.Generic(105, {"'classification_date'"});
    w.Generic(65, {Ref(dateTime), Ref(classification), RefList({security})});
    const int32_t person = w.Generic(196, {"'UNSPECIFIED'", "'UNSPECIFIED'", "$", "$", "$", "$"});
    const int32_t org = w.Generic(182, {"'UNSPECIFIED'", "'UNSPECIFIED'", "'UNSPECIFIED'"});
    // The same unspecified person and organisation is used for the approver and for each role
    // below.
    const int32_t who = w.Generic(198, {Ref(person), Ref(org)});
    const int32_t approver = w.Generic(37, {"'approver'"});
    w.Generic(35, {Ref(who), Ref(approval), Ref(approver)});
    std::vector<int32_t> created = formations;
    created.insert(created.end(), definitions.begin(), definitions.end());
    // Pairs each role with the items it is assigned to. Creators answer for formations and
    // definitions, owners for products, and the classification officer for the classification
    // only.
    const std::pair<const char*, std::vector<int32_t>> roles[] = {{"'creator'", created},
                                                                  {"'design_supplier'", formations},
                                                                  {"'classification_officer'", {security}},
                                                                  {"'design_owner'", products}};
    for (const auto& [role, items] : roles) {
        const int32_t r = w.Generic(200, {role});
        w.Generic(66, {Ref(who), Ref(r), RefList(items)});
    }
}

// The model's own name wins; otherwise the last part of the path is used, so "/tmp/part.stp" gives
// "part.stp".
std::u16string FileNameOf(const KxdbMODEL& model, const std::u16string& path)
{
    if (model.Name().Length() > 0)
        return model.Name().Str();
    return std::filesystem::path(path).filename().u16string();
}

} // namespace kxstepexp

using kxstepexp::Exporter;
using kxstepexp::FileNameOf;

// Writes a complete STEP file to the stream and returns 0 when done, 1 when the writer ended in a
// bad state and 2 when the schema could not be loaded. KxStepWriteFile tells 1 from 2 to choose
// the result's status.
int KxStepWriteStream(const KxioCONTEXT& io, std::ostream& out, KxdbMODEL& model,
                      const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      const KxstepWRITEoptions& options, KxstepWRITTEN& written)
{
    KxmsgSTREAM& ms = io.messages;
    KxwriteSTEP w(out, options.protocol, options.env);
    // Tested before anything goes to the stream; the message is given here, which is why the
    // caller treats status 2 as already reported.
    if (!w.SchemaLoadedP()) {
        ms.PutErrorTag().PutText(KxLoadString(62511)).EndLine();
        return 2;
    }
    // Must be set before names are encoded, since the encoding of layer, group and instance names
    // depends on it.
    w.localNames = options.localNames;
    Exporter ex(io, w, model, options, written);
    // With picks, only the picked entities are sorted in. Otherwise the model's table, its
    // coordinate systems and its drawings are gone through, the drawings only to be reported as
    // left out.
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                ex.Classify(*p.entity);
    } else {
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i))
                ex.Classify(*e);
        for (const KxrPTR<KxdbTOPent>& lcs : model.GetLcsList())
            if (lcs)
                ex.Classify(*lcs);
        for (const auto& d : model.GetDrawings())
            if (d)
                ex.LeaveOutDrawing(*d);
    }
    double size = 0, srfSize = 0;
    size = model.GetSize(srfSize);
    // The source file's own uncertainty when the model came from one: a larger figure lets a
    // reader take curves near a surface's side for that side.
    const double own = model.SourceUncertainty();
    // Without a source value the uncertainty grows with the model: size 200 at an accuracy of 1e-6
    // gives 2e-4. The floor of 1e-10 keeps it above zero for a model without extent.
    w.SetUncertainty(own > 0.0 ? own : KxGetTolerances().CompAcc() * std::max(size, 1e-10));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
    w.WriteHeader(FileNameOf(model, path));
    ex.WriteProducts();
    // Both branches refer to instance numbers of the products, so neither can come before
    // WriteProducts.
    if (!w.Ap214P()) {
        ex.WriteManagementData();
    } else {
        ex.WriteLayers();
        if (!picks && w.Count() == 0) {
            // An empty model still gives a file whose instances a reader can take.
            out << "#1=APPLICATION_CONTEXT('automotive_design');\n"
                   "#2=APPLICATION_PROTOCOL_DEFINITION('draft international standard',\n"
                   "'automotive_design',1998,#1);\n";
            // The two instances were written as plain text, past the writer's numbering. Taking
            // two numbers brings its count to 2, in step with #1 and #2, and the instance count
            // below includes them.
            w.Next();
            w.Next();
        }
    }
    w.WriteTrailer();
    written.instances = w.Count();
    if (!w.GoodP())
        return 1;
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).EndLine();
    return 0;
}

// Takes a snapshot of the global translation options; later changes to them do not reach an export
// that holds this copy.
KxstepWRITEoptions KxStepWriteOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxstepWRITEoptions o;
    o.protocol = t.StepAp214 ? 214 : 203;
    o.splines = t.SplinesOut != 0;
    o.oldStyle = t.StepOldStyleOut != 0;
    o.localNames = t.StepNamesLocal != 0;
    return o;
}

void KxStepCountWritten(KxmsgSTREAM& ms, const KxstepWRITTEN& n)
{
    // Counts of zero print nothing, so the summary names only what occurred.
    const auto line = [&ms](std::u16string_view what, int64_t count) {
        if (count > 0)
            ms.PutInfoTag()
                .PutText(what)
                .PutText(u": ")
                .PutText(KxUtf8ToU16(std::to_string(count)))
                .EndLine();
    };
    line(u"STEP instances written", n.instances);
    line(u"Solids", n.solids);
    line(u"Open bodies", n.sheets);
    line(u"Shells", n.shells);
    line(u"Faces", n.faces);
    line(u"Edges", n.edges);
    line(u"Vertices", n.vertices);
    line(u"Surfaces", n.surfaces);
    line(u"Curves", n.curves);
    line(u"Points", n.points);
    line(u"Left out", n.leftOut);
}

KxioRESULT KxStepWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxstepWRITEoptions& options)
{
    // Held until the function returns, so it covers the summary as well as the writing.
    const KxmsgREDIRECT toContext(&io.messages);
    // The face count serves as the total only for a whole model, and is raised to 1 so that a
    // model without faces does not give a total of zero.
    if (!picks)
        io.progress.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    KxstepWRITTEN written;
    const auto write = [&](std::ostream& out) {
        const int status = KxStepWriteStream(io, out, model, picks, path, options, written);
        // The phase is ended whatever the status, so a failed write does not leave it open.
        io.progress.EndPhase();
        return status;
    };
    KxioRESULT result = KxWriteOutputFile(path, [&](std::ostream& out) {
        // Status 2 is a failure the writer has reported itself.
        const int status = write(out);
        return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
    });
    // After a failure neither the collected checks nor the counts are passed on, since they would
    // describe a file that was not completed.
    if (!result.OkP())
        return result;
    // The texts are moved out of written, so its checks must not be read after this loop; the
    // counts stay usable for the summary.
    for (KxioCHECK& c : written.checks)
        result.Check(std::move(c.where), std::move(c.what));
    if (summary)
        KxStepCountWritten(io.messages, written);
    return result;
}
