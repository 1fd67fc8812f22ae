// The model's side of an import: the entities a translator has just built in
// the model are screened (far-away entities dropped), completed (bodies
// oriented and checked, assemblies checked) and collected for display, and
// the model sizes of the current-model holder are set.
//
// Nothing is dropped silently: every entity the merge removes is named on the
// message stream with the reason.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KxdbBODY;
class KxdbMODEL;
class KxdbTOPent;
class Kxtolerances;

// The check the merge runs on each body it takes in (KxdbINSTgroup::CheckBodies): true when the
// body passes.
class KxbodyCHECKER
{
  public:
    virtual ~KxbodyCHECKER() = default;
    virtual bool Check(KxdbBODY& body) = 0;
};

// Work the merge hands to other threads: the shells of the checked bodies turned by volume, each
// body's turning one job, while the merge goes on with the next bodies. A higher layer installs
// a maker of job sets that run on its worker pool (each job under the submitter's tolerance set
// and message redirection); without one, or when the maker answers null, every job runs at
// once on the calling thread.
class KximportJOBS
{
  public:
    virtual ~KximportJOBS() = default;
    virtual void Submit(std::function<void()> job) = 0;
    // Returns when every job submitted so far has finished.
    virtual void WaitAll() = 0;
};
using KximportJOBSmaker = std::unique_ptr<KximportJOBS> (*)();
void KxSetImportJobs(KximportJOBSmaker maker);

// Work of the display generation of the entities: 100 per face of a body, and
// for an assembly 100 per face of each body part and 1 per other part; 1 for
// anything else.
int64_t KxImportWeight(const std::vector<KxrPTR<KxdbTOPent>>& ents);

// Merges the new top-level entities into the model; out receives those whose
// display is to be generated. Returns the number of entities removed (far
// away, or bodies whose check failed), each reported. An empty list changes
// nothing. The bodies are checked one after the other in list order, each
// instanced group once; their shells are turned by volume on the installed
// job sets meanwhile, and the messages come out in the order a run of one
// body after the other writes them. Progress goes to the progress sink: the
// phase total KxImportWeight, then 1 for each entity other than bodies and
// assemblies.
int32_t KxMergeImportedEnts(KxdbMODEL& model, std::vector<KxrPTR<KxdbTOPent>>& newEnts,
                            std::vector<KxrPTR<KxdbTOPent>>& out, bool readerFlag, int32_t option,
                            Kxtolerances& tol);

// Removes the entity from the list; false when it is not there.
bool KxTopEntListRemove(std::vector<KxrPTR<KxdbTOPent>>& list, const KxdbTOPent* e);

// Runs the analytic recognition of the face surfaces (KxdbBODY::RecogniseSurfaces with the two
// switches and the face filter) on every body of the list, and on every body of each assembly's
// tree, each instanced group once. Importers call it on their result before the merge.
void KxRecogniseBodySrfs(const std::vector<KxrPTR<KxdbTOPent>>& ents, bool recognise, bool reclassify,
                         int32_t onlyFace = -2);
