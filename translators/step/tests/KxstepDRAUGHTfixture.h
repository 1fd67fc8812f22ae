// Small AP214 draughting and machining files for the tests of the draughting and tool-path import
// (the same texts are seeds of the STEP fuzz targets).
#pragma once

#include <string>

#include "step_test_util.h"

namespace kxstepdraught
{

// A linear dimension (two dimension curves ending in filled arrows at their target ends, two
// projection curves, one text in red), a styled annotation curve in green, a leader callout on a
// drawing sheet with one leader curve without terminators, and a text with a character above 255
// on the sheet.
inline constexpr const char* kDimensionData = R"(#1=CARTESIAN_POINT('',(5.,5.,0.));
#2=CARTESIAN_POINT('',(0.,5.,0.));
#3=CARTESIAN_POINT('',(10.,5.,0.));
#4=CARTESIAN_POINT('',(0.,0.,0.));
#5=CARTESIAN_POINT('',(10.,0.,0.));
#6=CARTESIAN_POINT('',(0.,7.,0.));
#7=CARTESIAN_POINT('',(10.,7.,0.));
#10=POLYLINE('dimA',(#1,#2));
#11=POLYLINE('dimB',(#1,#3));
#12=POLYLINE('projA',(#4,#6));
#13=POLYLINE('projB',(#5,#7));
#14=POLYLINE('free',(#4,#5));
#15=POLYLINE('leader',(#6,#7,#3));
#20=COLOUR_RGB('',1.,0.,0.);
#21=TEXT_STYLE_FOR_DEFINED_FONT(#20);
#22=TEXT_STYLE('',#21);
#23=PRESENTATION_STYLE_ASSIGNMENT((#22));
#24=DRAUGHTING_PRE_DEFINED_COLOUR('green');
#25=CURVE_STYLE('',$,$,#24);
#26=PRESENTATION_STYLE_ASSIGNMENT((#25));
#30=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()DIMENSION_CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#10));
#31=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()DIMENSION_CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#11));
#40=PRE_DEFINED_TERMINATOR_SYMBOL('filled arrow');
#41=AXIS2_PLACEMENT_3D('',#1,$,$);
#42=SYMBOL_TARGET('',#41,2.5,1.5);
#43=DEFINED_SYMBOL('',#40,#42);
#44=(ANNOTATION_OCCURRENCE()ANNOTATION_SYMBOL_OCCURRENCE()DIMENSION_CURVE_TERMINATOR(.TARGET.)GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#43)TERMINATOR_SYMBOL(#30));
#45=(ANNOTATION_OCCURRENCE()ANNOTATION_SYMBOL_OCCURRENCE()DIMENSION_CURVE_TERMINATOR(.TARGET.)GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#43)TERMINATOR_SYMBOL(#31));
#50=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()PROJECTION_CURVE()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#12));
#51=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()PROJECTION_CURVE()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#13));
#60=CARTESIAN_POINT('',(5.,6.,0.));
#61=AXIS2_PLACEMENT_3D('',#60,$,$);
#62=DRAUGHTING_PRE_DEFINED_TEXT_FONT('ISO 3098');
#63=TEXT_LITERAL('','10.00',#61,'baseline centre',.RIGHT.,#62);
#64=(ANNOTATION_OCCURRENCE()ANNOTATION_TEXT_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((#23),#63));
#70=(DIMENSION_CURVE_DIRECTED_CALLOUT()DRAUGHTING_CALLOUT((#30,#31,#44,#45,#50,#51,#64))GEOMETRIC_REPRESENTATION_ITEM()LINEAR_DIMENSION()REPRESENTATION_ITEM(''));
#80=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')STYLED_ITEM((),#14));
#81=STYLED_ITEM('',(#26),#80);
#90=DRAUGHTING_MODEL('',(#70,#81),$);
#100=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()LEADER_CURVE()REPRESENTATION_ITEM('')STYLED_ITEM((#26),#15));
#101=LEADER_DIRECTED_CALLOUT('',(#100));
#102=TEXT_LITERAL('','\X2\3042\X0\B',#61,'baseline left',.RIGHT.,#62);
#110=DRAWING_SHEET_REVISION('Sheet 1',(#101,#102),$,'A');
#111=DRAWING_SHEET_REVISION_USAGE(#110,$,'1');
)";

// Styled items and composite texts that lead back to themselves, beside one usable text.
inline constexpr const char* kCycleData = R"(#1=CARTESIAN_POINT('',(0.,0.,0.));
#2=AXIS2_PLACEMENT_3D('',#1,$,$);
#3=TEXT_LITERAL('','ONE',#2,'baseline left',.RIGHT.,$);
#4=TEXT_LITERAL('','TWO',#2,'baseline left',.RIGHT.,$);
#10=STYLED_ITEM('',(),#11);
#11=STYLED_ITEM('',(),#10);
#12=STYLED_ITEM('',(),#12);
#20=COMPOSITE_TEXT('',(#21,#3));
#21=COMPOSITE_TEXT_WITH_EXTENT('',(#20,#22,#4),$);
#22=COMPOSITE_TEXT('',(#22,#21));
#30=DRAUGHTING_MODEL('',(#10,#12,#20,#22),$);
)";

// One workplan whose six worksteps are related at the positions 2, 0, 1, 1 (a duplicate), 5 and
// -1, in that instance order; each workstep has one operation with one tool path with one
// representation holding one polyline (#11 to #16, in the workstep's instance order). A property
// named in other letter case and a representation of points only link nothing.
inline std::string MachiningData()
{
    std::string s = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                    "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#20=MACHINING_WORKPLAN('plan','',$,$,$);\n";
    const char* positions[6] = {"2.", "0.", "1.", "1.", "5.", "-1."};
    for (int i = 1; i <= 6; ++i) {
        const std::string k = std::to_string(i);
        s += "#1" + k + "=POLYLINE('path" + k + "',(#1,#2,#3));\n";
        s += "#2" + k + "=MACHINING_WORKSTEP('step" + k + "','',$,$,$);\n";
        s += "#3" + k + "=FREEFORM_MILLING_OPERATION('op" + k + "','',$,$,$,$,$,$,$);\n";
        s += "#4" + k + "=MACHINING_TOOLPATH('tp" + k + "','',$,$);\n";
        s += "#5" + k + "=ACTION_PROPERTY('basic curve','',#4" + k + ");\n";
        s += "#6" + k + "=REPRESENTATION('',(#1,#1" + k + "),$);\n";
        s += "#7" + k + "=ACTION_PROPERTY_REPRESENTATION('','',#5" + k + ",#6" + k + ");\n";
        s += "#8" + k + "=MACHINING_OPERATION_RELATIONSHIP('','',#2" + k + ",#3" + k + ");\n";
        s += "#9" + k + "=MACHINING_PROCESS_SEQUENCE_RELATIONSHIP('','',#20,#2" + k + "," + positions[i - 1] +
             ");\n";
        s += "#10" + k + "=MACHINING_TOOLPATH_SEQUENCE_RELATIONSHIP('','',#3" + k + ",#4" + k + ",0.);\n";
    }
    // Linked to nothing: 'Basic Curve' in other letter case, and points only.
    s +=
        "#200=POLYLINE('stray',(#1,#3));\n#201=REPRESENTATION('',(#200),$);\n"
        "#202=ACTION_PROPERTY('Basic Curve','',#41);\n#203=ACTION_PROPERTY_REPRESENTATION('','',#202,#201);\n"
        "#204=REPRESENTATION('',(#1,#2),$);\n#205=ACTION_PROPERTY_REPRESENTATION('','',#51,#204);\n";
    return s;
}

} // namespace kxstepdraught
