// The model's side of an import: the entities a translator has just built in
// the model are screened (far-away entities dropped), completed (bodies
// oriented and checked, assemblies checked) and collected for display, and
// the model sizes of the current-model holder are set.
//
// Nothing is dropped silently: every entity the merge removes is named on the
// message stream with the reason.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "import/KxbodyORIENT.h"

#include <cstdint>
#include <vector>

class KxdbBODY;
class KxdbINSTANCE;
class KxdbINSTgroup;
class KxdbMODEL;
class KxdbTOPent;
class Kxtolerances;

// The check the merge runs on each body it takes in: true when the body passes.
class KxbodyCHECKER
{
  public:
    virtual ~KxbodyCHECKER() = default;
    virtual bool Check(KxdbBODY& body) = 0;
};

// Runs the check on every body of the group's tree (each group visit guarded against trees that
// place themselves) and takes the bodies that fail it out of their groups; they are appended to
// rejected.
void KxCheckGroupBodies(KxdbINSTgroup& group, KxbodyCHECKER& check,
                        std::vector<KxrPTR<KxdbTOPent>>& rejected);
// The same over the instance's group.
void KxCheckInstanceBodies(KxdbINSTANCE& instance, KxbodyCHECKER& check,
                           std::vector<KxrPTR<KxdbTOPent>>& rejected);

// Work of the display generation of the entities: 100 per face of a body, and
// for an assembly 100 per face of each body part and 1 per other part; 1 for
// anything else.
int64_t KxImportWeight(const std::vector<KxrPTR<KxdbTOPent>>& ents);

// Merges the new top-level entities into the model; out receives those whose
// display is to be generated. Returns the number of entities removed (far
// away, or bodies whose check failed), each reported. An empty list changes
// nothing. The bodies are checked one after the other in list order, each
// instanced group once (KxEnsureBodyOrientation with the services: readerFlag
// tells our own files, option is the reader's file type); their shells are
// turned by volume on the services' job sets meanwhile, and the messages come
// out in the order a run of one body after the other writes them. Progress
// goes to the progress sink: the phase total KxImportWeight, then 1 for each
// entity other than bodies and assemblies.
int32_t KxMergeImportedEnts(KxdbMODEL& model, std::vector<KxrPTR<KxdbTOPent>>& newEnts,
                            std::vector<KxrPTR<KxdbTOPent>>& out, bool readerFlag, int32_t option,
                            Kxtolerances& tol, KximportSERVICES& services = KxImportServices());

// Removes the entity from the list; false when it is not there.
bool KxTopEntListRemove(std::vector<KxrPTR<KxdbTOPent>>& list, const KxdbTOPent* e);

// Runs the analytic recognition of the face surfaces (KxdbBODY::RecogniseSurfaces with the two
// switches and the face filter) on every body of the list, and on every body of each assembly's
// tree, each instanced group once. Importers call it on their result before the merge.
void KxRecogniseBodySrfs(const std::vector<KxrPTR<KxdbTOPent>>& ents, bool recognise, bool reclassify,
                         int32_t onlyFace = -2);
