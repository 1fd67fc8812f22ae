/*
 * Keeps a note's text, font item and size in a form and shows changes on a preview markup; it also
 * applies one text size to the dimensions or markups of a model. Text and font changes go through
 * Rewrite, which empties the preview's records and lets Apply build them again, while a size
 * change only alters the existing records. Restore, and Ok with an empty text, read the creating
 * flag to tell whether the preview is a new entity that has to be deleted from its model.
 */
#include "app/KxmarkupFORM.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kDefaultSizeItem = 7; // "20"
constexpr int kDecimalsItems = 8;   // "0" to "7"
constexpr int32_t kStrImportedDimensions = 62896;

// Lone line feeds (a multi-line edit's line ends) become CR LF; CR LF pairs stay.
std::u16string WithCrLf(std::u16string_view in)
{
    std::u16string out;
    out.reserve(in.size() + 8);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The test looks at the input and not at out, so a complete pair is not doubled: LF alone
        // gains a CR, CR LF passes unchanged.
        if (in[i] == u'\n' && (i == 0 || in[i - 1] != u'\r'))
            out += u'\r';
        out += in[i];
    }
    return out;
}

} // namespace

int KxTextSizeItem(int size)
{
    // Only an exact match counts: 14 gives item 4, while 15 falls back to item 7.
    const auto* it = std::find(std::begin(kKxTextSizes), std::end(kKxTextSizes), size);
    return it == std::end(kKxTextSizes) ? kDefaultSizeItem : static_cast<int>(it - std::begin(kKxTextSizes));
}

int KxTextSizeOfItem(int item)
{
    if (item < 0 || item >= static_cast<int>(std::size(kKxTextSizes)))
        return kKxTextSizes[kDefaultSizeItem];
    return kKxTextSizes[item];
}

int KxMarkupCodePage()
{
    // The configured code page's number: "CP932", "cp949", "932" ...
    std::string name = KxAnsiCodePage();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.rfind("cp", 0) == 0)
        name.erase(0, 2);
    if (name == "932" || name == "shift_jis" || name == "sjis")
        return 932;
    if (name == "949" || name == "uhc")
        return 949;
    return 1252;
}

std::vector<std::u16string> KxMarkupFontItems(int codePage)
{
    const char16_t* own = codePage == 932 ? u"Japanese" : codePage == 949 ? u"Korean" : u"Latin1";
    return {own, u"IGES FC1003", u"IGES FC1001", u"IGES FC1002"};
}

int32_t KxMarkupFontCode(int item, int codePage)
{
    switch (item) {
    case 0:
        return codePage == 932 ? 5 : codePage == 949 ? 7 : 8;
    case 1:
        return 3;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 8;
    }
}

int KxMarkupFontItemOf(int32_t fontCode)
{
    // The reverse of KxMarkupFontCode for items 1 to 3; the codes of item 0 (5, 7 and 8) reach the
    // default.
    switch (fontCode) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// The note dialog's rules

KxmarkupFORM::KxmarkupFORM(int size, MakePreviewFN make, int page)
    : makePreview(std::move(make)), codePage(page), textSize(size)
{
}

KxmarkupFORM::KxmarkupFORM(KxdbMARKUP& markup, int page) : preview(&markup), codePage(page), creating(false)
{
    for (const KxtextBLOCK& t : markup.texts)
        saved.push_back(t);
    if (!saved.empty()) {
        // The 0.1 keeps a stored size just under a whole number from losing a point: 17.95 gives
        // 18, while 17.5 gives 17.
        textSize = static_cast<int>(saved.front().size + 0.1);
        fontItem = KxMarkupFontItemOf(saved.front().fontCode);
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (i > 0)
            text += u"\r\n";
        text += saved[i].text.c_str();
    }
    if (!saved.empty() && saved.front().fontCode == KxtextBLOCK::kDefaultFont &&
        (codePage == 932 || codePage == 949)) {
        fontItem = 0;
        // The original records are already in saved, so Restore can undo this rewrite even when
        // the user changed nothing.
        Rewrite();
        reapplied = true;
    }
}

KxmarkupFORM::~KxmarkupFORM() = default;

KxdbMARKUP* KxmarkupFORM::Preview() const
{
    return preview.get();
}

void KxmarkupFORM::Apply(KxdbMARKUP& markup, bool withText) const
{
    if (withText) {
        if (fontItem == 0)
            markup.AddTextLines(text);
        else
            markup.AddTextLinesA(KxU16ToCodePage(text));
    }
    // The loop runs over all records of the markup, so with withText false it restyles the note
    // without touching its words.
    const int32_t font = KxMarkupFontCode(fontItem, codePage);
    for (KxtextBLOCK& t : markup.texts) {
        t.fontCode = font;
        t.size = textSize;
    }
}

void KxmarkupFORM::Rewrite()
{
    if (!preview)
        return;
    // Emptied first, so that the lines Apply writes replace the old records instead of following
    // them.
    preview->texts.SetCount(0);
    if (!text.empty())
        Apply(*preview, true);
}

bool KxmarkupFORM::TextChanged(std::u16string_view newText)
{
    text = WithCrLf(newText);
    // Once made, the preview is kept. When makePreview gives null the next change tries again, and
    // the text stays in the form meanwhile.
    if (!preview && creating && makePreview)
        preview.reset(makePreview());
    if (!preview)
        return false;
    Rewrite();
    return true;
}

bool KxmarkupFORM::FontChosen(int item)
{
    fontItem = item;
    if (!preview)
        return false;
    Rewrite();
    return true;
}

bool KxmarkupFORM::SizeChosen(int item)
{
    // Without a preview the choice is not stored; Ok gets the item again and sets the size from
    // it.
    if (!preview)
        return false;
    textSize = KxTextSizeOfItem(item);
    Apply(*preview, false);
    return true;
}

std::optional<std::u16string> KxmarkupFORM::Ok(int item)
{
    textSize = KxTextSizeOfItem(item);
    if (text.empty()) {
        // The deletion needs the pointer, so the entity leaves its model before the reset below.
        if (preview && creating)
            if (KxdbMODEL* model = preview->Model())
                model->DeleteEnt(preview.get());
        preview.reset();
        return std::nullopt;
    }
    // Brings in the size just set. The preview stays held, so a later Restore would still delete
    // or revert the note.
    Rewrite();
    return text;
}

void KxmarkupFORM::Restore()
{
    if (preview) {
        if (creating) {
            if (KxdbMODEL* model = preview->Model())
                model->DeleteEnt(preview.get());
        } else {
            preview->texts.SetCount(0);
            for (const KxtextBLOCK& t : saved)
                preview->texts.Append(t);
        }
    }
    preview.reset();
}

// ---------------------------------------------------------------------------------------
// The label page

KxtextHEIGHTform KxTextHeightFormOf(int textSize, int decimals)
{
    // Decimals outside the list land on its nearest end: -1 gives 0 and 12 gives 7.
    return {KxTextSizeItem(textSize), std::clamp(decimals, 0, kDecimalsItems - 1)};
}

int KxTextSizeToAllDimensions(KxdbMODEL& model, int size)
{
    int changed = 0;
    bool imported = false;
    for (KxdbTOPent* e : model.Table().Items()) {
        auto* d = e && e->TypeCode() == KxdbTypeDimension ? dynamic_cast<KxdbDIMENSION*>(e) : nullptr;
        if (!d)
            continue;
        if (!d->GenInfo()) {
            // Only noted here, so that many such dimensions give one warning after the loop.
            imported = true;
            continue;
        }
        for (KxtextBLOCK& t : d->texts)
            t.size = size;
        d->UpdateText(-1.0, KxDimDecimals());
        ++changed;
    }
    if (imported)
        KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrImportedDimensions)).EndLine();
    return changed;
}

int KxTextSizeToAllMarkups(KxdbMODEL& model, int size)
{
    int changed = 0;
    for (KxdbTOPent* e : model.Table().Items()) {
        auto* m = e && e->TypeCode() == KxdbTypeMarkup ? dynamic_cast<KxdbMARKUP*>(e) : nullptr;
        if (!m)
            continue;
        for (KxtextBLOCK& t : m->texts)
            t.size = size;
        // Counts each markup met, also one whose texts already had this size.
        ++changed;
    }
    return changed;
}
