#include "display/KxuserVIEW.h"

#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"

namespace
{

bool NameFreeP(KxdbMODEL& model, const std::u16string& name, const Kxview* self)
{
    if (name.empty())
        return false;
    const Kxview* other = model.FindView(name.c_str());
    return !other || other == self;
}

} // namespace

Kxview* KxNameCurrentView(KxdbMODEL& model, std::u16string_view name)
{
    const std::u16string text(name);
    if (!NameFreeP(model, text, nullptr))
        return nullptr;
    const KxviewPARAMS& p = KxGetViewParams();
    return model.NewUserView(text.c_str(), &KxGetViewState().modelView, p.viewSize, p.viewDepth);
}

void KxShowUserView(const Kxview& view)
{
    KxviewPARAMS& p = KxGetViewParams();
    // A view read from a file without a camera (half-height -1) keeps the current one.
    if (view.HalfHeight() > 0) {
        p.viewSize = static_cast<float>(view.HalfHeight());
        p.viewDepth = static_cast<float>(view.Depth());
    }
    KxviewSTATE& s = KxGetViewState();
    s.modelView = view.Matrix();
    if (s.redraw)
        s.redraw();
}

bool KxRenameUserView(KxdbMODEL& model, Kxview& view, std::u16string_view name)
{
    const std::u16string text(name);
    if (!NameFreeP(model, text, &view))
        return false;
    return model.NameView(&view, text.c_str());
}
