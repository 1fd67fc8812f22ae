#include "app/KxtolDEFAULT.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "foundation/Kxtolerances.h"
#include "platform/KxprogramDIR.h"

KxreadRCline::KxreadRCline(std::istream* in, std::ostream* out) : KxbasicLINE(in, out) {}

int KxreadRCline::NextKeyword()
{
    SkipEmptyLines();
    if (endOfInput)
        return kEndOfInput;
    const char c = Current();
    if (c == '\0' || c == terminator)
        return kEndOfLine;
    if (KxNumberStartP(static_cast<unsigned char>(c)))
        return kNumber;

    std::string_view keyword;
    int code = kOtherWord;
    switch (c) {
    case 'C':
        keyword = "ComputationalAccuracy";
        code = kComputationalAccuracy;
        break;
    case 'M':
        if (At(cursor + 2) == 'S') {
            keyword = "MsSamePointTolerance";
            code = kMsSamePointTolerance;
        } else {
            keyword = "MsComputationAccuracy";
            code = kMsComputationAccuracy;
        }
        break;
    case 'S':
        if (At(cursor + 4) == 'K') {
            keyword = "SameKnotTolerance";
            code = kSameKnotTolerance;
        } else {
            keyword = "SameWeightTolerance";
            code = kSameWeightTolerance;
        }
        break;
    case 'Z':
        keyword = "ZTolerance";
        code = kZTolerance;
        break;
    default:
        SkipWord();
        return kOtherWord;
    }
    const int len = static_cast<int>(keyword.size());
    if (Line().substr(static_cast<size_t>(cursor)).starts_with(keyword) && DelimiterP(At(cursor + len))) {
        cursor += len;
        return code;
    }
    SkipWord();
    return kOtherWord;
}

bool KxLoadTolDefault(Kxtolerances& tol, const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    KxreadRCline rc(&in, nullptr);
    for (int code; (code = rc.NextKeyword()) != KxreadRCline::kEndOfInput;) {
        double v = 0.0;
        switch (code) {
        case KxreadRCline::kSameKnotTolerance:
            if (rc.GetPositiveReal(v))
                tol.SameKnotTolerance = v;
            break;
        case KxreadRCline::kZTolerance:
            if (rc.GetPositiveReal(v))
                tol.ZTolerance = v;
            break;
        case KxreadRCline::kSameWeightTolerance:
            if (rc.GetPositiveReal(v))
                tol.SameWeightTolerance = v;
            break;
        case KxreadRCline::kMsSamePointTolerance:
            if (rc.GetPositiveReal(v))
                tol.MsSamePointTolerance = v;
            break;
        case KxreadRCline::kComputationalAccuracy:
            if (rc.GetPositiveReal(v))
                tol.ComputationalAccuracy = v;
            break;
        case KxreadRCline::kMsComputationAccuracy:
            if (rc.GetPositiveReal(v))
                tol.ReplaceCompAcc(v);
            break;
        case KxreadRCline::kEndOfLine:
            rc.ReadLine();
            break;
        case KxreadRCline::kNumber:
            rc.SkipWord();
            break;
        default:
            break;
        }
    }
    return true;
}

bool KxLoadTolDefault()
{
    return KxLoadTolDefault(KxGetTolerances(), KxProgramFolder() / "TolDefault");
}
