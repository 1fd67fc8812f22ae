// The presentation entities of the STEP reader: colours, the curve, point and surface styles,
// styled items, presentation layers and presentation representations. Each class keeps only the
// attributes that the import of colours and layers uses; references stay instance numbers.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxstr.h"
#include "step/KxstepENT.h"

#include <array>
#include <cstdint>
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
