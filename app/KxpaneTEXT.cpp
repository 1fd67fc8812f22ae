/*
 * Keeps the message pane's text and its line count in step while old lines give way to new ones,
 * and saves that text to a file.
 */
#include "app/KxpaneTEXT.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

void KxpaneTEXT::AppendText(std::u16string_view line)
{
    const int32_t n = static_cast<int32_t>(line.size());
    const int32_t length = static_cast<int32_t>(text.size());
    if (kCapacity - 1 - length < n + 5) {
        // Drop whole lines from the front up to the first line end beyond n + 5.
        std::size_t cut = text.size();
        // Each line end passed takes one line off the count, including the one the cut falls on.
        // For a new line of 10 characters, a CR at 15 is passed over and one at 20 cuts 22
        // characters, its LF included.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'\r')
                continue;
            --lineCount;
            if (static_cast<int32_t>(i) > n + 5) {
                cut = std::min(text.size(), i + 2);
                break;
            }
        }
        // No line end far enough back, or only the last one: the pane starts again empty.
        if (cut == text.size())
            lineCount = 0;
        text.erase(0, cut);
    }
    for (char16_t c : line) {
        if (c == u'\n') {
            text.push_back(u'\r');
            ++lineCount;
        }
        text.push_back(c);
    }
    text += u"\r\n";
    ++lineCount;
}

void KxpaneTEXT::Clear()
{
    text.clear();
    lineCount = 0;
}

bool KxSaveMessages(const KxpaneTEXT& pane, const std::u16string& path)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxoutputFILE out(KxU16ToUtf8(path));
    if (!out.Open()) {
        KxReportCannotOpenOutput(path, out.Error());
        return false;
    }
    out.Stream() << KxU16ToUtf8(pane.Text());
    // Success is reported only after Commit, since a write can still fail there.
    if (!out.Commit()) {
        KxReportWriteFailure(path, out.Error());
        return false;
    }
    ms.PutText(KxLoadString(62513)).PutText(u" ").PutText(path).EndLine(); // "ファイル書き込みが完了しました"
    return true;
}
