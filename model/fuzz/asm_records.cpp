// Fuzz target: one record of a free point, curve or surface, a curve or surface
// holder, a composite curve, an assembly member group, an assembly instance or
// a dimension group read from arbitrary bytes (references resolve in a small
// model), then queried and released. Byte 0 chooses the file version, byte 1
// the record.
#include "foundation/KxgeomBOX.h"
#include "model/KxdrawPATH.h"
#include "model/KxqrnRECORD.h"
#include "model/fuzz/KxfuzzASM.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

KxrPTR<KxdbENTITY> Empty(int kind)
{
    switch (kind) {
    case 0:
        return KxrPTR<KxdbENTITY>(new KxdbTOPpt(0, 0, 0, nullptr));
    case 1:
        return KxrPTR<KxdbENTITY>(new KxdbTOPbsplCRV(nullptr, nullptr));
    case 2:
        return KxrPTR<KxdbENTITY>(new KxdbTOPbsplSRF(nullptr, nullptr));
    case 3:
        return KxrPTR<KxdbENTITY>(new KxdbBSPLcrv(nullptr, nullptr));
    case 4:
        return KxrPTR<KxdbENTITY>(new KxdbBSPLsrf(nullptr, nullptr));
    case 5:
        return KxrPTR<KxdbENTITY>(new KxdbCOMPOSITE(nullptr));
    case 6:
        return KxrPTR<KxdbENTITY>(new KxdbINSTgroup(nullptr, nullptr));
    default:
        return KxrPTR<KxdbENTITY>(new KxdbINSTANCE(nullptr, nullptr));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static constexpr int32_t kVersions[] = {KxQrnVersion, 150, 109, 89};
    kxfuzz::AsmModel m;
    KxbinREADER in(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data + 2), size - 2));
    KxqrnREADctx ctx(in, &m.model, kVersions[data[0] % std::size(kVersions)]);
    ctx.SetIdentityPositions();
    const int kind = data[1] % kxfuzz::AsmModel::kKinds;
    if (kind == kxfuzz::AsmModel::kKinds - 1) {
        KxrPTR<KxdimGROUP> g = KxMakeRef<KxdimGROUP>(1);
        if (g->ReadQrn(ctx))
            g->SetMembersBlank(false);
        return 0;
    }
    KxrPTR<KxdbENTITY> e = Empty(kind);
    if (!e->ReadQrn(ctx))
        return 0;
    if (auto* top = dynamic_cast<KxdbTOPent*>(e.get())) {
        KxdrawPATH path;
        top->GetBox(true, &path);
        top->ElementCount();
        KxrPTR<KxdbTOPent> copy(top->Copy(&m.model));
    }
    if (auto* inst = dynamic_cast<KxdbINSTANCE*>(e.get())) {
        inst->NestingDepth();
        std::vector<KxdbTOPent*> parts;
        inst->CollectParts(parts);
        KxrPTR<KxdbINSTANCE> copy(inst->DeepCopy(nullptr, &m.model, nullptr));
    }
    return 0;
}
