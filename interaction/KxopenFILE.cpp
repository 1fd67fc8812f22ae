#include "interaction/KxopenFILE.h"

#include "app/KxfileTYPES.h"
#include "interaction/KxoperREGISTRY.h"
#include "resources/KxstringTABLE.h"

namespace
{
constexpr int kStrChooseFile = 62344; // "開くファイルを選択"
}

bool KxopenFILE::Execute()
{
    const bool adding = opId == kAddId;
    const std::u16string filter = KxOpenFilterList(KxLastOpenType(), adding);
    KxSetStatusText(KxLoadString(kStrChooseFile));
    const KxwindowHOOKS& hooks = KxGetWindowHooks();
    if (!hooks.openFileDialog)
        return false;
    const std::optional<std::u16string> path = hooks.openFileDialog(filter);
    if (!path)
        return false;
    if (!adding) {
        // The kept motion moves entities of the model that goes.
        KxoperMANAGER::theManager().DropUndoable();
        KxClearModel();
        if (hooks.setFrameTitle)
            hooks.setFrameTitle(*path);
    } else if (hooks.closeModelWindows) {
        hooks.closeModelWindows();
    }
    return KxOpenModelFile(*path, newEnts);
}

void KxStartOpenFile(bool add)
{
    KxStartOperByID(add ? KxopenFILE::kAddId : KxopenFILE::kOpenId);
}
