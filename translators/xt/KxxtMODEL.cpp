#include "translators/xt/KxxtMODEL.h"

#include "app/KxfileTYPES.h"
#include "app/KxreadLOG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxsummaryTABLE.h"
#include "foundation/Kxstr.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <span>
#include <fstream>

namespace
{

constexpr int kStrNoDataFile = 62551;  // "ヘルプ・ファイルが見つかりません"
constexpr int kStrFormatError = 62552; // "ファイル・フォーマット・エラー"
constexpr int kStrNotAnalysed = 62553; // "ファイルを解析できません。"

std::u16string Ascii(std::string_view s)
{
    return {s.begin(), s.end()};
}

void ErrorLine(KxmsgSTREAM& ms, int id)
{
    ms.PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

} // namespace

// ---- the table ---------------------------------------------------------------------------------

KxxtENTITY* KxxtMODEL::NodeAt(int32_t index) const
{
    if (index < 1 || index >= Count())
        return nullptr;
    return nodes[static_cast<size_t>(index)].get();
}

void KxxtMODEL::SetNode(std::unique_ptr<KxxtENTITY> node, int32_t index)
{
    if (index < 0)
        return;
    if (index >= Count())
        nodes.resize(static_cast<size_t>(index) + 1);
    if (node)
        node->SetIndex(index);
    nodes[static_cast<size_t>(index)] = std::move(node);
}

bool KxxtMODEL::ResolveAll(KxmsgSTREAM& ms)
{
    reports = &ms;
    try {
        for (const auto& n : nodes)
            if (n)
                n->ResolvePtrs(*this);
    } catch (const KxxtIOthrow&) {
        return false;
    }
    return true;
}

void KxxtMODEL::BadReference(const KxxtENTITY& owner, const char* field, const KxxtENTITY& target) const
{
    const auto name = [this](int code) {
        const KxpsTYPEdesc* d = version ? version->Type(code) : nullptr;
        return d && schema ? Ascii(schema->NameAt(d->nameIndex)) : Ascii(std::to_string(code));
    };
    reports->PutErrorTag()
        .PutText(u"Node ")
        .PutInt(owner.Index())
        .PutText(u" (")
        .PutText(name(owner.TypeCode()))
        .PutText(u") names node ")
        .PutInt(target.Index())
        .PutText(u" (")
        .PutText(name(target.TypeCode()))
        .PutText(u") in its field \"")
        .PutText(field)
        .PutText(u"\", which does not take that type")
        .EndLine();
    throw KxxtIOthrow{};
}

int KxxtMODEL::CountFaces() const
{
    return static_cast<int>(
        std::count_if(nodes.begin(), nodes.end(), [](const auto& n) { return n && n->TypeCode() == 14; }));
}

void KxxtMODEL::CountTopLevel(int type)
{
    if (KxpsTYPEdesc* d = version ? version->Type(type) : nullptr)
        ++d->topLevel;
}

void KxxtMODEL::CountConverted(int type)
{
    if (KxpsTYPEdesc* d = version ? version->Type(type) : nullptr)
        ++d->converted;
}

// ---- summary -----------------------------------------------------------------------------------

void KxxtMODEL::WriteSummary(KxmsgSTREAM& ms) const
{
    static constexpr int geometryRows[] = {29, 30, 31, 32, 38, 134, 46, 133, 137, 50,
                                           51, 52, 53, 54, 56, 59,  60, 124, 67,  68};
    static constexpr int topologyRows[] = {10, 12, 14, 11};
    const auto rows = [&](std::span<const int> codes) {
        std::vector<KxsummaryROW> list;
        for (const int code : codes) {
            const KxpsTYPEdesc* d = version ? version->Type(code) : nullptr;
            if (d && d->readCount != 0 && schema)
                list.push_back({std::string(schema->NameAt(d->nameIndex).substr(0, 1024)), d->readCount,
                                d->topLevel, d->converted});
        }
        return list;
    };
    KxWriteEntitySummary(ms, fileName, {15, 20}, rows(geometryRows), rows(topologyRows));
}

bool KxxtMODEL::WriteLogFile() const
{
    return KxWriteReadLog(fileName, u"xt.log", [this](KxmsgSTREAM& log) { WriteSummary(log); });
}

// ---- reading -----------------------------------------------------------------------------------

void KxXtReadNodes(KxxtMODEL& model, KxxtLN& ln, int32_t userFieldSize)
{
    model.error = true;
    KxpsSCHEMA& version = *model.version;
    KxpsSCHEMAset& set = model.Schema();
    while (!ln.EndP()) {
        int32_t type = 0;
        if (!ln.ReadNodeType(type) || type < 0)
            ln.Fail(KxLoadString(kStrFormatError));
        if (type == 1) {
            model.error = false;
            // Nothing after the terminator is read; what stands there is named, not dropped silently.
            const int64_t at = ln.Consumed();
            if (!ln.AtCleanEnd())
                ln.Messages()
                    .PutWarningTag()
                    .PutText(u"Values stand after the terminator record, from byte ")
                    .PutText(Ascii(std::to_string(at)))
                    .PutText(u"; they are not read")
                    .EndLine();
            break;
        }
        KxpsTYPEdesc* desc = version.Type(type);
        if ((!desc || !desc->seen) && version.fileBase != 0)
            desc = version.ReadTypeDefinition(desc, type, ln, set);
        if (!desc)
            ln.Fail(KxLoadString(kStrNotAnalysed));
        desc->seen = 1;
        ++desc->readCount;
        int32_t length = -1;
        if (desc->varLength) {
            ln.ReadVarCount(length);
            // A value takes at least one byte, and the nine-blanks escape stands for nine values in
            // two: a length beyond five values a byte of what is left is no length.
            if (length < 0 || length > (ln.Size() - ln.Consumed()) * 5 + 16)
                ln.Fail(KxLoadString(kStrFormatError));
        }
        int32_t index = 0;
        ln.ReadNodeIndex(index);
        if (index < 0 || index > model.IndexLimit())
            ln.Fail(KxLoadString(kStrFormatError));
        if (std::unique_ptr<KxxtENTITY> node = KxxtMakeNode(desc->code)) {
            KxxtENTITY* n = node.get();
            model.SetNode(std::move(node), index);
            n->ReadFields(ln, *desc, length, model);
        } else {
            desc->SkipFields(ln, length);
        }
        for (int32_t k = 0; k < userFieldSize; ++k)
            ln.SkipUserValue();
    }
    if (!model.ResolveAll(ln.Messages()))
        model.error = true;
}

bool KxXtTextExtensionP(std::u16string_view path)
{
    const KxsplitPATH parts = KxSplitPath(path);
    if (!parts.ext)
        return false;
    const std::u16string ext = KxWstrAsciiLower(*parts.ext);
    return ext == u"x_t" || ext == u"xmt_txt";
}

bool KxXtReadStream(const KxioCONTEXT& io, KxxtMODEL& model, std::istream& in, int64_t size, bool binary,
                    std::unique_ptr<KxpsSCHEMAset> set)
{
    model.fileKind = binary ? 1 : 0;
    model.error = true;
    model.version = nullptr;
    model.SetSchemaSet(std::move(set));
    if (!model.SchemaSet()) {
        ErrorLine(io.messages, kStrNoDataFile);
        return false;
    }
    // No record is shorter than two bytes: an index beyond half the input names no record.
    model.SetIndexLimit(static_cast<int32_t>(std::min<int64_t>(size / 2 + 16, INT32_MAX)));
    io.messages.PutInfoTag()
        .PutText(KxLoadString(KxstrReading))
        .PutText(u" ")
        .PutText(model.fileName)
        .EndLine();
    std::unique_ptr<KxxtLN> ln =
        binary ? std::make_unique<KxxtBINln>(io, in, size) : std::make_unique<KxxtLN>(io, in, size);
    int32_t userFieldSize = 0;
    bool quiet = false;
    try {
        if (!ln->ReadHeader(model.Schema(), model.version, userFieldSize, quiet)) {
            if (!quiet)
                ErrorLine(io.messages, kStrFormatError);
            model.version = nullptr;
            return false;
        }
    } catch (const KxxtIOthrow&) {
        model.version = nullptr;
        return false;
    }
    if (!model.version) {
        ErrorLine(io.messages, kStrNotAnalysed);
        return false;
    }
    try {
        KxXtReadNodes(model, *ln, userFieldSize);
        io.messages.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    } catch (const KxxtIOthrow&) {
        model.error = true;
        ErrorLine(io.messages, kStrFormatError);
    }
    return !model.error;
}

bool KxXtReadModel(const KxioCONTEXT& io, KxxtMODEL& model, const std::u16string& path)
{
    model.fileName = path;
    model.error = true;
    const bool binary = !KxXtTextExtensionP(path);
    const int64_t size = KxGetFileSize(path);
    std::ifstream in;
    if (size > 0)
        in.open(std::filesystem::path(KxPathToNative(path)), std::ios::binary);
    if (size <= 0 || !in) {
        io.messages.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
        return false;
    }
    io.progress.SetPhaseTotal(size);
    return KxXtReadStream(io, model, in, size, binary, KxpsLoadSchemaSet());
}
