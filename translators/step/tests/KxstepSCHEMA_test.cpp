/*
 * Checks that STEP entity names, the type codes the translator uses and the schema file agree. A
 * code is not written in the file: it follows from the position of a line behind the begin marker,
 * so one line added or removed shifts the codes behind it. The first tests hold the real file,
 * loaded once and shared, against a fixed list of codes and against the entity factory. A further
 * test searches the translator's sources for code numbers and looks them up in that same list. The
 * last ones write small files of their own to pin down which texts load and how codes, names and
 * kinds come out.
 */
#include "translators/step/KxstepSCHEMA.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/KxprogramDIR.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepENT.h"

#include <unistd.h>
#include "step_test_util.h"

namespace
{

namespace fs = std::filesystem;

// Every type code that the translator relies on, with the entity name that must stand on its line.
struct CodeName {
    int code;
    // Compared with the name the code's record keeps. Where a line holds two names the record
    // keeps the second, so that is the one to enter here.
    const char* name;
};
// Gaps in the numbers are codes that are not checked by name. The list also serves as the set of
// known codes for the source search below, so a number newly used in the sources needs a row here,
// or that test fails.
constexpr CodeName kCodes[] = {
    {23, "ADVANCED_BREP_SHAPE_REPRESENTATION"},
    {24, "ADVANCED_FACE"},
    {25, "ANNOTATION_CURVE_OCCURRENCE"},
    {27, "ANNOTATION_TEXT_OCCURRENCE"},
    {28, "APPLICATION_CONTEXT"},
    {29, "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM"},
    {30, "APPLICATION_PROTOCOL_DEFINITION"},
    {31, "APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT"},
    {32, "APPROVAL"},
    {34, "APPROVAL_DATE_TIME"},
    {35, "APPROVAL_PERSON_ORGANIZATION"},
    {37, "APPROVAL_ROLE"},
    {38, "APPROVAL_STATUS"},
    {43, "AXIS1_PLACEMENT"},
    {44, "AXIS2_PLACEMENT_2D"},
    {45, "AXIS2_PLACEMENT_3D"},
    {46, "BEZIER_CURVE"},
    {47, "BEZIER_SURFACE"},
    {48, "BOUNDARY_CURVE"},
    {51, "BOUNDED_SURFACE_CURVE"},
    {52, "BREP_WITH_VOIDS"},
    {53, "B_SPLINE_CURVE"},
    {54, "B_SPLINE_CURVE_WITH_KNOTS"},
    {55, "B_SPLINE_SURFACE"},
    {56, "B_SPLINE_SURFACE_WITH_KNOTS"},
    {57, "CALENDAR_DATE"},
    {58, "CARTESIAN_POINT"},
    {61, "CARTESIAN_TRANSFORMATION_OPERATOR_3D"},
    {62, "CC_DESIGN_APPROVAL"},
    {65, "CC_DESIGN_DATE_AND_TIME_ASSIGNMENT"},
    {66, "CC_DESIGN_PERSON_AND_ORGANIZATION_ASSIGNMENT"},
    {67, "CC_DESIGN_SECURITY_CLASSIFICATION"},
    {74, "CIRCLE"},
    {75, "CLOSED_SHELL"},
    {76, "COMPOSITE_CURVE"},
    {78, "COMPOSITE_CURVE_SEGMENT"},
    {79, "COMPOSITE_TEXT"},
    {80, "COMPOSITE_TEXT_WITH_ASSOCIATED_CURVES"},
    {81, "COMPOSITE_TEXT_WITH_BLANKING_BOX"},
    {82, "COMPOSITE_TEXT_WITH_EXTENT"},
    {86, "CONIC"},
    {87, "CONICAL_SURFACE"},
    {88, "CONNECTED_EDGE_SET"},
    {89, "CONSTRUCTION_HISTORY_SHAPE_REPRESENTATION"},
    {90, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION"},
    {95, "CONVERSION_BASED_UNIT"},
    {96, "COORDINATED_UNIVERSAL_TIME_OFFSET"},
    {98, "CURVE_BOUNDED_SURFACE"},
    {100, "CYLINDRICAL_SURFACE"},
    {103, "DATE_AND_TIME"},
    {105, "DATE_TIME_ROLE"},
    {106, "DEFINED_SYMBOL"},
    {107, "DEFINITIONAL_REPRESENTATION"},
    {109, "DESIGN_CONTEXT"},
    {111, "DIMENSION_CURVE"},
    {112, "DIMENSION_CURVE_TERMINATOR"},
    {115, "DIRECTION"},
    {117, "DOCUMENT_FILE"},
    {123, "DRAUGHTING_CALLOUT"},
    {124, "DRAUGHTING_MODEL"},
    {125, "DRAWING_DEFINITION"},
    {127, "DRAWING_SHEET_REVISION"},
    {128, "DRAWING_SHEET_REVISION_USAGE"},
    {130, "EDGE_BASED_WIREFRAME_MODEL"},
    {131, "EDGE_BASED_WIREFRAME_SHAPE_REPRESENTATION"},
    {132, "EDGE_CURVE"},
    {133, "EDGE_LOOP"},
    {136, "ELLIPSE"},
    {139, "EXTERNAL_SOURCE"},
    {141, "FACETED_BREP"},
    {142, "FACETED_BREP_SHAPE_REPRESENTATION"},
    {143, "FACE_BOUND"},
    {144, "FACE_OUTER_BOUND"},
    {145, "FACE_SURFACE"},
    {147, "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION"},
    {148, "GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION"},
    {149, "GEOMETRIC_CURVE_SET"},
    {150, "GEOMETRIC_REPRESENTATION_CONTEXT"},
    {152, "GEOMETRIC_SET"},
    {153, "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT"},
    {154, "GLOBAL_UNIT_ASSIGNED_CONTEXT"},
    {155, "HYPERBOLA"},
    {156, "INTERSECTION_CURVE"},
    {157, "ITEM_DEFINED_TRANSFORMATION"},
    {158, "LEADER_CURVE"},
    {159, "LEADER_DIRECTED_CALLOUT"},
    {160, "LEADER_TERMINATOR"},
    {161, "LENGTH_MEASURE_WITH_UNIT"},
    {162, "LENGTH_UNIT"},
    {163, "LINE"},
    {164, "LINEAR_DIMENSION"},
    {165, "LOCAL_TIME"},
    {168, "MANIFOLD_SOLID_BREP"},
    {169, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION"},
    {170, "MAPPED_ITEM"},
    {174, "MECHANICAL_CONTEXT"},
    {175, "NAMED_UNIT"},
    {176, "NEXT_ASSEMBLY_USAGE_OCCURRENCE"},
    {179, "OFFSET_SURFACE"},
    {180, "OPEN_SHELL"},
    {182, "ORGANIZATION"},
    {186, "ORIENTED_CLOSED_SHELL"},
    {187, "ORIENTED_EDGE"},
    {188, "ORIENTED_FACE"},
    {191, "OUTER_BOUNDARY_CURVE"},
    {192, "PARABOLA"},
    {195, "PCURVE"},
    {196, "PERSON"},
    {198, "PERSON_AND_ORGANIZATION"},
    {200, "PERSON_AND_ORGANIZATION_ROLE"},
    {202, "PLANAR_EXTENT"},
    {203, "PLANAR_BOX"},
    {204, "PLANE"},
    {205, "PLANE_ANGLE_MEASURE_WITH_UNIT"},
    {206, "PLANE_ANGLE_UNIT"},
    {207, "POINT"},
    {211, "POLYLINE"},
    {212, "POLY_LOOP"},
    {213, "PRE_DEFINED_TERMINATOR_SYMBOL"},
    {214, "PRODUCT"},
    {215, "PRODUCT_CATEGORY"},
    {216, "PRODUCT_CATEGORY_RELATIONSHIP"},
    {220, "PRODUCT_DEFINITION"},
    {221, "PRODUCT_DEFINITION_CONTEXT"},
    {223, "PRODUCT_DEFINITION_FORMATION"},
    {224, "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE"},
    {226, "PRODUCT_DEFINITION_SHAPE"},
    {228, "PRODUCT_DEFINITION_WITH_ASSOCIATED_DOCUMENTS"},
    {229, "PRODUCT_RELATED_PRODUCT_CATEGORY"},
    {231, "PROJECTION_CURVE"},
    {232, "PROPERTY_DEFINITION"},
    {233, "PROPERTY_DEFINITION_REPRESENTATION"},
    {235, "QUASI_UNIFORM_CURVE"},
    {236, "QUASI_UNIFORM_SURFACE"},
    {237, "RATIONAL_B_SPLINE_CURVE"},
    {238, "RATIONAL_B_SPLINE_SURFACE"},
    {240, "RECTANGULAR_TRIMMED_SURFACE"},
    {242, "REPRESENTATION"},
    {243, "REPRESENTATION_CONTEXT"},
    {245, "REPRESENTATION_MAP"},
    {246, "REPRESENTATION_RELATIONSHIP"},
    {247, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION"},
    {248, "SEAM_CURVE"},
    {249, "SECURITY_CLASSIFICATION"},
    {251, "SECURITY_CLASSIFICATION_LEVEL"},
    {255, "SHAPE_DEFINITION_REPRESENTATION"},
    {256, "SHAPE_REPRESENTATION"},
    {257, "SHAPE_REPRESENTATION_RELATIONSHIP"},
    {258, "SHELL_BASED_SURFACE_MODEL"},
    {261, "SI_UNIT"},
    {263, "SOLID_ANGLE_UNIT"},
    {266, "SPHERICAL_SURFACE"},
    {271, "SURFACE_CURVE"},
    {272, "SURFACE_OF_LINEAR_EXTRUSION"},
    {273, "SURFACE_OF_REVOLUTION"},
    {276, "SWEPT_SURFACE"},
    {277, "SYMBOL_TARGET"},
    {278, "TERMINATOR_SYMBOL"},
    {279, "TEXT_LITERAL"},
    {280, "TEXT_LITERAL_WITH_ASSOCIATED_CURVES"},
    {281, "TEXT_LITERAL_WITH_BLANKING_BOX"},
    {282, "TEXT_LITERAL_WITH_DELINEATION"},
    {283, "TEXT_LITERAL_WITH_EXTENT"},
    {284, "TEXT_STYLE"},
    {285, "TEXT_STYLE_FOR_DEFINED_FONT"},
    {286, "TEXT_STYLE_WITH_BOX_CHARACTERISTICS"},
    {287, "TEXT_STYLE_WITH_MIRROR"},
    {288, "TEXT_STYLE_WITH_SPACING"},
    {290, "TOROIDAL_SURFACE"},
    {291, "TRIMMED_CURVE"},
    {292, "UNCERTAINTY_MEASURE_WITH_UNIT"},
    {295, "VECTOR"},
    {298, "VERTEX_LOOP"},
    {299, "VERTEX_POINT"},
    {306, "FILE_NAME"},
    {307, "FILE_SCHEMA"},
    {308, "COLOUR_RGB"},
    {309, "CURVE_STYLE"},
    {310, "CURVE_STYLE_RENDERING"},
    {311, "DEGENERATE_TOROIDAL_SURFACE"},
    {312, "DRAUGHTING_PRE_DEFINED_COLOUR"},
    {313, "DRAUGHTING_PRE_DEFINED_CURVE_FONT"},
    {314, "DRAUGHTING_PRE_DEFINED_TEXT_FONT"},
    {315, "FILL_AREA_STYLE"},
    {316, "FILL_AREA_STYLE_COLOUR"},
    {317, "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION"},
    {318, "OVERRIDING_STYLED_ITEM"},
    {319, "POINT_STYLE"},
    {320, "PRESENTATION_LAYER_ASSIGNMENT"},
    {321, "PRESENTATION_STYLE_ASSIGNMENT"},
    {322, "STYLED_ITEM"},
    {323, "SURFACE_RENDERING_PROPERTIES"},
    {324, "SURFACE_SIDE_STYLE"},
    {325, "SURFACE_STYLE_BOUNDARY"},
    {326, "SURFACE_STYLE_FILL_AREA"},
    {327, "SURFACE_STYLE_PARAMETER_LINE"},
    {328, "SURFACE_STYLE_RENDERING"},
    {329, "SURFACE_STYLE_RENDERING_WITH_PROPERTIES"},
    {330, "SURFACE_STYLE_USAGE"},
    {331, "MACHINING_WORKPLAN"},
    {332, "MACHINING_PROCESS_SEQUENCE_RELATIONSHIP"},
    {333, "MACHINING_WORKSTEP"},
    {334, "MACHINING_OPERATION_RELATIONSHIP"},
    {335, "FREEFORM_MILLING_OPERATION"},
    {336, "MACHINING_TOOLPATH_SEQUENCE_RELATIONSHIP"},
    {337, "MACHINING_TOOLPATH"},
    {338, "ACTION_PROPERTY_REPRESENTATION"},
    {339, "ACTION_PROPERTY"},
};

const KxstepNAMEtable& Table()
{
    // Loaded on the first call and then shared by the tests that use the real file. The result is
    // kept as well, so a failed load is reported by each test that asks for the table, not just by
    // the first.
    static KxstepNAMEtable table;
    static const bool loaded = table.Load("stepschema");
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a reference.
    EXPECT_TRUE(loaded);
    return table;
}

TEST(StepSchemaFile, EveryKnownCodeStandsOnItsLine)
{
    // Both directions are checked: the name must give the code, and the code must give the name.
    // If a line were added ahead of CIRCLE, its lookup would give 75 instead of 74, and the later
    // rows would fail with it.
    for (const CodeName& c : kCodes) {
        int kind = 0, code = 0;
        EXPECT_TRUE(Table().Lookup(c.name, kind, code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        const KxstepNAMErec* r = Table().CodeRecord(c.code);
        // Must stop the test here, since the next line reads through the pointer.
        ASSERT_NE(r, nullptr) << c.code;
        EXPECT_EQ(r->name, c.name);
    }
}

TEST(StepSchemaFile, EveryClassOfTheFactoryIsMarkedForReading)
{
    for (const CodeName& c : kCodes) {
        const KxstepNEWent simple = KxStepCreateEntity(c.code, false);
        // The factory makes no object of its own for some listed codes; the kind on their line is
        // left open here.
        if (!simple.object)
            continue;
        int kind = 0, code = 0;
        // The result needs no check of its own: a name that is not found leaves the kind at
        // KxstepSKIPkind, and the comparison below then fails.
        Table().Lookup(c.name, kind, code);
        EXPECT_EQ(kind, KxstepCLASSkind) << c.name;
    }
}

// Every code that has a row in the factory's table (an object, or nothing, in either variant) is a
// "+" line of the file, and its objects carry that code or a partial-entity code.
TEST(StepSchemaFile, EveryCodeOfTheFactoryIsMarkedForReading)
{
    // Counts the codes that have a row, so that the test cannot pass when the factory turns down
    // everything.
    int rows = 0;
    for (int code = 0; code <= kStepLastCountedCode; ++code) {
        const KxstepNEWent whole = KxStepCreateEntity(code, false);
        const KxstepNEWent part = KxStepCreateEntity(code, true);
        // A code is without a row only if both variants say skip. One that is known just as a
        // whole entity, or just as a part of a complex one, still has to be on a "+" line.
        if (whole.skip && part.skip)
            continue;
        ++rows;
        const KxstepNAMErec* r = Table().CodeRecord(code);
        ASSERT_NE(r, nullptr) << code;
        EXPECT_EQ(r->kind, KxstepCLASSkind) << code << " " << r->name;
        // Goes over addresses, because an initializer list of the results themselves would have to
        // copy them.
        for (const KxstepNEWent* made : {&whole, &part})
            if (made->object) {
                const int given = made->object->typeCode;
                // Three answers are right: the code asked for, a partial-entity code, which lies
                // above the last counted code, or, for the product definition formation alone, the
                // code of its SS form.
                EXPECT_TRUE(given == code ||
                            (given > kStepLastCountedCode && given <= kStepLastPartialCode) ||
                            (code == kxstep::kProductDefinitionFormation &&
                             given == kxstep::kProductDefinitionFormationSS))
                    << code << " gives " << given;
            }
    }
    EXPECT_GT(rows, 100);
}

// The numbers the translator's sources use as type codes (the named codes of KxstepCODES.h, typed
// lookups, part searches, code tests and the summary rows) must all be codes of the table above,
// so that a line added or removed in the file shows here.
TEST(StepSchemaFile, CodesUsedInTheSourcesAreKnown)
{
    // 12 has to be let in by hand: the codes of the file begin at 14, so no row of the list can
    // supply it.
    std::set<int> known{0, 12}; // 0: no code
    for (const CodeName& c : kCodes)
        known.insert(c.code);
    // The partial-entity codes follow on the last listed code, 339, and have no names in the list.
    // Both ends count; a code above 358 used in the sources fails until this range is widened.
    for (int partial = 340; partial <= 358; ++partial)
        known.insert(partial);
    // The digits behind one of these beginnings are captured, so "case 58" gives 58. The match is
    // by text alone: a numeric case label of a switch over something else is taken for a type code
    // too, and a FindTyped call is seen only if its first argument holds no comma or parenthesis.
    const std::regex use(
        R"((?:case |FindTyped\([^,()]+, |FindPart\(|typeCode == |code == |Make<\w+>\()(\d+))");
    int seen = 0;
    // Does not go down into subdirectories, so the numbers in these tests are not searched.
    for (const auto& entry : fs::directory_iterator(fs::path(QUORLIN_SOURCE_DIR) / "translators" / "step")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // Needs a variable of its own: the regex iterators point into the string, and a temporary
        // would be gone while they still run.
        const std::string s = text.str();
        // The rows of the processing summary.
        const std::regex rows(R"(Rows\[\] = \{([^}]*)\})");
        // The list may run over several lines, as the pattern takes everything up to the first
        // closing brace.
        for (std::sregex_iterator it(s.begin(), s.end(), rows), end; it != end; ++it) {
            const std::string list = (*it)[1].str();
            const std::regex number(R"(\d+)");
            // A default-made iterator marks the end of any search, so the inner loop can share
            // "end" with the outer one.
            for (std::sregex_iterator n(list.begin(), list.end(), number); n != end; ++n) {
                ++seen;
                EXPECT_TRUE(known.count(std::stoi(n->str())))
                    << entry.path().filename() << ": row " << n->str();
            }
        }
        // The named codes.
        if (entry.path().filename() == "KxstepCODES.h") {
            // The comma is part of the pattern: a constant without one behind its number is not
            // seen.
            const std::regex named(R"(\bk\w+ = (\d+),)");
            for (std::sregex_iterator it(s.begin(), s.end(), named), end; it != end; ++it) {
                ++seen;
                EXPECT_TRUE(known.count(std::stoi((*it)[1].str()))) << "KxstepCODES.h: " << (*it)[0].str();
            }
        }
        for (std::sregex_iterator it(s.begin(), s.end(), use), end; it != end; ++it) {
            const int code = std::stoi((*it)[1].str());
            ++seen;
            EXPECT_TRUE(known.count(code)) << entry.path().filename() << ": " << (*it)[0].str();
        }
    }
    // Guards the patterns themselves: if the sources were written in another style, nothing would
    // match and the checks above would pass without testing anything.
    EXPECT_GT(seen, 150);
}

struct LoadCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* text;
    bool ok;
};

class StepSchemaLoad : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(StepSchemaLoad, Result)
{
    // The process number keeps test processes that run at the same time from writing to the same
    // file.
    const fs::path p = fs::temp_directory_path() / ("stepschema_" + std::to_string(::getpid()));
    // The unnamed stream is closed at the end of this statement, so the text is on disk before it
    // is loaded. Binary mode keeps the CR LF case as written.
    std::ofstream(p, std::ios::binary) << GetParam().text;
    KxstepNAMEtable t;
    EXPECT_EQ(t.LoadPath(p), GetParam().ok);
    fs::remove(p);
}

// Both markers are required; text ahead of the first and behind the last is allowed. Between them
// an empty line or one that begins with "#" or "//" makes the load fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepSchemaLoad,
    ::testing::Values(LoadCase{"Good", "x\n/* Begin_of_File */\n+ A\n/* End_of_File */\n", true},
                      LoadCase{"EndMarkerWithText", "/* Begin_of_File */\n+ A\n/* End_of_File */ more\n",
                               true},
                      LoadCase{"NoBegin", "+ A\n/* End_of_File */\n", false},
                      LoadCase{"NoEnd", "/* Begin_of_File */\n+ A\n", false},
                      LoadCase{"EmptyLine", "/* Begin_of_File */\n+ A\n\n/* End_of_File */\n", false},
                      LoadCase{"HashLine", "/* Begin_of_File */\n# A\n/* End_of_File */\n", false},
                      LoadCase{"OtherSlashLine", "/* Begin_of_File */\n// A\n/* End_of_File */\n", false},
                      LoadCase{"CrLf", "/* Begin_of_File */\r\n+ A\r\n/* End_of_File */\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepSchemaTable, CodesNamesAndKinds)
{
    const fs::path p = fs::temp_directory_path() / ("stepschema_k_" + std::to_string(::getpid()));
    {
        std::ofstream out(p, std::ios::binary);
        out << "/* Begin_of_File */\n+ FIRST\n";
        // These eight lines without names take the codes 15 to 22, so the next line, the tenth,
        // gets 14 + 9 = 23.
        for (int k = 0; k < 8; ++k)
            out << "-\n";
        out << "= TENTH OTHER_NAME\n+\n+ TWELFTH_NAME_THAT_IS_LONG_A\n+ TWELFTH_NAME_THAT_IS_LONG_B\n/* "
               "End_of_File */\n";
    }
    KxstepNAMEtable t;
    ASSERT_TRUE(t.LoadPath(p));
    fs::remove(p);
    int kind = 0, code = 0;
    EXPECT_TRUE(t.Lookup("FIRST", kind, code));
    EXPECT_EQ(code, 14);
    EXPECT_EQ(kind, KxstepCLASSkind);
    EXPECT_TRUE(t.Lookup("TENTH", kind, code));
    EXPECT_EQ(code, 23);
    EXPECT_EQ(kind, KxstepGENERICkind);
    EXPECT_TRUE(t.Lookup("OTHER_NAME", kind, code));
    EXPECT_EQ(code, 23);
    // Both names of the line lead to code 23, but its record keeps the second.
    EXPECT_EQ(t.CodeRecord(23)->name, "OTHER_NAME");
    // The lone "+" has no name and so no record, yet it uses up code 24: the next line gets 25.
    EXPECT_EQ(t.CodeRecord(24), nullptr);
    // Names equal in their first 20 characters share a bucket and are still told apart.
    EXPECT_EQ(KxstepNAMEtable::HashName("TWELFTH_NAME_THAT_IS_LONG_A"),
              KxstepNAMEtable::HashName("TWELFTH_NAME_THAT_IS_LONG_B"));
    EXPECT_TRUE(t.Lookup("TWELFTH_NAME_THAT_IS_LONG_A", kind, code));
    EXPECT_EQ(code, 25);
    EXPECT_TRUE(t.Lookup("TWELFTH_NAME_THAT_IS_LONG_B", kind, code));
    EXPECT_EQ(code, 26);
    // A failed lookup also overwrites what the last one left: the code goes from 26 to 0 and the
    // kind to skip.
    EXPECT_FALSE(t.Lookup("MISSING", kind, code));
    EXPECT_EQ(kind, KxstepSKIPkind);
    EXPECT_EQ(code, 0);
}

} // namespace
