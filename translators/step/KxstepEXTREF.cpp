// STEP files that a file names as external documents of a representation (PROPERTY_DEFINITION of
// a DOCUMENT_FILE identified by an APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT), read into the same
// model. A name is taken only for a ".stp" or ".step" file; which of them are read (inside the
// folder tree of the naming file, regular files, each once) is the rule of platform/KxrefFILES.h
// that the IGES reader shares.
#include "app/KxfileTYPES.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "platform/KxrefFILES.h"
#include "platform/KxwideTEXT.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepREAD.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace kxstep;

namespace
{

// The import under way. Per-call: the outermost KxstepIMPORTchain on this thread, which sets it
// and clears it when it ends.
thread_local KxstepIMPORTchain* tChain = nullptr;
// The files of the import under way. Per-call: the files of the outermost KxstepIMPORTchain on
// this thread, which sets it and clears it when it ends.
thread_local KxrefFILES* tFiles = nullptr;

std::u16string TextOf(const Kxstr& text)
{
    return KxStepDecodeString(text.View(), 2048);
}

bool StepNameP(const std::u16string& name)
{
    if (name.size() < 6)
        return false;
    std::string tail;
    for (size_t i = name.size() - 5; i < name.size(); ++i)
        tail += static_cast<char>(std::tolower(name[i] < 128 ? static_cast<int>(name[i]) : 0));
    return tail == ".step" || tail.substr(1) == ".stp";
}

// The line of a reference that is not read: the name, where it leads and why.
void ReportRefusal(const KxstepIMPORT& cv, int32_t number, const std::u16string& name, const fs::path& file,
                   KxrefCASE c)
{
    std::u16string text = u"external document " + name;
    if (!file.empty())
        text += u" (" + KxNativeToU16(file.string()) + u")";
    text += u": ";
    text += KxRefCaseText(c);
    if (!KxRefLossP(c)) {
        KxStepWarnInstance(cv, number, text);
        return;
    }
    KxstepIMPORTchain::NoteLoss();
    cv.Messages()
        .PutErrorTag()
        .PutText(u"STEP #")
        .PutText(KxUtf8ToU16(std::to_string(number)))
        .PutText(u": ")
        .PutText(text)
        .EndLine();
}

} // namespace

const KxstepAent* KxstepIMPORT::DocumentAssignment(int32_t documentFile)
{
    if (!assignmentsMapped) {
        assignmentsMapped = true;
        reading.ForEachInstance([this](int32_t, KxstepAent* e) {
            if (e->typeCode != kAppliedExternalIdAssignment)
                return;
            const auto* a = static_cast<const KxstepAPPLIEDextIDassign*>(e);
            for (const int32_t ref : a->items)
                assignments.emplace(ref, a);
        });
    }
    const auto it = assignments.find(documentFile);
    return it == assignments.end() ? nullptr : it->second;
}

KxstepIMPORTchain::KxstepIMPORTchain(const std::u16string& file)
{
    if (!tFiles) {
        tChain = this;
        tFiles = &files;
        owner = true;
    }
    tFiles->Enter(fs::path(KxPathToNative(file)));
}

KxstepIMPORTchain::~KxstepIMPORTchain()
{
    tFiles->Leave();
    if (owner) {
        tChain = nullptr;
        tFiles = nullptr;
    }
}

void KxstepIMPORTchain::NoteLoss()
{
    if (tChain)
        tChain->lost = true;
}

void KxStepExternalRefsToDb(KxstepIMPORT& cv, const KxstepSHAPErepresentation& rep, KxstepENTlist& out)
{
    if (!tFiles)
        return;
    const fs::path from(KxPathToNative(cv.reading.Path()));
    KxprogSINK& meter = cv.io.progress;
    const bool wasDisabled = meter.DisabledP();
    for (const KxstepPROPERTYdefinitionREPRESENTATION* pdr : rep.properties) {
        const auto* pd = static_cast<const KxstepPROPERTYdefinition*>(
            cv.reading.FindTyped(pdr->first, kPropertyDefinition));
        const auto* doc =
            pd ? static_cast<const KxstepDOCUMENTfile*>(cv.reading.FindTyped(pd->ref, kDocumentFile))
               : nullptr;
        const auto* assignment =
            doc ? static_cast<const KxstepAPPLIEDextIDassign*>(cv.DocumentAssignment(pd->ref)) : nullptr;
        if (!assignment)
            continue;
        const auto* source = static_cast<const KxstepEXTERNALsource*>(
            cv.reading.FindTyped(assignment->source, kExternalSource));
        const std::u16string candidates[] = {TextOf(assignment->assignedId),
                                             source ? TextOf(source->sourceId) : u"", TextOf(doc->id)};
        // The first candidate that is read wins; otherwise the first STEP name says why not.
        fs::path file;
        KxrefCASE verdict = KxrefCASE::Missing;
        const std::u16string* named = nullptr;
        fs::path refused;
        for (const std::u16string& c : candidates) {
            if (!StepNameP(c))
                continue;
            const KxrefCASE v = tFiles->Check(from, KxPathToNative(c), file);
            if (v == KxrefCASE::Taken) {
                verdict = v;
                break;
            }
            if (!named) {
                named = &c;
                verdict = v;
                refused = file;
            }
        }
        if (verdict != KxrefCASE::Taken) {
            if (named)
                ReportRefusal(cv, cv.NumberOf(pdr), *named, refused, verdict);
            else
                KxStepWarnInstance(cv, cv.NumberOf(pdr), u"the external document is no STEP file");
            continue;
        }
        meter.SetDisabled(true);
        KxreadRESULT result;
        // A named file that cannot be read, or is read only in part, loses what it holds.
        if (!KxStepReadFile(cv.io, cv.model, KxNativeToU16(file.string()), result, cv.names).OkP())
            KxstepIMPORTchain::NoteLoss();
        meter.SetDisabled(wasDisabled);
        for (auto& e : result.newEnts)
            out.push_back(std::move(e));
    }
}
