// What the write-and-read-back corpus tests share: the counts of the bodies of a model (faces,
// edges, vertices, closed solids) with the exact volume of the closed ones, the area of every face
// and the model's box; the batch run that translates one file and the comparison of the boxes.
#pragma once

#include <gtest/gtest.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxextentSEARCH.h"
#include "measure/KxfaceINTEG.h"
#include "measure/KxmassPROPS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

namespace kxwritetest
{

struct Topology {
    int bodies = 0, closed = 0, faces = 0, edges = 0, vertices = 0;
    double volume = 0.0, area = 0.0;
    KxgeomBOX box;
};

// What integrating the faces of a model takes: its size, the tolerances with the accuracy of a
// millionth of it pushed (popped again when this goes) and a pool.
struct IntegSETUP {
    explicit IntegSETUP(KxdbMODEL& model) { model.GetSize(size); }
    double size = 0.0;
    Kxtolerances tol = KxGetTolerances();
    const KxtolCOMPACCscope accuracy{tol, 1e-6};
    KxthreadPOOL pool{true};
};

// Counts of the bodies of the model's table (not placed: the files here hold no assemblies),
// with the exact volume of the closed ones and the area of every face.
inline Topology Count(KxdbMODEL& model)
{
    Topology t;
    IntegSETUP setup(model);
    const double size = setup.size;
    Kxtolerances& tol = setup.tol;
    KxthreadPOOL& pool = setup.pool;
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        auto* body = dynamic_cast<KxdbBODY*>(model.EntAt(i));
        if (!body)
            continue;
        ++t.bodies;
        t.closed += body->kind == KxdbBODY::kClosed;
        KxintegMESH mesh(*body, tol);
        // The volume about the body's centre (KxBodyCentre).
        double centre[3];
        KxBodyCentre(*body, nullptr, centre);
        const std::optional<KxviewMATRIX> about = KxShiftedXform(nullptr, centre);
        for (KxdbSHELL* s : KxBodyShells(*body)) {
            double area = 0.0, volume = 0.0;
            KxShellIntegrate(*s, nullptr, 0, size, &area, pool, mesh, tol);
            t.area += area;
            if (body->kind == KxdbBODY::kClosed) {
                KxShellIntegrate(*s, &*about, 1, size, &volume, pool, mesh, tol);
                t.volume += volume / 3.0;
            }
            t.faces += static_cast<int>(KxShellFaces(*s).size());
        }
        const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(*body);
        t.edges += static_cast<int>(sets.edges.size());
        t.vertices += static_cast<int>(sets.vertices.size());
    }
    KxModelExtents(model, t.box, nullptr, tol);
    return t;
}

// Reads input into the current model and writes output from it; set fills in the switches of
// the run and of the translator options, which are put back afterwards.
inline int Translate(const std::filesystem::path& input, const std::filesystem::path& output,
                     const std::function<void(KxbatchOPTIONS&, KxtransOPTIONS&)>& set)
{
    KxbatchOPTIONS options;
    options.inputFiles.push_back(input.u16string());
    options.outputFile = output.u16string();
    KxtransOPTIONS& trans = KxGetTransOptions();
    const KxtransOPTIONS before = trans;
    set(options, trans);
    const int rc = KxBatchRun(options);
    trans = before;
    return rc;
}

// The box read back is the box written within a hundred-thousandth of its diagonal.
inline void ExpectSameBox(const Topology& before, const Topology& after)
{
    ASSERT_FALSE(before.box.EmptyP());
    const double diagonal =
        std::hypot(before.box.max[0] - before.box.min[0], before.box.max[1] - before.box.min[1],
                   before.box.max[2] - before.box.min[2]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(after.box.min[k], before.box.min[k], 1e-5 * diagonal) << k;
        EXPECT_NEAR(after.box.max[k], before.box.max[k], 1e-5 * diagonal) << k;
    }
}

} // namespace kxwritetest
