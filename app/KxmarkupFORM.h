// The note text dialog without its window: the font and size lists, the live preview of the note
// while the text is typed, OK and Cancel. A new note's preview is made by the creating command on
// the first change of the text; a changed note gets its earlier text records back on Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KxrCOUNT.h"
#include "model/KxtextBLOCK.h"

class KxdbMARKUP;

// The text sizes of the size lists (the note dialog and the label page), in points.
inline constexpr int kKxTextSizes[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28};
// The item whose size equals `size`; item 7 ("20") when none does.
int KxTextSizeItem(int size);
// The size of an item (the item's text read as a number); 20 for an item outside the list.
int KxTextSizeOfItem(int item);

// 932 or 949 when the configured ANSI code page is one of them, else 1252.
int KxMarkupCodePage();
// The font list: item 0 the system's own font ("Japanese", "Korean" or "Latin1" by code page),
// then "IGES FC1003", "IGES FC1001", "IGES FC1002".
std::vector<std::u16string> KxMarkupFontItems(int codePage);
// The font code of a font item (item 0: 5, 7 or 8 by code page; 1: 3; 2: 1; 3: 2; else 8).
int32_t KxMarkupFontCode(int item, int codePage);
// The font item of a font code (1: 2, 2: 3, 3: 1, any other: 0).
int KxMarkupFontItemOf(int32_t fontCode);

class KxmarkupFORM
{
  public:
    // Makes the preview of a new note (the creating command's markup); null when it cannot.
    using MakePreviewFN = std::function<KxdbMARKUP*()>;

    // A new note: the size `textSize`, font item 0.
    KxmarkupFORM(int textSize, MakePreviewFN makePreview, int codePage = KxMarkupCodePage());
    // A change of `markup`: its texts are kept for Cancel; size of the first record + 0.1,
    // truncated; the text is the records' texts joined by CR LF; the font item by the first
    // record's font code, except that a note of font 8 on a 932 or 949 system takes item 0 and is
    // applied again at once (reapplied() is then true).
    KxmarkupFORM(KxdbMARKUP& markup, int codePage = KxMarkupCodePage());
    ~KxmarkupFORM();
    KxmarkupFORM(const KxmarkupFORM&) = delete;
    KxmarkupFORM& operator=(const KxmarkupFORM&) = delete;

    // The edit's text changed (lines separated by CR LF or LF). True when the preview changed.
    bool TextChanged(std::u16string_view newText);
    // A font item was chosen.
    bool FontChosen(int item);
    // The size list was closed on an item: the records keep their texts and take the size.
    bool SizeChosen(int item);
    // OK with the size list on `item`: an empty text deletes a new note's preview from the model
    // and gives nothing (the command is then cancelled); otherwise the preview is written once
    // more and the text is given for the command's text item.
    std::optional<std::u16string> Ok(int item);
    // Cancel (the command's clean-up): a new note's preview leaves the model; a changed note gets
    // its earlier texts back. The preview is dropped either way.
    void Restore();

    // The markup's texts: with text, one record per line of the form's text (font item 0 as it
    // is, another item converted to the ANSI code page first); then every record takes the font
    // code of the font item and the form's size.
    void Apply(KxdbMARKUP& markup, bool withText) const;

    bool CreatingP() const { return creating; }
    bool ReappliedP() const { return reapplied; }
    KxdbMARKUP* Preview() const;
    const std::u16string& Text() const { return text; }
    int FontItem() const { return fontItem; }
    int SizeItem() const { return KxTextSizeItem(textSize); }
    int TextSize() const { return textSize; }
    int CodePage() const { return codePage; }

  private:
    // Empties the preview's records and writes the text again (none when the text is empty).
    void Rewrite();

    MakePreviewFN makePreview;
    KxrPTR<KxdbMARKUP> preview;
    std::vector<KxtextBLOCK> saved;
    std::u16string text;
    int codePage = 1252;
    int textSize = 18;
    int fontItem = 0;
    bool creating = true;
    bool reapplied = false;
};

// The dimension and note label page without its window: the decimals list ("0" to "7") and the
// size list over the settings.
struct KxtextHEIGHTform {
    int sizeItem = 7;
    int decimalsItem = 2;
};
// The page as the settings give it: the size item of the text size, the decimals clamped to the
// list.
KxtextHEIGHTform KxTextHeightFormOf(int textSize, int decimals);

class KxdbMODEL;
// "全ての寸法を初期テキストサイズに更新": every top-level dimension with its generation record
// takes the size on every text and is generated again; dimensions without one (imported) are left
// and the warning line 62896 is written once. The number of dimensions changed.
int KxTextSizeToAllDimensions(KxdbMODEL& model, int size);
// "全ての注記を初期テキストサイズに更新": every text of every top-level markup takes the size. The
// number of markups changed.
int KxTextSizeToAllMarkups(KxdbMODEL& model, int size);
