#include "interaction/KxwQRN.h"

#include <utility>

#include "interaction/KxoperREGISTRY.h"

namespace
{

std::function<bool()>& QrnSave()
{
    static std::function<bool()> save;
    return save;
}

} // namespace

bool KxwQRN::Execute()
{
    if (const std::function<bool()>& save = QrnSave())
        save();
    return false;
}

void KxSetQrnSave(std::function<bool()> save)
{
    QrnSave() = std::move(save);
}

void KxStartQrnSave()
{
    KxStartOperByID(KxwQRN::kId);
}
