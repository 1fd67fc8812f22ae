// The node model of one Parasolid transmit file: the table of its nodes by node index, with the
// schema set and version it was read with, and the read itself: header and schema key, records up to
// the terminator, pointer resolution, and the processing summary ("xt.log" beside the file in the
// window, the message stream in batch runs).
#pragma once

#include "translators/xt/KxpsSCHEMA.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtLN.h"

#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KxmsgSTREAM;
struct KxioCONTEXT;

class KxxtMODEL
{
  public:
    KxxtMODEL() = default;
    KxxtMODEL(const KxxtMODEL&) = delete;
    KxxtMODEL& operator=(const KxxtMODEL&) = delete;

    // The node of an index: null for index 0, a negative index, one at or beyond the count, and an
    // empty slot.
    KxxtENTITY* NodeAt(int32_t index) const;
    // Stores a node at an index (the node takes the index); a node already there is freed.
    void SetNode(std::unique_ptr<KxxtENTITY> node, int32_t index);
    int32_t Count() const { return static_cast<int32_t>(nodes.size()); }
    // Largest node index a record may carry (set by the read from the input's size).
    void SetIndexLimit(int32_t limit) { indexLimit = limit; }
    int32_t IndexLimit() const { return indexLimit; }

    // Every node's references, from index 0 up; false, with a report on ms naming the node and the field,
    // when a reference names a node of a type its field does not allow.
    bool ResolveAll(KxmsgSTREAM& ms);

    int CountFaces() const;
    void CountTopLevel(int type);
    void CountConverted(int type);

    // The entity processing summary to a stream, and to "xt.log" in the folder of the file read.
    void WriteSummary(KxmsgSTREAM& ms) const;
    bool WriteLogFile() const;

    // Reading services of the node classes: a pointer value (the type guard of nodes read already),
    // and its resolution.
    template <class T> void Take(KxxtREF<T>& ref, const KxxtVALUE& v, KxxtTO to) const
    {
        const auto index = static_cast<int32_t>(v.i);
        if (const KxxtENTITY* n = NodeAt(index); n && !KxXtCodeFitsP(to, n->TypeCode())) {
            failedTarget = index;
            throw KxxtIOthrow{};
        }
        ref.index = index;
        ref.node = nullptr;
    }
    template <class T>
    void Resolve(KxxtREF<T>& ref, KxxtTO to, const KxxtENTITY& owner, const char* field) const
    {
        KxxtENTITY* n = NodeAt(ref.index);
        ref.node = nullptr;
        if (!n)
            return;
        T* typed = KxXtCodeFitsP(to, n->TypeCode()) ? dynamic_cast<T*>(n) : nullptr;
        if (!typed)
            BadReference(owner, field, *n);
        ref.node = typed;
    }
    [[noreturn]] void BadReference(const KxxtENTITY& owner, const char* field,
                                   const KxxtENTITY& target) const;

    // What the node classes know of a record that does not read: the field whose value failed
    // (NoteFailedField) and the node a pointer of it names that the field does not take (0 none).
    // The record loop names them in its report and clears them for the next record.
    void NoteFailedField(std::string_view name) const
    {
        if (failedField.empty())
            failedField = name;
    }
    void ClearRecordFailure() const
    {
        failedField.clear();
        failedTarget = 0;
    }
    const std::string& FailedField() const { return failedField; }
    int32_t FailedTarget() const { return failedTarget; }
    // The name of a node type in the file's schema ("" when the schema does not describe it).
    std::u16string TypeName(int code) const;

    KxpsSCHEMAset& Schema() const { return *schema; }
    KxpsSCHEMAset* SchemaSet() const { return schema.get(); }
    void SetSchemaSet(std::unique_ptr<KxpsSCHEMAset> set) { schema = std::move(set); }

    int fileKind = 0; // 0 text, 1 binary
    KxpsSCHEMA* version = nullptr;
    std::u16string fileName;
    bool error = false;
    // Where the input ended inside a record, before the terminator (text: the line; binary: the
    // byte; -1: it did not). The records read whole before it are kept; the cut one is not.
    int64_t cutAt = -1;
    bool CutShortP() const { return cutAt >= 0; }

  private:
    std::vector<std::unique_ptr<KxxtENTITY>> nodes;
    int32_t indexLimit = INT32_MAX;
    std::unique_ptr<KxpsSCHEMAset> schema;
    KxmsgSTREAM* reports = nullptr; // where the reference walk (ResolveAll) reports
    mutable std::string failedField;
    mutable int32_t failedTarget = 0;
};

// Reads a transmit file: text by the extension "x_t" or "xmt_txt" (any case), every other extension
// binary; the schema set is the program folder's "pelmar". Reports on the message stream; true when
// every record up to the terminator was read and resolved (model.error clear).
bool KxXtReadModel(const KxioCONTEXT& io, KxxtMODEL& model, const std::u16string& path);
// The same from a stream of size bytes with a given schema set (tests, fuzz targets); the model keeps
// the set.
bool KxXtReadStream(const KxioCONTEXT& io, KxxtMODEL& model, std::istream& in, int64_t size, bool binary,
                    std::unique_ptr<KxpsSCHEMAset> set);
// The record loop over a reader whose header was read: records up to the terminator, then the
// pointer resolution. Throws KxxtIOthrow for a malformed record.
void KxXtReadNodes(KxxtMODEL& model, KxxtLN& ln, int32_t userFieldSize);
// Reads and drops the values of a record whose node type has no class; a value that does not read
// notes its field for the record loop's report, then throws.
void KxXtSkipRecord(const KxxtMODEL& model, KxxtLN& ln, const KxpsTYPEdesc& desc, int32_t recordLength);
// True for the extensions read as text.
bool KxXtTextExtensionP(std::u16string_view path);
