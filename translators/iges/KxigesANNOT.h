// IGES drafting entities: the dimensions (202, 206, 216, 218, 220, 222), notes, labels, flags
// and symbols (208, 210, 212, 228), the leader (214), the sectioned area (230) and the drawing
// (404), with their parameter data read and written; the text record of the general note and
// its conversions to and from the model's text block.
//
// Pointers between entities are plain, as everywhere in the translator: the context's table
// holds the entities while they are used. Counts read from the file never size anything: every
// list grows one item at a time while its record still holds parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "translators/iges/KxigesENT.h"
#include "model/KxannotREC.h"
#include "model/KxtextBLOCK.h"

class KxdbDRAWING;
class KxigesCOPIOUSdata;

// One string of a general note: the text block (decoded text, start point, unit axes, model
// font, slant, rotation, box height and width, mirroring, vertical writing) with the IGES font
// code and the characters as the file holds them.
struct KxigesTEXTrec {
    KxigesTEXTrec();
    KxtextBLOCK block;
    int32_t igesFont = 1;
    std::string hollerith;
};

// Model font of the record from its IGES font code (1001-1003: 1-3, 2001: 5, 3001: 4, else 0).
void KxIgesFontToDb(KxigesTEXTrec& rec);
// IGES font code of a model font (1-3: 1001-1003, 5: 2001, 4 and 8: 3001, else 1).
int32_t KxIgesFontFromDb(int32_t font);
// Decodes the record's characters into the block's text by the block's font (0-3 one byte a
// character, taken unsigned; 4 pairs, the font then becomes 8; 5 hexadecimal JIS codes; else
// nothing).
void KxIgesTextToDb(const KxigesTEXTrec& rec, KxtextBLOCK& block);
// Fills the record from a model text block: the start point in the block's axes (the record's
// axes become zero; the writer puts the axes into the note's matrix), the IGES font code and the
// encoded characters.
void KxIgesTextFromDb(KxigesTEXTrec& rec, const KxtextBLOCK& block);
// A boundary curve a sectioned area accepts: 100, 102, 104 form 1, 106 form 63 or 126.
bool KxIgesSectionCurveP(const KxigesAent* e);

class KxigesANGULARdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *witness1 = nullptr, *witness2 = nullptr;
    double vertex[3] = {0, 0, 0};
    double radius = 0;
    KxigesAent *leader1 = nullptr, *leader2 = nullptr;
};

class KxigesDIAMETERdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *leader1 = nullptr, *leader2 = nullptr;
    double center[3] = {0, 0, 0};
};

class KxigesFLAGnote : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    double origin[3] = {0, 0, 0};
    double angle = 0;
    KxigesAent* note = nullptr;
    std::vector<KxigesAent*> leaders;
};

class KxigesGENERALlabel : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent* note = nullptr;
    std::vector<KxigesAent*> leaders;
};

class KxigesGENERALnote : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    std::vector<KxigesTEXTrec> texts;
    // One text block a string (nothing for a note that was not read whole); xform: the
    // note's own matrix is applied to each block.
    void ToTextBlocks(KxbasicARRAY<KxtextBLOCK>& out, bool xform) const;
};

class KxigesLEADER : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    double arrowHeight = 0, arrowWidth = 0, depth = 0;
    double head[3] = {0, 0, 0};
    std::vector<double> tail; // x, y, depth per segment end
    // The straight leader record: the arrowhead at the first point, or at the second point of a
    // leader folded back through its arrowhead.
    void ToLeaderRec(KxleaderREC& rec) const;
    // The arc leader record of an angular dimension about centre (3 values).
    void ToArcLeader(KxdimREC& rec, const double* centre) const;
    // The arrowhead of the leader's form (1-12, else 1) and size.
    KxarrowREC Arrow() const;
};

class KxigesLINEARdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *leader1 = nullptr, *leader2 = nullptr, *witness1 = nullptr,
               *witness2 = nullptr;
};

class KxigesORDINATEdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *first = nullptr, *second = nullptr;
};

class KxigesPOINTdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *leader = nullptr, *geometry = nullptr;
};

class KxigesRADIUSdimension : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent *note = nullptr, *leader = nullptr;
    double center[3] = {0, 0, 0};
    KxigesAent* leader2 = nullptr; // form 1
};

class KxigesGENERALsymbol : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxdbTOPent* ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names) override;
    KxigesAent* note = nullptr;
    std::vector<KxigesAent*> geometry;
    std::vector<KxigesAent*> leaders;
};

class KxigesSECTIONEDarea : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    KxigesAent* exterior = nullptr;
    int32_t pattern = 0;
    double point[3] = {0, 0, 0}; // passing point X, Y and the depth Z
    double distance = 0, angle = 0;
    std::vector<KxigesAent*> islands;
    // The exterior and island curves; the hatching is not kept (a warning says so).
    void ToDbLst(std::vector<KxdbTOPent*>& out, KxdbMODEL& model, bool addToViews,
                 KxpendingNAMES& names) override;
};

class KxigesDRAWING : public KxigesAannot
{
  public:
    using KxigesAannot::KxigesAannot;
    bool ReadPD(KxigesLN& ln) override;
    bool WritePD(KxigesPDtext& out) const override;
    std::vector<KxigesAent*> views;
    std::vector<double> origins; // x, y, 0 per view
    std::vector<double> angles;  // per view; 0 unless form 1
    std::vector<KxigesAent*> annotations;
};

// ---- conversion into model annotations

// The entity can stand in its parent: read whole, of a supported form.
bool KxIgesAnnotUsableP(const KxigesAent* e);
// Witness line points (form 40 and the witness lines of dimensions): the pairs take the common
// depth, triples keep their z. centre: every point takes the common depth (forms 20, 21). The
// record's placement is the entity's matrix when it has one.
void KxIgesCopiousToWitnessRec(const KxigesCOPIOUSdata& c, KxwitnessREC& rec, bool centre);
// A witness or centre line (forms 40, 20, 21) and a section line (forms 31-38), or null.
KxdbTOPent* KxIgesCopiousToWitness(KxigesCOPIOUSdata& c, KxdbMODEL& model, bool addToViews,
                                   KxpendingNAMES& names);
KxdbTOPent* KxIgesCopiousToSection(KxigesCOPIOUSdata& c, KxdbMODEL& model, bool addToViews,
                                   KxpendingNAMES& names);
// A drawing sheet with its placed views and its annotations (moved out of the model's table onto
// the sheet), or null; the caller enters it among the model's drawings.
KxdbDRAWING* KxIgesDrawingToDb(KxigesDRAWING& d, KxdbMODEL& model, KxpendingNAMES& names);
