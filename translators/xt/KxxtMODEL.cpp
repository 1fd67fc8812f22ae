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

namespace
{

// The record being read, for the report of one that does not read.
struct RECORDat {
    int64_t place = 0;  // text: the line it begins on; binary: the byte
    int32_t type = -1;  // -1 until its node type is read
    int32_t index = -1; // -1 until its node index is read
    std::u16string why; // the loop's own finding ("" none)
    int message = 0;    // the message that leads its report (0: the format error)
};

std::u16string Number(int64_t v)
{
    return Ascii(std::to_string(v));
}

// The file's schema key, and the layout it is read with when that is another schema's.
std::u16string SchemaText(const KxpsSCHEMA& v)
{
    std::u16string text = u"SCH_" + Number(v.fileModeller) + u"_" + Number(v.fileSchema) +
                          (v.fileBase ? u"_" + Number(v.fileBase) : u"");
    if (v.schemaNumber != v.fileSchema)
        text += u" (read with the layout of schema " + Number(v.schemaNumber) + u")";
    return text;
}

// Names the record that does not read: where it begins, its node type and index, the schema, and
// why when the loop or the node classes know it (a malformed value was reported by the reader).
void ReportRecord(const KxxtMODEL& model, KxxtLN& ln, const RECORDat& at)
{
    std::u16string why = at.why;
    if (why.empty() && model.FailedTarget() != 0) {
        const KxxtENTITY* target = model.NodeAt(model.FailedTarget());
        why = u"its field \"" + Ascii(model.FailedField()) + u"\" names node " +
              Number(model.FailedTarget()) + u" (" + (target ? model.TypeName(target->TypeCode()) : u"?") +
              u"), which that field does not take";
    } else if (why.empty() && !model.FailedField().empty()) {
        why = u"the value of its field \"" + Ascii(model.FailedField()) +
              u"\" does not read or is not one the field takes";
    } else if (why.empty() && ln.EndP()) {
        why = u"the file ends before its terminator record";
    } else if (why.empty()) {
        why = u"a value of it does not read";
    }
    KxmsgSTREAM& ms = ln.Messages();
    ms.PutErrorTag()
        .PutText(KxLoadString(at.message ? at.message : kStrFormatError))
        .PutText(u": the record at ")
        .PutText(ln.BinaryP() ? u"byte " : u"line ")
        .PutText(Number(at.place));
    if (at.type >= 0) {
        ms.PutText(u" (node type ").PutText(Number(at.type));
        if (const std::u16string name = model.TypeName(at.type); !name.empty())
            ms.PutText(u" ").PutText(name);
        if (at.index >= 0)
            ms.PutText(u", node index ").PutText(Number(at.index));
        ms.PutText(u")");
    }
    ms.PutText(u" does not read as schema ")
        .PutText(SchemaText(*model.version))
        .PutText(u": ")
        .PutText(why)
        .EndLine();
}

// One record after its node type: the file's definition of the type when it carries one, the
// record length, the node index and the fields.
void ReadRecord(KxxtMODEL& model, KxxtLN& ln, RECORDat& at, int32_t userFieldSize)
{
    KxpsSCHEMA& version = *model.version;
    KxpsTYPEdesc* desc = version.Type(at.type);
    const bool defines = (!desc || !desc->seen) && version.fileBase != 0;
    if (defines) {
        // What does not read in a definition is named once, with the record it stands before.
        ln.SetQuiet(true);
        try {
            desc = version.ReadTypeDefinition(desc, at.type, ln, model.Schema());
        } catch (const KxxtIOthrow&) {
            desc = nullptr;
            if (ln.EndP()) {
                ln.SetQuiet(false);
                throw;
            }
        }
        ln.SetQuiet(false);
    }
    if (!desc) {
        at.why = defines ? u"the file's definition of its node type does not read"
                         : u"the schema does not describe its node type and the file does not define it";
        at.message = kStrNotAnalysed;
        ln.FailQuietly();
    }
    desc->seen = 1;
    ++desc->readCount;
    int32_t length = -1;
    if (desc->varLength) {
        ln.ReadVarCount(length);
        // A value takes at least one byte, and the nine-blanks escape stands for nine values in
        // two: a length beyond five values a byte of what is left is no length.
        if (length < 0 || length > (ln.Size() - ln.Consumed()) * 5 + 16) {
            at.why = u"its record length " + Number(length) + u" is more than the rest of the file holds";
            ln.FailQuietly();
        }
    }
    ln.ReadNodeIndex(at.index);
    if (at.index < 0 || at.index > model.IndexLimit()) {
        at.why = u"its node index is out of range";
        ln.FailQuietly();
    }
    if (std::unique_ptr<KxxtENTITY> node = KxxtMakeNode(desc->code)) {
        KxxtENTITY* n = node.get();
        model.SetNode(std::move(node), at.index);
        n->ReadFields(ln, *desc, length, model);
    } else {
        KxXtSkipRecord(model, ln, *desc, length);
    }
    for (int32_t k = 0; k < userFieldSize; ++k)
        ln.SkipUserValue();
}

} // namespace

void KxXtSkipRecord(const KxxtMODEL& model, KxxtLN& ln, const KxpsTYPEdesc& desc, int32_t recordLength)
{
    size_t failed = 0;
    try {
        desc.SkipFields(ln, recordLength, &failed);
    } catch (const KxxtIOthrow&) {
        model.NoteFailedField(model.Schema().NameAt(desc.fields[failed].nameIndex));
        throw;
    }
}

std::u16string KxxtMODEL::TypeName(int code) const
{
    const KxpsTYPEdesc* d = version ? version->Type(code) : nullptr;
    return d && schema ? Ascii(schema->NameAt(d->nameIndex)) : std::u16string();
}

void KxXtReadNodes(KxxtMODEL& model, KxxtLN& ln, int32_t userFieldSize)
{
    model.error = true;
    RECORDat at;
    try {
        while (!ln.EndP()) {
            model.ClearRecordFailure();
            const int64_t byte = ln.Consumed();
            at = RECORDat{};
            at.place = byte;
            if (!ln.ReadNodeType(at.type) || at.type < 0) {
                at.type = -1;
                at.why = u"its node type does not read";
                ln.FailQuietly();
            }
            if (!ln.BinaryP())
                at.place = ln.LineOfLastToken();
            if (at.type == 1) {
                model.error = false;
                // Nothing after the terminator is read; what stands there is named, not dropped silently.
                const int64_t end = ln.Consumed();
                if (!ln.AtCleanEnd())
                    ln.Messages()
                        .PutWarningTag()
                        .PutText(u"Values stand after the terminator record, from byte ")
                        .PutText(Number(end))
                        .PutText(u"; they are not read")
                        .EndLine();
                break;
            }
            ReadRecord(model, ln, at, userFieldSize);
        }
    } catch (const KxxtIOthrow&) {
        if (!ln.EndP()) {
            // A record whose node type did not read begins where the reader stands.
            if (at.type < 0 && !ln.BinaryP())
                at.place = ln.LineOfPosition();
            ReportRecord(model, ln, at);
            throw;
        }
        // The input ends inside a record: the records before it stand, the cut one goes.
        model.SetNode(nullptr, at.index);
        model.cutAt = ln.BinaryP() ? ln.Consumed() : ln.LineOfPosition();
        model.error = false;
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
    const auto headerFails = [&io, &ln] {
        io.messages.PutErrorTag()
            .PutText(KxLoadString(kStrFormatError))
            .PutText(u": the file's header and schema key do not read");
        // Cut inside them: where the file ends.
        if (ln->EndP())
            io.messages.PutText(u"; the file ends inside them, ")
                .PutText(ln->BinaryP() ? u"byte " : u"line ")
                .PutText(Number(ln->BinaryP() ? ln->Consumed() : ln->LineOfPosition()));
        io.messages.EndLine();
    };
    try {
        if (!ln->ReadHeader(model.Schema(), model.version, userFieldSize, quiet)) {
            if (!quiet)
                headerFails();
            model.version = nullptr;
            return false;
        }
    } catch (const KxxtIOthrow&) {
        headerFails();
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
        // The record loop named the record that does not read.
        model.error = true;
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
