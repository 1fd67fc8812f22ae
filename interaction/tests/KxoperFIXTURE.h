// The fixture of the tests that run commands on items handed in directly: a model made current,
// the message stream written into a string, fresh draw items and view state, and helpers that put
// items into an operation's arguments.
#pragma once

#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

class KxoperTEST : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxClearDispItems();
        KxResetViewState();
        KxGetViewParams().viewSize = 10.0f;
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxSetActiveLcs(nullptr);
        KxClearDispItems();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    // Appends item to argument arg of op (the argument table grows as needed).
    static void Put(Kxoper& op, int arg, KxargITEM* item)
    {
        if (op.argTable.size() <= static_cast<size_t>(arg))
            op.argTable.resize(static_cast<size_t>(arg) + 1);
        op.argTable[static_cast<size_t>(arg)].push_back(KxrPTR<KxargITEM>(item));
    }
    KxdbTOPbsplCRV* Curve(KxrPTR<KxgeomBSPLcrv> c) { return new KxdbTOPbsplCRV(c.get(), &model); }
    // An item of a vertex at (x, y, z) (the fixture keeps the vertex).
    KxentARGitem* VertexItem(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, model.NameTable()));
        vertexItems.push_back(v);
        return new KxentARGitem(v.get());
    }
    // A point pick on e at p of that pick kind, at parameters (a, b).
    static KxpickENTpt* PointPick(KxdbENTITY* e, const double* p, int kind, double a, double b = 0)
    {
        auto* item = new KxpickENTpt(e, p, kind);
        item->param[0] = a;
        item->param[1] = b;
        return item;
    }
    int32_t Cosmetics() const { return KxGetDispItems().cosmetics->Count(); }
    std::string Out() const { return text.str(); }

    KxdbMODEL model;
    std::ostringstream text;
    std::vector<KxrPTR<KxdbVERTEX>> vertexItems;
};
