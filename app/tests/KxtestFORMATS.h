// Stand-ins for the built-in formats in the tests of the layers below the translators: the
// descriptors of the type codes 0 to 8 and DXF with the same names, extensions, dialog filters,
// progress phases, save rules and export operations as the translators' own, and without readers
// or writers (a test sets those it needs through KxMutableFormat). The program's tests check that
// they match the built-in descriptors (program/tests/KxformatTABLE_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/KxformatDESC.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "model/KxdbFREEgeom.h"

namespace kxtest
{

// The export operations of one format: {id, mode} with the format's filter and extension, the
// pick types for picked ones.
struct ExportROW {
    int32_t id;
    int32_t mode;
};

inline void AddExports(KxformatDESC& d, const char16_t* filter, const char16_t* ext,
                       std::initializer_list<ExportROW> rows, std::vector<int32_t> pickTypes)
{
    for (const ExportROW& r : rows) {
        KxformatEXPORT op;
        op.id = r.id;
        op.mode = r.mode;
        op.filter = filter;
        op.defaultExt = ext;
        if (r.mode == 4)
            op.pickTypes = pickTypes;
        op.listed = r.mode != 5;
        d.exports.push_back(std::move(op));
    }
}

inline KxformatPHASES Phases(int readCount, float w0, float w1, float w2, float stitch, int writeCount,
                             float share, int listWriteCount, float listShare)
{
    KxformatPHASES p;
    p.readCount = readCount;
    p.readWeights[0] = w0;
    p.readWeights[1] = w1;
    p.readWeights[2] = w2;
    p.stitchShare = stitch;
    p.writeCount = writeCount;
    p.outputShare = share;
    p.listWriteCount = listWriteCount;
    p.listOutputShare = listShare;
    return p;
}

inline KxformatDESC Format(int32_t type, const char* name, std::vector<KxformatEXT> exts,
                           const char16_t* filter)
{
    KxformatDESC d;
    d.type = type;
    d.name = name;
    d.extensions = std::move(exts);
    d.openFilter = filter;
    return d;
}

constexpr int32_t kSelTopLevel = 28;
constexpr int32_t kSelTopAssembly = 30;
inline const std::vector<int32_t> kEntityPicks = {3, 1, 13, 2, 11, kSelTopAssembly};

inline KxformatDESC Iges()
{
    KxformatDESC d = Format(KxFT_IGES, "IGES", {{u"igs"}, {u"iges"}, {u"igsa", KxFK_LIST}},
                            u"Iges Files (*.igs;*.iges)|*.igs;*.iges|");
    d.showsSheets = true;
    d.save.openFirst = d.save.endPhase = d.save.flattenForLayers = true;
    d.save.sectionPointsAsModel = true;
    d.phases = Phases(3, 0.15f, 0.10f, 0.74f, 0.20f, 2, 0.1f, 1, 0.1f);
    AddExports(d, u"Iges Files (*.igs;*.iges)|*.igs;*.iges|All Files (*.*)|*.*", u"igs",
               {{61207, 3}, {61208, 5}, {61209, 4}}, {kSelTopLevel});
    return d;
}

inline KxformatDESC Step()
{
    KxformatDESC d = Format(KxFT_STEP, "STEP", {{u"stp"}, {u"step"}, {u"stpa", KxFK_LIST}},
                            u"Step (AP203/AP214) Files (*.stp;*.step)|*.stp;*.step|");
    d.showsSheets = true;
    d.save.openFirst = d.save.endPhase = d.save.flattenForLayers = true;
    d.save.summary = [](const KxioCONTEXT&, const KxdbMODEL& m) { KxPrintStepSummary(KxCountWritten(m)); };
    d.phases = Phases(3, 0.15f, 0.05f, 0.79f, 0.05f, 1, 0.1f, 1, 0.1f);
    d.phases.parallelLast = true;
    d.phases.parallelShares[0] = 0.7500000186264513;
    d.phases.parallelShares[1] = 0.25;
    const char16_t* filter = u"Step Files (*.stp;*.step)|*.stp;*.step|All Files (*.*)|*.*";
    AddExports(d, filter, u"stp", {{61210, 3}, {61211, 4}, {61212, 5}, {61213, 3}, {61214, 4}, {61215, 5}},
               kEntityPicks);
    for (KxformatEXPORT& op : d.exports) {
        const int32_t ap214 = op.id >= 61213 ? 1 : 0;
        op.setOptions = [ap214] { KxGetTransOptions().StepAp214 = ap214; };
    }
    return d;
}

inline KxformatDESC Vda()
{
    KxformatDESC d =
        Format(KxFT_VDA, "VDA-FS", {{u"vda"}, {u"vda-fs"}}, u"Vda-fs Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|");
    d.save.endPhase = true;
    d.save.offersOptions = false;
    d.save.summary = [](const KxioCONTEXT&, const KxdbMODEL& m) { KxPrintVdaSummary(KxCountWritten(m)); };
    d.phases = Phases(3, 0.25f, 0.15f, 0.59f, 0.20f, 1, 0.4f, 1, 0.4f);
    AddExports(d, u"Vda Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|All Files (*.*)|*.*", u"vda",
               {{61216, 3}, {61217, 5}, {61218, 4}}, {kSelTopLevel});
    d.exports.back().writesWhole = true;
    return d;
}

inline KxformatDESC Acis()
{
    KxformatDESC d =
        Format(KxFT_ACIS, "ACIS",
               {{u"sat"}, {u"sab"}, {u"asat", KxFK_ACIS_ASM}, {u"asab", KxFK_ACIS_ASM}, {u"saa", KxFK_LIST}},
               u"Acis Files (*.sat;*.sab;*.asat;*.asab;*.saa)|*.sat;*.sab;*.asat;*.asab;*.saa|");
    d.save.endPhase = d.save.faceCountTotal = true;
    d.phases = Phases(3, 0.20f, 0.20f, 0.59f, 0.02f, 1, 0.1f, 1, 0.2f);
    d.phases.parallelLast = true;
    d.phases.parallelShares[0] = d.phases.parallelShares[1] = 0.5;
    const char16_t* filter = u"Acis Files (*.sat;*.sab)|*.sat;*.sab|All Files (*.*)|*.*";
    AddExports(d, filter, u"sat", {{61219, 3}, {61220, 3}, {61221, 3}, {61222, 4}}, kEntityPicks);
    d.exports[2].listed = false;
    d.exports[1].filter =
        u"Acis Files (*.sat;*.sab;*.asat;*.asab)|*.sat;*.sab;*.asat;*.asab|All Files (*.*)|*.*";
    d.exports[1].needsAssembly = true;
    d.exports[3].notOnDrawing = true;
    return d;
}

inline KxformatDESC Xt()
{
    KxformatDESC d =
        Format(KxFT_XT, "Parasolid XT", {{u"x_t"}, {u"x_b"}, {u"xmt_bin"}, {u"xmt_txt"}},
               u"Parasolid Files (*.x_t;*.xmt_txt;*.x_b;*.xmt_bin)|*.x_t;*.xmt_txt;*.x_b;*.xmt_bin|");
    d.phases = Phases(3, 0.02f, 0.40f, 0.57f, 0.02f, 1, 0.2f, 1, 0.2f);
    AddExports(d, u"Parasolid Files (*.x_t;*.xmt_txt)|*.x_t;*.xmt_txt|All Files (*.*)|*.*", u"x_t",
               {{61223, 3}, {61224, 4}, {61225, 4}}, {11});
    d.exports[1].topBodiesOnly = true;
    d.exports[2].pickTypes = {kSelTopAssembly};
    d.exports[2].pickCount = 1;
    d.exports[2].lastPickAssembly = d.exports[2].needsAssembly = true;
    return d;
}

inline KxformatDESC Nc()
{
    KxformatDESC d = Format(KxFT_NC, "NC", {{u"nc"}, {u"iso"}}, u"Nc-GCode Files (*.nc;*.iso)|*.nc;*.iso|");
    d.merges = d.renames = d.save.savable = false;
    d.phases = Phases(1, 0.99f, 0, 0, -1.0f, 1, 0.1f, 1, 0.1f);
    return d;
}

inline KxformatDESC Qrn()
{
    KxformatDESC d = Format(KxFT_QRN, "Quorlin", {{u"qrn"}}, u"Quorlin Files (*.qrn)|*.qrn|");
    d.intoCurrentModel = true;
    d.merges = d.renames = false;
    d.save.openFirst = true;
    d.phases = Phases(0, 0, 0, 0, 0.0f, 0, 0, 0, 0);
    return d;
}

inline KxformatDESC Vrml()
{
    KxformatDESC d =
        Format(KxFT_VRML, "VRML", {{u"wrl"}, {u"vrml"}}, u"VRML Files (*.wrl;*.vrml)|*.wrl;*.vrml|");
    d.renames = false;
    d.save.endPhase = d.save.faceCountTotal = true;
    d.save.keepsCheckMeshes = d.save.sectionPointsAsModel = true;
    d.phases = Phases(3, 0.70f, 0.28f, 0.01f, -1.0f, 1, 0.2f, 1, 0.2f);
    AddExports(d, u"Vrml Files (*.wrl;*.vrml)|*.wrl;*.vrml|All Files (*.*)|*.*", u"wrl",
               {{61226, 3}, {61227, 5}, {61228, 4}}, {kSelTopLevel});
    return d;
}

inline KxformatDESC Stl()
{
    KxformatDESC d = Format(KxFT_STL, "STL", {{u"stl"}}, u"Stereolithography Files (*.stl)|*.stl|");
    d.merges = d.renames = false;
    d.save.offersOptions = false;
    d.save.keepsCheckMeshes = true;
    d.phases = Phases(1, 0.99f, 0, 0, -1.0f, 1, 0.2f, 1, 0.1f);
    AddExports(d, u"Stl Files (*.stl)|*.stl|All Files (*.*)|*.*", u"stl", {{61229, 3}, {61230, 3}}, {});
    d.exports[0].setOptions = [] { KxGetTransOptions().StlBinaryOut = 1; };
    d.exports[1].setOptions = [] { KxGetTransOptions().StlBinaryOut = 0; };
    return d;
}

inline KxformatDESC Dxf()
{
    KxformatDESC d = Format(KxFT_DXF, "DXF", {{u"dxf"}}, u"");
    d.readable = false;
    d.save.sectionCurvesInPlane = d.save.reportsCurvesWritten = true;
    d.phases = Phases(0, 0, 0, 0, -1.0f, 1, 0.1f, 1, 0.1f);
    return d;
}

// Every stand-in.
inline std::vector<KxformatDESC> StandInFormats()
{
    std::vector<KxformatDESC> all;
    for (auto make : {Iges, Step, Vda, Acis, Xt, Nc, Qrn, Vrml, Stl, Dxf})
        all.push_back(make());
    return all;
}

} // namespace kxtest

namespace kxtest
{

inline void RegisterStandIns()
{
    for (KxformatDESC& d : StandInFormats())
        KxRegisterFormat(std::move(d));
}

// The stand-ins are the built-in formats of a test program that includes this header: they are
// there on first use and after KxRestoreFileTypeTable.
inline const bool kStandInsInstalled = (KxSetBuiltinTranslators(&RegisterStandIns), true);

// A test's reader, writer, selection writer, list reader or merge with the answer yes or no, set
// on the stand-in of its type.
// A stand-in reader that answers true and made nothing gives one point at the origin: the batch
// run takes an input that leaves nothing in the model for one that converted nothing.
template <class F> void SetReader(int32_t type, F f)
{
    KxMutableFormat(type)->reader = [f](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& p,
                                        std::u16string_view e, KxreadRESULT& r, KxpendingNAMES& n) {
        const bool ok = f(m, p, e, r, n);
        if (ok && r.newEnts.empty())
            r.newEnts.emplace_back(new KxdbTOPpt(0.0, 0.0, 0.0, &m));
        return KxReadOutcome(ok, r.io);
    };
}
template <class F> void SetWriter(int32_t type, F f)
{
    KxMutableFormat(type)->writer = [f](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& p, bool s) {
        return KxOutcome(f(m, p, s));
    };
}
template <class F> void SetSelectionWriter(int32_t type, F f)
{
    KxMutableFormat(type)->selWriter = [f](const KxioCONTEXT&, KxdbMODEL& m,
                                           const std::vector<KxpickedENT>& picks,
                                           const std::u16string& p) { return KxOutcome(f(m, picks, p)); };
}
template <class F> void SetMerge(int32_t type, F f)
{
    KxMutableFormat(type)->merge = [f](const KxioCONTEXT&, KxdbMODEL& m, KxreadRESULT& r, int32_t t) {
        return KxOutcome(f(m, r, t));
    };
}
inline void ClearMerge(int32_t type)
{
    KxMutableFormat(type)->merge = nullptr;
}

} // namespace kxtest

// Empties the registry and registers the stand-ins alone, without readers or writers.
inline void KxRegisterStandInFormats()
{
    KxClearFileTypeTable();
    kxtest::RegisterStandIns();
}
