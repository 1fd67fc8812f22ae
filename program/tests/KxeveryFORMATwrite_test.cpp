// Every corpus file that reads whole, written by the batch translator in every format it writes
// and read back by our own reader: both runs end with a true status, and what comes back holds
// the faces, closed solids, area, volume and colours the format can hold. One table says what
// each format keeps, another what a file and format are known to lose today and why; a failure
// names the file and the format.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "measure/KxfaceINTEG.h"
#include "measure/KxmassPROPS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/Kxcolor.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <numbers>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace fs = std::filesystem;

namespace
{

// What a format keeps of a model, and the checks a known fault passes over.
enum : unsigned {
    kFaces = 1,       // the faces of the bodies, one for one
    kSolids = 2,      // the closed solids
    kArea = 4,        // the area of every placed face (or facet)
    kVolume = 8,      // the volume of the closed solids
    kColours = 16,    // every colour of a body, face, mesh or occurrence comes back
    kStatus = 32,     // the read back ends with a true status (off: known to fail)
    kMesh = 64,       // faces come back as facets: area and volume to the accuracy of the facets
    kWriteOnly = 128, // no reader of ours: the write alone is checked
    kNoUnit = 256,    // no length unit in the file: its numbers are taken in the written model's unit
    kWrite = 512,     // the write ends with a true status (off: it fails, naming why, and leaves no file)
};

struct FormatROW {
    const char* ext;
    unsigned keeps;
    double relative = 1e-4; // of the area and volume read back
    // The name of the way the format is written, in the case names and the table of known
    // losses: the extension, or that of a writer's switch.
    const char* way = nullptr;
    bool igesSolids = false; // "-write_iges_solids": closed bodies as IGES 186 solids
    const char* Way() const { return way ? way : ext; }
};

// Trimmed surfaces (IGES 144 by default, VDA-FS faces) come back face by face, not as solids;
// VDA-FS holds polynomial patches only, which approximate the other surfaces; the meshes of VRML
// and STL hold the facets of the faces; DXF is written (the drawing of the model) but not read.
constexpr unsigned kBrep = kFaces | kSolids | kArea | kVolume | kColours;
const FormatROW kFormats[] = {
    {"stp", kBrep},
    {"igs", kFaces | kArea | kColours},
    {"igs", kBrep, 1e-4, "igs186", true},
    {"x_t", kBrep},
    {"sat", kBrep},
    {"sab", kBrep},
    {"qrn", kBrep},
    {"vda", kFaces | kArea, 1e-3},
    {"wrl", kMesh | kArea | kVolume | kColours, 2e-2},
    {"stl", kMesh | kArea | kVolume | kNoUnit, 2e-2},
    {"dxf", kWriteOnly},
};

// Every shared file a batch run reads.
const char* const kFiles[] = {
    "iges/ansys_bracket.iges",
    "iges/calculix_halter.igs",
    "iges/freecad_SOD_323.igs",
    "iges/occt_hammer.iges",
    "iges/occtbrep_TO-220-3_Vertical.igs",
    "iges/occtbrep_component8.igs",
    "iges/occtbrep_screw.igs",
    "iges/occtdata_bad_header.igs",
    "iges/occtdata_bug22566_test_Bad.igs",
    "iges/occtdata_bug23591_VZ-387.igs",
    "iges/occtdata_bug33327.igs",
    "iges/pyiges_impeller.igs",
    "nc/cncjs_arc-r.nc",
    "nc/cncjs_arc-yz-plane.nc",
    "nc/cncjs_one-inch-circle.nc",
    "sat/adapy_3_plates_ellipse.sat",
    "sat/adapy_curved_plate.sat",
    "sat/adapy_flat_plate_abaqus_1x1.sat",
    "sat/adapy_hullskin_face_0.sat",
    "sat/adapy_plate_2_curved_complex.sat",
    "sat/adapy_single_beam_sesam.sat",
    "sat/ansys_implant_rod.sat",
    "sat/cadex_transmissionhousing1.sat",
    "sat/cubitcalculix_Door_Lock_Assembly.sat",
    "sat/cubitcalculix_knuckle.sat",
    "sat/ezdxf_cube777.sat",
    "sat/inventorloader_Dice.sat",
    "step/adapy_Ventilator.stp",
    "step/adapy_as1-oc-214.stp",
    "step/adapy_hullskin_face_0.stp",
    "step/adapy_plate_2_curved_complex.stp",
    "step/ansys_TutorialBoard.stp",
    "step/ansys_flow_over_cylinder.stp",
    "step/ansys_race_car_nose.stp",
    "step/cadex_nist_ctc_02_asme1_ap242-1.stp",
    "step/cadex_omni_wheel.stp",
    "step/cadquery_red_cube_blue_cylinder.step",
    "step/calculix_halter.stp",
    "step/gmsh_component8.step",
    "step/gmsh_step_boundary_colors.stp",
    "step/kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step",
    "step/kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step",
    "step/kicad_JST_SH_SM04B-SRSS-TB.STEP",
    "step/kicad_L_CommonMode_Toroid_Bourns_8100.step",
    "step/kicad_TO-220-3_Vertical.step",
    "step/meshkit_sphere.stp",
    "step/occt_linkrods.step",
    "step/occt_screw.step",
    "step/occtdata_as1_motor.step",
    "step/occtdata_bug27453_165-174_piattello.stp",
    "step/occtdata_bug32596_abc_0_13.step",
    "step/occtdata_trj10_ch1-id-chs.stp",
    "step/occtdata_trj5_s1-in-214.stp",
    "step/occtdata_trj9_ap209-mp.stp",
    "stl/assimp_Spider_ascii.stl",
    "stl/assimp_Spider_binary.stl",
    "stl/assimp_sphereWithHole.stl",
    "stl/assimp_triangle_with_two_solids.stl",
    "stl/occt_shape.stl",
    "stl/openscad_import_bin_solid.stl",
    "vda/openvdafs_FC267.vda",
    "vda/openvdafs_SURF_FLAE0001.vda",
    "vrml/assimp_Wuson.wrl",
    "vrml/castle_lights_materials_vrml_1_materials.wrl",
    "vrml/castle_vrml_1_concave.wrl",
    "vrml/castle_vrml_2_extrusion_concave_cap.wrl",
    "vrml/castle_vrml_2_indexed_line_set.wrl",
    "vrml/kicad_Molex_SlimStack_54722-0804_2x40.wrl",
    "vrml/kicad_TO-220-3_Vertical.wrl",
    "vrml/occt_face.vrml",
    "xt/ansys_Ansys_logo_2D.x_t",
    "xt/ansys_LONGBAR.x_t",
    "xt/ansys_gingerbread.x_t",
    "xt/onshape_example_part.x_t",
};

// The shared files a batch run refuses, and why: it writes nothing from them, in any format.
const struct {
    const char* file;
    const char* why;
} kRefused[] = {
    {"stl/openscad_unparseable.stl", "not an STL file"},
    {"nc/linuxcnc_3dtest.ngc", "NC programs are opened by their types \".nc\" and \".iso\""},
    {"stl/openscad_empty2.stl", "an empty solid leaves no model: nothing is converted"},
};

// What a file written in a format is known to lose today: the checks passed over, and why.
constexpr const char* kNoFacets =
    "curves alone give an STL file no facet: nothing is written and the run fails, naming the output";

struct KnownROW {
    const char* file;
    const char* ext; // the way it is written (FormatROW::Way)
    unsigned off;
    const char* why;
};

constexpr const char* kFlattened =
    "the assembly is written flattened: each placed part comes back as a body of its own";
constexpr const char* kSatGroups =
    "a SAT or SAB file holds the occurrences as groups of placed bodies (the tree goes to .asat and "
    ".asab): each placed part comes back as a body of its own";
constexpr const char* kPoleSplit =
    "a sphere cap written with a vertex loop at its pole and no seam edge comes back in two faces "
    "either side of the seam its surface is given (area and volume kept)";
constexpr const char* kLemonTorus =
    "the pin's two faces on lemon-shaped tori (a negative major radius, the minor one 35) come back "
    "as far larger parts of their tori";
constexpr const char* kNoMeshes =
    "VDA-FS has no entity for facets: the writer leaves each mesh out, naming it in a warning";
constexpr const char* kOnlyMeshes =
    "VDA-FS has no entity for facets: a model of meshes alone leaves the file nothing to hold, so "
    "the write fails and no file is left";

constexpr const char* kDimpleSeams =
    "the dimples' sphere faces come back cut at their seams (47 faces read back as 60; area and "
    "volume kept)";
constexpr const char* kMeshPlacements =
    "the meshes are written as bounded planes (108) whatever the switches; of the solids the file "
    "places by USE one placement's volume does not come back";

constexpr const char* kSecondAssembly =
    "the model holds two top-level assemblies: the second goes to a Parasolid file of its own "
    "(the path, \"_\" and its name), so the file read back holds the first one's 17 of the 22 "
    "bodies and none of the coloured ones";
constexpr const char* kSheetTrim =
    "the trimmed sheet comes back 5.2e-4 smaller in area (2.6e-4 larger through Parasolid); Open "
    "CASCADE finds 167,387 in our IGES and 173,298 in our STEP against its 167,436 of the original: "
    "the boundary written is not quite the one read";

const KnownROW kKnown[] = {
    {"iges/occtdata_bug33327.igs", "sab", kFaces | kSolids, kSatGroups},
    {"iges/occtdata_bug33327.igs", "sat", kFaces | kSolids, kSatGroups},
    {"iges/occtdata_bug33327.igs", "vda", kFaces, kFlattened},
    {"iges/occtdata_bug23591_VZ-387.igs", "stp", kArea, kSheetTrim},
    {"iges/occtdata_bug23591_VZ-387.igs", "igs", kArea, kSheetTrim},
    {"iges/occtdata_bug23591_VZ-387.igs", "igs186", kArea, kSheetTrim},
    {"iges/occtdata_bug23591_VZ-387.igs", "sat", kArea, kSheetTrim},
    {"iges/occtdata_bug23591_VZ-387.igs", "sab", kArea, kSheetTrim},
    {"iges/occtdata_bug23591_VZ-387.igs", "x_t", kArea, kSheetTrim},
    {"step/occtdata_as1_motor.step", "sab", kFaces | kSolids, kSatGroups},
    {"step/occtdata_as1_motor.step", "sat", kFaces | kSolids, kSatGroups},
    {"step/occtdata_as1_motor.step", "vda", kFaces, kFlattened},
    {"step/occtdata_as1_motor.step", "x_t", kFaces | kSolids | kArea | kVolume | kColours, kSecondAssembly},
    {"step/occtdata_trj5_s1-in-214.stp", "sab", kFaces | kSolids, kSatGroups},
    {"step/occtdata_trj5_s1-in-214.stp", "sat", kFaces | kSolids, kSatGroups},
    {"step/occtdata_trj5_s1-in-214.stp", "vda", kFaces, kFlattened},
    {"sat/inventorloader_Dice.sat", "igs186", kFaces, kDimpleSeams},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", "igs186", kVolume, kMeshPlacements},
    {"step/adapy_as1-oc-214.stp", "sab", kFaces | kSolids, kSatGroups},
    {"step/adapy_as1-oc-214.stp", "sat", kFaces | kSolids, kSatGroups},
    {"step/adapy_as1-oc-214.stp", "vda", kFaces, kFlattened},
    {"step/cadex_omni_wheel.stp", "sab", kFaces | kSolids, kSatGroups},
    {"step/cadex_omni_wheel.stp", "sat", kFaces | kSolids, kSatGroups},
    {"step/cadex_omni_wheel.stp", "vda", kFaces, kFlattened},
    {"stl/assimp_Spider_ascii.stl", "vda", kWrite, kOnlyMeshes},
    {"stl/assimp_Spider_binary.stl", "vda", kWrite, kOnlyMeshes},
    {"stl/assimp_sphereWithHole.stl", "vda", kWrite, kOnlyMeshes},
    {"stl/assimp_triangle_with_two_solids.stl", "vda", kWrite, kOnlyMeshes},
    {"stl/occt_shape.stl", "vda", kWrite, kOnlyMeshes},
    {"stl/openscad_import_bin_solid.stl", "vda", kWrite, kOnlyMeshes},
    {"vrml/assimp_Wuson.wrl", "vda", kWrite, kOnlyMeshes},
    {"vrml/castle_lights_materials_vrml_1_materials.wrl", "vda", kFaces | kArea,
     "VDA-FS has no entity for facets, and the solids placed by USE are written flattened: each "
     "placement's faces come back as faces of their own"},
    {"vrml/castle_vrml_1_concave.wrl", "vda", kWrite, kOnlyMeshes},
    {"vrml/castle_vrml_2_extrusion_concave_cap.wrl", "vda", kWrite, kOnlyMeshes},
    {"vrml/kicad_Molex_SlimStack_54722-0804_2x40.wrl", "vda", kWrite, kOnlyMeshes},
    {"vrml/kicad_TO-220-3_Vertical.wrl", "vda", kWrite, kOnlyMeshes},
    {"vrml/occt_face.vrml", "vda", kArea, kNoMeshes},
    {"sat/cubitcalculix_Door_Lock_Assembly.sat", "x_t", kArea | kVolume, kLemonTorus},
    {"step/kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", "stp", kFaces, kPoleSplit},
    {"nc/cncjs_arc-r.nc", "stl", kWrite, kNoFacets},
    {"nc/cncjs_arc-yz-plane.nc", "stl", kWrite, kNoFacets},
    {"nc/cncjs_one-inch-circle.nc", "stl", kWrite, kNoFacets},
    {"sat/adapy_single_beam_sesam.sat", "stl", kWrite, kNoFacets},
    {"vrml/castle_vrml_2_indexed_line_set.wrl", "stl", kWrite, kNoFacets},
};

struct Figures {
    int faces = 0, closed = 0;
    double area = 0.0, volume = 0.0; // in the model's unit
    double mm = 1.0;                 // millimetres in the model's unit
    bool meshes = false;
    std::set<uint32_t> colours;
};

uint32_t Packed(const Kxcolor* c)
{
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k)
        v = v << 8 | static_cast<uint32_t>(std::lround(255.0 * c->rgba[k]));
    return v;
}

// The program's default colour, which a reader gives an entity its file leaves uncoloured, is no
// colour of the file's: the writers write none for it.
void AddColour(Figures& f, const Kxcolor* c)
{
    if (c && c != KxGetColorTable().DefaultEntityColor())
        f.colours.insert(Packed(c));
}

bool ShapeP(const KxdbTOPent* e)
{
    return dynamic_cast<const KxdbBODY*>(e) || dynamic_cast<const KxdbPOLYGON*>(e) ||
           dynamic_cast<const KxdbTOPbsplSRF*>(e);
}

// The area of a whole free surface (a format of faces writes it as a face), by Gauss over an even
// grid of its domain: a check of what comes back, not the program's own measure.
double SurfaceArea(const KxgeomBSPLsrf& srf)
{
    constexpr int kCells = 64;
    const double g[2] = {-0.5773502691896258, 0.5773502691896258};
    const double u0 = srf.RangeStart(0), du = (srf.RangeEnd(0) - u0) / kCells;
    const double v0 = srf.RangeStart(1), dv = (srf.RangeEnd(1) - v0) / kCells;
    double area = 0.0;
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
            for (const double a : g)
                for (const double b : g) {
                    double d[9];
                    if (srf.EvalDerivs(u0 + (i + 0.5 + 0.5 * a) * du, v0 + (j + 0.5 + 0.5 * b) * dv, 1, d,
                                       nullptr, false) != 0)
                        continue;
                    const double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8],
                                         d[3] * d[7] - d[4] * d[6]};
                    area += 0.25 * du * dv * std::hypot(n[0], n[1], n[2]);
                }
    return area;
}

// The area and the signed volume of the facets of a mesh under a placement.
void MeshIntegrals(KxdbPOLYGON& mesh, const KxviewMATRIX* xf, double& area, double& volume)
{
    KxfacetITER it = mesh.Begin();
    while (const KxfacetREC* r = it.Next()) {
        double p[3][3];
        std::memcpy(p[0], r->corner[0], sizeof p[0]);
        if (xf)
            xf->XformPt(p[0]);
        for (int c = 1; c + 1 < r->CornerCount(); ++c) {
            std::memcpy(p[1], r->corner[c], sizeof p[1]);
            std::memcpy(p[2], r->corner[c + 1], sizeof p[2]);
            if (xf) {
                xf->XformPt(p[1]);
                xf->XformPt(p[2]);
            }
            const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
            area += 0.5 * std::hypot(n[0], n[1], n[2]);
            volume += (p[0][0] * n[0] + p[0][1] * n[1] + p[0][2] * n[2]) / 6.0;
        }
    }
}

// The figures of the model: counts over its distinct bodies, integrals over every placed body and
// mesh, colours of bodies, faces, meshes and the occurrences that place them.
Figures Measure(KxdbMODEL& model)
{
    Figures f;
    kxwritetest::IntegSETUP setup(model);
    const double size = setup.size;
    Kxtolerances& tol = setup.tol;
    std::map<const KxdbBODY*, std::unique_ptr<KxintegMESH>> meshes;
    KxdbMODELiter it(model, &ShapeP);
    while (KxdbTOPent* e = it.Next()) {
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(KxdrawPATH::IfNotEmpty(&it.Path()), nullptr);
        AddColour(f, e->OwnColor());
        // An occurrence's colour is handed to what it places.
        for (int32_t i = 0; i < it.Path().Count(); ++i)
            AddColour(f, it.Path()[i]->OwnColor());
        if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(e)) {
            f.meshes = true;
            MeshIntegrals(*mesh, xf.get(), f.area, f.volume);
            continue;
        }
        if (auto* srf = dynamic_cast<KxdbTOPbsplSRF*>(e)) {
            f.faces += srf->Srf() != nullptr;
            if (srf->Srf())
                f.area += SurfaceArea(*srf->Srf());
            continue;
        }
        auto* body = dynamic_cast<KxdbBODY*>(e);
        if (!body)
            continue;
        std::unique_ptr<KxintegMESH>& own = meshes[body];
        const bool first = !own;
        if (first) {
            own = std::make_unique<KxintegMESH>(*body, tol);
            f.closed += body->kind == KxdbBODY::kClosed;
        }
        for (KxdbSHELL* s : KxBodyShells(*body)) {
            double area = 0.0, volume = 0.0;
            KxShellIntegrate(*s, xf.get(), 0, size, &area, setup.pool, *own, tol);
            f.area += area;
            if (body->kind == KxdbBODY::kClosed) {
                // About the body's centre (KxBodyCentre).
                double centre[3];
                KxBodyCentre(*body, xf.get(), centre);
                const std::optional<KxviewMATRIX> about = KxShiftedXform(xf.get(), centre);
                KxShellIntegrate(*s, &*about, 1, size, &volume, setup.pool, *own, tol);
                f.volume += volume / 3.0;
            }
            for (KxdbFACE* face : KxShellFaces(*s)) {
                f.faces += first;
                AddColour(f, face->OwnColor());
            }
        }
    }
    f.mm = model.Unit().Size() * 1000.0;
    return f;
}

// The figures in millimetres, taken in the unit of millimetres given.
Figures InMillimetres(Figures f, double mm)
{
    f.area *= mm * mm;
    f.volume *= mm * mm * mm;
    return f;
}

// Reads input and writes output in a batch run; its exit status and the figures of the model it
// read.
int RunBatch(const fs::path& input, const fs::path& output, Figures& figures, bool igesSolids = false)
{
    int rc = -1;
    try {
        rc = kxwritetest::Translate(input, output, [&](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
            options.igesSolids = igesSolids ? 1 : 0;
            trans.IgesSolidsOut = igesSolids ? 1 : 0;
        });
    } catch (const std::exception& x) {
        ADD_FAILURE() << "the run ended by an exception: " << x.what();
        return -1;
    }
    if (KxdbMODEL* model = KxGetModelHolder().model)
        figures = Measure(*model);
    return rc;
}

using CASE = std::tuple<const char*, FormatROW>;

std::string CaseName(const ::testing::TestParamInfo<CASE>& info)
{
    // Folder and stem: a file and its twin in another format share a stem.
    const fs::path file(std::get<0>(info.param));
    std::string name = (file.parent_path() / file.stem()).string() + "_" + std::get<1>(info.param).Way();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class EveryFormatWrite : public ::testing::TestWithParam<CASE>
{
};

TEST_P(EveryFormatWrite, ReadBackKeepsWhatTheFormatHolds)
{
    const char* file = std::get<0>(GetParam());
    const FormatROW& format = std::get<1>(GetParam());
    KX_REQUIRE_CORPUS(file);
    KxInstallProgramHooks();
    unsigned off = 0;
    const char* why = "";
    for (const KnownROW& k : kKnown)
        if (std::strcmp(k.file, file) == 0 && std::strcmp(k.ext, format.Way()) == 0) {
            off = k.off;
            why = k.why;
        }
    const unsigned keeps = format.keeps & ~off;
    const std::string what =
        std::string(file) + " as ." + format.ext + (format.way ? std::string(" (") + format.way + ")" : "");
    const fs::path dir = fs::temp_directory_path() / ("qr_every_format_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path written = dir / (std::string("out.") + format.ext);
    Figures before, after;
    if (off & kWrite) {
        EXPECT_NE(RunBatch(KxCorpusPath(file), written, before, format.igesSolids), 0)
            << what << ": the write did not fail";
        EXPECT_FALSE(fs::exists(written)) << what << ": a failed write left a file";
        fs::remove_all(dir);
        return;
    }
    const int status = RunBatch(KxCorpusPath(file), written, before, format.igesSolids);
    if ((format.keeps & kWriteOnly) && status != 0) {
        // A drawing holds free curves only: a model without any gives it nothing to write, and
        // no file is left.
        EXPECT_FALSE(fs::exists(written)) << what << ": a drawing with nothing in it was written";
        fs::remove_all(dir);
        return;
    }
    ASSERT_EQ(status, 0) << what << ": the write failed";
    ASSERT_TRUE(fs::exists(written)) << what << ": no file";
    if (format.keeps & kWriteOnly) {
        fs::remove_all(dir);
        return;
    }
    const int back = RunBatch(written, dir / "back.qrn", after);
    fs::remove_all(dir);
    after = InMillimetres(after, format.keeps & kNoUnit ? before.mm : after.mm);
    before = InMillimetres(before, before.mm);
    std::printf("[ EVERY ] %s: faces %d/%d closed %d/%d area %.9g/%.9g volume %.9g/%.9g colours %zu/%zu "
                "status %d%s%s\n",
                what.c_str(), before.faces, after.faces, before.closed, after.closed, before.area, after.area,
                before.volume, after.volume, before.colours.size(), after.colours.size(), back,
                *why ? "; known: " : "", why);
    if (!(off & kStatus))
        EXPECT_EQ(back, 0) << what << ": read back failed";
    // A mesh read becomes faces (and a closed one a solid) in a format of bodies: only its area
    // and volume are compared.
    if (keeps & kFaces && !before.meshes)
        EXPECT_EQ(after.faces, before.faces) << what << ": faces";
    if (keeps & kSolids && !before.meshes)
        EXPECT_EQ(after.closed, before.closed) << what << ": closed solids";
    const double relative = format.relative;
    if (keeps & kArea)
        EXPECT_NEAR(after.area, before.area, relative * before.area) << what << ": area";
    if (keeps & kVolume && before.closed > 0 && before.faces > 0)
        EXPECT_NEAR(after.volume, before.volume, relative * std::fabs(before.volume)) << what << ": volume";
    if (keeps & kColours)
        for (const uint32_t c : before.colours)
            EXPECT_TRUE(after.colours.count(c)) << what << ": colour " << std::hex << c << " lost";
}

// A file the batch refuses writes nothing in any format, and the run fails.
TEST(EveryFormatWriteRefused, NoFileAndAFailedRun)
{
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_every_refused_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& r : kRefused) {
        KX_REQUIRE_CORPUS(r.file);
        for (const FormatROW& format : kFormats) {
            const fs::path written = dir / (std::string("out.") + format.ext);
            Figures figures;
            EXPECT_NE(RunBatch(KxCorpusPath(r.file), written, figures), 0) << r.file << " as ." << format.ext;
            EXPECT_FALSE(fs::exists(written)) << r.file << " as ." << format.ext << " (" << r.why << ")";
        }
    }
    fs::remove_all(dir);
}

// ---- small solids with sphere and torus faces through IGES 186

// A cube of 20 mm whose top face holds a cavity about (10, 10, 20): a spherical dimple of radius
// 3, or a groove, the lower half of a torus of radii 6 and 1.5 round the vertical. The cavity's
// face runs against its surface (its normal points into the cavity's centre). With placements,
// the cube is a part that an assembly places at each of them by mapped items, turned a quarter
// about z at the second.
struct CavityCASE {
    const char* name;
    bool groove;
    int placed; // 0: the part alone
};

std::string CavityCube(const CavityCASE& c)
{
    using W = kxstepimport::KxstepBOXwriter;
    W w;
    std::vector<int> faces = w.BoxFaces({0, 0, 0}, {20, 20, 20});
    // The top face is made again below with its cavity: the box's own is taken out of the file.
    const std::string topFace = "#" + std::to_string(faces[1]) + "=";
    const size_t at = w.data.find(topFace);
    w.data.erase(at, w.data.find('\n', at) + 1 - at);
    faces.erase(faces.begin() + 1);
    const int zUp = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const auto place = [&](std::array<double, 3> o) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(o)) + "," + W::Ref(zUp) + "," + W::Ref(x) +
                     ")");
    };
    // A whole circle about the centre at height 20, counter-clockwise seen from above, and a loop
    // of it along or against it.
    const auto circle = [&](double r) {
        const int v = w.Vertex({10 + r, 10, 20});
        const int curve = w.Add("CIRCLE(''," + W::Ref(place({10, 10, 20})) + "," + W::Num(r) + ")");
        return w.Add("EDGE_CURVE(''," + W::Ref(v) + "," + W::Ref(v) + "," + W::Ref(curve) + ",.T.)");
    };
    const auto loop = [&](int edge, bool along, bool outer) {
        const int oe = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(edge) + (along ? ",.T.)" : ",.F.)"));
        const int el = w.Add("EDGE_LOOP('',(" + W::Ref(oe) + "))");
        return w.Add(std::string(outer ? "FACE_OUTER_BOUND" : "FACE_BOUND") + "(''," + W::Ref(el) + ",.T.)");
    };
    const int rim = circle(c.groove ? 7.5 : 3.0);
    std::string square;
    const std::array<double, 3> corners[4] = {{0, 0, 20}, {20, 0, 20}, {20, 20, 20}, {0, 20, 20}};
    for (int k = 0; k < 4; ++k)
        square += (k ? "," : "") + W::Ref(w.Edge(corners[k], corners[(k + 1) % 4]));
    const int outer =
        w.Add("FACE_OUTER_BOUND(''," + W::Ref(w.Add("EDGE_LOOP('',(" + square + "))")) + ",.T.)");
    const int top = w.Add("PLANE(''," + W::Ref(place({0, 0, 20})) + ")");
    faces.push_back(w.Add("ADVANCED_FACE('',(" + W::Ref(outer) + "," + W::Ref(loop(rim, false, false)) +
                          ")," + W::Ref(top) + ",.T.)"));
    if (c.groove) {
        const int inner = circle(4.5);
        faces.push_back(
            w.Add("ADVANCED_FACE('',(" + W::Ref(loop(inner, true, true)) + ")," + W::Ref(top) + ",.T.)"));
        const int torus = w.Add("TOROIDAL_SURFACE(''," + W::Ref(place({10, 10, 20})) + ",6.,1.5)");
        faces.push_back(w.Add("ADVANCED_FACE('',(" + W::Ref(loop(rim, true, true)) + "," +
                              W::Ref(loop(inner, false, false)) + ")," + W::Ref(torus) + ",.F.)"));
    } else {
        // Round the rim and down and up the seam edge, the quarter of the meridian at +x from the
        // pole at the bottom to the rim, as modellers that keep their seams write a cap.
        const int sphere = w.Add("SPHERICAL_SURFACE(''," + W::Ref(place({10, 10, 20})) + ",3.)");
        const int meridian =
            w.Add("CIRCLE(''," +
                  W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({10, 10, 20})) + "," +
                               W::Ref(w.Direction({0, -1, 0})) + "," + W::Ref(x) + ")")) +
                  ",3.)");
        const int seam = w.Add("EDGE_CURVE(''," + W::Ref(w.Vertex({10, 10, 17})) + "," +
                               W::Ref(w.Vertex({13, 10, 20})) + "," + W::Ref(meridian) + ",.T.)");
        std::string uses;
        for (const auto& [edge, along] :
             {std::pair{seam, true}, std::pair{rim, true}, std::pair{seam, false}})
            uses += (uses.empty() ? "" : ",") +
                    W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(edge) + (along ? ",.T.)" : ",.F.)")));
        const int bound =
            w.Add("FACE_OUTER_BOUND(''," + W::Ref(w.Add("EDGE_LOOP('',(" + uses + "))")) + ",.T.)");
        faces.push_back(w.Add("ADVANCED_FACE('',(" + W::Ref(bound) + ")," + W::Ref(sphere) + ",.F.)"));
    }
    const int solid = w.Solid(c.groove ? "groove" : "dimple", w.Shell("CLOSED_SHELL", faces));
    if (c.placed == 0) {
        w.Representation({solid});
        return w.data;
    }
    const int origin = place({0, 0, 0});
    const int part = w.Representation({solid, origin});
    w.Product("part", part);
    const int map = w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(part) + ")");
    std::vector<int> items;
    for (int k = 0; k < c.placed; ++k) {
        const int dir = k % 2 ? w.Direction({0, 1, 0}) : x;
        const int target = w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({30.0 * k, 5.0 * k, 0})) + "," +
                                 W::Ref(zUp) + "," + W::Ref(dir) + ")");
        items.push_back(w.Add("MAPPED_ITEM(''," + W::Ref(map) + "," + W::Ref(target) + ")"));
    }
    w.Product("assembly", w.Representation(items, "SHAPE_REPRESENTATION"));
    return w.data;
}

// The volume of one cube with its cavity.
double CavityVolume(const CavityCASE& c)
{
    constexpr double pi = std::numbers::pi;
    return 8000.0 - (c.groove ? pi * pi * 6.0 * 1.5 * 1.5 : 2.0 / 3.0 * pi * 27.0);
}

// Open CASCADE's reading of an IGES file (Debian's occt-draw, an outside checker that the build
// neither links nor needs; OCCT_DRAW names the command when it needs an environment): whether
// checkshape finds the shape valid, and its volume. Nothing when it cannot be run.
struct OcctREAD {
    bool valid = false;
    double volume = 0.0;
};

std::optional<OcctREAD> OcctReadIges(const fs::path& igs)
{
    const char* env = std::getenv("OCCT_DRAW");
    const std::string draw = env && *env ? env : "occt-draw";
    const fs::path script = igs.parent_path() / "check.tcl";
    std::ofstream(script) << "pload MODELING DATAEXCHANGE\ntestreadiges " << igs.string()
                          << " s\nputs [checkshape s]\nputs [vprops s 1e-7]\n";
    const std::string command = draw + " -b -f " + script.string() + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return std::nullopt;
    std::string text;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        text.append(buf, n);
    ::pclose(p);
    const size_t mass = text.find("Mass :");
    if (mass == std::string::npos)
        return std::nullopt;
    OcctREAD r;
    r.valid = text.find("This shape seems to be valid") != std::string::npos;
    r.volume = std::strtod(text.c_str() + mass + 6, nullptr);
    return r;
}

class IgesSolidCavity : public ::testing::TestWithParam<CavityCASE>
{
};

// Written as IGES 186 solids and read back, by our reader and by Open CASCADE where it is
// installed: a dimple stays a dimple and a groove a groove, in the part and in each placement.
TEST_P(IgesSolidCavity, ReadsBackAsWritten)
{
    const CavityCASE& c = GetParam();
    KxInstallProgramHooks();
    const fs::path dir =
        fs::temp_directory_path() / ("qr_cavity_" + std::to_string(::getpid()) + "_" + c.name);
    fs::create_directories(dir);
    std::ofstream(dir / "part.stp") << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                                       "FILE_NAME('part.stp','',(''),(''),'','','');\n"
                                       "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
                                    << CavityCube(c) << "ENDSEC;\nEND-ISO-10303-21;\n";
    const double expected = CavityVolume(c) * std::max(1, c.placed);
    Figures read, back;
    ASSERT_EQ(RunBatch(dir / "part.stp", dir / "part.igs", read, true), 0);
    EXPECT_NEAR(read.volume, expected, 1e-4 * expected) << "read of the fixture";
    ASSERT_EQ(RunBatch(dir / "part.igs", dir / "back.qrn", back), 0);
    EXPECT_EQ(back.closed, read.closed);
    EXPECT_EQ(back.faces, read.faces);
    EXPECT_NEAR(back.area, read.area, 1e-4 * read.area);
    EXPECT_NEAR(back.volume, expected, 1e-4 * expected);
    if (const std::optional<OcctREAD> occt = OcctReadIges(dir / "part.igs")) {
        EXPECT_TRUE(occt->valid) << "checkshape";
        EXPECT_NEAR(occt->volume, expected, 1e-4 * expected) << "Open CASCADE's volume";
    } else {
        std::printf("[ SKIPPED ] Open CASCADE's Draw cannot be run: the file is read by our reader alone\n");
    }
    fs::remove_all(dir);
}

const CavityCASE kCavities[] = {
    {"dimple", false, 0},
    {"groove", true, 0},
    {"dimples_placed", false, 2},
    {"grooves_placed", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, IgesSolidCavity, ::testing::ValuesIn(kCavities),
                         [](const ::testing::TestParamInfo<CavityCASE>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Corpus, EveryFormatWrite,
                         ::testing::Combine(::testing::ValuesIn(kFiles), ::testing::ValuesIn(kFormats)),
                         CaseName);

} // namespace
