#include "foundation/KxmsgSTREAM.h"

#include "foundation/KxlenUNIT.h"
#include "foundation/KxmodelLINK.h"
#include "foundation/Kxstr.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace
{

// String table entries of the message stream.
enum : int {
    kStrWarningTag = 62499,
    kStrInfoTag = 62500,
    kStrErrorTag = 62501,
    kStrPoint = 62744,
    kStrNormal = 62745,
    kStrSphere = 62746,
    kStrCentre = 62747,
    kStrRadius = 62748,
    kStrTorus = 62749,
    kStrRotationAxis = 62750,
    kStrMajorRadiusEll = 62751,
    kStrMinorRadiusEll = 62752,
    kStrCylinder = 62753,
    kStrAxisPoint = 62754,
    kStrEllCylinder = 62755,
    kStrAxis = 62756,
    kStrMajorDirection = 62757,
    kStrMajorRadius = 62758,
    kStrMinorRadius = 62759,
    kStrCone = 62760,
    kStrBasePoint = 62761,
    kStrBaseRadius = 62762,
    kStrTaperAngle = 62763,
    kStrEllCone = 62764,
    kStrMajorBaseRadius = 62765,
    kStrBaseConeAngle = 62766,
    kStrBackConeAngle = 62767,
    kStrRevolution = 62768,
    kStrProfile = 62769,
    kStrPlane = 62743,
    kStrSrfPolynomial = 62735,
    kStrSrfRational = 62736,
    kStrUDegree = 62737,
    kStrUKnots = 62738,
    kStrUCtlpts = 62739,
    kStrVDegree = 62740,
    kStrVKnots = 62741,
    kStrVCtlpts = 62742,
    kStrCrvPolynomial = 62770,
    kStrCrvRational = 62771,
    kStrDegree = 62772,
    kStrKnots = 62773,
    kStrCtlpts = 62774,
    kStrLine = 62776,
    kStrDirection = 62777,
    kStrStartPoint = 62778,
    kStrEndPoint = 62779,
    kStrCircle = 62780,
    kStrArc = 62781,
    kStrEllipse = 62782,
    kStrEllArc = 62783,
};

constexpr std::size_t kRealScratchUnits = 512;
constexpr std::size_t kNarrowUnits = 1024;
constexpr int kMaxDecimals = 99;
constexpr char16_t kEchoMark[] = u"-------- ";

std::u16string Ascii(std::string_view s)
{
    return std::u16string(s.begin(), s.end());
}

std::u16string_view CopyCut(std::u16string_view text, std::span<char16_t> buffer)
{
    if (buffer.empty())
        return {};
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), n, buffer.data());
    buffer[n] = u'\0';
    return std::u16string_view(buffer.data(), n);
}

const KxlenUNIT& CurrentUnit()
{
    static const KxlenUNIT millimetres(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    const KxmodelLINK& link = KxGetModelLink();
    const KxlenUNIT* unit = link.currentUnit ? link.currentUnit() : nullptr;
    return unit ? *unit : millimetres;
}

// Maps into the active local coordinate system; false when none is active.
bool MapToActiveLcs(const double in[3], bool direction, double out[3], std::u16string& name)
{
    const KxmodelLINK& link = KxGetModelLink();
    if (!link.activeLcsMap || !link.activeLcsMap(in, direction, out))
        return false;
    name = link.activeLcsName ? link.activeLcsName() : std::u16string();
    return true;
}

std::u16string EntityLabelText(const KxdbENTITY* entity)
{
    const KxmodelLINK& link = KxGetModelLink();
    return link.entityLabel ? link.entityLabel(entity) : std::u16string(u"?");
}

const char16_t* KindSuffix(int kind)
{
    switch (kind) {
    case 2:
        return u"2";
    case 3:
        return u"3";
    case 4:
        return u"4";
    default:
        return u"";
    }
}

} // namespace

// ---------------------------------------------------------------------------

KxmsgSTREAM::KxmsgSTREAM() = default;

KxmsgSTREAM::KxmsgSTREAM(std::ostream* s) : stream(s) {}

void KxmsgSTREAM::SetDigits(int n)
{
    // The decimal count is at most two digits; anything else would make a broken format.
    n = std::clamp(n, 0, kMaxDecimals);
    digits = n;
    realDecimals = n;
    realFormat = "%." + std::to_string(n) + "f";
}

std::ios_base::fmtflags KxmsgSTREAM::SetFlags(std::ios_base::fmtflags flags, std::ios_base::fmtflags mask)
{
    if (lineMode || !stream)
        return std::ios_base::fmtflags{};
    return stream->setf(flags, mask);
}

std::ios_base::fmtflags KxmsgSTREAM::OrFlags(std::ios_base::fmtflags flags)
{
    if (lineMode || !stream)
        return std::ios_base::fmtflags{};
    return stream->setf(flags);
}

std::streamsize KxmsgSTREAM::SetWidth(std::streamsize n)
{
    if (lineMode || !stream)
        return 0;
    return stream->width(n);
}

// ---------------------------------------------------------------------------
// Text and numbers

void KxmsgSTREAM::WriteStream(std::u16string_view text)
{
    if (stream)
        *stream << KxU16ToUtf8(text);
}

KxmsgSTREAM& KxmsgSTREAM::AppendToLine(const char16_t* text, std::size_t n)
{
    if (!text || n == 0 || lineFull)
        return *this;
    if (writePos + n + 1 <= line.size()) {
        std::copy_n(text, n, line.data() + writePos);
        writePos += n;
    } else {
        // The line is full: keep what fits, drop the rest until the line is flushed. A
        // character of two units that does not fit whole is dropped whole.
        std::size_t fit = line.size() - 1 - writePos;
        if (fit > 0 && text[fit - 1] >= 0xD800 && text[fit - 1] <= 0xDBFF)
            --fit;
        std::copy_n(text, fit, line.data() + writePos);
        writePos += fit;
        lineFull = true;
    }
    line[writePos] = u'\0';
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::PutText(std::u16string_view text)
{
    if (lineMode)
        return AppendToLine(text.data(), text.size());
    WriteStream(text);
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::PutText(const char16_t* text)
{
    if (!text)
        return *this;
    return PutText(std::u16string_view(text));
}

KxmsgSTREAM& KxmsgSTREAM::PutText(const char* text)
{
    if (!text)
        return *this;
    char16_t wide[kNarrowUnits];
    const int n = KxMbToWide(text, wide, static_cast<int>(kNarrowUnits));
    return PutText(std::u16string_view(wide, n > 0 ? static_cast<std::size_t>(n) : 0));
}

KxmsgSTREAM& KxmsgSTREAM::PutWideZ(const char16_t* text)
{
    if (!text)
        return *this;
    const std::u16string_view t(text);
    return AppendToLine(t.data(), t.size());
}

KxmsgSTREAM& KxmsgSTREAM::PutInt(int n)
{
    if (lineMode)
        return PutText(Ascii(std::to_string(n)));
    if (stream)
        *stream << n;
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::PutUInt(unsigned n)
{
    if (lineMode)
        return PutText(Ascii(std::to_string(n)));
    if (stream)
        *stream << n;
    return *this;
}

std::u16string KxmsgSTREAM::RealText(double x) const
{
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, realDecimals);
    if (r.ec != std::errc())
        return u"?";
    return Ascii(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

KxmsgSTREAM& KxmsgSTREAM::PutReal(double x)
{
    return PutText(RealText(x));
}

KxmsgSTREAM& KxmsgSTREAM::PutWarningTag()
{
    return PutText(KxLoadString(kStrWarningTag));
}
KxmsgSTREAM& KxmsgSTREAM::PutInfoTag()
{
    return PutText(KxLoadString(kStrInfoTag));
}
KxmsgSTREAM& KxmsgSTREAM::PutErrorTag()
{
    if (!capturing)
        ++errorLines;
    return PutText(KxLoadString(kStrErrorTag));
}

KxmsgSTREAM& KxmsgSTREAM::EndLine()
{
    if (!lineMode) {
        if (stream)
            *stream << std::endl;
        return *this;
    }
    if (!pane) {
        // The console needs its line feed even when the line is full.
        if (lineFull || writePos + 1 >= line.size()) {
            if (console)
                *console << KxU16ToUtf8(Line()) << '\n' << std::flush;
            writePos = 0;
            lineFull = false;
            line[0] = u'\0';
            return *this;
        }
        AppendToLine(u"\n", 1);
    }
    return Flush();
}

KxmsgSTREAM& KxmsgSTREAM::Flush()
{
    if (pane)
        pane->AppendText(Line());
    else if (console)
        *console << KxU16ToUtf8(Line()) << std::flush;
    writePos = 0;
    lineFull = false;
    line[0] = u'\0';
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::PutCaptured(std::string_view utf8)
{
    const std::u16string errorTag = KxLoadString(kStrErrorTag);
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        const std::u16string text = KxUtf8ToU16(utf8.substr(0, end));
        if (!capturing && std::u16string_view(text).starts_with(errorTag))
            ++errorLines;
        PutText(text);
        if (end == std::string_view::npos)
            break;
        EndLine();
        utf8.remove_prefix(end + 1);
    }
    return *this;
}

void KxmsgSTREAM::CaptureInto(std::ostream* to)
{
    capturing = true;
    lineMode = false;
    stream = to;
    pane = nullptr;
    console = nullptr;
    writePos = 0;
    lineFull = false;
    line[0] = u'\0';
}

// ---------------------------------------------------------------------------
// Values with units and coordinates

std::u16string KxmsgSTREAM::UnitName() const
{
    return CurrentUnit().ShortNameLower();
}

KxmsgSTREAM& KxmsgSTREAM::PutUnitName()
{
    return PutText(UnitName());
}

KxmsgSTREAM& KxmsgSTREAM::PutRealUnit(double x, int kind)
{
    PutReal(x);
    if (kind > 0) {
        PutText(u" ");
        PutUnitName();
        PutText(KindSuffix(kind));
    }
    return *this;
}

std::u16string KxmsgSTREAM::VecText(const double v[3]) const
{
    return u"(" + RealText(v[0]) + u" " + RealText(v[1]) + u" " + RealText(v[2]) + u")";
}

KxmsgSTREAM& KxmsgSTREAM::PutVec(const double v[3], bool withUnit)
{
    PutText(u"(");
    PutReal(v[0]);
    PutText(u" ");
    PutReal(v[1]);
    PutText(u" ");
    PutReal(v[2]);
    PutText(u")");
    if (withUnit)
        PutUnitName();
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::PutPt(const double p[3])
{
    double local[3];
    std::u16string name;
    if (!MapToActiveLcs(p, false, local, name))
        return PutVec(p, true);
    PutVec(local, true);
    PutText(u" ");
    return PutText(name);
}

KxmsgSTREAM& KxmsgSTREAM::PutDirLcs(const double v[3], bool withUnit)
{
    double local[3];
    std::u16string name;
    if (!MapToActiveLcs(v, true, local, name))
        return PutVec(v, withUnit);
    PutVec(local, withUnit);
    PutText(u" ");
    return PutText(name);
}

// ---------------------------------------------------------------------------
// Formatting into buffers

std::u16string_view KxmsgSTREAM::ToScratch(std::u16string_view text, std::size_t units)
{
    return CopyCut(text, std::span<char16_t>(scratch.data(), std::min(units, scratch.size())));
}

std::u16string KxmsgSTREAM::RealUnitText(double x, int kind) const
{
    std::u16string text = RealText(x);
    if (kind > 0)
        text += UnitName() + KindSuffix(kind);
    return text;
}

std::u16string_view KxmsgSTREAM::FormatInt(int n)
{
    return ToScratch(Ascii(std::to_string(n)), scratch.size());
}

std::u16string_view KxmsgSTREAM::FormatIntTo(int n, std::span<char16_t> buffer) const
{
    return CopyCut(Ascii(std::to_string(n)), buffer);
}

std::u16string_view KxmsgSTREAM::FormatRealUnit(double x, std::span<char16_t> buffer, int kind) const
{
    return CopyCut(RealUnitText(x, kind), buffer);
}

std::u16string_view KxmsgSTREAM::FormatReal(double x, int kind)
{
    return ToScratch(RealUnitText(x, kind), kRealScratchUnits);
}

std::u16string_view KxmsgSTREAM::FormatPtText(const double p[3], bool withUnit, std::u16string_view name)
{
    std::u16string text = VecText(p);
    if (withUnit)
        text += UnitName();
    if (!name.empty()) {
        text += u' ';
        text += name;
    }
    return ToScratch(text, scratch.size());
}

std::u16string_view KxmsgSTREAM::FormatPt(const double p[3])
{
    double local[3];
    std::u16string name;
    if (!MapToActiveLcs(p, false, local, name))
        return FormatPtText(p, true, {});
    return FormatPtText(local, true, name);
}

// ---------------------------------------------------------------------------
// Entities and argument items

std::u16string_view KxmsgSTREAM::EntityLabel(const KxdbENTITY* entity)
{
    return ToScratch(EntityLabelText(entity), scratch.size());
}

KxmsgSTREAM& KxmsgSTREAM::PutEntity(const KxdbENTITY* entity)
{
    return PutText(EntityLabelText(entity));
}

namespace
{

constexpr int32_t kTypeComposite = 13;
constexpr int32_t kTypePolygon = 15;

// 0 the entity's label, 1 the mesh element's label, -1 nothing.
int ArgItemForm(const KxmsgARGitem& item)
{
    const KxmodelLINK& link = KxGetModelLink();
    const int32_t type = link.entityTypeCode ? link.entityTypeCode(item.entity) : 0;
    if (item.elementKind < 0 || type == kTypeComposite)
        return 0;
    return type == kTypePolygon ? 1 : -1;
}

} // namespace

KxmsgSTREAM& KxmsgSTREAM::PutArgItem(const KxmsgARGitem& item)
{
    switch (ArgItemForm(item)) {
    case 0:
        return PutEntity(item.entity);
    case 1:
        if (const auto put = KxGetModelLink().putElementLabel)
            put(*this, item.entity, item.elementKind, item.elementIndex);
        return *this;
    default:
        return *this;
    }
}

const char16_t* KxmsgSTREAM::ArgItemLabel(const KxmsgARGitem& item)
{
    switch (ArgItemForm(item)) {
    case 0:
        return EntityLabel(item.entity).data();
    case 1: {
        const auto format = KxGetModelLink().formatElementLabel;
        return format && format(*this, item.entity, item.elementKind, item.elementIndex, scratch)
                   ? scratch.data()
                   : nullptr;
    }
    default:
        return nullptr;
    }
}

const char16_t* KxFormatArgItemLabel(const KxmsgARGitem& item, std::span<char16_t> buffer)
{
    if (buffer.empty())
        return nullptr;
    KxmsgSTREAM& stream = KxGetMsgStream();
    switch (ArgItemForm(item)) {
    case 0:
        CopyCut(EntityLabelText(item.entity), buffer);
        return buffer.data();
    case 1: {
        const auto format = KxGetModelLink().formatElementLabel;
        return format && format(stream, item.entity, item.elementKind, item.elementIndex, buffer)
                   ? buffer.data()
                   : nullptr;
    }
    default:
        return nullptr;
    }
}

std::u16string_view KxmsgSTREAM::LayerLabel(std::u16string_view name)
{
    return ToScratch(std::u16string(name) + u" [Layer]", scratch.size());
}

std::u16string_view KxmsgSTREAM::ViewLabel(std::u16string_view name)
{
    return ToScratch(std::u16string(name) + u" [View]", scratch.size());
}

KxmsgSTREAM& KxmsgSTREAM::PutLayer(std::u16string_view name)
{
    return PutText(std::u16string(name) + u" [Layer]");
}

KxmsgSTREAM& KxmsgSTREAM::PutView(std::u16string_view name)
{
    return PutText(std::u16string(name) + u" [View]");
}

// ---------------------------------------------------------------------------
// Command echoes

KxmsgSTREAM& KxmsgSTREAM::PutMenuPath(int menuId, int commandId)
{
    const std::u16string caption = KxMenuCaption(menuId, commandId);
    PutText(kEchoMark);
    return PutText(std::u16string_view(caption).substr(0, caption.find(u'\t')));
}

KxmsgSTREAM& KxmsgSTREAM::PutDlgItemEcho(std::u16string_view controlText)
{
    PutText(kEchoMark);
    return PutText(controlText.substr(0, kLineUnits - 1));
}

// ---------------------------------------------------------------------------
// Descriptions of geometry

KxmsgSTREAM& KxmsgSTREAM::PutLabelledLine(int id, std::u16string_view value)
{
    PutText(KxLoadString(id));
    PutText(u" ");
    PutText(value);
    return EndLine();
}

KxmsgSTREAM& KxmsgSTREAM::DescribeBsplCrv(const KxmsgBSPLcrvINFO& crv)
{
    PutText(KxLoadString(crv.rational ? kStrCrvRational : kStrCrvPolynomial)).EndLine();
    auto count = [&](int id, int n) {
        PutText(KxInsertArg(KxLoadString(id), std::u16string(FormatInt(n)))).EndLine();
    };
    count(kStrDegree, crv.degree);
    count(kStrKnots, crv.degree + crv.ctlptCount + 1);
    count(kStrCtlpts, crv.ctlptCount);
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::DescribeBsplSrf(const KxmsgBSPLsrfINFO& srf)
{
    PutText(KxLoadString(srf.rational ? kStrSrfRational : kStrSrfPolynomial)).EndLine();
    auto count = [&](int id, int n) {
        PutText(KxInsertArg(KxLoadString(id), std::u16string(FormatInt(n)))).EndLine();
    };
    count(kStrUDegree, srf.uDegree);
    count(kStrUKnots, srf.uDegree + srf.uCtlptCount + 1);
    count(kStrUCtlpts, srf.uCtlptCount);
    count(kStrVDegree, srf.vDegree);
    count(kStrVKnots, srf.vDegree + srf.vCtlptCount + 1);
    count(kStrVCtlpts, srf.vCtlptCount);
    return *this;
}

namespace
{

void PutTitle(KxmsgSTREAM& m, int id)
{
    m.PutText(KxLoadString(id)).EndLine();
}

void PutPointLine(KxmsgSTREAM& m, int id, const double p[3])
{
    m.PutText(KxLoadString(id)).PutText(u" ").PutPt(p).EndLine();
}

void PutDirLine(KxmsgSTREAM& m, int id, const double v[3])
{
    m.PutText(KxLoadString(id)).PutText(u" ").PutDirLcs(v, false).EndLine();
}

void PutValueLine(KxmsgSTREAM& m, int id, double x, int kind)
{
    const std::u16string value(m.FormatReal(x, kind));
    m.PutText(KxLoadString(id)).PutText(u" ").PutText(value).EndLine();
}

} // namespace

KxmsgSTREAM& KxmsgSTREAM::DescribeAnalyCrv(const KxmsgANALYcrvINFO& crv)
{
    switch (crv.kind) {
    case 2:
        PutPointLine(*this, kStrPoint, crv.point);
        break;
    case 4:
        PutTitle(*this, kStrLine);
        PutDirLine(*this, kStrDirection, crv.direction);
        PutPointLine(*this, kStrStartPoint, crv.start);
        PutPointLine(*this, kStrEndPoint, crv.end);
        break;
    case 8:
        PutTitle(*this, crv.closed ? kStrCircle : kStrArc);
        PutValueLine(*this, kStrRadius, crv.radius, 1);
        PutPointLine(*this, kStrCentre, crv.centre);
        PutDirLine(*this, kStrNormal, crv.normal);
        if (!crv.closed) {
            PutPointLine(*this, kStrStartPoint, crv.start);
            PutPointLine(*this, kStrEndPoint, crv.end);
        }
        break;
    case 16:
        PutTitle(*this, crv.closed ? kStrEllipse : kStrEllArc);
        PutPointLine(*this, kStrCentre, crv.centre);
        PutDirLine(*this, kStrMajorDirection, crv.majorDirection);
        PutDirLine(*this, kStrNormal, crv.normal);
        if (!crv.closed) {
            PutPointLine(*this, kStrStartPoint, crv.start);
            PutPointLine(*this, kStrEndPoint, crv.end);
        }
        break;
    default:
        break;
    }
    return *this;
}

KxmsgSTREAM& KxmsgSTREAM::DescribeAnalySrf(const KxmsgANALYsrfINFO& srf)
{
    switch (srf.kind) {
    case 2:
        PutTitle(*this, kStrPlane);
        PutPointLine(*this, kStrPoint, srf.point);
        PutDirLine(*this, kStrNormal, srf.normal);
        break;
    case 4:
        PutTitle(*this, kStrSphere);
        PutPointLine(*this, kStrCentre, srf.point);
        PutValueLine(*this, kStrRadius, srf.radius, 1);
        break;
    case 8:
        PutTitle(*this, kStrTorus);
        PutPointLine(*this, kStrCentre, srf.point);
        PutDirLine(*this, kStrRotationAxis, srf.axis);
        PutValueLine(*this, kStrMajorRadius, srf.radius, 1);
        PutValueLine(*this, kStrMinorRadius, srf.minorRadius, 1);
        break;
    case 16:
        PutTitle(*this, kStrCylinder);
        PutPointLine(*this, kStrAxisPoint, srf.point);
        PutDirLine(*this, kStrAxis, srf.axis);
        PutValueLine(*this, kStrRadius, srf.radius, 1);
        break;
    case 32:
        PutTitle(*this, kStrEllCylinder);
        PutPointLine(*this, kStrAxisPoint, srf.point);
        PutDirLine(*this, kStrAxis, srf.axis);
        PutDirLine(*this, kStrMajorDirection, srf.majorDirection);
        PutValueLine(*this, kStrMajorRadiusEll, srf.radius, 1);
        PutValueLine(*this, kStrMinorRadiusEll, srf.minorRadius, 1);
        break;
    case 64:
        PutTitle(*this, kStrCone);
        PutPointLine(*this, kStrBasePoint, srf.point);
        PutValueLine(*this, kStrBaseRadius, srf.radius, 1);
        PutValueLine(*this, kStrTaperAngle, srf.angle, 0);
        PutDirLine(*this, kStrAxis, srf.axis);
        break;
    case 128:
        PutTitle(*this, kStrEllCone);
        PutPointLine(*this, kStrBasePoint, srf.point);
        PutValueLine(*this, kStrMajorBaseRadius, srf.radius, 1);
        PutDirLine(*this, kStrMajorDirection, srf.majorDirection);
        PutValueLine(*this, kStrBaseConeAngle, srf.angle, 0);
        PutValueLine(*this, kStrBackConeAngle, srf.backAngle, 0);
        PutDirLine(*this, kStrAxis, srf.axis);
        break;
    case 256:
        PutTitle(*this, kStrRevolution);
        PutPointLine(*this, kStrAxisPoint, srf.point);
        PutDirLine(*this, kStrRotationAxis, srf.axis);
        PutTitle(*this, kStrProfile);
        DescribeBsplCrv(srf.profile);
        break;
    default:
        break;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Globals and free helpers

namespace
{
// Per-call: the stream of the KxmsgREDIRECT scope in progress on this thread; the scope puts the
// one before back when it ends.
thread_local KxmsgSTREAM* tRedirect = nullptr;
} // namespace

KxmsgSTREAM& KxGetMsgStream()
{
    // The message stream: the program's one instance (KxResetMsgStream resets it).
    static KxmsgSTREAM global;
    return tRedirect ? *tRedirect : global;
}

KxmsgSTREAM* KxMsgRedirection() noexcept
{
    return tRedirect;
}

KxmsgREDIRECT::KxmsgREDIRECT(KxmsgSTREAM* to) noexcept : previous(tRedirect)
{
    tRedirect = to;
}

KxmsgREDIRECT::~KxmsgREDIRECT()
{
    tRedirect = previous;
}

void KxResetMsgStream()
{
    KxGetMsgStream() = KxmsgSTREAM();
}

std::u16string KxInsertArgs(std::u16string_view text, std::u16string_view a, std::u16string_view b)
{
    std::u16string out;
    out.reserve(text.size() + a.size() + b.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (text[i] == u'%' && (next == u'1' || next == u'2')) {
            out += next == u'1' ? a : b;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::u16string KxInsertArg(std::u16string_view text, std::u16string_view arg)
{
    std::u16string out;
    out.reserve(text.size() + arg.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'1') {
            out += arg;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int KxCopyToWide(std::span<char16_t> buffer, std::string_view utf8)
{
    return static_cast<int>(CopyCut(KxUtf8ToU16(utf8), buffer).size());
}

std::u16string KxFormatDirInActiveLcs(const double v[3], bool withUnit)
{
    KxmsgSTREAM& m = KxGetMsgStream();
    double local[3];
    std::u16string name;
    const bool mapped = MapToActiveLcs(v, true, local, name);
    return std::u16string(m.FormatPtText(mapped ? local : v, withUnit, name));
}
