// Fuzz target: the record readers of the native model file over arbitrary
// bytes. Byte 0 chooses the record kind, byte 1 the file version; the rest is
// the record. References resolve against a small model of named entities.
#include "app/KxprogMETER.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/Kxcolor.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/Kxattri.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxqrnBSPL.h"
#include "model/KxqrnRECORD.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxfacetREC.h"
#include "model/KxidxFACETS.h"
#include "model/KxrecFACETS.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Indexed by data[1] modulo the six entries, so each byte value picks a valid version: 7 picks
// 160.
constexpr int32_t kVersions[] = {KxQrnVersion, 160, 110, 100, 90, 80};

// The remainder of kind by 17 picks the reader, and bit 0x80 of the same byte picks a variant
// within some of them. Both variants can be reached: kind 0 gives case 0 with the bit clear, and
// 136 (8 * 17) gives case 0 with the bit set. A new case needs the modulus raised with it.
void ReadRecord(uint8_t kind, KxqrnREADctx& ctx)
{
    switch (kind % 17) {
    case 0: {
        std::u16string text;
        KxQrnReadText(ctx, text, (kind & 0x80) ? KxQrnNameTextMax : -1);
        break;
    }
    case 1: {
        int32_t code = 0, subtype = 0;
        KxQrnReadTypeCode(ctx, code, subtype);
        break;
    }
    case 2:
        // Ends at the first null reference, or as soon as the stream has failed even though a
        // reference came back.
        while (KxQrnReadEntRef(ctx) && ctx.in.OkP()) {
        }
        break;
    case 3: {
        KxbasicARRAY<KxdbENTITY*> array;
        if (KxQrnReadRefArray(array, ctx))
            array.ReleaseAll();
        break;
    }
    case 4: {
        KxbasicARRAY<KxdbENTITY*> array;
        KxQrnReadRefArrayUncounted(array, ctx);
        break;
    }
    case 5: {
        std::vector<KxdbENTITY*> items;
        KxQrnReadRefList(items, ctx);
        break;
    }
    case 6: {
        KxattriLIST list;
        KxQrnReadAttributes(list, ctx);
        break;
    }
    case 7: {
        KxattriLIST list;
        KxQrnReadGenericAttribute(list, "fuzzAt", ctx);
        break;
    }
    case 8: {
        KxrPTR<KxgeomBSPLcrv> crv(KxQrnReadBsplCrv(ctx));
        break;
    }
    case 9: {
        KxrPTR<KxgeomBSPLsrf> srf(KxQrnReadBsplSrf(ctx));
        break;
    }
    case 10:
        // At most eight colours are read, and a null one ends the loop early.
        for (int i = 0; i < 8 && ctx.in.OkP(); ++i) {
            KxrPTR<Kxcolor> c(KxReadColorRef(ctx));
            if (!c)
                break;
        }
        break;
    case 11: {
        auto path = KxQrnReadPath(ctx, (kind & 0x80) != 0);
        break;
    }
    case 12: {
        KxrPTR<KxdrawPATHlst> list(KxQrnReadPathList(ctx, (kind & 0x80) ? KxAttrColorPath : KxAttrBlankPath));
        break;
    }
    case 13: {
        KxfacetREC f;
        while (ctx.in.OkP() && f.Read(ctx.in)) {
        }
        break;
    }
    case 14: {
        KxidxFACETS f;
        // The queries run only on facets the reader accepted, so they work on whatever indexes it
        // let through.
        if (f.Read(ctx.in)) {
            f.Count();
            f.Box();
            f.OpenEdgeCount();
        }
        break;
    }
    case 15: {
        KxrecFACETS f;
        if (f.Read(ctx.in)) {
            f.Box();
            f.MinEdgeLen();
        }
        break;
    }
    case 16: {
        KxrPTR<KxdbPOLYGON> mesh(new KxdbPOLYGON());
        if (mesh->ReadQrn(ctx)) {
            mesh->ElementCount();
            mesh->GetBox(true, nullptr);
        }
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two selector bytes are needed; an input of exactly two still runs, with an empty record.
    if (size < 2)
        return 0;
    // The fuzzer calls this function again and again in one process, so the global state is reset
    // before each input.
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        // Named entities for references to resolve to.
        new KxdbPOLYGON(&model, u"Mesh");
        // The repeated name gives a lookup by name two candidates.
        new KxdbPOLYGON(&model, u"Mesh");
        new KxdbINSTANCE(&model, u"Asm");
        model.GetLayer(u"L0");
        model.GetLayer(u"L1");

        const int32_t version = kVersions[data[1] % std::size(kVersions)];
        KxbinREADER in(data + 2, size - 2);
        KxqrnREADctx ctx(in, &model, version);
        ctx.SetIdentityPositions();
        ReadRecord(data[0], ctx);
        // The holder points at the local model, so it is cleared before the block ends and the
        // model is destroyed.
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
