// The draughting data of a STEP file on import: AP214 annotation occurrences, linear dimensions,
// leader callouts, texts and drawing sheets become model annotations (free curves, notes, linear
// dimensions) and drawing sheets, each new entity tagged "StepEnt" with the instance it came from.
//
// Every conversion marks what it converts (the instance's flag) and an item already marked gives
// nothing again: a styled item that styles itself, or composite texts that collect each other,
// end at the first instance met twice. Nothing is reported: unresolvable references and wrong
// entity types leave the item concerned out.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <vector>

struct KxarrowREC;
class KxdbDRAWING;
class KxdbTOPent;
class KxgeomBSPLcrv;
class KxleaderREC;
class KxstepAent;
class KxstepIMPORT;
class KxstepDEFINEDsymbol;
class KxstepMODEL;

enum class KxstepDRAUGHTkind {
    None,
    AnnotationCurve, // complex: ANNOTATION_CURVE_OCCURRENCE part
    AnnotationText,  // complex: ANNOTATION_TEXT_OCCURRENCE part
    LinearDimension, // complex: LINEAR_DIMENSION part
    LeaderCallout,   // LEADER_DIRECTED_CALLOUT
    StyledItem,      // STYLED_ITEM
    TextLiteral,     // the TEXT_LITERAL family
    CompositeText,   // the COMPOSITE_TEXT family
};
KxstepDRAUGHTkind KxStepDraughtingKind(const KxstepAent& e);

// Converts one draughting item unless it is marked converted already; the new entities are
// appended to out, each one without a source tag tagged with number.
void KxStepToDraughting(KxstepIMPORT& cv, KxstepAent& item, int32_t number,
                        std::vector<KxrPTR<KxdbTOPent>>& out);

// The leader record of a curve and its terminator items (complex TERMINATOR_SYMBOL instances):
// the curve sampled as the display samples it, the arrowheads from the terminators (a target-end
// arrowhead alone is moved to the start and the points reversed). A curve without terminators
// keeps its points as a leader without arrowheads. False when the curve gives fewer than two
// points.
bool KxStepLeaderFromCurve(KxstepIMPORT& cv, const KxgeomBSPLcrv& curve,
                           const std::vector<KxstepAent*>& terminators, KxleaderREC& leader);
// A DEFINED_SYMBOL whose definition is a PRE_DEFINED_TERMINATOR_SYMBOL and whose target a
// SYMBOL_TARGET, as an arrowhead (form and scales); false otherwise.
bool KxStepReadTerminator(const KxstepMODEL& reading, const KxstepDEFINEDsymbol& symbol, KxarrowREC& arrow);

// The drawing sheet of a DRAWING_SHEET_REVISION_USAGE with the sheet items converted onto it in
// the units of the sheet's context (scaled once to the model's length unit); null when the usage's
// sheet is no DRAWING_SHEET_REVISION. The sheet is not yet in the model. Sheet items that place
// views (mapped items) are not imported, each named in a warning: the sheet has no views.
KxrPTR<KxdbDRAWING> KxStepDrawingSheetToDb(KxstepIMPORT& cv, const KxstepAent& usage);

// The end of an import: the drawing sheets (added to the model; their number is returned), then
// the items of the draughting models, each model's in the units of its context, then every callout
// and annotation occurrence not converted yet (in file units); the new top-level entities are
// appended to out.
int KxStepDraughtingToDb(KxstepIMPORT& cv, std::vector<KxrPTR<KxdbTOPent>>& out);
