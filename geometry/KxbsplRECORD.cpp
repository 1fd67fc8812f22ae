#include "geometry/KxbsplRECORD.h"

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kNullMarker = 255;
constexpr int kStrBadCrvRecord = 69401;
constexpr int kStrBadSrfRecord = 69402;

// Reports a refused record and fails the reader.
std::nullptr_t Refuse(KxbinREADER& in, int textId, const std::string& why)
{
    in.Fail();
    std::u16string reason(why.begin(), why.end()); // ASCII detail
    KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(textId), reason)).EndLine();
    return nullptr;
}

bool ReadFlag(KxbinREADER& in, bool& flag, std::string& why, const char* name)
{
    uint8_t b = 0;
    if (!in.ReadU8(b)) {
        why = "record cut short";
        return false;
    }
    if (b > 1) {
        why = std::string(name) + " flag " + std::to_string(b);
        return false;
    }
    flag = b != 0;
    return true;
}

// The block's doubles must still be in the record (overflow-checked).
bool FitsP(KxbinREADER& in, size_t doubles, std::string& why)
{
    if (doubles == 0 || !in.CanHoldP(int64_t(doubles), sizeof(double))) {
        why = "sizes beyond the end of the data";
        return false;
    }
    return true;
}

// Reports a record the writer will not write (the reader would refuse it); false.
bool RefuseWrite(int textId, const std::string& why)
{
    std::u16string reason(why.begin(), why.end()); // ASCII detail
    KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(textId), reason)).EndLine();
    return false;
}

} // namespace

bool KxBsplSrfKindKnownP(int32_t kind)
{
    // 0-7 and 10 are the kinds of our own builders; 8 (ruled) and 9 (quadric) are surface forms
    // that a STEP file declares and the STEP reader keeps; 11 is what files before the offset
    // byte stored for offsets.
    return kind >= KxgeomBSPLsrf::KIND_GENERAL && kind <= KxgeomBSPLsrf::KIND_OFFSET;
}

bool KxBsplCrvFormKnownP(int32_t form)
{
    // A point, general, or a recognised conic.
    return form >= KxgeomBSPLcrv::FORM_POINT && form <= KxgeomBSPLcrv::FORM_HYPERBOLA;
}

KxrPTR<KxgeomBSPLcrv> KxReadBsplCrv(KxbinREADER& in, int32_t version)
{
    int32_t form = 0;
    if (!in.ReadI32(form))
        return Refuse(in, kStrBadCrvRecord, "record cut short");
    if (version > 90 && form == kNullMarker)
        return nullptr;
    // Archives before the marker existed may hold 255 as a form of their own.
    if (!KxBsplCrvFormKnownP(form) && !(version <= 90 && form == kNullMarker))
        return Refuse(in, kStrBadCrvRecord, "form " + std::to_string(form));
    std::string why;
    bool nonrational = false, planar = false;
    if (!ReadFlag(in, nonrational, why, "nonrational") || !ReadFlag(in, planar, why, "2D"))
        return Refuse(in, kStrBadCrvRecord, why);
    int32_t stride = 0;
    if (!in.ReadI32(stride))
        return Refuse(in, kStrBadCrvRecord, "record cut short");
    if (stride != 4 - int(nonrational) - int(planar))
        return Refuse(in, kStrBadCrvRecord, "stride " + std::to_string(stride) + " disagrees with the flags");
    KxbsplKNOTS h;
    if (!h.Read(in, &why))
        return Refuse(in, kStrBadCrvRecord, why);
    const size_t size = KxgeomBSPLcrv::BlockSize(h.n, h.degree, stride);
    if (!FitsP(in, size, why))
        return Refuse(in, kStrBadCrvRecord, why);
    std::vector<double> block(size);
    if (!in.ReadF64s(block.data(), size))
        return Refuse(in, kStrBadCrvRecord, "record cut short");
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(h.n, h.degree, nonrational, planar, std::move(block), form));
    crv->SetStoredSpanHint(h.spanCache);
    if (!crv->ValidP(&why))
        return Refuse(in, kStrBadCrvRecord, why);
    return crv;
}

KxrPTR<KxgeomBSPLsrf> KxReadBsplSrf(KxbinREADER& in, int32_t version)
{
    int32_t kind = 0;
    if (!in.ReadI32(kind))
        return Refuse(in, kStrBadSrfRecord, "record cut short");
    if (version > 90 && kind == kNullMarker)
        return nullptr;
    if (!KxBsplSrfKindKnownP(kind))
        return Refuse(in, kStrBadSrfRecord, "kind " + std::to_string(kind));
    std::string why;
    bool offset = false;
    if (version >= 170) {
        if (!ReadFlag(in, offset, why, "offset"))
            return Refuse(in, kStrBadSrfRecord, why);
    } else if (kind == KxgeomBSPLsrf::KIND_OFFSET) {
        offset = true;
        kind = KxgeomBSPLsrf::KIND_GENERAL;
    }
    bool nonrational = false, closedU = false, closedV = false;
    if (!ReadFlag(in, nonrational, why, "nonrational") || !ReadFlag(in, closedU, why, "closed in u") ||
        !ReadFlag(in, closedV, why, "closed in v"))
        return Refuse(in, kStrBadSrfRecord, why);
    int32_t stride = 0;
    if (!in.ReadI32(stride))
        return Refuse(in, kStrBadSrfRecord, "record cut short");
    if (stride != 4 - int(nonrational))
        return Refuse(in, kStrBadSrfRecord, "stride " + std::to_string(stride) + " disagrees with the flags");
    KxbsplKNOTS hu, hv;
    if (!hu.Read(in, &why) || !hv.Read(in, &why))
        return Refuse(in, kStrBadSrfRecord, why);
    const size_t size = KxgeomBSPLsrf::BlockSize(hu.n, hv.n, hu.degree, hv.degree, stride);
    if (!FitsP(in, size, why))
        return Refuse(in, kStrBadSrfRecord, why);
    std::vector<double> block(size);
    if (!in.ReadF64s(block.data(), size))
        return Refuse(in, kStrBadSrfRecord, "record cut short");
    double distance = 0.0;
    if (offset && !in.ReadF64(distance))
        return Refuse(in, kStrBadSrfRecord, "record cut short");
    if (!std::isfinite(distance))
        return Refuse(in, kStrBadSrfRecord, "offset distance not finite");
    KxrPTR<KxgeomBSPLsrf> srf;
    if (offset)
        srf.reset(new KxbsplOFFSET(hu.n, hv.n, hu.degree, hv.degree, nonrational, std::move(block), closedU,
                                   closedV, kind, distance));
    else
        srf.reset(new KxgeomBSPLsrf(hu.n, hv.n, hu.degree, hv.degree, nonrational, std::move(block), closedU,
                                    closedV, kind));
    srf->SetStoredSpanHint(0, hu.spanCache);
    srf->SetStoredSpanHint(1, hv.spanCache);
    if (!srf->ValidP(&why))
        return Refuse(in, kStrBadSrfRecord, why);
    if (version >= 170) {
        bool recognised = false;
        if (!ReadFlag(in, recognised, why, "recognition"))
            return Refuse(in, kStrBadSrfRecord, why);
        KxrPTR<KxanalySRF> form = KxReadAnalySrf(in);
        if (in.FailedP())
            return Refuse(in, kStrBadSrfRecord, "analytic description cut short");
        srf->SetAnalySrf(std::move(form), recognised);
    }
    return srf;
}

bool KxWriteBsplCrv(const KxgeomBSPLcrv* crv, KxbinWRITER& out)
{
    if (!crv)
        return out.WriteI32(kNullMarker);
    // Nothing is written that the reader would refuse: a form code outside the set (255 read from
    // the oldest files) says nothing, and a curve is always general.
    std::string why;
    if (!crv->ValidP(&why))
        return RefuseWrite(kStrBadCrvRecord, why);
    out.WriteI32(KxBsplCrvFormKnownP(crv->form) ? crv->form : KxgeomBSPLcrv::FORM_GENERAL);
    out.WriteU8(crv->NonrationalP() ? 1 : 0);
    out.WriteU8(crv->Planar2DP() ? 1 : 0);
    out.WriteI32(crv->Stride());
    crv->Knots().Write(out);
    out.WriteF64s(crv->Knots().knots, size_t(crv->Knots().KnotCount()));
    out.WriteF64s(crv->Ctlpts(), size_t(crv->N() + 1) * size_t(crv->Stride()));
    return out.OkP();
}

bool KxWriteBsplSrf(const KxgeomBSPLsrf* srf, KxbinWRITER& out)
{
    if (!srf)
        return out.WriteI32(kNullMarker);
    // The offset byte and the distance belong to offset surfaces only: a plain
    // surface whose stored kind happens to be 11 writes neither.
    const auto* off = dynamic_cast<const KxbsplOFFSET*>(srf);
    const bool offset = off != nullptr;
    // Nothing is written that the reader would refuse: a kind code outside the set says nothing,
    // and a surface is always general.
    std::string why;
    if (!srf->ValidP(&why))
        return RefuseWrite(kStrBadSrfRecord, why);
    if (offset && !std::isfinite(off->distance))
        return RefuseWrite(kStrBadSrfRecord, "offset distance not finite");
    out.WriteI32(KxBsplSrfKindKnownP(srf->kind) ? srf->kind : KxgeomBSPLsrf::KIND_GENERAL);
    out.WriteU8(offset ? 1 : 0);
    out.WriteU8(srf->NonrationalP() ? 1 : 0);
    out.WriteU8(srf->closedU ? 1 : 0);
    out.WriteU8(srf->closedV ? 1 : 0);
    out.WriteI32(srf->Stride());
    srf->Knots(0).Write(out);
    srf->Knots(1).Write(out);
    out.WriteF64s(srf->Knots(0).knots, size_t(srf->Knots(0).KnotCount()));
    out.WriteF64s(srf->Knots(1).knots, size_t(srf->Knots(1).KnotCount()));
    out.WriteF64s(srf->Net(),
                  size_t(srf->Knots(0).n + 1) * size_t(srf->Knots(1).n + 1) * size_t(srf->Stride()));
    if (offset)
        out.WriteF64(off->distance);
    out.WriteU8(srf->analyDone ? 1 : 0);
    KxWriteAnalySrf(srf->analy.get(), out);
    return out.OkP();
}
