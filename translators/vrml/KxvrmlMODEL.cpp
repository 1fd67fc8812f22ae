/*
 * Parses one VRML file into reference-counted nodes and keeps the transform, material and
 * coordinate state that the later conversion consults. Parse reads the header, then takes
 * statements until the input ends; ParseStatement resolves DEF and USE, and ParseNode builds a
 * node whose body may call back for nested statements. Nodes without geometry are dropped on the
 * way up, and what remains at the top goes to the roots. ReadInline runs the same parse on another
 * file through a second model and shares the record of files read, so that a repeated file is
 * placed again without a new parse.
 */
#include "translators/vrml/KxvrmlMODEL.h"

#include "translators/vrml/KxvrmlIMPORT.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxstr.h"
#include "foundation/KxviewMATRIX.h"
#include "import/KximportMERGE.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "platform/KxrefFILES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <cmath>
#include <fstream>

namespace
{

constexpr int kStrFormatError = 62552; // "ファイル・フォーマット・エラー"

std::filesystem::path NativePath(std::u16string_view p)
{
    return std::filesystem::path(KxPathToNative(p));
}

} // namespace

KxvrmlMODEL::KxvrmlMODEL(const KxioCONTEXT& io, std::u16string path, std::istream* stream)
    : context(io), path(std::move(path)), stream(stream)
{
}

KxvrmlMODEL::~KxvrmlMODEL()
{
    // The hold counts go down while the map still keeps the nodes alive; after the clear some of
    // them may be gone.
    for (auto& [name, node] : defs)
        --node->defHolds;
    defs.clear();
    ClearStacks();
    roots.clear();
}

KxvrmlENTITY* KxvrmlMODEL::FindDef(std::u16string_view name) const
{
    if (name.empty())
        return nullptr;
    const auto it = defs.find(name);
    return it == defs.end() ? nullptr : it->second.get();
}

void KxvrmlMODEL::Warn(KxvrmlREADLN& ln, std::u16string_view what)
{
    WarnAt(ln.LineNumber(), std::u16string(what) + u" passed over");
}

void KxvrmlMODEL::WarnAt(int32_t line, std::u16string_view text, KxioCHECKkind kind)
{
    // Counted whether or not a check list is kept, and the message below is likewise written in
    // both cases.
    ++warnings;
    if (io) {
        // Inlined scenes share the check list, so a bare line number would be ambiguous there;
        // below the outermost file the path is added.
        std::u16string where = u"line " + KxUtf8ToU16(std::to_string(line));
        if (inlineDepth > 0)
            where += u" of " + path;
        io->Check(std::move(where), std::u16string(text), kind);
    }
    context.messages.PutWarningTag()
        .PutText(text)
        .PutText(u" (line ")
        .PutInt(line)
        .PutText(u" of ")
        .PutText(path)
        .PutText(u")")
        .EndLine();
}

// ---------------------------------------------------------------------------
// Statements

KxrPTR<KxvrmlENTITY> KxvrmlMODEL::ParseNode(int32_t code, KxvrmlREADLN& ln)
{
    // The input ended right after the keyword. It counts as a cut when a type word was read;
    // running out of input without one does not.
    if (ln.AtEndP()) {
        // A node's type word that the end of the input follows.
        cutShort = cutShort || !ln.StatementWord().empty();
        return {};
    }
    // An unknown type may come back as null or as a node with the unknown code. The second kind
    // still has its body parsed, which moves the reader beyond it, and is discarded at the end.
    KxrPTR<KxvrmlENTITY> node = KxVrmlCreateNode(code, version);
    // A node type this reader does not convert is passed over with one warning a type.
    const bool unknown = !node || node->Code() == KxvrmlUnknown;
    // The insert stands last in the condition so that the set takes in unknown types alone; its
    // result is true the first time a word is seen, which gives one warning per type and file.
    if (unknown && code != KxvrmlNoWord && !ln.StatementWord().empty() &&
        warnedTypes.insert(ln.StatementWord()).second)
        Warn(ln, u"node type " + ln.StatementWord());
    if (!node)
        return {};
    if (node->Code() == KxvrmlIndexedFaceSet)
        ++faceSetCount;
    // Taken before the body is read, because ParseBody moves the reader on to later lines.
    node->line = ln.LineNumber();
    // depth counts the bodies being parsed at this moment. With 199 open, one more is accepted and
    // makes 200; the next one inside it finds depth at 200 and ends the read.
    if (depth >= KxvrmlMaxDepth)
        throw KxvrmlTHROW{};
    ++depth;
    bool ok = false;
    // The count is restored on a throw too, so depth matches the open bodies on every way out.
    try {
        ok = node->ParseBody(ln, *this);
    } catch (...) {
        --depth;
        throw;
    }
    --depth;
    // A body that the end of the input cuts: a grouping node keeps what it holds before the cut
    // (as the file cut short is reported); any other node is left out.
    if (!ok && ln.AtEndP()) {
        cutShort = true;
        const int32_t c = node->Code();
        ok = c == KxvrmlTransform || c == KxvrmlGroup || c == KxvrmlShape || c == KxvrmlSeparator ||
             c == KxvrmlWWWAnchor || c == KxvrmlAnchor;
    }
    // The body has been consumed by now, so returning nothing leaves the reader placed for the
    // next statement.
    if (!ok || node->Code() == KxvrmlUnknown || !node->HasGeomP())
        return {};
    return node;
}

KxrPTR<KxvrmlENTITY> KxvrmlMODEL::ParseStatement(int32_t code, KxvrmlREADLN& ln, int32_t kind)
{
    // kind is tested on the DEF and USE paths; a node written without either comes back from
    // ParseNode untested.
    Kxwstr word;
    switch (code) {
    case KxvrmlDef: {
        if (ln.GetWord(word) == 0)
            throw KxvrmlTHROW{};
        const int32_t next = ln.NextKeyword();
        if (next == KxvrmlNoWord) {
            cutShort = cutShort || ln.AtEndP();
            return {};
        }
        // In "DEF a DEF b Box {}" the first name has no node. The second DEF is put back so that
        // the next statement reads it whole, and the name a is dropped.
        if (next == KxvrmlDef) {
            ln.PushBack(u"DEF");
            return {};
        }
        KxrPTR<KxvrmlENTITY> node = ParseNode(next, ln);
        if (!node || !node->KindMatchP(kind))
            return {};
        // The name is entered after the body has been parsed, so a USE inside the body finds an
        // earlier node of that name or none. A node therefore cannot come to contain itself.
        node->name = word.Str();
        // A new name gets an empty slot here. For a name defined before, the old node gives up its
        // hold and the new one replaces it; statements already resolved keep the old node.
        KxrPTR<KxvrmlENTITY>& slot = defs[node->name];
        if (slot)
            --slot->defHolds;
        slot = node;
        ++node->defHolds;
        return node;
    }
    case KxvrmlUse: {
        if (ln.GetWord(word) == 0)
            throw KxvrmlTHROW{};
        // USE gives the very node that DEF stored, not a copy, so a change made through one place
        // shows in the others. An undefined name yields nothing and does not end the read.
        KxvrmlENTITY* node = FindDef(word.View());
        if (!node || !node->KindMatchP(kind))
            return {};
        return KxrPTR<KxvrmlENTITY>(node);
    }
    case KxvrmlNull:
        return {};
    case KxvrmlProto:
    case KxvrmlExternProto:
    case KxvrmlRoute:
    case KxvrmlScript: {
        // The node serves just to consume the statement's text and is dropped afterwards.
        // KxVrmlCreateNode has to supply one for these four codes, as it is used at once.
        KxrPTR<KxvrmlENTITY> passed = KxVrmlCreateNode(code, version);
        passed->ParseBody(ln, *this);
        cutShort = cutShort || ln.AtEndP();
        return {};
    }
    default:
        return ParseNode(code, ln);
    }
}

KxrPTR<KxvrmlENTITY> KxvrmlMODEL::ParseNextStatement(KxvrmlREADLN& ln, int32_t kind)
{
    return ParseStatement(ln.NextKeyword(), ln, kind);
}

void KxvrmlREADLN::ReadList(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list, bool keepNull)
{
    SkipSpace();
    // Without a bracket exactly one statement is read, which covers a field holding a single node.
    if (Current() != u'[') {
        KxrPTR<KxvrmlENTITY> n = scene.ParseNextStatement(*this, 0);
        if (n || keepNull)
            list.push_back(std::move(n));
        return;
    }
    ++cursor;
    SkipSpace();
    while (Current() != u']' && !AtEndP()) {
        KxrPTR<KxvrmlENTITY> n = scene.ParseNextStatement(*this, 0);
        // For "[ NULL Shape {...} ]" with a usable Shape, ReadChoices stores two entries and
        // ReadChildren one. Keeping the nulls leaves the position of a choice as it is in the
        // file.
        if (n || keepNull)
            list.push_back(std::move(n));
        SkipSpace();
    }
    // At the end of the input there is no closing bracket to step over.
    if (!AtEndP())
        ++cursor;
}

void KxvrmlREADLN::ReadChildren(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list)
{
    ReadList(scene, list, false);
}

void KxvrmlREADLN::ReadChoices(KxvrmlMODEL& scene, std::vector<KxrPTR<KxvrmlENTITY>>& list)
{
    ReadList(scene, list, true);
}

bool KxvrmlMODEL::Parse()
{
    // Declared outside the try block so that the handler can still ask it for the line, the reason
    // and the end state.
    KxvrmlREADLN ln(stream, &context.progress);
    KxmsgSTREAM& ms = context.messages;
    try {
        // Passing over the header reads the line after it, which may fail as any other.
        if (!ln.ReadHeader(unit))
            return false;
        // Must be set before the first statement, since ParseNode passes it to KxVrmlCreateNode.
        version = ln.Version();
        ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(path).EndLine();
        while (!ln.EndOfInputP()) {
            // Statements that yield nothing, such as NULL or ROUTE, leave no entry in the roots.
            if (KxrPTR<KxvrmlENTITY> n = ParseNextStatement(ln, 0))
                roots.push_back(std::move(n));
        }
    } catch (const KxvrmlTHROW&) {
        // A value that the end of the input cuts fails the read as another failure does; the
        // file is cut short too.
        cutShort = cutShort || ln.AtEndP() || ln.EndsInWordP();
        failLine = ln.LineNumber();
        failReason = ln.FailureText();
        return false;
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    return true;
}

void KxvrmlMODEL::ReportFailure() const
{
    KxmsgSTREAM& ms = context.messages;
    ms.PutErrorTag().PutText(KxLoadString(kStrFormatError)).PutText(u" ").PutText(path);
    // A file without a header leaves failLine at 0, and the message then names the file alone.
    if (failLine > 0) {
        ms.PutText(u" (line ").PutInt(failLine);
        if (!failReason.empty())
            ms.PutText(u": ").PutText(failReason);
        ms.PutText(u")");
    }
    ms.EndLine();
}

// ---------------------------------------------------------------------------
// State

void KxvrmlMODEL::ClearStacks()
{
    matrices.clear();
    materials.clear();
    coords.clear();
}

void KxvrmlMODEL::PushState()
{
    // The null entries mean "nothing set at this level": the colour and coordinate lookups pass
    // through them to the outer levels, and ApplyProperty replaces them.
    matrices.emplace_back();
    materials.push_back(nullptr);
    coords.push_back(nullptr);
}

void KxvrmlMODEL::PopState()
{
    if (!matrices.empty())
        matrices.pop_back();
    if (!materials.empty())
        materials.pop_back();
    if (!coords.empty())
        coords.pop_back();
}

void KxvrmlMODEL::ApplyProperty(KxvrmlENTITY& node)
{
    std::unique_ptr<KxviewMATRIX> m;
    // The casts below trust the code alone, so the node must be of the VRML 1.0 class that belongs
    // to it.
    switch (node.Code()) {
    case KxvrmlTransform:
        m = static_cast<KxvrmlTRANSFORM1&>(node).Matrix();
        break;
    case KxvrmlMatrixTransform:
    case KxvrmlRotation:
    case KxvrmlScale:
    case KxvrmlTranslation:
        m = static_cast<KxvrmlXFORMprop&>(node).Matrix();
        break;
    case KxvrmlMaterial:
        if (!materials.empty())
            materials.pop_back();
        // A material replaces the one at its level, where transforms accumulate. The stack holds a
        // plain pointer, so the node must outlive its entry.
        materials.push_back(static_cast<const KxvrmlMATERIAL1*>(&node));
        return;
    case KxvrmlCoordinate3:
        if (!coords.empty())
            coords.pop_back();
        coords.push_back(static_cast<const KxvrmlTRIPLES*>(&node));
        return;
    default:
        return;
    }
    // After PushState, a Translation replaces the null top with its own matrix and a following
    // Scale is multiplied into that same entry. One PopState therefore undoes both.
    if (!matrices.empty() && matrices.back()) {
        matrices.back()->MultiplyBy(*m);
        return;
    }
    if (!matrices.empty())
        matrices.pop_back();
    matrices.push_back(std::move(m));
}

Kxcolor* KxvrmlMODEL::CurrentColor() const
{
    // Searches from the innermost level outwards and stops at the first material set, whatever its
    // Color returns.
    for (auto it = materials.rbegin(); it != materials.rend(); ++it)
        if (*it)
            return (*it)->Color();
    return nullptr;
}

const KxvrmlTUPLES* KxvrmlMODEL::CurrentCoords() const
{
    for (auto it = coords.rbegin(); it != coords.rend(); ++it)
        if (*it)
            return &(*it)->list;
    return nullptr;
}

bool KxvrmlMODEL::TopMatrixP() const
{
    return !matrices.empty() && matrices.back();
}

std::unique_ptr<KxviewMATRIX> KxvrmlMODEL::TopMatrix() const
{
    // The caller gets its own copy and can change it without touching the stack.
    return TopMatrixP() ? std::make_unique<KxviewMATRIX>(*matrices.back()) : std::make_unique<KxviewMATRIX>();
}

std::unique_ptr<KxviewMATRIX> KxvrmlMODEL::AccumulatedMatrix() const
{
    auto m = std::make_unique<KxviewMATRIX>();
    // Multiplies from the outermost level to the innermost; the order matters because matrix
    // products do not commute.
    for (const auto& slot : matrices)
        if (slot)
            m->MultiplyBy(*slot);
    return m;
}

std::unique_ptr<KxviewMATRIX> KxvrmlMODEL::RelativeMatrix(const KxviewMATRIX& base) const
{
    if (!TopMatrixP())
        return std::make_unique<KxviewMATRIX>();
    const KxviewMATRIX& top = *matrices.back();
    bool same = true;
    // Entries are compared one by one: 10 and 10.0000005 count as equal, 10 and 10.00001 do not.
    for (int i = 0; i < 16; ++i)
        same = same && std::fabs(top.m[i] - base.m[i]) <= 1e-6;
    if (same)
        return std::make_unique<KxviewMATRIX>();
    double inv[16];
    KxIdentityMatrix(4, inv);
    auto m = std::make_unique<KxviewMATRIX>();
    // Builds the inverse of base and multiplies it by the top matrix. If base has no inverse, m
    // keeps its initial value and that is what gets multiplied by the top.
    if (KxInvertMatrix(4, base.m, 4, inv)) {
        for (int i = 0; i < 16; ++i)
            m->m[i] = inv[i];
        // The entries were written directly, so no particular kind of matrix may be assumed from
        // here on.
        m->kind = KxviewMATRIX::KIND_UNKNOWN;
    }
    m->MultiplyBy(top);
    return m;
}

// ---------------------------------------------------------------------------
// Inline

void KxvrmlMODEL::RefuseInline(const std::u16string& url, const std::filesystem::path& file,
                               std::u16string_view why, bool loss)
{
    std::u16string text = u"Inline \"" + url + u"\"";
    if (!file.empty())
        text += u" (" + KxNativeToU16(file.string()) + u")";
    text += u" of " + path + u" is not read: ";
    text += why;
    KxmsgSTREAM& ms = context.messages;
    (loss ? ms.PutErrorTag() : ms.PutWarningTag()).PutText(text).EndLine();
    if (io)
        io->Check(path, text);
    // The flag sits in the record shared by the scenes of this read, so a loss deep in nested
    // files reaches the outermost one.
    if (loss && inlines)
        inlines->lost = true;
}

bool KxvrmlMODEL::ReadInline(const std::u16string& url, KxdbMODEL& model, KxvrmlENTS& out)
{
    if (!inlines)
        return false;
    std::filesystem::path file;
    // The outermost file has depth 0, so a file at depth 15 may still inline one at depth 16,
    // whose own Inlines are refused here.
    if (inlineDepth >= KxvrmlMaxInlineDepth) {
        RefuseInline(url, file, u"Inline files nest too deep", true);
        return false;
    }
    const KxrefCASE verdict = inlines->files.Check(NativePath(path), KxU16ToNative(url), file);
    KxvrmlMODEL* inner = nullptr;
    std::unique_ptr<KxvrmlMODEL> made;
    std::ifstream in;
    if (verdict == KxrefCASE::AlreadyRead) {
        // Read before in this read: placed again from the scene parsed then.
        const auto it = inlines->scenes.find(file);
        // A missing entry is a file that was accepted but could not be opened; a null one is a
        // file whose parse failed.
        if (it == inlines->scenes.end() || !it->second) {
            RefuseInline(url, file, u"its read failed (reported above)", true);
            return false;
        }
        inner = it->second.get();
    } else if (verdict != KxrefCASE::Taken) {
        RefuseInline(url, file, KxRefCaseText(verdict), KxRefLossP(verdict));
        return false;
    } else {
        in.open(file, std::ios::in | std::ios::binary);
        if (!in.is_open()) {
            RefuseInline(url, file, u"it cannot be opened", true);
            return false;
        }
        made = std::make_unique<KxvrmlMODEL>(context, KxNativeToU16(file.string()), &in);
        inner = made.get();
        inner->opts = opts;
        inner->opts.meters = false; // the outermost read scales the whole result once
        inner->inlines = inlines;
        inner->io = io;
    }
    // Set for a reused scene as well, since it may now be placed from a different depth than
    // before.
    inner->inlineDepth = inlineDepth + 1;
    // Being read while it is parsed and converted: a way back to it is a cycle.
    KxrefREADING reading(inlines->files, file);
    if (made) {
        const bool parsed = made->Parse();
        // The scene goes on living in the shared map, while the stream is a local that ends with
        // this call.
        made->stream = nullptr;
        if (!parsed) {
            made->ReportFailure();
            // The null entry makes later Inlines of this file fail at the lookup above instead of
            // parsing it again.
            inlines->scenes[file] = nullptr;
            inlines->lost = true;
            return false;
        }
        if (made->CutShortP()) {
            cutShort = true;
            context.messages.PutWarningTag()
                .PutText(u"Inline \"")
                .PutText(url)
                .PutText(u"\" of ")
                .PutText(path)
                .PutText(u" is cut short; what came before the cut is kept: ")
                .PutText(made->Path())
                .EndLine();
        }
        // Moving the pointer leaves the model where it is in memory, so inner stays valid for the
        // placement below.
        inlines->scenes[file] = std::move(made);
    }
    KxVrmlPlaceInline(context, model, *inner, *inlines, file, io, out);
    return true;
}
