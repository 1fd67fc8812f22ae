#include "translators/step/KxstepMODEL.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

#include "app/KxfileTYPES.h"
#include "app/tests/KxrunPROGRAM.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/step/KxstepPRESN.h"
#include "platform/KxprogramDIR.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/step/KxstepREAD.h"
#include "step_test_util.h"

namespace
{

namespace fs = std::filesystem;

template <class T> const T* As(const KxstepMODEL& m, int n)
{
    return dynamic_cast<const T*>(m.FindInstance(n));
}

// ---- the factory

TEST(StepFactory, Variants)
{
    for (const int code : {1000, 22, 340})
        EXPECT_TRUE(KxStepCreateEntity(code, false).skip) << code;
    const KxstepNEWent formation = KxStepCreateEntity(223, false);
    ASSERT_TRUE(dynamic_cast<KxstepPRODdefFORMATION*>(formation.object.get()));
    EXPECT_EQ(formation.object->typeCode, 224);
    EXPECT_TRUE(dynamic_cast<KxstepSHAPErepresentation*>(KxStepCreateEntity(256, false).object.get()));
    EXPECT_TRUE(KxStepCreateEntity(256, true).skip);
    const KxstepNEWent bezier = KxStepCreateEntity(46, true);
    ASSERT_TRUE(dynamic_cast<KxstepBEZIERcrv2*>(bezier.object.get()));
    EXPECT_EQ(bezier.object->typeCode, 342);
    EXPECT_TRUE(dynamic_cast<KxstepBEZIERcrv*>(KxStepCreateEntity(46, false).object.get()));
    const KxstepNEWent none = KxStepCreateEntity(31, true);
    EXPECT_FALSE(none.object);
    EXPECT_FALSE(none.skip);
}

// ---- entity readers

TEST(StepEntities, ReadersKeepTheirAttributes)
{
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(KxStepFile(R"(
#1=CARTESIAN_POINT('',(1.,2.));
#2=CARTESIAN_POINT(abc,(1.,2.,3.));
#3=NEXT_ASSEMBLY_USAGE_OCCURRENCE('none','name','desc',#10,#20,$);
#4=SURFACE_CURVE('',#5,(#6,#7,#8),.CURVE_3D.);
#5=SURFACE_CURVE('',#5,(#6,#7),.CURVE_3D.);
#6=EDGE_CURVE('',#1,#2,#9,.U.);
#7=EDGE_CURVE('',#1,#2,#9,$);
#8=B_SPLINE_SURFACE_WITH_KNOTS('',3,2,((#1,#1,#1),(#1,#1,#1),(#1,#1,#1),(#1,#1,#1)),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.);
#9=TRIMMED_CURVE('',#11,(PARAMETER_VALUE(0.),#12),(1.5),.T.,.PARAMETER.);
#10=ADVANCED_FACE('',(#11,#12),#13,.T.);
#11=PRODUCT('P-100','Bracket','',(#3));
#12=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5);
#13=(B_SPLINE_CURVE(2,(#1,#1,#1),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)BOUNDED_CURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.5,1.))REPRESENTATION_ITEM(''));
#14=PERSON('id','Last','First',$,$,$);
#15=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
)"));
    ASSERT_FALSE(m->ErrorP());
    const auto* p1 = As<KxstepCARTEpoint>(*m, 1);
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->xyz[2], 0.0);
    EXPECT_EQ(p1->xyz[1], 2.0);
    const auto* p2 = As<KxstepCARTEpoint>(*m, 2);
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->xyz[2], 3.0);
    EXPECT_EQ(capture.Count("Syntax error"), 1);
    const auto* nauo = As<KxstepNAUO>(*m, 3);
    ASSERT_TRUE(nauo);
    EXPECT_TRUE(nauo->id.EmptyP());
    EXPECT_STREQ(nauo->description.c_str(), "desc");
    EXPECT_EQ(nauo->relating, 10);
    EXPECT_EQ(nauo->related, 20);
    EXPECT_EQ(As<KxstepSURFACEcurve>(*m, 4)->assoc1, 0);
    EXPECT_EQ(As<KxstepSURFACEcurve>(*m, 5)->assoc2, 7);
    EXPECT_EQ(As<KxstepEDGEcurve>(*m, 6)->sameSense, 3);
    EXPECT_EQ(As<KxstepEDGEcurve>(*m, 7)->sameSense, 4);
    const auto* srf = As<KxstepBSPLsrfWITHknts>(*m, 8);
    ASSERT_TRUE(srf);
    EXPECT_EQ(srf->net.uUpper, 3);
    EXPECT_EQ(srf->net.vUpper, 2);
    EXPECT_EQ(srf->vKnots.size(), 2u);
    const auto* tc = As<KxstepTRIMMEDcurve>(*m, 9);
    ASSERT_TRUE(tc);
    EXPECT_EQ(tc->trim1.flags, 3);
    EXPECT_EQ(tc->trim1.point, 12);
    EXPECT_EQ(tc->trim2.flags, 1);
    EXPECT_EQ(tc->trim2.param, 1.5);
    EXPECT_EQ(tc->senseAgreement, 1);
    const auto* face = As<KxstepADVANCEDface>(*m, 10);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->bounds, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(face->geometry, 13);
    EXPECT_EQ(face->sameSense, 1);
    EXPECT_STREQ(As<KxstepPRODUCT>(*m, 11)->id.c_str(), "P-100");
    EXPECT_EQ(As<KxstepLENGTHmeasureWITHunit>(*m, 12)->value, 25.4);
    EXPECT_EQ(As<KxstepLENGTHmeasureWITHunit>(*m, 12)->unit, 5);
    const auto* cx = As<KxstepCMPLXent>(*m, 13);
    ASSERT_TRUE(cx);
    const auto* knots = dynamic_cast<const KxstepBSPLcrvWITHknts2*>(cx->FindPart(340));
    ASSERT_TRUE(knots);
    EXPECT_EQ(knots->mults, (std::vector<int32_t>{3, 3}));
    const auto* weights = dynamic_cast<const KxstepRbsplCRV*>(cx->FindPart(237));
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->weights, (std::vector<double>{1.0, 0.5, 1.0}));
    EXPECT_EQ(m->InFileCount(237), 1u);
    const auto* person = As<KxstepGENent>(*m, 14);
    ASSERT_TRUE(person);
    ASSERT_EQ(person->items.size(), 6u);
    EXPECT_EQ(person->items[0]->kind, KxstepSTRINGitem);
    EXPECT_EQ(person->items[5]->kind, KxstepUNSETitem);
    const auto* unit = As<KxstepCMPLXent>(*m, 15);
    ASSERT_TRUE(unit);
    const auto* si = dynamic_cast<const KxstepSIunit*>(unit->FindPart(261));
    ASSERT_TRUE(si);
    EXPECT_STREQ(si->prefix.c_str(), ".MILLI.");
    EXPECT_STREQ(si->name.c_str(), ".METRE.");
}

// A typed value among the references of a list: an enumeration inside (NULL_STYLE(.NULL.)) names
// nothing and is read silently; another value is no reference, with a warning; the references
// around it are kept.
TEST(StepEntities, TypedValuesAmongReferences)
{
    const struct {
        const char* styles;
        std::vector<int32_t> refs;
        int warnings;
    } cases[] = {
        {"(NULL_STYLE(.NULL.))", {}, 0},
        {"(#5,NULL_STYLE(.NULL.),#6)", {5, 6}, 0},
        {"(NULL_STYLE ( .NULL. ) ,#6)", {6}, 0},
        {"(#5,SOME_SELECT(#7),#6)", {5, 6}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.styles);
        KxstepCAPTURE capture;
        const auto m =
            KxStepParseText(KxStepFile(std::string("#1=PRESENTATION_STYLE_ASSIGNMENT(") + c.styles + ");"));
        ASSERT_FALSE(m->ErrorP());
        const auto* psa = As<KxstepPRESNstyleASS>(*m, 1);
        ASSERT_TRUE(psa);
        EXPECT_EQ(psa->refs, c.refs);
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
        EXPECT_EQ(capture.Count("[警告]"), c.warnings) << capture.text;
    }
}

// REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION as a simple instance keeps its code and the
// parts of its complex form; it counts one use of each representation it relates.
TEST(StepEntities, SimpleRelationshipWithTransformation)
{
    KxstepCAPTURE capture;
    const auto m =
        KxStepParseText(KxStepFile("#1=SHAPE_REPRESENTATION('a',(),$);\n"
                                   "#2=SHAPE_REPRESENTATION('b',(),$);\n"
                                   "#3=ITEM_DEFINED_TRANSFORMATION('','',$,$);\n"
                                   "#4=REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION('n','d',#1,#2,#3);"));
    ASSERT_FALSE(m->ErrorP());
    EXPECT_FALSE(capture.Has("Syntax error")) << capture.text;
    int32_t ref = 4;
    const KxstepCMPLXent* rel = KxStepFindRelationship(&ref, *m);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->typeCode, 247);
    const auto* reps = dynamic_cast<const KxstepREPrelationship2*>(rel->FindPart(357));
    const auto* xform = dynamic_cast<const KxstepREPrelationWITHxform*>(rel->FindPart(247));
    ASSERT_TRUE(reps && xform);
    EXPECT_EQ(reps->rep1, 1);
    EXPECT_EQ(reps->rep2, 2);
    EXPECT_EQ(xform->transform, 3);
    EXPECT_EQ(m->FindInstance(1)->useCount, 1);
    EXPECT_EQ(m->FindInstance(2)->useCount, 1);
}

TEST(StepEntities, FileSchemaKeepsOnlyStrings)
{
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(
        "ISO-10303-21;HEADER;FILE_SCHEMA((5,'AUTOMOTIVE_DESIGN','CONFIG_CONTROL_DESIGN'));ENDSEC;DATA;ENDSEC;"
        "END-ISO-10303-21;");
    const auto* fs = dynamic_cast<const KxstepFILEschema*>(m->FindHeader(307));
    ASSERT_TRUE(fs);
    ASSERT_EQ(fs->schemas.size(), 2u);
    EXPECT_EQ(m->Protocol(), 203); // the last name wins
}

// ---- the reading model

TEST(StepModel, Estimate)
{
    EXPECT_EQ(KxStepEstimateFromTail(10 * 1024, ""), 512);
    EXPECT_EQ(KxStepEstimateFromTail(2000000, "...);\n#90000=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;"),
              90000);
    EXPECT_EQ(KxStepEstimateFromTail(2000000, "#100=X;"), 25000);
}

TEST(StepModel, DuplicateNumberKeepsTheFirst)
{
    KxstepCAPTURE capture;
    const auto m =
        KxStepParseText(KxStepFile("#7=CARTESIAN_POINT('',(1.,0.,0.));\n#7=DIRECTION('',(0.,0.,1.));"));
    EXPECT_FALSE(m->ErrorP());
    EXPECT_TRUE(capture.Has("エンティティ7は既にファイル中にあります"));
    ASSERT_TRUE(m->FindTyped(7, 58));
    EXPECT_EQ(m->InstanceCount(), 1);
}

TEST(StepModel, MissingHeaderWordIsAWarning)
{
    KxstepCAPTURE capture;
    const auto m =
        KxStepParseText("ISO-10303-21;\nFILE_DESCRIPTION((''),'2;1');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));"
                        "ENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(1.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_FALSE(m->ErrorP());
    EXPECT_EQ(capture.Count("不明なグローバル選択"), 1);
    EXPECT_EQ(m->Protocol(), 214);
    EXPECT_EQ(m->InstanceCount(), 1);
}

TEST(StepModel, OriginatingSystem)
{
    struct Case {
        const char* pre;
        const char* orig;
        int code;
        bool quirk;
    } cases[] = {{"CATIA Version 5 Release 19", "", 3, true},
                 {"x", "EUCLID", 8, false},
                 {"x", "EUCLID 3", 0, false},
                 {"EAI STEP", "", 1, false},
                 {"SwSTEP 2.0", "", 7, true},
                 {"other", "UGS - NX 7", 4, false}};
    for (const Case& c : cases) {
        KxstepCAPTURE capture;
        KxSourceSystem() = KxsourceSYSTEM{99, true};
        const std::string text = std::string("ISO-10303-21;HEADER;FILE_NAME('a','t',(''),(''),'") + c.pre +
                                 "','" + c.orig + "','');ENDSEC;DATA;ENDSEC;END-ISO-10303-21;";
        KxStepParseText(text);
        EXPECT_EQ(KxSourceSystem().code, c.code) << c.pre << "/" << c.orig;
        EXPECT_EQ(KxSourceSystem().quirk, c.quirk) << c.pre << "/" << c.orig;
    }
}

TEST(StepModel, FileNameFieldsOfAnotherFormAreWarnings)
{
    // None of FILE_NAME's fields shapes the model: a field of another form is taken as far as it
    // goes with a warning (never an error), and named among the oddities.
    struct Case {
        const char* what;
        const char* fields;
        std::vector<std::string> authors;
        std::vector<std::string> organizations;
        const char* oddity; // part of the one oddity (empty: none)
    } cases[] = {
        {"lists", "('a','t',('me','you'),('org'),'pre','sys','')", {"me", "you"}, {"org"}, ""},
        {"author a string", "('a','t','me',('org'),'pre','sys','')", {"me"}, {"org"}, "author is a string"},
        {"organization a string",
         "('a','t',('me'),'org','pre','sys','')",
         {"me"},
         {"org"},
         "organization is a string"},
        {"author a number", "('a','t',5,('org'),'pre','sys','')", {}, {"org"}, "author holds values"},
        {"name a list", "(('a'),'t',('me'),('org'),'pre','sys','')", {"me"}, {"org"}, "name is not a string"},
        {"no parameter list", "", {}, {}, "no parameter list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const auto m = KxStepParseText(std::string("ISO-10303-21;HEADER;FILE_NAME") + c.fields +
                                       ";FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));ENDSEC;DATA;ENDSEC;"
                                       "END-ISO-10303-21;");
        EXPECT_FALSE(m->ErrorP());
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
        const auto* fn = dynamic_cast<const KxstepFILEname*>(m->FindHeader(306));
        ASSERT_TRUE(fn);
        std::vector<std::string> authors, organizations;
        for (const Kxstr& a : fn->authors)
            authors.emplace_back(a.View());
        for (const Kxstr& o : fn->organizations)
            organizations.emplace_back(o.View());
        EXPECT_EQ(authors, c.authors);
        EXPECT_EQ(organizations, c.organizations);
        if (*c.oddity) {
            ASSERT_EQ(fn->oddities.size(), 1u);
            EXPECT_NE(KxU16ToUtf8(fn->oddities[0]).find(c.oddity), std::string::npos);
            EXPECT_TRUE(capture.Has("[警告]")) << capture.text;
        } else {
            EXPECT_TRUE(fn->oddities.empty());
        }
        EXPECT_EQ(m->Protocol(), 203);
    }
}

TEST(StepImport, AHeaderOddityIsACheckItemOfAWholeRead)
{
    KxstepCAPTURE capture;
    const fs::path dir = fs::temp_directory_path() / ("step_status_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "part.stp";
    std::string text = KxStepFile("#1=CARTESIAN_POINT('',(0.,0.,0.));");
    text.replace(text.find("('a'),('b')"), 11, "'a','b'");
    std::ofstream(file, std::ios::binary) << text;
    KxdbMODEL model{KxDefaultTypeNames()};
    KxreadRESULT result;
    const KxioRESULT read = KxStepReadFile(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), result);
    EXPECT_EQ(read.status, KxioSTATUS::WholeWithWarnings);
    ASSERT_EQ(read.checks.size(), 2u);
    EXPECT_EQ(read.checks[0].where, u"FILE_NAME");
    EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    fs::remove_all(dir);
}

TEST(StepModel, LinkPass)
{
    KxstepCAPTURE capture;
    // An assembly #100 with one component #200 placed by a context dependent shape representation
    // whose representations are given the other way round; a part shape #300 with a "$" definition;
    // a representation #400 that nothing uses.
    const auto m = KxStepParseText(KxStepFile(R"(
#1=PRODUCT('A','A','',());
#2=PRODUCT_DEFINITION_FORMATION('','',#1);
#3=PRODUCT_DEFINITION('','',#2,#0);
#4=PRODUCT_DEFINITION_SHAPE('','',#3);
#100=SHAPE_REPRESENTATION('asm',(),#9);
#5=SHAPE_DEFINITION_REPRESENTATION(#4,#100);
#11=PRODUCT('B','B','',());
#12=PRODUCT_DEFINITION_FORMATION('','',#11);
#13=PRODUCT_DEFINITION('','',#12,#0);
#14=PRODUCT_DEFINITION_SHAPE('','',#13);
#200=SHAPE_REPRESENTATION('part',(),#9);
#15=SHAPE_DEFINITION_REPRESENTATION(#14,#200);
#20=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','n','',#3,#13,$);
#21=PRODUCT_DEFINITION_SHAPE('','',#20);
#22=(REPRESENTATION_RELATIONSHIP('','',#200,#100)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#23)SHAPE_REPRESENTATION_RELATIONSHIP());
#23=ITEM_DEFINED_TRANSFORMATION('','',#30,#30);
#24=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#22,#21);
#300=SHAPE_REPRESENTATION('solo',(),#9);
#31=SHAPE_DEFINITION_REPRESENTATION($,#300);
#400=SHAPE_REPRESENTATION('free',(),#9);
)"));
    ASSERT_FALSE(m->ErrorP());
    const auto* cdsr = As<KxstepCONTEXTdepSHAPErep>(*m, 24);
    ASSERT_TRUE(cdsr);
    EXPECT_FALSE(cdsr->invalid);
    EXPECT_TRUE(cdsr->reversed);
    ASSERT_EQ(m->assemblyDefs.size(), 1u);
    EXPECT_EQ(m->assemblyDefs[0], m->FindInstance(5));
    // The component's shape stays under its assembly; the lone shape is a part of its own.
    ASSERT_EQ(m->topLevelDefs.size(), 1u);
    EXPECT_EQ(m->topLevelDefs[0], m->FindInstance(31));
    bool freeIsRoot = false;
    for (const auto* r : m->rootReps)
        freeIsRoot |= r == m->FindInstance(400);
    EXPECT_TRUE(freeIsRoot);
}

TEST(StepModel, PlacementFrames)
{
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(KxStepFile(R"(
#1=CARTESIAN_POINT('',(1.,2.,3.));
#2=DIRECTION('',(1.,0.,0.));
#3=DIRECTION('',(0.,0.,2.));
#4=DIRECTION('',(1.,1.,0.));
#10=AXIS2_PLACEMENT_3D('',#1,$,$);
#11=AXIS2_PLACEMENT_3D('',#1,#2,$);
#12=AXIS2_PLACEMENT_3D('',#1,#3,#4);
#13=AXIS2_PLACEMENT_3D('',#99,#3,#4);
#14=DIRECTION('',(0.,0.,0.));
)"));
    struct Case {
        int ref;
        bool made;
        double x[3];
        double z[3];
    } cases[] = {{10, true, {1, 0, 0}, {0, 0, 1}},
                 {11, true, {0, 0, -1}, {1, 0, 0}},
                 {12, true, {std::sqrt(0.5), std::sqrt(0.5), 0}, {0, 0, 1}},
                 {13, false, {}, {}},
                 {1, false, {}, {}}};
    for (const Case& c : cases) {
        double f[12] = {};
        ASSERT_EQ(m->PlacementFrame(c.ref, f), c.made) << c.ref;
        if (!c.made)
            continue;
        EXPECT_EQ(f[0], 1.0);
        EXPECT_EQ(f[2], 3.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(f[9 + k], c.z[k], 1e-12) << c.ref;
        }
        // x is a unit vector perpendicular to z, y = z x x.
        EXPECT_NEAR(KxDotProduct(f + 3, f + 9, 3), 0.0, 1e-12) << c.ref;
        EXPECT_NEAR(KxDotProduct(f + 3, f + 3, 3), 1.0, 1e-12) << c.ref;
        if (c.ref != 11) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(f[3 + k], c.x[k], 1e-12) << c.ref;
        }
    }
    double d[3] = {};
    EXPECT_FALSE(m->UnitDirection(14, d));
    EXPECT_TRUE(m->UnitDirection(3, d));
    EXPECT_EQ(d[2], 1.0);
}

// ---- hostile input

struct HostileCase {
    const char* name;
    std::string text;
    bool error;        // the parse fails
    int64_t instances; // instances kept (-1: not checked)
};

class StepHostile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(StepHostile, ReadsSafely)
{
    KxstepCAPTURE capture;
    const HostileCase& c = GetParam();
    const auto m = KxStepParseText(c.text);
    EXPECT_EQ(m->ErrorP(), c.error) << capture.text;
    if (c.instances >= 0) {
        EXPECT_EQ(m->InstanceCount(), c.instances);
    }
}

std::string ManyErrors(int n)
{
    std::string data;
    for (int k = 1; k <= n; ++k)
        data += "#" + std::to_string(k) + "=CARTESIAN_POINT('',1.,2.);\n";
    return KxStepFile(data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepHostile,
    ::testing::Values(
        HostileCase{"HugeNumber", KxStepFile("#2000000000=CARTESIAN_POINT('',(0.,0.,0.));"), false, 1},
        HostileCase{"NumberBeyondInt", KxStepFile("#99999999999=CARTESIAN_POINT('',(0.,0.,0.));"), false, 0},
        HostileCase{"NegativeNumber", KxStepFile("#-5=CARTESIAN_POINT('',(0.,0.,0.));"), false, 0},
        HostileCase{"ZeroNumber", KxStepFile("#0=CARTESIAN_POINT('',(0.,0.,0.));"), false, 0},
        HostileCase{"DeepNesting",
                    KxStepFile("#1=PERSON(" + std::string(500, '(') + std::string(500, ')') + ");"), false,
                    1},
        HostileCase{"DeepComplex",
                    KxStepFile("#1=(" + std::string(300, '(') + ");#2=CARTESIAN_POINT('',(0.,0.,0.));"),
                    false, -1},
        HostileCase{"UnterminatedString", KxStepFile("#1=PRODUCT('abc);"), false, 0},
        HostileCase{"UnterminatedComment", KxStepFile("#1=PRODUCT('a','b','',()); /* never closed"), false,
                    1},
        HostileCase{"BinaryWithoutEnd", KxStepFile("#1=PERSON(\"0FF);"), false, 1},
        HostileCase{"MissingEndsec", "ISO-10303-21;HEADER;ENDSEC;DATA;#1=CARTESIAN_POINT('',(0.,0.,0.));",
                    false, 1},
        HostileCase{"NotStep", "solid x\nendsolid\n", true, 0}, HostileCase{"Empty", "", true, 0},
        HostileCase{"HeaderNeverEnds", "ISO-10303-21;HEADER;FILE_NAME('a'", true, 0},
        HostileCase{"TwentyErrorsGoOn", ManyErrors(10), false, 10},
        HostileCase{"TwentyFirstErrorAborts", ManyErrors(30), true, -1},
        HostileCase{"GridRowsDiffer",
                    KxStepFile("#1=(RATIONAL_B_SPLINE_SURFACE(((1.,1.),(1.)))REPRESENTATION_ITEM(''));"),
                    true, 1},
        HostileCase{
            "MissingAttributesDoNotSwallowTheNextInstance",
            KxStepFile("#1=VERTEX_POINT('');\n#2=CARTESIAN_POINT('',(1.,2.,3.));\n#3=EDGE_CURVE('',#1);\n"
                       "#4=DIRECTION('',(0.,0.,1.));"),
            false, 4},
        HostileCase{"ReferenceToMissing", KxStepFile("#1=VERTEX_POINT('',#99999);"), false, 1},
        HostileCase{"LongLine",
                    KxStepFile("#1=POLYLINE('',(" +
                               [] {
                                   std::string s;
                                   for (int k = 0; k < 3000; ++k)
                                       s += "#" + std::to_string(k + 2) + ",";
                                   return s + "#2));";
                               }()),
                    false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepModel, HugeNumbersDoNotSizeTheTable)
{
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(
        KxStepFile("#2000000000=CARTESIAN_POINT('',(0.,0.,0.));\n#5=VERTEX_POINT('',#2000000000);"));
    ASSERT_TRUE(m->FindTyped(2000000000, 58));
    EXPECT_EQ(m->FindTyped(2000000000, 58)->useCount, 0); // a vertex does not decide roots
    EXPECT_EQ(m->FindInstance(1999999999), nullptr);
    EXPECT_EQ(m->FindInstance(-3), nullptr);
    EXPECT_EQ(m->FindInstance(kStepUnsetRef), nullptr);
}

TEST(StepModel, LongPolylineIsReadWhole)
{
    KxstepCAPTURE capture;
    std::string data = "#1=POLYLINE('',(";
    for (int k = 0; k < 3000; ++k)
        data += "#" + std::to_string(k + 2) + ",";
    data += "#2));";
    const auto m = KxStepParseText(KxStepFile(data));
    const auto* p = As<KxstepPOLYLINE>(*m, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->points.size(), 3001u);
    EXPECT_EQ(p->points[2999], 3001);
}

// A DATA section that breaks off: the instances read whole before it are kept, the one the file
// ends inside is not, and the line where it broke off is named.
TEST(StepModel, CutDataSectionKeepsTheWholeInstances)
{
    const std::string head = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n";
    const std::string points = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n";
    struct Case {
        const char* what;
        std::string text;
        int64_t instances;
        int cutLine; // 0: whole
    } cases[] = {
        {"whole", head + points + "ENDSEC;\nEND-ISO-10303-21;\n", 2, 0},
        {"no ENDSEC", head + points, 2, 7},
        {"ENDSEC missing before the end", head + points + "END-ISO-10303-21;\n", 2, 8},
        {"cut inside an instance", head + points + "#3=CARTESIAN_POINT('',(1.,\n2.", 2, 9},
        {"cut before its semicolon", head + points + "#3=CARTESIAN_POINT('',(1.,2.,3.))", 2, 8},
        {"cut inside a string", head + points + "#3=CARTESIAN_POINT('abc", 2, 8},
        {"cut inside the first instance", head + "#1=CARTESIAN_POINT('',(0.", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const auto m = KxStepParseText(c.text);
        EXPECT_FALSE(m->ErrorP()) << capture.text;
        EXPECT_EQ(m->InstanceCount(), c.instances);
        EXPECT_EQ(m->CutShortP(), c.cutLine > 0);
        EXPECT_EQ(m->CutLine(), c.cutLine) << capture.text;
    }
}

TEST(StepModel, WithoutSchemaNothingIsRead)
{
    KxstepCAPTURE capture;
    KxstepMODEL m;
    const fs::path missing = fs::temp_directory_path() / "no_such_stepschema";
    EXPECT_FALSE(m.LoadSchema(KxGlobalIoContext().messages, &missing));
    std::istringstream in(KxStepFile("#1=CARTESIAN_POINT('',(0.,0.,0.));"));
    m.ReadFile(KxGlobalIoContext(), in, u"/tmp/x.stp", 512, 100);
    EXPECT_TRUE(m.ErrorP());
    EXPECT_EQ(m.InstanceCount(), 0);
    EXPECT_TRUE(capture.Has("スキーマ・ファイルが見つかりません。"));
}

TEST(StepModel, SkippedFacetedBrepIsStillCounted)
{
    KxstepCAPTURE capture;
    std::ifstream in(KxProgramFolder() / "stepschema");
    std::stringstream text;
    text << in.rdbuf();
    std::string schema = text.str();
    const auto at = schema.find("+ FACETED_BREP\n");
    ASSERT_NE(at, std::string::npos);
    schema[at] = '-';
    const fs::path p = fs::temp_directory_path() / ("stepschema_fb_" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << schema;
    KxstepMODEL m;
    ASSERT_TRUE(m.LoadSchema(KxGlobalIoContext().messages, &p));
    fs::remove(p);
    std::istringstream file(KxStepFile("#1=FACETED_BREP('',#2);"));
    m.ReadFile(KxGlobalIoContext(), file, u"/tmp/x.stp", 512, 100);
    EXPECT_EQ(m.InFileCount(141), 1u);
    EXPECT_EQ(m.TopLevelCount(141), 1u);
    EXPECT_EQ(m.InstanceCount(), 0);
}

// ---- the import through the file type table

TEST(StepImport, ConvertsNamesWhatItPassesOverAndWritesTheLog)
{
    KxstepCAPTURE capture;
    const fs::path dir = fs::temp_directory_path() / ("step_import_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "part.stp";
    std::ofstream(file, std::ios::binary)
        << KxStepFile("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=ADVANCED_FACE('',(),#3,.T.);");
    KxtransOPTIONS& options = KxGetTransOptions();
    const KxtransOPTIONS saved = options;
    options.ReportOn = 1;
    options.ReportToStream = 0;
    KxdbMODEL model{KxDefaultTypeNames()};
    KxreadRESULT result;
    EXPECT_TRUE(
        KxReadGaveModelP(KxStepReadFile(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), result)));
    options = saved;
    EXPECT_TRUE(result.newEnts.empty());
    // The face names its missing surface's face.
    EXPECT_TRUE(capture.Has("STEP #2")) << capture.text;
    EXPECT_TRUE(capture.Has("要素の総数")) << capture.text;
    std::ifstream log(dir / "step.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Entity Processing Summary:"), std::string::npos);
    EXPECT_NE(text.str().find("ADVANCED_FACE"), std::string::npos);
    EXPECT_NE(text.str().find("CARTESIAN_POINT"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "step.log.tmp"));
    fs::remove_all(dir);
}

// ---- real files

TEST(StepCorpus, EveryFileReads)
{
    KX_REQUIRE_CORPUS("step");
    // What each file holds: its instances and faces as the reader counts them. A file that reads
    // with an error today names the message it gives ("partial"); once it reads whole, its row
    // loses the message. A file without a row fails: its figures are printed for its new row.
    const struct {
        const char* file;
        int32_t instances;
        int32_t faces;
        const char* partial = nullptr; // the error the file gives today, and why
    } known[] = {
        {"adapy_Ventilator.stp", 25971, 305},
        {"adapy_as1-oc-214.stp", 6357, 53},
        {"adapy_hullskin_face_0.stp", 76, 1},
        {"adapy_plate_2_curved_complex.stp", 73, 1},
        {"ansys_TutorialBoard.stp", 32083, 1476},
        {"ansys_flow_over_cylinder.stp", 102, 1},
        {"ansys_race_car_nose.stp", 34049, 141},
        {"cadex_nist_ctc_02_asme1_ap242-1.stp", 44844, 487},
        {"cadex_omni_wheel.stp", 9211, 263},
        {"cadquery_red_cube_blue_cylinder.step", 303, 9},
        {"calculix_halter.stp", 54717, 105},
        {"gmsh_component8.step", 825, 21},
        {"gmsh_step_boundary_colors.stp", 210, 6},
        {"kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 3965, 123},
        // A face of it runs past its bounds once converted (its import tests say so).
        {"kicad_C_Disc_D11.0mm_W5.0mm_P7.50mm.step", 674, 10},
        // FILE_NAME gives its author as a string where a list belongs: a warning.
        {"kicad_JST_SH_SM04B-SRSS-TB.STEP", 2374, 111},
        {"kicad_L_CommonMode_Toroid_Bourns_8100.step", 102351, 792},
        {"kicad_TO-220-3_Vertical.step", 1896, 48},
        {"meshkit_sphere.stp", 87, 2},
        {"occt_linkrods.step", 18619, 37},
        {"occt_screw.step", 1235, 10},
        {"occtdata_as1_motor.step", 12865, 276},
        {"occtdata_bug27453_165-174_piattello.stp", 11263, 313},
        {"occtdata_bug32596_abc_0_13.step", 4350, 99},
        {"occtdata_trj10_ch1-id-chs.stp", 551, 13},
        {"occtdata_trj5_s1-in-214.stp", 3869, 108},
        {"occtdata_trj9_ap209-mp.stp", 1103, 20},
    };
    const fs::path corpus = KxCorpusPath("step");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        const auto k =
            std::find_if(std::begin(known), std::end(known), [&](const auto& c) { return name == c.file; });
        const char* partial = k == std::end(known) ? nullptr : k->partial;
        KxstepCAPTURE capture;
        KxstepMODEL m;
        ASSERT_TRUE(KxStepReadModel(KxGlobalIoContext(), m, KxUtf8ToU16(entry.path().string())).OkP())
            << entry.path() << capture.text;
        if (partial) {
            EXPECT_TRUE(capture.Has("[エラー]")) << name << " reads whole now: its row loses the message\n"
                                                 << capture.text;
            EXPECT_TRUE(capture.Has(partial)) << name << capture.text;
        } else {
            EXPECT_FALSE(capture.Has("[エラー]")) << entry.path() << capture.text;
        }
        const auto* fn = dynamic_cast<const KxstepFILEname*>(m.FindHeader(306));
        ASSERT_TRUE(fn) << entry.path();
        EXPECT_FALSE(fn->name.EmptyP()) << entry.path();
        EXPECT_NE(m.FindHeader(307), nullptr) << entry.path();
        if (k == std::end(known)) {
            ADD_FAILURE() << name << " has no row in the table of corpus files; today it gives {\"" << name
                          << "\", " << m.InstanceCount() << ", " << m.FaceCount() << "}"
                          << (capture.Has("[エラー]") ? " with an error" : "") << "\n"
                          << capture.text;
        } else {
            EXPECT_EQ(m.InstanceCount(), k->instances) << name;
            EXPECT_EQ(m.FaceCount(), k->faces) << name;
        }
        if (entry.path().filename() == "ansys_TutorialBoard.stp") {
            EXPECT_EQ(m.InFileCount(24), 1476u);
            EXPECT_EQ(m.InFileCount(168), 222u);
            EXPECT_EQ(m.InFileCount(58), 3541u);
            EXPECT_STREQ(fn->name.c_str(), "CCA.stp");
            EXPECT_EQ(m.Protocol(), 203);
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}

// The program itself: a STEP file given to the batch translator is read, converted and written,
// with the summary lines and the processing summary on the way.
TEST(StepCorpusCli, ReadConvertedAndWritten)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step/cadquery_red_cube_blue_cylinder.step");
    const KxtranslateRUN t = KxTranslateToStl(KxCorpusPath("step/cadquery_red_cube_blue_cylinder.step"));
    const std::string& out = t.out;
    EXPECT_EQ(t.status, 0) << out;
    EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
    EXPECT_NE(out.find("ADVANCED_FACE"), std::string::npos) << out;
    EXPECT_NE(out.find("0トップ・アセンブリの総数"), std::string::npos) << out;
    EXPECT_NE(out.find("2要素の総数"), std::string::npos) << out;
    EXPECT_TRUE(t.wroteOutput);
}

// Files that read whole with warnings: the batch run exits 0 with no error line.
TEST(StepCorpusCli, WholeWithWarningsExitsZero)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step");
    const struct {
        const char* file;
        const char* elements; // the summary line's count
        const char* warning;
    } cases[] = {
        {"kicad_JST_SH_SM04B-SRSS-TB.STEP", "7要素の総数", "FILE_NAME: the author is a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const KxtranslateRUN t = KxTranslateToStl(KxCorpusPath(std::string("step/") + c.file));
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_EQ(t.out.find("[エラー]"), std::string::npos) << t.out;
        EXPECT_NE(t.out.find(c.elements), std::string::npos) << t.out;
        EXPECT_NE(t.out.find(c.warning), std::string::npos) << t.out;
        EXPECT_TRUE(t.wroteOutput);
    }
}

} // namespace
