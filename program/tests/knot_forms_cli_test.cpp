// B-spline knot vectors as CAD systems write them, read from STEP: one table of knot lists and
// multiplicities for one face (a unit square on a cubic-by-linear surface, bounded by four lines),
// each written into the cube's file in place of the cube. Every form must read whole (exit 0)
// and give the plain form's area: a value listed twice, values a hair apart, the form a modern
// system writes ((4,1,2,4) on (0,0,0.999999666681766,1)) and ranges that do not start at 0.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "translators/step/tests/KxstepCUBEgolden.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct KnotFORM {
    const char* what;
    std::vector<int> mults;
    std::vector<double> values;
    bool leadingRow; // a first value listed twice: a row whose basis function has no support
};

// The u knots expanded.
std::vector<double> Expanded(const KnotFORM& f)
{
    std::vector<double> k;
    for (size_t i = 0; i < f.values.size(); ++i)
        k.insert(k.end(), static_cast<size_t>(f.mults[i]), f.values[i]);
    return k;
}

std::string Num(double x)
{
    std::ostringstream s;
    s.precision(17);
    s << x;
    std::string t = s.str();
    if (t.find_first_of(".eE") == std::string::npos)
        t += ".";
    return t;
}

// The cube's file with the cube replaced by the face: x = the u the form maps linearly onto [0, 1]
// (control points at the Greville abscissae), y = v.
std::string FaceFile(const KnotFORM& f)
{
    const std::vector<double> k = Expanded(f);
    const double lo = k.front(), hi = k.back();
    const size_t points = k.size() - 4;
    std::ostringstream d;
    d << "#1200=CARTESIAN_POINT('',(0.,0.,0.));\n#1201=CARTESIAN_POINT('',(1.,0.,0.));\n"
         "#1202=CARTESIAN_POINT('',(1.,1.,0.));\n#1203=CARTESIAN_POINT('',(0.,1.,0.));\n"
         "#1210=VERTEX_POINT('',#1200);\n#1211=VERTEX_POINT('',#1201);\n#1212=VERTEX_POINT('',#1202);\n"
         "#1213=VERTEX_POINT('',#1203);\n#1220=DIRECTION('',(1.,0.,0.));\n#1221=VECTOR('',#1220,1.);\n"
         "#1222=DIRECTION('',(0.,1.,0.));\n#1223=VECTOR('',#1222,1.);\n#1224=LINE('',#1200,#1221);\n"
         "#1225=LINE('',#1201,#1223);\n#1226=LINE('',#1203,#1221);\n#1227=LINE('',#1200,#1223);\n"
         "#1230=EDGE_CURVE('',#1210,#1211,#1224,.T.);\n#1231=EDGE_CURVE('',#1211,#1212,#1225,.T.);\n"
         "#1232=EDGE_CURVE('',#1213,#1212,#1226,.T.);\n#1233=EDGE_CURVE('',#1210,#1213,#1227,.T.);\n"
         "#1240=ORIENTED_EDGE('',*,*,#1230,.T.);\n#1241=ORIENTED_EDGE('',*,*,#1231,.T.);\n"
         "#1242=ORIENTED_EDGE('',*,*,#1232,.F.);\n#1243=ORIENTED_EDGE('',*,*,#1233,.F.);\n"
         "#1244=EDGE_LOOP('',(#1240,#1241,#1242,#1243));\n#1245=FACE_OUTER_BOUND('',#1244,.T.);\n";
    std::ostringstream rows;
    for (size_t i = 0; i < points; ++i) {
        double x = 5.0; // the row without support lies far away: it must not count
        if (!(f.leadingRow && i == 0))
            x = ((k[i + 1] + k[i + 2] + k[i + 3]) / 3.0 - lo) / (hi - lo);
        for (int j = 0; j < 2; ++j)
            d << "#" << 1300 + 2 * i + j << "=CARTESIAN_POINT('',(" << Num(x) << "," << Num(j) << ",0.));\n";
        rows << (i ? "," : "") << "(#" << 1300 + 2 * i << ",#" << 1301 + 2 * i << ")";
    }
    std::ostringstream mults, values;
    for (size_t i = 0; i < f.values.size(); ++i) {
        mults << (i ? "," : "") << f.mults[i];
        values << (i ? "," : "") << Num(f.values[i]);
    }
    d << "#1250=B_SPLINE_SURFACE_WITH_KNOTS('',3,1,(" << rows.str() << "),.UNSPECIFIED.,.F.,.F.,.F.,("
      << mults.str() << "),(2,2),(" << values.str() << "),(0.,1.),.UNSPECIFIED.);\n"
      << "#1251=ADVANCED_FACE('',(#1245),#1250,.T.);\n#1252=OPEN_SHELL('',(#1251));\n"
         "#1253=SHELL_BASED_SURFACE_MODEL('',(#1252));\n"
         "#1254=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#20,#1253),#16);\n";
    std::string text = kStepCube203Golden;
    const size_t from = text.find("#21=CARTESIAN_POINT");
    const size_t to = text.find("#172=SHAPE_DEFINITION_REPRESENTATION(#8,#171);");
    if (from == std::string::npos || to == std::string::npos)
        return {};
    text.replace(from, to - from, d.str());
    const std::string rep = "SHAPE_DEFINITION_REPRESENTATION(#8,#171)";
    text.replace(text.find(rep), rep.size(), "SHAPE_DEFINITION_REPRESENTATION(#8,#1254)");
    return text;
}

// The area of the facets of a binary STL.
double StlArea(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() < 84)
        return -1;
    uint32_t n = 0;
    std::memcpy(&n, b.data() + 80, 4);
    if (b.size() < 84 + 50 * size_t(n))
        return -1;
    double area = 0;
    for (uint32_t i = 0; i < n; ++i) {
        float v[9];
        std::memcpy(v, b.data() + 84 + 50 * size_t(i) + 12, sizeof v);
        const double a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]},
                     c[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        const double x = a[1] * c[2] - a[2] * c[1], y = a[2] * c[0] - a[0] * c[2],
                     z = a[0] * c[1] - a[1] * c[0];
        area += 0.5 * std::sqrt(x * x + y * y + z * z);
    }
    return area;
}

const KnotFORM kForms[] = {
    {"the plain form (4,4) on (0,1)", {4, 4}, {0, 1}, false},
    {"a value listed twice: (4,1,4) on (0,0,1)", {4, 1, 4}, {0, 0, 1}, true},
    {"values 1e-7 apart: (4,2,4) on (0,1-1e-7,1)", {4, 2, 4}, {0, 1 - 1e-7, 1}, false},
    {"the writer's form: (4,1,2,4) on (0,0,0.999999666681766,1)",
     {4, 1, 2, 4},
     {0, 0, 0.999999666681766, 1},
     true},
    {"a range not starting at 0: (4,4) on (5,7)", {4, 4}, {5, 7}, false},
    {"a range below 0 with a value listed twice: (4,1,1,4) on (-3,-3,-1,2)",
     {4, 1, 1, 4},
     {-3, -3, -1, 2},
     true},
};

TEST(KnotFormsCli, EveryFormReadsWholeWithThePlainFormsArea)
{
    KX_REQUIRE_PROGRAM();
    double plain = 0;
    for (const KnotFORM& f : kForms) {
        SCOPED_TRACE(f.what);
        const kxwritecli::TempDIR dir("qr_knotforms");
        ASSERT_FALSE(dir.path.empty());
        const std::string text = FaceFile(f);
        ASSERT_FALSE(text.empty());
        const fs::path input = dir.path / "face.stp", output = dir.path / "face.stl";
        std::ofstream(input, std::ios::binary) << text;
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r =
            KxRunProgram({"-console", "-binary_stl", "-i", input.string(), "-o", output.string()}, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("could not be converted"), std::string::npos) << r.out;
        const double area = StlArea(output);
        ASSERT_GT(area, 0) << r.out;
        if (plain == 0)
            plain = area;
        EXPECT_NEAR(area, plain, 1e-5 * plain) << r.out;
    }
}

} // namespace
