// A text transmit file read and converted into model entities for the conversion tests, with the
// messages the conversion gave and the node model's summary.
#pragma once

#include <gtest/gtest.h>

#include "foundation/KxmsgHELD.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/tests/KxxtFIXTURE.h"

#include <string>
#include <vector>

struct KxxtCONVERTED {
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxxtCONVERTcounts counts;
    std::string messages;
    std::string summary;
};

// Reads text (which must read) under the given file name and converts it; nothing is converted
// when the read fails.
inline KxxtCONVERTED KxXtConvertText(KxdbMODEL& model, const std::string& text,
                                     const std::u16string& fileName, KxpendingNAMES* names = nullptr)
{
    KxxtCONVERTED out;
    KxxtMODEL xt;
    const KxxtREADrun run = KxXtReadText(xt, text);
    EXPECT_TRUE(run.ok) << run.messages;
    if (!run.ok)
        return out;
    xt.fileName = fileName;
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    KxXtImport(KxGlobalIoContext(), model, xt, out.ents, out.counts, names);
    out.messages = held.Text();
    KxmsgHELD sum;
    xt.WriteSummary(sum.Stream());
    out.summary = sum.Text();
    return out;
}

// The intersection curve nodes of a read node model, in node order.
inline std::vector<const KxxtINTSECT*> KxXtIntersectionNodes(const KxxtMODEL& xt)
{
    std::vector<const KxxtINTSECT*> out;
    for (int32_t i = 0; i < xt.Count(); ++i)
        if (const KxxtENTITY* n = xt.NodeAt(i); n && n->TypeCode() == kXtIntersection)
            out.push_back(static_cast<const KxxtINTSECT*>(n));
    return out;
}
