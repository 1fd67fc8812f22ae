// The whole-model stitch of real files of loose faces: no face is lost or left unshown, no edge
// ends up used by more than two faces, and the area stays what it was; the one-sided edges left
// are today's counts.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "stitch/KxstitchMODEL.h"

#include <cmath>
#include <map>
#include <string>

namespace
{

struct StitchFIGURES {
    int faces = 0, shown = 0, overUsed = 0, oneSided = 0;
    double area = 0;
};

StitchFIGURES FiguresOf(KxdbMODEL& model)
{
    StitchFIGURES f;
    Kxtolerances tol = KxGetTolerances();
    KxthreadPOOL pool(true);
    double size = 0;
    model.GetSize(size);
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next()) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        auto* body = static_cast<KxdbBODY*>(e);
        std::map<const KxdbEDGE*, int> uses;
        KxtopoWALK walk(*body);
        while (KxdbFACE* face = walk.NextFace()) {
            ++f.faces;
            f.shown += !face->bad && !face->tiny;
        }
        KxtopoWALK ew(*body);
        while (KxdbEDGEuse* eu = ew.NextEu())
            if (!eu->DegenerateP() && eu->GetEdge())
                ++uses[eu->GetEdge()];
        for (const auto& [edge, n] : uses) {
            f.overUsed += n > 2 || edge->Uses().size() > 2;
            f.oneSided += n == 1;
        }
        KxintegMESH mesh(*body, tol);
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body->Shells());
        while (const KxdbSHELL* s = shells.NextItem()) {
            double x = 0;
            KxShellIntegrate(*s, nullptr, 0, size, &x, pool, mesh, tol);
            f.area += x;
        }
    }
    return f;
}

struct StitchROW {
    const char* file;
    int faces;
    int oneSidedAfter;
};

const StitchROW kRows[] = {
    {"iges/ansys_bracket.iges", 73, 0},        {"iges/freecad_SOD_323.igs", 75, 44},
    {"iges/occt_hammer.iges", 45, 2},          {"iges/pyiges_impeller.igs", 277, 33},
    {"step/ansys_race_car_nose.stp", 141, 26},
};

TEST(StitchCorpus, NoFaceIsLostAndNoEdgeIsOverUsed)
{
    KX_REQUIRE_CORPUS("iges");
    KxInstallProgramHooks();
    for (const StitchROW& row : kRows) {
        SCOPED_TRACE(row.file);
        KxdbMODEL model(KxDefaultTypeNames());
        ASSERT_TRUE(KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(KxCorpusPath(row.file).string()))));
        const StitchFIGURES before = FiguresOf(model);
        EXPECT_EQ(before.faces, row.faces);
        KxStitchModel(model, KxGetTolerances());
        const StitchFIGURES after = FiguresOf(model);
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.shown, before.shown);
        EXPECT_EQ(after.overUsed, 0);
        EXPECT_EQ(after.oneSided, row.oneSidedAfter);
        EXPECT_NEAR(after.area, before.area, 1e-3 * before.area);
    }
}

} // namespace
