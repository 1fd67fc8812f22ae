// Fuzz target: the binary record forms of the foundation (narrow and wide
// strings, array headers with their elements, length units, stored names,
// transforms and frames). A selector byte in front of each record chooses its
// kind; records follow each other until the bytes run out or a read fails.
#include "foundation/KxbasicARRAY.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/Kxstr.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

void ReadOne(uint8_t kind, KxbinREADER& in, const uint8_t* rest, size_t restSize)
{
    switch (kind % 10) {
    case 0: {
        Kxstr s;
        if (s.ReadBinary(in)) {
            Kxstr copy(s);
            (void)copy;
        }
        break;
    }
    case 1: {
        Kxwstr s;
        if (s.Read(in)) {
            Kxwstr copy(s);
            (void)copy;
        }
        break;
    }
    case 2: {
        KxaryHEADER h;
        KxReadArrayHeader(in, h, 1 + kind / 10 % 16);
        break;
    }
    case 3: {
        KxbasicARRAY<double> values;
        if (values.ReadHeader(in, sizeof(double)) && values.Count() > 0)
            in.ReadF64s(values.Data(), static_cast<size_t>(values.Count()));
        if (in.OkP() && values.Count() < 1000)
            values.Append(1.0);
        break;
    }
    case 4: {
        KxbasicARRAY<int32_t> values;
        if (values.ReadHeader(in, sizeof(int32_t))) {
            for (int32_t i = 0; i < values.Count() && in.OkP(); ++i)
                in.ReadI32(values[i]);
        }
        break;
    }
    case 5: {
        KxlenUNIT u;
        if (u.Read(in)) {
            int flag = 0;
            std::string name;
            u.IgesFlag(flag, name);
            u.ShortNameLower();
            u.DxfUnitCode();
        }
        break;
    }
    case 6: {
        // The stream form of the unit record, over the rest of the bytes.
        std::istringstream s(std::string(reinterpret_cast<const char*>(rest), restSize));
        KxlenUNIT u;
        u.Read(s);
        in.Skip(in.Remaining() < 12 ? in.Remaining() : 12);
        break;
    }
    case 7: {
        KxnameREC rec;
        rec.Read(in);
        break;
    }
    case 8: {
        KxrPTR<KxviewMATRIX> m(new KxviewMATRIX());
        if (m->ReadBinary(in)) {
            KxframeREC f;
            m->GetFrame(f);
            m->Transpose();
        }
        break;
    }
    case 9: {
        KxframeREC f;
        if (KxReadFrame(f, in)) {
            KxFrameIdentityP(f);
            KxFrameRightHandedP(f);
        }
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxbinREADER in(data, size);
    uint8_t kind = 0;
    while (in.Remaining() > 0 && in.ReadU8(kind) && in.OkP())
        ReadOne(kind, in, data + in.Position(), size - in.Position());
    KxResetMsgStream();
    return 0;
}
