// The motion commands: translate, rotate and scale picked entities. They are the undoable
// operations: the operation manager keeps the last one, whose Undo applies the inverse motion.
// Besides top-level entities, translate and rotate take a sub-assembly occurrence picked inside an
// assembly: it moves within its parent, the motion brought into the parent's coordinates through
// the inverse of the placements above it, so that the picked occurrence moves as asked (every
// other occurrence of the parent shows the same change).
#pragma once

#include <memory>
#include <vector>

#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "model/KxdbTOPent.h"

class KxmotionOPER : public Kxoper
{
  public:
    KxmotionOPER(int32_t id, int methodCount) : Kxoper(id, methodCount) {}
    bool UndoableP() const override { return true; }

    // Fills moved and pathXforms from the first method's items, each entity once, in pick order.
    void CollectPicks();
    // After a motion: the model sizes, the display data of every moved entity, the view depth and
    // the redraw bit.
    void RefreshMoved();

    // The entities to move. They are held, so that an undo kept past the deletion of one of them
    // never reaches freed memory (the manager drops the kept undo on such changes besides).
    std::vector<KxrPTR<KxdbTOPent>> moved;
    // The accumulated placement of each picked occurrence, null for a top-level pick.
    std::vector<std::unique_ptr<KxviewMATRIX>> pathXforms;
    // The translation, the axis point or the scale centre, in model coordinates.
    double vec[3] = {0, 0, 0};
    // The rotation axis in model coordinates; its first value holds a scale factor.
    double vec2[3] = {0, 0, 0};
    // The rotation angle in radians.
    double angle = 0;

  protected:
    // Whether any moved entity is an assembly occurrence (the model's display list is then made
    // again).
    bool AnyInstanceP() const;
    // Calls move for each moved entity, last to first, with the inverse of its path placement
    // (null for a top-level entity; the identity when the placement is singular).
    void EachMoved(const std::function<void(KxdbTOPent&, const KxviewMATRIX*)>& move) const;
};

// "選択して要素を移動": the entities, then the vector in the three-value entry.
class KxtranslateENT : public KxmotionOPER
{
  public:
    KxtranslateENT();
    bool Execute() override;
    bool Undo(int a, int b, int c) override;

  private:
    // The motion, or with back its inverse, on every moved entity.
    void Move(bool back);
};

// "選択した要素を回転": the entities, the axis in the point-and-direction entry, then the angle in
// degrees in the one-value entry.
class KxrotateENT : public KxmotionOPER
{
  public:
    KxrotateENT();
    bool Execute() override;
    bool Undo(int a, int b, int c) override;

  private:
    // The motion, or with back its inverse, on every moved entity.
    void Move(bool back);
};

// "選択した軸で要素を縮尺": top-level entities, the centre in the three-value entry, then the factor
// (above 1e-5) in the one-value entry.
class KxscaleENT : public KxmotionOPER
{
  public:
    KxscaleENT();
    bool Execute() override;
    bool Undo(int a, int b, int c) override;

  private:
    // The motion, or with back its inverse, on every moved entity.
    void Move(bool back);
};

// The pick filter of translate and rotate: an instance only when picked inside an assembly,
// anything else only as a top-level entity that is not a face ("非アセンブリ・インスタンスだけを選択
// できます" otherwise); an entity already picked, or inside a picked occurrence, is refused with
// "%1は既に選択済みです。".
bool KxMotionPickFilterP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);

// A vector, a point and a direction given in model coordinates, brought through the inverse of a
// path placement (null: unchanged).
void KxInverseMapVec(const KxviewMATRIX* inverse, double v[3]);
void KxInverseMapPt(const KxviewMATRIX* inverse, double p[3]);
void KxInverseMapDir(const KxviewMATRIX* inverse, double d[3]);

void KxStartTranslateCommand();
void KxStartRotateCommand();
void KxStartScaleCommand();
