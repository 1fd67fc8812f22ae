// Round trips through the VRML writer and reader: a model read from an STL or VRML file of the
// corpus, written as VRML (both versions, flattened or with shared definitions, with or without
// edges) and read back, holds the same facets with the same corners to the written precision
// (ten significant digits) once every occurrence's placement is applied; with shared
// definitions a mesh placed several times is read back once, in a group with an occurrence for
// each placement, and flattened each placement is a mesh of its own.
#include <gtest/gtest.h>

#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "translators/vrml/KxvrmlREAD.h"
#include "translators/vrml/KxvrmlWRITE.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "import/KxdbIMPORT.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using Polygon = std::vector<std::array<double, 3>>;

// The facets of a model with every placement applied, in the order of the model's table and of
// each group's members, and the groups and occurrences met on the way.
struct GATHERED {
    std::vector<Polygon> facets;
    int groups = 0;
    int occurrences = 0;
    std::set<const void*> meshes; // distinct meshes
    int placements = 0;           // meshes met, once per path
    int curves = 0;               // free curves met, once per path
    int bodies = 0;
    int64_t meshFacets = 0;         // facets of the distinct meshes, each mesh once
    std::set<const void*> curveSet; // distinct free curves
};

void Gather(KxdbTOPent* e, const KxviewMATRIX* m, GATHERED& g, std::set<const void*>& groups)
{
    if (!e)
        return;
    if (auto* occ = dynamic_cast<KxdbINSTANCE*>(e)) {
        ++g.occurrences;
        KxdbINSTgroup* group = occ->Group();
        if (!group)
            return;
        g.groups += groups.insert(group).second;
        const std::unique_ptr<KxviewMATRIX> placed = occ->ComposeXform(m);
        for (const auto& member : group->Members())
            Gather(member.get(), placed.get(), g, groups);
        return;
    }
    if (dynamic_cast<KxdbTOPbsplCRV*>(e)) {
        ++g.curves;
        g.curveSet.insert(e);
    }
    g.bodies += dynamic_cast<KxdbBODY*>(e) != nullptr;
    auto* mesh = dynamic_cast<KxdbPOLYGON*>(e);
    if (!mesh)
        return;
    const bool first = g.meshes.insert(mesh).second;
    ++g.placements;
    KxfacetITER it = mesh->Begin();
    while (const KxfacetREC* f = it.Next()) {
        g.meshFacets += first;
        Polygon p;
        for (int c = 0; c < f->CornerCount(); ++c) {
            std::array<double, 3> q = {f->corner[c][0], f->corner[c][1], f->corner[c][2]};
            if (m)
                m->XformPt(q.data());
            p.push_back(q);
        }
        g.facets.push_back(p);
    }
}

GATHERED Gather(const std::vector<KxrPTR<KxdbTOPent>>& top)
{
    GATHERED g;
    std::set<const void*> groups;
    for (const auto& e : top)
        Gather(e.get(), nullptr, g, groups);
    return g;
}

// A small scene of its own: a square and a triangle DEF'd in a Transform, used twice more under
// other placements, and a plain triangle: one group with three occurrences.
constexpr const char* kShared = "#VRML V2.0 utf8\n"
                                "Transform { translation 1 2 3 children [\n"
                                " DEF Part Transform { rotation 0 0 1 0.5 children [\n"
                                "  Shape { geometry IndexedFaceSet { coord Coordinate {\n"
                                "   point [ 0 0 0, 2 0 0, 2 1 0, 0 1 0, 0 0 1.25 ] }\n"
                                "   coordIndex [ 0 1 2 3 -1 0 1 4 -1 ] } } ] }\n"
                                " Transform { translation 10 0 0 children [ USE Part ] }\n"
                                " Transform { scale 2 2 2 translation 0 -7.5 0 children [ USE Part ] }\n"
                                "] }\n"
                                "Shape { geometry IndexedFaceSet { coord Coordinate {\n"
                                " point [ 5 5 5, 6 5 5, 5 6 5.000000001 ] } coordIndex [ 0 1 2 ] } }\n";

// A body (the sphere) beside a mesh: bodies are written as their facets, with the edge switch
// their edges as line sets.
constexpr const char* kSphere =
    "#VRML V2.0 utf8\n"
    "Transform { translation 0 0 -4 children [ Shape { geometry Sphere { radius 2.5 } } ] }\n"
    "Shape { geometry Box { size 1 2 3 } }\n";

// The source file (or the scenes above for "shared") read into model as the program reads it (a
// VRML scene's bodies, its cones and cylinders, prepared by the import merge); its top-level
// entities go to out.
bool ReadSource(KxdbMODEL& model, const std::string& name, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    const auto merged = [&](bool read) {
        std::vector<KxrPTR<KxdbTOPent>> shown;
        KxMergeImportedEnts(model, out, shown, false, KxFT_VRML, KxGetTolerances());
        return read;
    };
    if (name == "shared" || name == "sphere") {
        std::istringstream in(name == "shared" ? kShared : kSphere);
        return merged(KxVrmlReadStream(KxGlobalIoContext(), model, in, KxUtf8ToU16(name + ".wrl"), out, {}));
    }
    const fs::path file = KxCorpusPath(name);
    if (file.extension() == ".stl") {
        bool empty = false;
        KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), empty);
        if (!mesh)
            return false;
        out.emplace_back(mesh);
        return true;
    }
    return merged(KxVrmlReadEntities(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), out, {}));
}

struct CASE {
    const char* file; // under the corpus folder
    int version;
    bool assembly;
    bool edges;
};

std::ostream& operator<<(std::ostream& o, const CASE& c)
{
    return o << c.file << " V" << c.version << (c.assembly ? " assembly" : "") << (c.edges ? " edges" : "");
}

// Meshes of STL files; VRML files with meshes, DEF'd nodes used again (castle materials: five
// groups, nine occurrences), quadrilaterals, colours and line sets.
const CASE kCases[] = {
    {"stl/assimp_Spider_ascii.stl", 2, false, false},
    {"stl/assimp_Spider_ascii.stl", 1, false, false},
    {"stl/assimp_Spider_binary.stl", 2, true, true},
    {"stl/assimp_Spider_binary.stl", 1, true, true},
    {"stl/assimp_sphereWithHole.stl", 2, false, true},
    {"stl/assimp_sphereWithHole.stl", 1, true, false},
    {"vrml/assimp_Wuson.wrl", 2, false, false},
    {"vrml/assimp_Wuson.wrl", 1, false, false},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", 2, false, false},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", 1, false, false},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", 2, true, false},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", 1, true, true},
    {"vrml/castle_vrml_2_extrusion_concave_cap.wrl", 2, false, true},
    {"vrml/castle_vrml_2_extrusion_concave_cap.wrl", 1, false, false},
    {"vrml/kicad_TO-220-3_Vertical.wrl", 2, true, true},
    {"vrml/kicad_TO-220-3_Vertical.wrl", 1, false, false},
    {"vrml/occt_face.vrml", 2, false, true},
    {"vrml/occt_face.vrml", 1, true, false},
    {"shared", 2, false, false},
    {"shared", 1, false, true},
    {"shared", 2, true, false},
    {"shared", 1, true, true},
    {"shared", 2, true, true},
    {"vrml/castle_vrml_2_indexed_line_set.wrl", 2, false, false},
    {"vrml/castle_vrml_2_indexed_line_set.wrl", 1, true, true},
    {"sphere", 2, false, false},
    {"sphere", 2, false, true},
    {"sphere", 1, false, true},
};

class VrmlRoundTrip : public testing::TestWithParam<CASE>
{
};

TEST_P(VrmlRoundTrip, KeepsFacetsAndCoordinates)
{
    const CASE& c = GetParam();
    KX_REQUIRE_CORPUS("vrml");
    KX_REQUIRE_CORPUS("stl");
    KxResetMsgStream();
    KxdbMODEL source{KxDefaultTypeNames()};
    std::vector<KxrPTR<KxdbTOPent>> top;
    ASSERT_TRUE(ReadSource(source, c.file, top));
    GATHERED before = Gather(top);
    ASSERT_FALSE(before.facets.empty() && before.curves == 0 && before.bodies == 0);
    if (std::string(c.file) == "shared") {
        // The part's mesh three times and the plain triangle.
        ASSERT_EQ(before.meshes.size(), 2u);
        ASSERT_EQ(before.placements, 4);
    }
    // The writer leaves out facets without three distinct corners.
    std::erase_if(before.facets, [](const Polygon& p) {
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t k = i + 1; k < p.size(); ++k)
                if (p[i] == p[k])
                    return true;
        return false;
    });

    KxvrmlOPTIONS o;
    o.version = c.version;
    o.assembly = c.assembly;
    o.edges = c.edges;
    o.parallel = false;
    std::ostringstream text;
    KxvrmlWRITTEN written;
    std::ostringstream said;
    KxGetMsgStream() = KxmsgSTREAM(&said);
    const int st = KxVrmlWriteStream(KxGlobalIoContext(), text, source, nullptr, u"t.wrl", o, &written);
    KxResetMsgStream();
    ASSERT_EQ(st, 0) << said.str();
    EXPECT_EQ(text.str().substr(0, 10), c.version == 1 ? "#VRML V1.0" : "#VRML V2.0");

    KxdbMODEL back{KxDefaultTypeNames()};
    std::vector<KxrPTR<KxdbTOPent>> backTop;
    std::istringstream in(text.str());
    ASSERT_TRUE(KxVrmlReadStream(KxGlobalIoContext(), back, in, u"t.wrl", backTop, {}))
        << text.str().substr(0, 2000);
    const GATHERED after = Gather(backTop);

    if (before.bodies > 0) {
        // Bodies come back as the meshes and line sets they were written as (shared ones written
        // once however often they are placed).
        EXPECT_EQ(c.assembly ? after.meshFacets : int64_t(after.facets.size()), written.facets);
        EXPECT_EQ(c.assembly ? int(after.curveSet.size()) : after.curves, written.lineSets);
        EXPECT_EQ(written.lineSets > 0, c.edges);
        EXPECT_EQ(after.bodies, 0);
        KxResetMsgStream();
        return;
    }
    EXPECT_EQ(after.curves, before.curves);
    ASSERT_EQ(after.facets.size(), before.facets.size());
    // Shared definitions keep each mesh once however often it is placed; flattened, each
    // placement is a mesh of its own.
    EXPECT_EQ(after.placements, before.placements);
    EXPECT_EQ(int(after.meshes.size()), c.assembly ? int(before.meshes.size()) : before.placements);
    if (c.assembly && before.meshes.size() < size_t(before.placements))
        EXPECT_GT(after.groups, 0);
    if (!c.assembly)
        EXPECT_EQ(after.occurrences, 0);
    double worst = 0.0;
    for (size_t i = 0; i < before.facets.size(); ++i) {
        ASSERT_EQ(after.facets[i].size(), before.facets[i].size()) << "facet " << i;
        for (size_t k = 0; k < before.facets[i].size(); ++k)
            for (size_t d = 0; d < 3; ++d) {
                const double a = before.facets[i][k][d], b = after.facets[i][k][d];
                worst = std::max(worst, std::abs(a - b) / std::max(1.0, std::abs(a)));
            }
    }
    EXPECT_LT(worst, 1e-9);
    KxResetMsgStream();
}

INSTANTIATE_TEST_SUITE_P(Corpus, VrmlRoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CASE>& info) {
                             std::string name = fs::path(info.param.file).stem().string() + "_V" +
                                                std::to_string(info.param.version) +
                                                (info.param.assembly ? "_assembly" : "") +
                                                (info.param.edges ? "_edges" : "");
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

} // namespace
