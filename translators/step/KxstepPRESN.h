// The presentation entities of the STEP reader: colours, the curve, point and surface styles,
// styled items, presentation layers and presentation representations. Each class keeps only the
// attributes that the import of colours and layers uses; references stay instance numbers.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxstr.h"
#include "translators/step/KxstepENT.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class Kxcolor;

// The colour family: the model colour an instance stands for.
class KxstepCOLOUR : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    // A colour of the colour table, never null. No reference is added: a colour the table has just
    // made belongs to nobody until the caller holds it.
    virtual Kxcolor* ToColor() const = 0;
};
class KxstepCOLOURrgb : public KxstepCOLOUR
{
  public:
    using KxstepCOLOUR::KxstepCOLOUR;
    void Read(KxstepLN& ln) override;
    // The table's colour for red, green and blue within [0, 1]; palette entry 0 otherwise.
    Kxcolor* ToColor() const override;
    double rgb[3] = {0, 0, 0};
};
class KxstepDRAFTpreDEFcolour : public KxstepCOLOUR
{
  public:
    using KxstepCOLOUR::KxstepCOLOUR;
    void Read(KxstepLN& ln) override;
    // The palette entry of the colour's index.
    Kxcolor* ToColor() const override;
    int32_t index = 0; // 1 black, 2 red, 3 green, 4 blue, 5 yellow, 6 magenta, 7 cyan, 8 white; 0 other
};
// The palette index of a pre-defined colour name (letter case ignored); 0 for other names.
int32_t KxStepPreDefinedColourIndex(std::string_view name);

// One reference kept: the colour of a point, curve, fill area or rendering, the style of a
// surface side, boundary or parameter line, the fill area of a surface style.
class KxstepONEref : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    int32_t ref = 0;
};
// "(" then `skips` attributes passed over, then the reference; nothing without the "(".
void KxStepReadRefAfter(KxstepLN& ln, int skips, int32_t& ref);
// The reference after `Skips` attributes.
template <int Skips> class KxstepREFafter : public KxstepONEref
{
  public:
    using KxstepONEref::KxstepONEref;
    void Read(KxstepLN& ln) override { KxStepReadRefAfter(ln, Skips, ref); }
};
class KxstepPOINTstyle : public KxstepREFafter<3>
{
  public:
    using KxstepREFafter<3>::KxstepREFafter;
    int32_t& MarkerColour() { return ref; }
};
class KxstepCURVEstyle : public KxstepREFafter<3>
{
  public:
    using KxstepREFafter<3>::KxstepREFafter;
    int32_t& CurveColour() { return ref; }
};
class KxstepCURVEstyleRENDERING : public KxstepREFafter<1>
{
  public:
    using KxstepREFafter<1>::KxstepREFafter;
    int32_t& Properties() { return ref; }
};
class KxstepSURFACEstyleUSAGE : public KxstepONEref
{
  public:
    using KxstepONEref::KxstepONEref;
    void Read(KxstepLN& ln) override;
    int32_t& Style() { return ref; }
    Kxstr side; // .BOTH., .POSITIVE. or .NEGATIVE.
};
class KxstepSURFACEstyleFILLarea : public KxstepREFafter<0>
{
  public:
    using KxstepREFafter<0>::KxstepREFafter;
    int32_t& FillArea() { return ref; }
};
class KxstepSURFACEstyleBDRY : public KxstepSURFACEstyleFILLarea
{
  public:
    using KxstepSURFACEstyleFILLarea::KxstepSURFACEstyleFILLarea;
};
class KxstepSURFACEstylePARAMline : public KxstepSURFACEstyleFILLarea
{
  public:
    using KxstepSURFACEstyleFILLarea::KxstepSURFACEstyleFILLarea;
};
class KxstepSURFACErenderingPROPERTIES : public KxstepSURFACEstyleFILLarea
{
  public:
    using KxstepSURFACEstyleFILLarea::KxstepSURFACEstyleFILLarea;
    int32_t& RenderedColour() { return ref; }
};
class KxstepSURFACEstyleRENDERING : public KxstepREFafter<1>
{
  public:
    using KxstepREFafter<1>::KxstepREFafter;
    int32_t& SurfaceColour() { return ref; }
};
class KxstepSURFACEstyleRENDERINGwPROP : public KxstepSURFACEstyleRENDERING
{
  public:
    using KxstepSURFACEstyleRENDERING::KxstepSURFACEstyleRENDERING;
};
class KxstepFILLareaSTYLEcolour : public KxstepONEref
{
  public:
    using KxstepONEref::KxstepONEref;
    void Read(KxstepLN& ln) override;
    int32_t& FillColour() { return ref; }
};

// A list of references: the styles of a surface side, the fill styles of a fill area, the styles
// of an assignment.
class KxstepREFlist : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    std::vector<int32_t> refs;
};
class KxstepSURFACEsideSTYLE : public KxstepREFlist
{
  public:
    using KxstepREFlist::KxstepREFlist;
    void Read(KxstepLN& ln) override; // name passed over
};
class KxstepFILLareaSTYLE : public KxstepSURFACEsideSTYLE
{
  public:
    using KxstepSURFACEsideSTYLE::KxstepSURFACEsideSTYLE;
};
class KxstepPRESNstyleASS : public KxstepREFlist
{
  public:
    using KxstepREFlist::KxstepREFlist;
    void Read(KxstepLN& ln) override;
};

class KxstepSTYLEDitem : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> styles;
    int32_t item = 0;
    // Filled by the style import with what it resolved.
    bool resolved = false;
    std::array<KxrPTR<KxrCOUNT>, 5> resolvedRefs;
};
class KxstepOVERRIDINGstyledITEM : public KxstepSTYLEDitem
{
  public:
    using KxstepSTYLEDitem::KxstepSTYLEDitem;
    void Read(KxstepLN& ln) override;
    int32_t overridden = 0;
};
// An overriding styled item that holds in the context of assembly occurrences only (the
// relationships or usages that place the styled item's part).
class KxstepCTXoverridingSTYLEDitem : public KxstepOVERRIDINGstyledITEM
{
  public:
    using KxstepOVERRIDINGstyledITEM::KxstepOVERRIDINGstyledITEM;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> context;
};
// STYLED_ITEM as a part of a complex instance.
class KxstepSTYLEDitem2 : public KxstepSTYLEDitem
{
  public:
    using KxstepSTYLEDitem::KxstepSTYLEDitem;
    void Read(KxstepLN& ln) override;
};

class KxstepPRESNlayerASS : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    std::vector<int32_t> items;
};

// REPRESENTATION and MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION.
class KxstepREPRESENTATION : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> items;
    int32_t context = 0;
};
class KxstepMECHdesignGEOMpresnREP : public KxstepREPRESENTATION
{
  public:
    using KxstepREPRESENTATION::KxstepREPRESENTATION;
};

// ---- texts, symbols and callouts

// TEXT_LITERAL as a part of a complex instance (no name attribute), and the base of the text
// literal family.
class KxstepTEXTliteral2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr literal;
    int32_t placement = 0;
    int32_t alignment = 0; // 0 baseline left, 1 baseline centre, 2 baseline right
    int32_t path = 0;      // 0 left, 1 right, 2 up, 3 down
    int32_t font = 0;

  protected:
    // literal, placement, alignment, path and font from the cursor on.
    void ReadFields(KxstepLN& ln);
};
class KxstepTEXTliteral : public KxstepTEXTliteral2
{
  public:
    using KxstepTEXTliteral2::KxstepTEXTliteral2;
    void Read(KxstepLN& ln) override; // name passed over
};
class KxstepTEXTliteralWasscCURVES : public KxstepTEXTliteral
{
  public:
    using KxstepTEXTliteral::KxstepTEXTliteral;
};
class KxstepTEXTliteralWdeli : public KxstepTEXTliteral
{
  public:
    using KxstepTEXTliteral::KxstepTEXTliteral;
};
class KxstepTEXTliteralWextent : public KxstepTEXTliteral
{
  public:
    using KxstepTEXTliteral::KxstepTEXTliteral;
    void Read(KxstepLN& ln) override;
    int32_t extent = 0; // PLANAR_EXTENT, or the PLANAR_BOX of a blanking box
};
class KxstepTEXTliteralWblankBOX : public KxstepTEXTliteralWextent
{
  public:
    using KxstepTEXTliteralWextent::KxstepTEXTliteralWextent;
};
// The alignment code of a TEXT_LITERAL alignment text and the path code of its path word.
int32_t KxStepTextAlignmentCode(std::string_view alignment);
int32_t KxStepTextPathCode(std::string_view path);

class KxstepDRAUGHTINGpreDEFINEDtextFONT : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
};

class KxstepTEXTstyle : public KxstepREFafter<1>
{
  public:
    using KxstepREFafter<1>::KxstepREFafter;
    int32_t& CharacterAppearance() { return ref; }
};
class KxstepTEXTstyleWmirror : public KxstepTEXTstyle
{
  public:
    using KxstepTEXTstyle::KxstepTEXTstyle;
};
class KxstepTEXTstyleWspacing : public KxstepTEXTstyle
{
  public:
    using KxstepTEXTstyle::KxstepTEXTstyle;
};
class KxstepTEXTstyleWboxCHAR : public KxstepTEXTstyle
{
  public:
    using KxstepTEXTstyle::KxstepTEXTstyle;
    void Read(KxstepLN& ln) override;
    double boxHeight = 0;
    double boxWidth = 0;
    double boxSlantAngle = 0;
    double boxRotateAngle = 0;
};
class KxstepTEXTstyleFORdefinedFONT : public KxstepREFafter<0>
{
  public:
    using KxstepREFafter<0>::KxstepREFafter;
    int32_t& TextColour() { return ref; }
};

class KxstepPLANARextent : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    double sizeX = 0;
    double sizeY = 0;
};
class KxstepPLANARbox : public KxstepPLANARextent
{
  public:
    using KxstepPLANARextent::KxstepPLANARextent;
};

class KxstepCOMPOSITEtext : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> collectedText;
};
class KxstepCOMPOSITEtextWassocCURVES : public KxstepCOMPOSITEtext
{
  public:
    using KxstepCOMPOSITEtext::KxstepCOMPOSITEtext;
};
class KxstepCOMPOSITEtextWblankBOX : public KxstepCOMPOSITEtext
{
  public:
    using KxstepCOMPOSITEtext::KxstepCOMPOSITEtext;
};
class KxstepCOMPOSITEtextWext : public KxstepCOMPOSITEtext
{
  public:
    using KxstepCOMPOSITEtext::KxstepCOMPOSITEtext;
};

class KxstepDEFINEDsymbol : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t definition = 0;
    int32_t target = 0;
};
class KxstepSYMBOLtarget : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t placement = 0;
    double xScale = 0;
    double yScale = 0;
};
class KxstepPREdefinedTermSymbol : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t terminator = 8; // see KxStepTerminatorCode
};
// The terminator code of a PRE_DEFINED_TERMINATOR_SYMBOL name (letter case ignored): 0 blanked
// arrow, 1 blanked box, 2 blanked dot, 3 dimension origin, 4 filled arrow, 5 filled box, 6 filled
// dot, 7 integral symbol, 8 open arrow, 9 slash, 10 unfilled arrow; 8 for any other name.
int32_t KxStepTerminatorCode(std::string_view name);

// TERMINATOR_SYMBOL as a part of a complex instance.
class KxstepTERMINATORsymbol2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t annotatedCurve = 0;
};
// DIMENSION_CURVE_TERMINATOR as a part of a complex instance.
class KxstepDIMcrvTERMINATOR2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t role = 0; // 1 target, 0 origin
};

// DRAUGHTING_CALLOUT as a part of a complex instance, and the base of the callouts.
class KxstepDRAUGHTINGcallout2 : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    std::vector<int32_t> contents;
};
class KxstepDRAUGHTINGcallout : public KxstepDRAUGHTINGcallout2
{
  public:
    using KxstepDRAUGHTINGcallout2::KxstepDRAUGHTINGcallout2;
    void Read(KxstepLN& ln) override; // name passed over
};
class KxstepLEADERdirectedCALLOUT : public KxstepDRAUGHTINGcallout
{
  public:
    using KxstepDRAUGHTINGcallout::KxstepDRAUGHTINGcallout;
};
// Parts of complex draughting instances that keep nothing but their presence: their parameters
// are passed over (LEADER_DIRECTED_CALLOUT, the annotation occurrences, the annotation curves,
// the leader terminator and the linear dimension).
#define KX_STEP_MARK_PART(Name)                                                                              \
    class Name : public KxstepAent                                                                           \
    {                                                                                                        \
      public:                                                                                                \
        using KxstepAent::KxstepAent;                                                                        \
    };
KX_STEP_MARK_PART(KxstepLEADERdirectedCALLOUT2)
KX_STEP_MARK_PART(KxstepANNOTcurveOCC2)
KX_STEP_MARK_PART(KxstepANNOTtextOCC2)
KX_STEP_MARK_PART(KxstepDIMENSIONcurve2)
KX_STEP_MARK_PART(KxstepLEADERcurve2)
KX_STEP_MARK_PART(KxstepPROJECTIONcurve2)
KX_STEP_MARK_PART(KxstepLEADERterminator2)
KX_STEP_MARK_PART(KxstepLINEARdimension2)
#undef KX_STEP_MARK_PART

// ---- drawings

class KxstepDRAWdefinition : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr drawingNumber;
    Kxstr drawingType;
};
class KxstepDRAWsheetREV : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr name;
    std::vector<int32_t> items;
    int32_t context = 0;
};
class KxstepDRAWsheetREVusage : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    int32_t area = 0;  // the sheet
    int32_t inSet = 0; // the drawing revision
    Kxstr sheetNumber;
};

// ---- documents

class KxstepEXTERNALsource : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    // The source id, a typed value such as IDENTIFIER('name') (a plain string is taken as well).
    void Read(KxstepLN& ln) override;
    Kxstr sourceId;
};
class KxstepDOCUMENTfile : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr id;
};
class KxstepAPPLIEDextIDassign : public KxstepAent
{
  public:
    using KxstepAent::KxstepAent;
    void Read(KxstepLN& ln) override;
    Kxstr assignedId;
    int32_t source = 0;
    std::vector<int32_t> items;
};
