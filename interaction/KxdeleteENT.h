// Deleting entities, at top level and inside assemblies. An entity placed through an instance
// lives in the instance's group, and the group may be placed several times: deleting it removes
// it from every occurrence, and an assembly left without members goes too. Before deleting, the
// user is asked: with the extra objects highlighted when more goes than was picked, plainly
// otherwise. The view's context menu and the delete commands all go through KxConfirmDelete.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/KxrCOUNT.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickGEOM.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

class KxdbMODEL;

// One picked occurrence: the entity and the instances above it (null or empty at top level).
using KxdeletePICK = KxpickedOCC;

// The questions asked before deleting.
inline constexpr int32_t kKxStrDeleteOthers = 63039; // further occurrences or empty assemblies go
inline constexpr int32_t kKxStrDeleteSure = 62348;   // only what was picked goes

// Deletes one entity. With a non-empty path the entity is taken out of every group that holds it
// (with its per-occurrence blank and colour records), so out of every occurrence, and the
// assemblies it leaves empty are removed (an emptied top-level assembly from the model); without
// one the model deletes it. The operation manager's undoable operation is dropped first, so
// that no motion can be undone on a deleted entity.
void KxDeleteEnt(const KxdrawPATH* path, KxdbENTITY* e, KxdbMODEL& model);

// The entity, picked along a non-empty path, has more than one occurrence in the model's
// assemblies (every one of them goes with it).
bool KxUsedInOtherInstancesP(const KxdrawPATH* path, const KxdbENTITY* e, const KxdbMODEL& model);

// Deleting the picks removes more than them: another occurrence of a picked entity, or an
// assembly that would be left empty and was not picked.
bool KxDeleteAffectsOthersP(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model);

// What deleting the picks removes besides them or with them: each element is an entity with the
// path of instances above it (empty at top level), the last element of every occurrence path that
// ends in a picked entity or in an assembly that would be emptied.
std::vector<KxdeletePICK> KxCollectDeleteSet(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model);

// KxCollectDeleteSet with every element highlighted among the cosmetic graphics, and the view
// redrawn; KxHideDeleteSet takes the highlights away again.
std::vector<KxdeletePICK> KxShowDeleteSet(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model);
void KxHideDeleteSet(const std::vector<KxdeletePICK>& set);

// The whole sequence: asks kKxStrDeleteOthers with the delete set highlighted meanwhile when
// KxDeleteAffectsOthersP, else kKxStrDeleteSure (askYes answers true for Yes); on Yes deletes
// every pick in order with KxDeleteEnt, switching the model's display off meanwhile, and
// recomputes the model sizes and the view depth. True when something was deleted.
bool KxConfirmDelete(const std::vector<KxdeletePICK>& picks, KxdbMODEL& model,
                     const std::function<bool(int32_t question)>& askYes);

class KxdbFACE;

// Picks of the delete command: refuses (with a line naming the entity) an entity already picked
// and an entity inside an assembly occurrence already picked.
bool KxDeletePickFilterP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);

// The pick command "選択して要素を削除": top-level entities and assembly components, confirmed
// through KxConfirmDelete with the window's Yes/No question.
class KxdeleteENT : public Kxoper
{
  public:
    KxdeleteENT();
    bool Execute() override;
};

// Takes the face out of its shell: a closed shell and its body become open; an emptied shell
// leaves its body, whose kind follows the shells left; an emptied body is deleted (along the path
// above it when the face was picked in an assembly).
void KxDeleteFace(KxdbFACE* face, const KxdrawPATH* path, KxdbMODEL& model);

// The pick command "フェイスを削除": every picked face goes, without a question.
class KxdeleteFACE : public Kxoper
{
  public:
    KxdeleteFACE();
    bool Execute() override;
};

void KxStartDeleteCommand();
void KxStartDeleteFaceCommand();

// Deletes every entity of the type, at top level and inside assemblies, until none is left.
void KxDeleteAllOfKind(KxdbMODEL& model, int32_t type);
