#include "display/KxsourceINFO.h"

#include <string>

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbENTITY.h"
#include "resources/KxstringTABLE.h"

namespace
{

std::u16string Number(int32_t n)
{
    const std::string s = std::to_string(n);
    return {s.begin(), s.end()};
}

} // namespace

void KxPutSourceInfo(KxmsgSTREAM& out, const KxdbENTITY* entity)
{
    out.PutText(KxSourcePlace(entity)).EndLine();
}

std::u16string KxSourcePlace(const KxdbENTITY* entity)
{
    int32_t number = 0, nodeId = -1;
    const int32_t source = entity ? entity->GetSourceTag(number, nodeId) : KxSourceNone;
    int id = 62522;
    switch (source) {
    case KxSourceIges:
        id = 62516;
        break;
    case KxSourceStep:
        id = 62517;
        break;
    case KxSourceVda:
        id = 62518;
        break;
    case KxSourceAcis:
        id = 62521;
        break;
    case KxSourceXt:
        id = nodeId == -1 ? 62520 : 63081;
        break;
    case KxSourceNc:
        id = 62519;
        break;
    default:
        break;
    }
    std::u16string text = KxInsertArg(KxLoadString(id), Number(number));
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, Number(nodeId));
    KxmsgSTREAM label;
    return std::u16string(label.EntityLabel(entity)) + u" " + text;
}
