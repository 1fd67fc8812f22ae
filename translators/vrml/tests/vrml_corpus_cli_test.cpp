// Every VRML file of the shared corpus: read in the test (what each file holds, by a table) and
// converted to STL by the program in a console run (the facets of its meshes written).
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include "translators/vrml/KxvrmlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// What a file holds once read: distinct meshes and their facets, free curves and points, bodies,
// occurrences (all levels) and meshes with a colour of their own.
struct HOLDS {
    // A mesh placed several times counts once, because Count remembers what it has seen.
    int meshes = 0;
    int facets = 0;
    int curves = 0;
    int points = 0;
    int bodies = 0;
    // An occurrence counts each time it is reached, but a group is entered once, so the
    // occurrences inside a shared group are not counted again.
    int occurrences = 0;
    int coloured = 0;
    // The defaulted comparison takes in each field, so one added at the end is compared at once.
    // It stays 0 in the rows until they are given a value for it.
    bool operator==(const HOLDS&) const = default;
};

// Prints the fields in the order of the row initialisers, braces included, so the figures of a
// failure can be copied into a row as they stand.
std::ostream& operator<<(std::ostream& o, const HOLDS& h)
{
    return o << "{" << h.meshes << ", " << h.facets << ", " << h.curves << ", " << h.points << ", "
             << h.bodies << ", " << h.occurrences << ", " << h.coloured << "}";
}

struct ROW {
    // The bare file name without its folder; RowOf compares it exactly.
    const char* file;
    const char* what;
    HOLDS holds;
    // A file the reader refuses today: the message the program gives for it (nothing is converted).
    // Once the file reads, the row loses it and holds what the file gives.
    const char* partial = nullptr;
};

// Facets count as the STL writer writes them: a quadrilateral is two triangles.
const ROW kRows[] = {
    {"assimp_Wuson.wrl",
     "VRML 2.0 Blender mesh in DEF'd Transform and Group, texture coordinates passed over",
     {1, 3732, 0, 0, 0, 0, 0}},
    {"castle_lights_materials_vrml_1_materials.wrl",
     "VRML 1.0 materials, cubes and face sets, DEF'd and used again; Sphere, Cone and Cylinder as bodies, "
     "three of them in a row DEF'd inside a Switch and used again",
     {5, 20, 0, 0, 6, 15, 5}},
    {"castle_vrml_1_concave.wrl", "VRML 1.0 concave face split into convex pieces", {1, 4, 0, 0, 0, 0, 0}},
    {"castle_vrml_2_extrusion_concave_cap.wrl",
     "two closed Extrusions with concave caps and two flat face sets",
     {4, 68, 0, 0, 0, 0, 4}},
    {"castle_vrml_2_indexed_line_set.wrl",
     "VRML 2.0 line sets as curves, a DEF'd Coordinate used again",
     {0, 0, 12, 0, 0, 0, 0}},
    {"kicad_TO-220-3_Vertical.wrl",
     "VRML 2.0 face sets coloured by materials DEF'd in Shapes without geometry and used again",
     {48, 280, 0, 0, 0, 0, 48}},
    {"kicad_Molex_SlimStack_54722-0804_2x40.wrl",
     "VRML 2.0 of a CAD exporter, 4,772 face sets coloured by USE'd materials, coordIndex lines up to "
     "13,920 characters with commas only; 48,780 triangles (another reader: 48,780 faces), of which 5,128 "
     "have two corners at one point and 84 their corners in a line: those without area are kept as the file "
     "joins them, so the meshes stay closed as the other reader's",
     {4772, 48780, 0, 0, 0, 0, 4772}},
    {"occt_face.vrml", "VRML 1.0 face set and line sets of another writer", {1, 81, 6, 0, 0, 0, 1}},
};

// Null means that the file has no row. The reading test turns that into a failure; the conversion
// test still runs the file and expects success, without a facet count to match.
const ROW* RowOf(const std::string& name)
{
    const auto row =
        std::find_if(std::begin(kRows), std::end(kRows), [&](const ROW& r) { return name == r.file; });
    return row == std::end(kRows) ? nullptr : row;
}

// Adds one entity and all below it to h. The same seen set has to serve all the top entities of a
// file: with a fresh one for each, a mesh they share would count twice.
void Count(KxdbTOPent* e, HOLDS& h, std::set<const void*>& seen)
{
    if (auto* occ = dynamic_cast<KxdbINSTANCE*>(e)) {
        ++h.occurrences;
        // Three occurrences of one group with one mesh give three occurrences and one mesh.
        // Entering a group once also ends the walk should a group contain itself through its
        // occurrences.
        if (KxdbINSTgroup* g = occ->Group(); g && seen.insert(g).second)
            for (const auto& m : g->Members())
                Count(m.get(), h, seen);
        return;
    }
    if (!seen.insert(e).second)
        return;
    if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(e)) {
        ++h.meshes;
        KxfacetITER it = mesh->Begin();
        while (const KxfacetREC* f = it.Next())
            h.facets += f->TriangleP() ? 1 : 2;
        h.coloured += mesh->OwnColor() != nullptr;
    } else if (dynamic_cast<KxdbTOPbsplCRV*>(e)) {
        ++h.curves;
    } else if (dynamic_cast<KxdbTOPpt*>(e)) {
        ++h.points;
    } else if (dynamic_cast<KxdbBODY*>(e)) {
        ++h.bodies;
    }
}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(KxCorpusPath("vrml")))
        if (e.is_regular_file())
            files.push_back(e.path());
    // The order of a directory listing is unspecified; sorting gives each run the same sequence of
    // files.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(VrmlCorpus, EveryFileHoldsWhatItsRowSays)
{
    KX_REQUIRE_CORPUS("vrml");
    for (const fs::path& file : CorpusFiles()) {
        KxResetMsgStream();
        const std::string name = file.filename().string();
        const ROW* row = RowOf(name);
        // Each file gets a model of its own, so nothing carries over. The entity list is declared
        // after the model and is therefore destroyed before it.
        KxdbMODEL model{KxDefaultTypeNames()};
        std::vector<KxrPTR<KxdbTOPent>> out;
        const bool read = KxVrmlReadEntities(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), out, {});
        HOLDS h;
        std::set<const void*> seen;
        // Counted whether or not the read succeeded: a row with a message still has to state what
        // ended up in the list.
        for (auto& e : out)
            Count(e.get(), h, seen);
        // A new corpus file fails under its own name with the figures its row needs, and the loop
        // goes on, so several new files show up in one run.
        if (!row) {
            ADD_FAILURE() << name << " has no row; today it " << (read ? "reads" : "is refused")
                          << " and holds " << h;
            continue;
        }
        if (row->partial)
            EXPECT_FALSE(read) << name << " reads now: its row loses its message and holds " << h;
        else
            EXPECT_TRUE(read) << file;
        EXPECT_EQ(h, row->holds) << name << " (" << row->what << ")";
    }
    KxResetMsgStream();
}

TEST(VrmlCorpus, TheProgramConvertsEveryFileToStl)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("vrml");
    // mkdtemp replaces the six X in place, which is why it gets the writable buffer of the string
    // and why dir is taken from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qr_vrmlcli_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    for (const fs::path& file : CorpusFiles()) {
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", file.string(), "-o", "x.stl"}, o);
        const ROW* row = RowOf(file.filename().string());
        if (row && row->partial) {
            // Refused today: the program says why and writes nothing.
            EXPECT_EQ(r.status, 1) << file << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find(row->partial), std::string::npos) << file << "\n" << r.out;
            EXPECT_FALSE(fs::exists(dir / "x.stl")) << file;
            continue;
        }
        // The indexed line set is such a file: 12 curves, no facets, no bodies.
        if (row && row->holds.facets == 0 && row->holds.bodies == 0) {
            // Curves and points alone give no facet: nothing is written and the run fails.
            EXPECT_EQ(r.status, 1) << file << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find("には何も書き込みません"), std::string::npos) << file << "\n" << r.out;
            EXPECT_FALSE(fs::exists(dir / "x.stl")) << file;
            continue;
        }
        EXPECT_EQ(r.status, 0) << file << "\n" << r.out << r.err;
        EXPECT_TRUE(fs::exists(dir / "x.stl")) << file;
        // Bodies are tessellated on the way: only files of meshes alone have a facet count to match.
        if (row && row->holds.facets > 0 && row->holds.bodies == 0) {
            // For the concave face this looks for 4 directly before the message. The materials
            // file is passed over: its 20 facets are those of the meshes alone, without what its 6
            // bodies add.
            EXPECT_NE(r.out.find(std::to_string(row->holds.facets) + "個のファセットが書き込みされました"),
                      std::string::npos)
                << file << "\n"
                << r.out;
        }
        // The output goes before the next file is run, or a leftover x.stl would decide that
        // file's check for existence. The form with an error code does not throw.
        std::error_code ec;
        fs::remove(dir / "x.stl", ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(VrmlCli, MetresSwitchScalesByAThousand)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_vrmlm_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the program starts.
    std::ofstream(dir / "box.wrl") << "#VRML V2.0 utf8\nShape { geometry Box { size 1 2 3 } }\n";
    // The box is centred on the origin, so one corner lies at minus half of 1 2 3, that is -0.5 -1
    // -1.5. With the switch the same corner is 1000 times as far out, at -500 -1000 -1500.
    for (const bool metres : {false, true}) {
        KxrunOPTIONS o;
        o.workDir = dir;
        std::vector<std::string> args = {"-console", "-i", "box.wrl", "-o", "box.stl"};
        if (metres)
            args.insert(args.begin() + 1, "-vrml_inmeters");
        const KxrunRESULT r = KxRunProgram(args, o);
        // Both runs write the same box.stl, so a second run that failed must stop here rather than
        // go on to read the output of the first.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::ifstream in(dir / "box.stl");
        // The extra parentheses around the first argument keep this from being parsed as the
        // declaration of a function.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(metres ? "vertex -500. -1000. -1500." : "vertex -0.5 -1. -1.5"),
                  std::string::npos)
            << text.substr(0, 400);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
