// The IGES export: the model, or picked entities, as a table of IGES entities in a writing
// context (KxIgesBuildModel, KxIgesBuildSelection), then written as a file (KxIgesWriteModel).
//
// Every IGES entity built registers itself in the context's table before the entities it makes
// for itself, so a parent precedes its sub-entities in the directory. While the build runs, a
// model entity that was exported is linked to its IGES entity (instances, instanced groups,
// group members and colours reuse what was made); the links end with the build.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
class Kxcolor;
class KxLayerLevels;
class KxigesAent;
class KxigesMODEL;
class KxigesCOLORdefinition;
class KxigesFILEwriter;
class KxigesPROPERTY;
struct KxpickedENT;

// What a build keeps while it runs (held by the writing context).
struct KxigesWRITEstate {
    KxigesWRITEstate();
    ~KxigesWRITEstate();
    KxdbMODEL* model = nullptr;
    bool solids = false;       // closed bodies as 186
    bool splines = false;      // no recognition of lines and circles
    bool colorIndex = false;   // colours as the nearest standard colour number
    bool levelFunction = true; // levels of several layers as level sets with their properties
    int trimCurves = 0;        // 0 both, 1 model space only, 2 parameter space only
    // Writing while building (KxIgesWriteFile): the file writer takes each top-level entity's
    // IGES entities when they are built.
    KxigesFILEwriter* writer = nullptr;
    // A body at the top level written face by face (trimmed surfaces, keepTops false): the
    // writer takes each face's entities before the next face is built.
    bool writeByFace = false;
    // The links of faces, bodies, free curves, points and surfaces are kept: always, except while
    // writing a model that has no groups and no stored views (nothing looks them up again).
    bool keepTops = true;
    std::unordered_map<const void*, KxigesAent*> links;
    // With stored views: the IGES entities made for each top-level entity.
    std::unordered_map<const KxdbTOPent*, std::vector<KxigesAent*>> topMade;
    std::unordered_map<const Kxcolor*, KxigesCOLORdefinition*> colorDefs;
    std::unique_ptr<KxLayerLevels> levels;
    // The views made so far (drawings make theirs before the stored views are walked): the
    // views each IGES entity is shown in, and the entities in the order first shown.
    std::unordered_map<KxigesAent*, std::vector<KxigesAent*>> viewShownIn;
    std::vector<KxigesAent*> viewOrder;
    // What the build left out or wrote otherwise than the model holds it, each named by its
    // entity (the write's check list).
    KxioRESULT passedOver;
    // Counts of what was written, by model type code (bodies, faces) for the batch summary.
    int64_t written = -1; // IGES entities written by a file writer (-1: the table counts)
    int64_t bodies = 0, solids186 = 0, faces = 0, curves = 0, surfaces = 0, points = 0, meshes = 0;
};

// The local date and time the writer puts in the global section; empty: the system clock (tests
// give a fixed one).
using KxigesCLOCK = std::function<std::tm()>;

// Builds the context for the whole model (path: the file to be written).
void KxIgesBuildModel(KxigesMODEL& ctx, KxdbMODEL& model, const std::u16string& path,
                      const KxigesCLOCK& clock = {});
// The same for picked top-level entities, in pick order.
void KxIgesBuildSelection(KxigesMODEL& ctx, const std::vector<KxpickedENT>& picks, KxdbMODEL& model,
                          const std::u16string& path, const KxigesCLOCK& clock = {});
// The IGES entities of one model entity at the top level (or along path inside an assembly),
// appended to out.
void KxIgesWriteEnt(std::vector<KxigesAent*>& out, KxigesMODEL& ctx, KxdbTOPent& e, const KxdrawPATH* path);
// The counts of what a build wrote, on the message stream (batch runs).
void KxIgesCountWritten(const KxigesMODEL& ctx);
// Builds and writes a file through a temporary file renamed over path only when all is written;
// failures are reported. picks null: the whole model. Each top-level entity's IGES entities are
// written as soon as they are built and let go unless the build refers to them again.
KxioRESULT KxIgesWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, bool summary, const KxigesCLOCK& clock = {});
