// What the STEP tests share: the message stream captured as UTF-8 text, a reader over a text, and
// whole files parsed into a reading model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"

class KxstepCAPTURE : public KxmsgPANE
{
  public:
    KxstepCAPTURE()
    {
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(this);
    }
    ~KxstepCAPTURE() override
    {
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
    }
    void AppendText(std::u16string_view line) override { text += KxU16ToUtf8(line) + "\n"; }
    bool Has(const std::string& part) const { return text.find(part) != std::string::npos; }
    int Count(const std::string& part) const
    {
        int n = 0;
        for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
            ++n;
        return n;
    }
    std::string text;
};

// A line reader over a text, positioned at its first character.
struct KxstepTEXTreader {
    explicit KxstepTEXTreader(const std::string& text, KxstepMODEL* model = nullptr)
        : in(text), ln(&in, model, KxGlobalIoContext().messages)
    {
        ln.ReadLine();
    }
    std::istringstream in;
    KxstepLN ln;
};

// A whole file text parsed into a reading model (schema from the program folder).
inline std::unique_ptr<KxstepMODEL> KxStepParseText(const std::string& text)
{
    auto m = std::make_unique<KxstepMODEL>();
    std::istringstream in(text);
    m->ReadFile(KxGlobalIoContext(), in, u"/tmp/test.stp", 512, static_cast<int64_t>(text.size()));
    return m;
}

// A file around data lines.
inline std::string KxStepFile(const std::string& data, const std::string& schema = "CONFIG_CONTROL_DESIGN")
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('part.stp','2024-01-01',('a'),('b'),'pre','orig','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\nEND-ISO-10303-21;\n";
}
