// Assemblies, external documents, mapped items, units and placements of imported STEP files.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "model/KxdbLCS.h"
#include "platform/tests/KxcorpusDIR.h"

using namespace kxstepimport;

namespace
{

// Body occurrences below an instance (each placement counted), and the instances on the way.
void CountOccurrences(const KxdbINSTANCE& inst, int& bodies, int& instances, int depth)
{
    ++instances;
    const KxdbINSTgroup* g = inst.Group();
    if (!g || depth > 50)
        return;
    for (const auto& m : g->Members()) {
        if (m->TypeCode() == 11)
            ++bodies;
        else if (m->TypeCode() == 12)
            CountOccurrences(static_cast<const KxdbINSTANCE&>(*m), bodies, instances, depth + 1);
    }
}

TEST(StepCorpusImport, AssemblyBecomesSharedGroupsWithPlacedInstances)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/adapy_as1-oc-214.stp"));
    ASSERT_EQ(r.top.size(), 1u);
    ASSERT_EQ(r.top[0]->TypeCode(), 12);
    const auto& top = static_cast<const KxdbINSTANCE&>(*r.top[0]);
    EXPECT_EQ(top.FullName(), u"as1");
    EXPECT_EQ(top.Xform(), nullptr);
    ASSERT_NE(top.Group(), nullptr);
    EXPECT_EQ(top.Group()->Members().size(), 4u);
    int bodies = 0, instances = 0;
    CountOccurrences(top, bodies, instances, 0);
    EXPECT_EQ(bodies, 18);
    EXPECT_EQ(instances, 28);
    EXPECT_EQ(r.instances.size(), 1u + 13u);
    // Thirteen occurrences share nine groups: one per product.
    std::set<const KxdbINSTgroup*> groups;
    for (const KxdbINSTANCE* i : r.instances)
        groups.insert(i->Group());
    EXPECT_EQ(groups.size(), 9u);
    std::set<std::u16string> names;
    for (const KxdbINSTgroup* g : groups)
        names.insert(g->FullName());
    // The top instance took the name "as1" first; its group's wanted name became unique.
    EXPECT_EQ(names,
              (std::set<std::u16string>{u"as1_1", u"rod-assembly", u"nut", u"rod", u"l-bracket-assembly",
                                        u"nut-bolt-assembly", u"bolt", u"l-bracket", u"plate"}));
    // The two brackets stand in different places.
    std::vector<const KxviewMATRIX*> brackets;
    for (const auto& m : top.Group()->Members())
        if (static_cast<const KxdbINSTANCE&>(*m).Group()->FullName() == u"l-bracket-assembly")
            brackets.push_back(static_cast<const KxdbINSTANCE&>(*m).Xform());
    ASSERT_EQ(brackets.size(), 2u);
    ASSERT_TRUE(brackets[0] && brackets[1]);
    // Each bracket assembly's origin goes onto its placement in the top assembly.
    std::set<std::array<double, 3>> at;
    for (const KxviewMATRIX* m : brackets)
        at.insert({std::round(m->m[12] * 1e6) / 1e6, std::round(m->m[13] * 1e6) / 1e6,
                   std::round(m->m[14] * 1e6) / 1e6});
    EXPECT_EQ(at, (std::set<std::array<double, 3>>{{5, 125, 20}, {175, 25, 20}}));
    EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
}

// The omni wheel places its five parts 38 times, each solid once per occurrence: the duplicate
// triangles of its meshes are the file's own, four occurrences of the hub in one place turned by
// quarter turns (Open CASCADE 7.6 reads the same 38 occurrences: vprops 183833 with the centre of
// gravity at z 20.33, which needs the four hubs at z 29.75). No face is converted twice.
TEST(StepCorpusImport, OmniWheelPlacesEveryOccurrenceOnce)
{
    KX_REQUIRE_CORPUS("step/cadex_omni_wheel.stp");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/cadex_omni_wheel.stp"));
    ASSERT_EQ(r.top.size(), 1u);
    ASSERT_EQ(r.top[0]->TypeCode(), 12);
    int bodies = 0, instances = 0;
    CountOccurrences(static_cast<const KxdbINSTANCE&>(*r.top[0]), bodies, instances, 0);
    EXPECT_EQ(bodies, 38);
    EXPECT_EQ(instances, 1 + 38);
    EXPECT_EQ(r.bodies.size(), 5u);
    EXPECT_EQ(FaceTotal(r.bodies), 263);
    std::multiset<double> hubHeights;
    for (const auto& m : static_cast<const KxdbINSTANCE&>(*r.top[0]).Group()->Members()) {
        const auto& inst = static_cast<const KxdbINSTANCE&>(*m);
        if (inst.Group()->FullName() == u"Omni Wheel Hub")
            hubHeights.insert(inst.Xform() ? std::round(inst.Xform()->m[14] * 1e6) / 1e6 : 0.0);
    }
    EXPECT_EQ(hubHeights, (std::multiset<double>{0.0, 29.75, 29.75, 29.75, 29.75})) << capture.text;
}

// trj9 (AP209) has no assembly: its four boxes stand in three representations, each at the
// identity. The design shape is named by two shape definitions, the analysis shape by one, and
// its "basis" relationship brings in the design shape again; the third representation is used by
// nothing. Each of the five readings gives bodies of its own, none placed.
TEST(StepCorpusImport, AnalysisShapesStandWhereTheirRepresentationsPutThem)
{
    KX_REQUIRE_CORPUS("step/occtdata_trj9_ap209-mp.stp");
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/occtdata_trj9_ap209-mp.stp"));
    EXPECT_TRUE(r.instances.empty());
    ASSERT_EQ(r.bodies.size(), 20u);
    EXPECT_EQ(r.top.size(), 20u);
    const double mm = r.model->Unit().Size() * 1000.0;
    std::map<long long, int> volumes; // in cubic metres
    for (KxdbBODY* b : r.bodies) {
        EXPECT_EQ(b->kind, KxdbBODY::kClosed);
        EXPECT_EQ(b->FaceCount(), 6);
        ++volumes[std::llround(BodyFigures(*b, *r.model).volume * mm * mm * mm * 1e-9)];
    }
    EXPECT_EQ(volumes, (std::map<long long, int>{{40, 10}, {48, 5}, {128, 5}}));
}

} // namespace

namespace
{

// A representation that names a file as an external document, twice.
std::string ExternalRefText(const std::string& name)
{
    return "#1=SHAPE_REPRESENTATION('main',(),$);\n"
           "#2=DOCUMENT_FILE('" +
           name +
           "','',$,#3,'',$);\n#3=DOCUMENT_TYPE('');\n#4=PROPERTY_DEFINITION('external','',#2);\n"
           "#5=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n"
           "#6=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" +
           name + "',#7,#8,(#2));\n#7=IDENTIFICATION_ROLE('','');\n#8=EXTERNAL_SOURCE(IDENTIFIER('" + name +
           "'));\n#9=PROPERTY_DEFINITION_REPRESENTATION(#4,#1);\n";
}

TEST(StepExternalDocuments, OnlyStepFilesInsideTheFolderEachOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("step_ext_" + std::to_string(::getpid()));
    fs::create_directories(dir / "parts");
    // The named files hold a box and name the first file back: from the subfolder by a path that
    // leaves it (refused), from beside it as a file being read (a cycle, passed over).
    KxstepBOXwriter w;
    w.Representation({w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})))});
    const auto back = [](const std::string& name) {
        return "#9001=SHAPE_REPRESENTATION('back',(),$);\n#9002=DOCUMENT_FILE('" + name +
               "','',$,$,'',$);\n#9004=PROPERTY_DEFINITION('external','',#9002);\n"
               "#9005=PROPERTY_DEFINITION_REPRESENTATION(#9004,#9001);\n"
               "#9006=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('" +
               name + "',$,$,(#9002));\n";
    };
    std::ofstream(dir / "parts/sub.STEP", std::ios::binary) << KxStepFile(w.data + back("../main.stp"));
    for (const char* name : {"peer.stp", "outside.stp", "sub.igs"})
        std::ofstream(dir / name, std::ios::binary) << KxStepFile(w.data + back("main.stp"));
    const struct {
        const char* what;
        std::string name;
        size_t bodies;
        const char* message;
    } cases[] = {
        {"a file in a subfolder, named twice", "parts/sub.STEP", 1, nullptr},
        {"a file beside this one that names it back", "peer.stp", 1, nullptr},
        {"a file outside the folder", "../outside.stp", 0, "outside the folder"},
        {"the same with an absolute path", (dir.parent_path() / "outside.stp").string(), 0,
         "an absolute path"},
        {"not a STEP file", "sub.igs", 0, "is no STEP file"},
        {"a file that is not there", "missing.stp", 0, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path main = dir / "main.stp";
        std::ofstream(main, std::ios::binary) << KxStepFile(ExternalRefText(c.name));
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(main);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.bodies.size(), c.bodies) << capture.text;
        if (c.message)
            EXPECT_TRUE(capture.Has(c.message)) << capture.text;
        else
            EXPECT_EQ(capture.Count("ファイルを読み込み中"), 2) << capture.text;
    }
    fs::remove_all(dir);
}

} // namespace

namespace
{

// An assembly of mapped items: one part placed twice through a representation map.
TEST(StepAssemblies, MappedItemsPlaceOnePartTwice)
{
    KxstepBOXwriter w;
    using W = KxstepBOXwriter;
    const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})));
    const int z = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const int origin = w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," + W::Ref(z) + "," +
                             W::Ref(x) + ")");
    const int part = w.Representation({solid, origin});
    w.Product("part", part);
    const int map = w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(part) + ")");
    std::vector<int> items;
    for (const std::array<double, 3>& at :
         {std::array<double, 3>{10, 0, 0}, std::array<double, 3>{0, 20, 0}}) {
        const int target =
            w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(at)) + "," + W::Ref(z) + "," + W::Ref(x) + ")");
        items.push_back(w.Add("MAPPED_ITEM(''," + W::Ref(map) + "," + W::Ref(target) + ")"));
    }
    w.Product("assembly", w.Representation(items, "SHAPE_REPRESENTATION"));
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    ASSERT_EQ(r.top.size(), 1u) << capture.text;
    ASSERT_EQ(r.top[0]->TypeCode(), KxdbTypeInstance);
    const auto& top = static_cast<const KxdbINSTANCE&>(*r.top[0]);
    EXPECT_EQ(top.FullName(), u"assembly");
    ASSERT_EQ(top.Group()->Members().size(), 2u);
    std::set<std::array<double, 3>> at;
    std::set<const KxdbINSTgroup*> groups;
    for (const auto& m : top.Group()->Members()) {
        ASSERT_EQ(m->TypeCode(), KxdbTypeInstance);
        const auto& inst = static_cast<const KxdbINSTANCE&>(*m);
        groups.insert(inst.Group());
        ASSERT_NE(inst.Xform(), nullptr);
        at.insert({inst.Xform()->m[12], inst.Xform()->m[13], inst.Xform()->m[14]});
    }
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(at, (std::set<std::array<double, 3>>{{10, 0, 0}, {0, 20, 0}}));
    EXPECT_EQ(r.bodies.size(), 1u);
    EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
}

// The one top-level entity of a whole read, an instance with a group; null (the test failed) else.
const KxdbINSTANCE* TopAssembly(const KxstepIMPORTED& r, const KxstepCAPTURE& capture)
{
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.top.size(), 1u) << capture.text;
    if (r.top.size() != 1 || r.top[0]->TypeCode() != KxdbTypeInstance) {
        ADD_FAILURE() << "no top-level assembly instance";
        return nullptr;
    }
    const auto* top = static_cast<const KxdbINSTANCE*>(r.top[0].get());
    EXPECT_NE(top->Group(), nullptr);
    return top->Group() ? top : nullptr;
}

// Two parts placed three times by mapped items, each occurrence also given as a
// NEXT_ASSEMBLY_USAGE_OCCURRENCE whose CONTEXT_DEPENDENT_SHAPE_REPRESENTATION relates the two
// representations without a transformation (the mapped item places the part).
struct KxmappedFORM {
    const char* relation = "SRR"; // "SRR": a simple SHAPE_REPRESENTATION_RELATIONSHIP; "complex":
                                  // (REPRESENTATION_RELATIONSHIP() SHAPE_REPRESENTATION_RELATIONSHIP());
                                  // "": no occurrences at all
    bool partFirst = true;        // rep_1 the part's representation, rep_2 the assembly's
    bool subAssembly = false;     // the pins placed in a pair, the pair at x 100 in the assembly
};

std::string MappedAssemblyText(const KxmappedFORM& form)
{
    KxstepBOXwriter w;
    using W = KxstepBOXwriter;
    const int z = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const auto placement = [&](const std::array<double, 3>& at) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(at)) + "," + W::Ref(z) + "," + W::Ref(x) +
                     ")");
    };
    const auto product = [&](const std::string& id, int rep) {
        const int p = w.Add("PRODUCT('" + id + "','" + id + "','',())");
        const int f = w.Add("PRODUCT_DEFINITION_FORMATION('',''," + W::Ref(p) + ")");
        const int d = w.Add("PRODUCT_DEFINITION('',''," + W::Ref(f) + ",$)");
        const int s = w.Add("PRODUCT_DEFINITION_SHAPE('',''," + W::Ref(d) + ")");
        w.Add("SHAPE_DEFINITION_REPRESENTATION(" + W::Ref(s) + "," + W::Ref(rep) + ")");
        return d;
    };
    struct PART {
        int rep, def, map;
    };
    // A part or assembly: its representation (with its map origin) and its product; the map, but for
    // the top assembly that nothing places.
    const auto part = [&](const std::string& id, std::vector<int> items, int origin, const char* type) {
        items.push_back(origin);
        const int rep = w.Representation(items, type);
        const int def = product(id, rep);
        const int map =
            id == "assembly" ? 0 : w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(rep) + ")");
        return PART{rep, def, map};
    };
    struct PLACE {
        PART child;
        std::array<double, 3> at;
    };
    int occurrences = 0;
    // An assembly that places its children through mapped items and tells them as occurrences.
    const auto assembly = [&](const std::string& id, const std::vector<PLACE>& places) {
        std::vector<int> items;
        for (const PLACE& p : places)
            items.push_back(
                w.Add("MAPPED_ITEM(''," + W::Ref(p.child.map) + "," + W::Ref(placement(p.at)) + ")"));
        const PART a = part(id, items, placement({0, 0, 0}), "SHAPE_REPRESENTATION");
        const std::string relation = form.relation;
        for (const PLACE& p : places) {
            if (relation.empty())
                break;
            const std::string reps = form.partFirst ? W::Ref(p.child.rep) + "," + W::Ref(a.rep)
                                                    : W::Ref(a.rep) + "," + W::Ref(p.child.rep);
            const int rel = relation == "SRR" ? w.Add("SHAPE_REPRESENTATION_RELATIONSHIP('',''," + reps + ")")
                                              : w.Add("(REPRESENTATION_RELATIONSHIP('',''," + reps +
                                                      ")SHAPE_REPRESENTATION_RELATIONSHIP())");
            const int nauo = w.Add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(++occurrences) +
                                   "','',''," + W::Ref(a.def) + "," + W::Ref(p.child.def) + ",$)");
            w.Add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + W::Ref(rel) + "," +
                  W::Ref(w.Add("PRODUCT_DEFINITION_SHAPE('',''," + W::Ref(nauo) + ")")) + ")");
        }
        return a;
    };
    // The pin's map origin is its own origin, the plate's lies at x 1 of it.
    const PART pin =
        part("pin", {w.Solid("pin solid", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})))},
             placement({0, 0, 0}), "ADVANCED_BREP_SHAPE_REPRESENTATION");
    const PART plate =
        part("plate", {w.Solid("plate solid", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {2, 1, 0.5})))},
             placement({1, 0, 0}), "ADVANCED_BREP_SHAPE_REPRESENTATION");
    if (form.subAssembly)
        assembly("assembly", {{assembly("pair", {{pin, {10, 0, 0}}, {pin, {0, 20, 0}}}), {100, 0, 0}},
                              {plate, {0, 0, 5}}});
    else
        assembly("assembly", {{pin, {10, 0, 0}}, {pin, {0, 20, 0}}, {plate, {0, 0, 5}}});
    return w.data;
}

// The lower corners of the solids' boxes where the instances below place them (placements that
// only move), with the names of the groups on the way.
void PlacedBoxes(const KxdbINSTANCE& inst, const std::u16string& path, std::array<double, 3> at,
                 std::set<std::pair<std::u16string, std::array<double, 3>>>& out)
{
    ASSERT_NE(inst.Group(), nullptr);
    if (const KxviewMATRIX* m = inst.Xform())
        for (size_t k = 0; k < 3; ++k)
            at[k] += m->m[12 + k];
    const std::u16string here =
        path.empty() ? inst.Group()->FullName() : path + u"/" + inst.Group()->FullName();
    for (const auto& m : inst.Group()->Members()) {
        if (m->TypeCode() == KxdbTypeInstance) {
            PlacedBoxes(static_cast<const KxdbINSTANCE&>(*m), here, at, out);
            continue;
        }
        ASSERT_EQ(m->TypeCode(), KxdbTypeBody);
        const KxgeomBOX box = static_cast<KxdbBODY&>(*m).GetBox(false, nullptr);
        std::array<double, 3> lo;
        for (size_t k = 0; k < 3; ++k)
            lo[k] = std::round((box.min[k] + at[k]) * 1e6) / 1e6;
        out.insert({here, lo});
    }
}

TEST(StepAssemblies, MappedItemsPlacePartsOfAssemblyOccurrences)
{
    using PLACED = std::set<std::pair<std::u16string, std::array<double, 3>>>;
    const PLACED flat = {{u"pin", {10, 0, 0}}, {u"pin", {0, 20, 0}}, {u"plate", {-1, 0, 5}}};
    const PLACED nested = {{u"pair/pin", {110, 0, 0}}, {u"pair/pin", {100, 20, 0}}, {u"plate", {-1, 0, 5}}};
    const struct {
        const char* what;
        KxmappedFORM form;
        const PLACED& placed;
    } cases[] = {
        {"mapped items only", {.relation = ""}, flat},
        {"occurrences relating part and assembly", {}, flat},
        {"occurrences relating assembly and part", {.partFirst = false}, flat},
        {"occurrences through complex relationships", {.relation = "complex"}, flat},
        {"a sub-assembly, mapped items only", {.relation = "", .subAssembly = true}, nested},
        {"a sub-assembly with its occurrences", {.subAssembly = true}, nested},
        {"the same, assembly first", {.partFirst = false, .subAssembly = true}, nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(MappedAssemblyText(c.form));
        const KxdbINSTANCE* assembly = TopAssembly(r, capture);
        ASSERT_NE(assembly, nullptr);
        const KxdbINSTANCE& top = *assembly;
        EXPECT_EQ(top.FullName(), u"assembly");
        // Every member of the assembly an instance that the mapped item places.
        for (const auto& m : top.Group()->Members()) {
            ASSERT_EQ(m->TypeCode(), KxdbTypeInstance);
            EXPECT_NE(static_cast<const KxdbINSTANCE&>(*m).Xform(), nullptr);
        }
        PLACED placed;
        for (const auto& m : top.Group()->Members())
            PlacedBoxes(static_cast<const KxdbINSTANCE&>(*m), u"", {0, 0, 0}, placed);
        EXPECT_EQ(placed, c.placed) << capture.text;
        EXPECT_EQ(r.bodies.size(), 2u);
        EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
        EXPECT_FALSE(capture.Has("Syntax error")) << capture.text;
    }
}

// One part placed twice in an assembly through CONTEXT_DEPENDENT_SHAPE_REPRESENTATIONs, written in
// the forms writers use: the relationship names the child first or the parent first; the part's
// solid stands in a representation that the part's shape relates, and the occurrence names either;
// the assembly's placements likewise; the relationship without its shape part; the part without a
// shape definition of its own.
struct KxcdsrFORM {
    bool parentFirst = false;
    bool partSolidRelated = false; // the solid in an ADVANCED_BREP_SHAPE_REPRESENTATION related to the part's
    bool occurrenceNamesSolidRep = false;
    bool assemblyPlacementsRelated = false; // the occurrence names a representation the assembly's relates
    bool noShapePart = false;
    bool partWithoutShapeDefinition = false;
    bool simpleInstance = false; // REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION as a simple instance
};

std::string CdsrAssemblyText(const KxcdsrFORM& form)
{
    KxstepBOXwriter w;
    using W = KxstepBOXwriter;
    const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})));
    const int z = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const auto placement = [&](const std::array<double, 3>& at) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(at)) + "," + W::Ref(z) + "," + W::Ref(x) +
                     ")");
    };
    const int origin = placement({0, 0, 0});
    int part = 0, solidRep = 0;
    if (form.partSolidRelated) {
        part = w.Representation({origin}, "SHAPE_REPRESENTATION");
        solidRep = w.Representation({solid, origin});
        w.Add("SHAPE_REPRESENTATION_RELATIONSHIP('',''," + W::Ref(part) + "," + W::Ref(solidRep) + ")");
    } else {
        part = solidRep = w.Representation({solid, origin});
    }
    const auto product = [&](const std::string& id, int rep) {
        const int p = w.Add("PRODUCT('" + id + "','" + id + "','',())");
        const int f = w.Add("PRODUCT_DEFINITION_FORMATION('',''," + W::Ref(p) + ")");
        const int d = w.Add("PRODUCT_DEFINITION('',''," + W::Ref(f) + ",$)");
        if (rep) {
            const int s = w.Add("PRODUCT_DEFINITION_SHAPE('',''," + W::Ref(d) + ")");
            w.Add("SHAPE_DEFINITION_REPRESENTATION(" + W::Ref(s) + "," + W::Ref(rep) + ")");
        }
        return d;
    };
    const int partDef = product("part", form.partWithoutShapeDefinition ? 0 : part);
    const std::vector<int> places = {origin, placement({20, 0, 0}), placement({0, 30, 0})};
    int assembly = w.Representation(places, "SHAPE_REPRESENTATION");
    const int assemblyDef = product("assembly", assembly);
    if (form.assemblyPlacementsRelated) {
        const int placed = w.Representation(places, "SHAPE_REPRESENTATION");
        w.Add("SHAPE_REPRESENTATION_RELATIONSHIP('',''," + W::Ref(assembly) + "," + W::Ref(placed) + ")");
        assembly = placed;
    }
    const int child = form.occurrenceNamesSolidRep ? solidRep : part;
    for (size_t i = 1; i < places.size(); ++i) {
        const int xf =
            w.Add("ITEM_DEFINED_TRANSFORMATION('',''," + W::Ref(form.parentFirst ? places[i] : origin) + "," +
                  W::Ref(form.parentFirst ? origin : places[i]) + ")");
        const std::string reps =
            W::Ref(form.parentFirst ? assembly : child) + "," + W::Ref(form.parentFirst ? child : assembly);
        const int rel = form.simpleInstance
                            ? w.Add("REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION('',''," + reps + "," +
                                    W::Ref(xf) + ")")
                            : w.Add("(REPRESENTATION_RELATIONSHIP('',''," + reps +
                                    ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + W::Ref(xf) + ")" +
                                    (form.noShapePart ? "" : "SHAPE_REPRESENTATION_RELATIONSHIP()") + ")");
        const int nauo = w.Add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(i) + "','',''," +
                               W::Ref(assemblyDef) + "," + W::Ref(partDef) + ",$)");
        w.Add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + W::Ref(rel) + "," +
              W::Ref(w.Add("PRODUCT_DEFINITION_SHAPE('',''," + W::Ref(nauo) + ")")) + ")");
    }
    return w.data;
}

TEST(StepAssemblies, ContextDependentShapesPlaceOnePartTwiceInEveryForm)
{
    const struct {
        const char* what;
        KxcdsrFORM form;
    } cases[] = {
        {"child first", {}},
        {"parent first", {.parentFirst = true}},
        {"solid in a related representation", {.partSolidRelated = true}},
        {"occurrence names the related solid representation",
         {.partSolidRelated = true, .occurrenceNamesSolidRep = true}},
        {"the same, parent first",
         {.parentFirst = true, .partSolidRelated = true, .occurrenceNamesSolidRep = true}},
        {"occurrence names the assembly's related placements", {.assemblyPlacementsRelated = true}},
        {"relationship without its shape part", {.noShapePart = true}},
        {"part without a shape definition", {.partWithoutShapeDefinition = true}},
        {"part without a shape definition, solid related",
         {.partSolidRelated = true, .occurrenceNamesSolidRep = true, .partWithoutShapeDefinition = true}},
        {"relationship with transformation as a simple instance", {.simpleInstance = true}},
        {"a simple instance, parent first", {.parentFirst = true, .simpleInstance = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(CdsrAssemblyText(c.form));
        const KxdbINSTANCE* assembly = TopAssembly(r, capture);
        ASSERT_NE(assembly, nullptr);
        const KxdbINSTANCE& top = *assembly;
        std::multiset<std::array<double, 3>> at;
        for (const auto& m : top.Group()->Members()) {
            if (m->TypeCode() != KxdbTypeInstance)
                continue;
            const auto& inst = static_cast<const KxdbINSTANCE&>(*m);
            if (inst.Xform())
                at.insert({inst.Xform()->m[12], inst.Xform()->m[13], inst.Xform()->m[14]});
        }
        EXPECT_EQ(at, (std::multiset<std::array<double, 3>>{{20, 0, 0}, {0, 30, 0}})) << capture.text;
        EXPECT_EQ(r.bodies.size(), 1u);
        EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
        EXPECT_FALSE(capture.Has("Syntax error")) << capture.text;
    }
}

} // namespace

namespace
{

// Lengths in a unit other than the model's are scaled into it, also by a few per cent; nothing
// keeps the scaling's once-per-pass mark afterwards.
TEST(StepUnits, BodiesScaledIntoTheModelUnit)
{
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    const struct {
        double unitInMm;
        double size; // the box's far corner in the model
    } cases[] = {{25.4, 25.4}, {1.05, 1.05}, {1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitInMm);
        KxstepBOXwriter w;
        w.Representation({w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})))},
                         "ADVANCED_BREP_SHAPE_REPRESENTATION", c.unitInMm);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data, &mm);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        double far = 0;
        KxtopoWALK walk(*r.bodies[0]);
        while (KxdbVERTEX* v = walk.NextVtx())
            far = std::max({far, v->Point()[0], v->Point()[1], v->Point()[2]});
        EXPECT_NEAR(far, c.size, 1e-9);
        EXPECT_FALSE(r.bodies[0]->XformedP());
    }
}

} // namespace

// Placements that a top-level representation lists become the model's coordinate systems, one per
// distinct frame, in model units; the standard frame at the origin makes none.
TEST(StepPlacements, RepresentationPlacementsBecomeCoordinateSystems)
{
    const struct {
        const char* name;
        std::vector<std::array<double, 3>> origins; // each placed with z up and x along x
        double unitInMm;
        std::vector<double> expectedX; // origin x of each coordinate system made
    } cases[] = {
        {"the standard frame", {{0, 0, 0}}, 1.0, {}},
        {"one moved frame", {{5, 0, 0}}, 1.0, {5}},
        {"the same frame twice", {{5, 0, 0}, {5, 0, 0}}, 1.0, {5}},
        {"two frames in centimetres", {{5, 0, 0}, {0, 0, 0}, {-1, 0, 0}}, 10.0, {50, -10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxstepBOXwriter w;
        std::vector<int> items;
        for (const auto& o : c.origins)
            items.push_back(w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point(o)) + "," +
                                  KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                                  KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")"));
        w.Representation(items, "SHAPE_REPRESENTATION", c.unitInMm);
        KxstepCAPTURE capture;
        const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
        const KxstepIMPORTED r = ImportText(w.data, &mm);
        const auto& list = r.model->GetLcsList();
        ASSERT_EQ(list.size(), c.expectedX.size()) << capture.text;
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i]->TypeCode(), KxdbTypeLcs);
            const KxframeREC& f = static_cast<const KxdbLCS&>(*list[i]).Frame();
            EXPECT_NEAR(f.origin[0], c.expectedX[i], 1e-9);
            EXPECT_NEAR(f.zAxis[2], 1.0, 1e-12);
        }
    }
}
