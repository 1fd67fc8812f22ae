// The text of the message pane: every finished message line, lines ended by CR LF, at most
// 102,400 characters; the oldest whole lines make room for new ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class KxpaneTEXT
{
  public:
    static constexpr int32_t kCapacity = 102400;

    // Appends one line; a line feed inside it starts another pane line.
    void AppendText(std::u16string_view line);
    void Clear();
    const std::u16string& Text() const { return text; }
    int32_t LineCount() const { return lineCount; }

  private:
    std::u16string text;
    int32_t lineCount = 0;
};

// Writes the pane's text to a file (CR LF line ends, UTF-8) and reports the result on the message
// stream.
bool KxSaveMessages(const KxpaneTEXT& pane, const std::u16string& path);
