// The lines of entity information: body counts, assemblies, points and faces reached through
// placed occurrences, edges with their faces, and the kind and font size of markups and
// dimensions.
#include "interaction/KxentINFO.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxtopoWALK.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace
{

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The cube, or a single face of it, and two placements of it: T (top level, moved by 100 along x)
// holding S, a nested placement of the body and a point.
struct FIXTURE {
    kxtest::PolyBody cube{kxtest::CubeCorners(1.0)};
    KxdbTOPent* point = nullptr;
    KxdbINSTANCE *T = nullptr, *S = nullptr;

    explicit FIXTURE(bool whole)
    {
        if (whole) {
            kxtest::AddCubeFaces(cube);
            cube.shell->kind = KxdbSHELL::kClosed;
            cube.body->kind = KxdbBODY::kClosed;
        } else {
            cube.Face({0, 2, 3, 1});
        }
        KxdbMODEL& m = cube.model;
        point = new KxdbTOPpt(1, 2, 3, &m);                      // the model's table holds it
        auto* inner = new KxdbINSTgroup(m.NameTable(), nullptr); // the instances count the groups
        inner->AddEnt(point);
        m.ReleaseEnt(point);
        S = new KxdbINSTANCE(inner, &m, nullptr);
        S->SetTopLevel(false);
        auto* outer = new KxdbINSTgroup(m.NameTable(), nullptr);
        outer->AddEnt(S);
        outer->AddEnt(cube.body);
        // The group holds them now.
        m.ReleaseEnt(S);
        m.ReleaseEnt(cube.body);
        T = new KxdbINSTANCE(outer, &m, nullptr);
        T->SetXform(std::make_unique<KxviewMATRIX>(100, 0, 0));
        KxResetModelHolder(&m);
    }
    ~FIXTURE() { KxResetModelHolder(nullptr); }
};

class EntInfoTest : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::string Take()
    {
        std::string s = text.str();
        text.str("");
        return s;
    }
    std::ostringstream text;
};

} // namespace

TEST_F(EntInfoTest, LinesByKind)
{
    struct ROW {
        const char* name;
        bool whole;
        std::function<void(FIXTURE&)> print;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    };
    const ROW rows[] = {
        {"a body with one face names it",
         false,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, f.cube.body); },
         {"ボディには1のフェースがあります (", "[Face])\n", "開いたシェルです。"},
         {}},
        {"a closed body counts faces, edges and vertices",
         true,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, f.cube.body); },
         {"ボディには6のフェースがあります\n", "ボディには12のエッジと8の頂点があります。", "ソリッドです。"},
         {}},
        {"a top-level assembly has no line of other instances",
         true,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, f.T); },
         {"これはアセンブリで、2個の構成要素があります。", "同一でない変形・移動があります。"},
         {"別のインスタンス"}},
        {"a nested placement counts its other occurrences",
         true,
         [](FIXTURE& f) {
             KxdrawPATH p;
             p.Push(f.T);
             KxPrintEntInfo(&p, f.S);
         },
         {"これはアセンブリのインスタンスで、1個の構成要素があります。",
          "サブ・アセンブリに0個の別のインスタンスがあります。", "変形・移動はありません"},
         {}},
        {"a point keeps its own coordinates through a placement",
         true,
         [](FIXTURE& f) {
             KxdrawPATH p;
             p.Push(f.T);
             p.Push(f.S);
             KxPrintEntInfo(&p, f.point);
         },
         {"点は (1.000000 2.000000 3.000000)"},
         {"101."}},
        {"a face through a placement shows its plane moved",
         true,
         [](FIXTURE& f) {
             KxdrawPATH p;
             p.Push(f.T);
             KxPrintEntInfo(&p, f.cube.faces[0].get());
         },
         {"フェースには1個のループと4個のエッジがあります。", "基礎サーフェスは:\n平面\n", "100."},
         {}},
        {"the same face unplaced shows its own plane",
         true,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, f.cube.faces[0].get()); },
         {"平面\n"},
         {"100."}},
        {"an edge between two faces names both",
         true,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, KxLoopUses(*f.cube.faces[0]->FirstLoop())[0]->GetEdge()); },
         {"エッジには2個の側面があります: ", " & ",
          "エッジには2つの頂点があります:", "開始節点 =  ", "終了節点 = ", "基礎曲線は:\n直線"},
         {}},
        {"a free edge names its one face",
         false,
         [](FIXTURE& f) { KxPrintEntInfo(nullptr, KxLoopUses(*f.cube.faces[0]->FirstLoop())[0]->GetEdge()); },
         {"エッジには1個の側面があります: "},
         {" & "}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        FIXTURE f(r.whole);
        Take();
        r.print(f);
        const std::string out = Take();
        for (const std::string& h : r.has)
            EXPECT_TRUE(Has(out, h)) << h << "\n" << out;
        for (const std::string& h : r.hasNot)
            EXPECT_FALSE(Has(out, h)) << h << "\n" << out;
    }
}

namespace
{

// A dimension of a kind no reader makes.
class OddDIMENSION : public KxdbDIMENSION
{
  public:
    explicit OddDIMENSION(KxdbMODEL* model) : KxdbDIMENSION(9, model, nullptr, u"Odd") {}
    void AddPolylines(KxpolyLIST&) override {}
    KxgeomBOX GetLocalBox() override { return KxgeomBOX(3); }
    void ScaleLocal(double) override {}
};

// A dimension of that kind that measures nothing.
template <class DIM> auto Unmeasured(const char16_t* name)
{
    return [name](KxdbMODEL& m, KxdbTOPent*) -> KxdbENTITY* { return new DIM(&m, nullptr, name); };
}

KxtextBLOCK Text(double size)
{
    KxtextBLOCK t;
    t.text = Kxwstr(u"A");
    t.size = size;
    return t;
}

} // namespace

TEST_F(EntInfoTest, MarkupAndDimensionLines)
{
    struct ROW {
        const char* name;
        std::function<KxdbENTITY*(KxdbMODEL&, KxdbTOPent* measured)> make;
        std::string expected; // the whole output
    };
    auto markup = [](std::vector<double> sizes) {
        return [sizes](KxdbMODEL& m, KxdbTOPent*) -> KxdbENTITY* {
            auto* mark = new KxdbMARKUP(&m, u"Mark"); // the model's table holds it
            for (double s : sizes)
                mark->AddText(Text(s));
            return mark;
        };
    };
    const ROW rows[] = {
        {"a markup gives the whole points of its first text", markup({12.7, 30.0}),
         "文字フォント・サイズは12\n"},
        {"a markup without texts says nothing", markup({}), ""},
        {"a fixed-size first text (0) gives no size", markup({0.0, 12.0}), ""},
        {"a size beyond any integer is written whole", markup({1e20}),
         "文字フォント・サイズは100000000000000000000\n"},
        {"a linear dimension names what it measures",
         [](KxdbMODEL& m, KxdbTOPent* measured) -> KxdbENTITY* {
             auto* d = new KxdbLINEARdimension(&m, measured, u"Lin");
             d->AddText(Text(18.0));
             return d;
         },
         "長さ寸法です。 (P [Point])\n文字フォント・サイズは18\n"},
        {"a radius dimension of nothing measured", Unmeasured<KxdbRADIUSdimension>(u"R"), "半径寸法です。\n"},
        {"each kind its text: angular", Unmeasured<KxdbANGULARdimension>(u"A"), "角度寸法です。\n"},
        {"diameter", Unmeasured<KxdbDIAMETERdimension>(u"D"), "直径寸法です。\n"},
        {"ordinate", Unmeasured<KxdbORDINATEdimension>(u"O"), "累進寸法です。\n"},
        {"point", Unmeasured<KxdbPOINTdimension>(u"Pt"), "点寸法です。\n"},
        {"a kind outside the six gives a line of one blank",
         [](KxdbMODEL& m, KxdbTOPent*) -> KxdbENTITY* {
             auto* d = new OddDIMENSION(&m);
             d->AddText(Text(-4.0));
             return d;
         },
         " \n"},
        {"a note says nothing",
         [](KxdbMODEL& m, KxdbTOPent*) -> KxdbENTITY* {
             auto* note = new KxdbLABELandSYMBOL(&m, u"Note");
             note->AddText(Text(18.0));
             return note;
         },
         ""},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        KxdbMODEL model;
        KxResetModelHolder(&model);
        auto* measured = new KxdbTOPpt(1, 2, 3, &model, u"P");
        KxdbENTITY* e = r.make(model, measured);
        Take();
        KxPrintEntInfo(nullptr, e);
        EXPECT_EQ(Take(), r.expected);
        KxResetModelHolder(nullptr);
    }
}
