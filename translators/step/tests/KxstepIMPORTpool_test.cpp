// The corpus files imported with every thread pool inline and on the pool: the same models,
// messages and triangles.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "foundation/KxthreadPOOL.h"
#include "geometry/KxbsplKNOTS.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cstdint>
#include <cstring>

using namespace kxstepimport;

namespace
{

// Every entity of the model as a line: the table's entities in table order with their names and
// types, each body's topology entity by entity with its geometry bit for bit, and the name
// table's registrations (base, number, type) in table order.
std::vector<std::string> ModelPrint(const KxdbMODEL& model)
{
    std::vector<std::string> out;
    for (const KxdbTOPent* e : model.Table().Items()) {
        out.push_back(e ? Name(e) : "null");
        if (!e || e->TypeCode() != KxdbTypeBody)
            continue;
        const auto& body = static_cast<const KxdbBODY&>(*e);
        out.push_back("kind " + std::to_string(body.kind));
        KxtopoWALK faces(body);
        while (const KxdbFACE* f = faces.NextFace()) {
            out.push_back(Name(f) + " in " + Name(f->GetShell()) + ' ' + std::to_string(f->bad) +
                          std::to_string(f->tiny) + std::to_string(f->reversed) + ' ' +
                          SurfacePrint(f->GetSurface()));
            KxtopoWALK uses(*f);
            while (const KxdbEDGEuse* eu = uses.NextEu()) {
                const KxdbEDGE* edge = eu->GetEdge();
                std::string line = Name(eu) + ' ' + std::to_string(eu->Sense()) + ' ' + Name(edge);
                if (edge) {
                    line += ' ' + Name(edge->StartVtx()) + ' ' + Name(edge->EndVtx()) + ' ';
                    for (const KxdbVERTEX* v : {edge->StartVtx(), edge->EndVtx()})
                        for (int k = 0; v && k < 3; ++k)
                            line += Bits(v->Point()[k]);
                    line += CurvePrint(edge->Crv());
                }
                double p[2] = {0, 0}, q[2] = {0, 0};
                if (eu->HasPcurvesP()) {
                    eu->PcurveStartPt(p);
                    eu->PcurveEndPt(q);
                }
                out.push_back(line + " pcurve " + Bits(p[0]) + Bits(p[1]) + Bits(q[0]) + Bits(q[1]));
            }
        }
    }
    model.NameTable()->ForEachNamed([&](const KxdbENTITY* e, const KxdbTXTelmt& entry, uint32_t number) {
        out.push_back("name " + KxU16ToUtf8(entry.base) + ' ' + std::to_string(number) + ' ' +
                      std::to_string(e->TypeCode()));
    });
    return out;
}

// Real files imported with every thread pool inline (one core) and on the pool (four cores, the
// loops of every body of two faces or more oriented there, the shells of the bodies turned beside
// the preparation of the next ones) give the same models entity by entity (numbers, names, types,
// topology and geometry bit for bit), the same messages and the same triangles.
TEST(StepCorpusImport, PoolAndInlineRunsGiveTheSameResult)
{
    KX_REQUIRE_CORPUS("step");
    for (const char* file : {"ansys_TutorialBoard.stp", "kicad_TO-220-3_Vertical.step", "occt_screw.step",
                             "adapy_as1-oc-214.stp"}) {
        SCOPED_TRACE(file);
        std::vector<double> runs[2];
        std::vector<std::set<std::array<std::array<double, 3>, 3>>> meshes[2];
        std::vector<std::string> models[2];
        std::string messages[2];
        for (int run = 0; run < 2; ++run) {
            KxSetCoreCount(run == 0 ? 1 : 4);
            KxstepIMPORTED r;
            {
                const KxparallelFACESscope faces(2);
                KxstepCAPTURE capture;
                r = ImportFile(KxCorpusPath(std::string("step/") + file));
                messages[run] = capture.text;
            }
            ASSERT_TRUE(r.ok);
            models[run] = ModelPrint(*r.model);
            double size = 0.0;
            r.model->GetSize(size);
            std::vector<double>& out = runs[run];
            for (KxdbBODY* b : r.bodies) {
                KxtopoWALK faces(*b);
                while (KxdbFACE* f = faces.NextFace()) {
                    out.insert(out.end(), {double(f->bad), double(f->tiny), double(f->reversed)});
                    KxtopoWALK uses(*f);
                    while (KxdbEDGEuse* eu = uses.NextEu()) {
                        double p[2] = {0, 0}, q[2] = {0, 0};
                        if (eu->HasPcurvesP()) {
                            eu->PcurveStartPt(p);
                            eu->PcurveEndPt(q);
                        }
                        out.insert(out.end(), {double(eu->Sense()), p[0], p[1], q[0], q[1]});
                    }
                }
                const auto t = KxTessBodyForExport(*b, size, KxGetTolerances());
                EXPECT_EQ(t->FailedCount(), 0u);
                meshes[run].push_back(TriangleSet(*t));
            }
        }
        KxSetCoreCount(0);
        EXPECT_GT(runs[0].size(), 100u);
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(meshes[0] == meshes[1]);
        ASSERT_EQ(models[0].size(), models[1].size());
        for (size_t i = 0; i < models[0].size(); ++i)
            ASSERT_EQ(models[0][i], models[1][i]) << "line " << i;
        EXPECT_EQ(messages[0], messages[1]);
    }
}

} // namespace
