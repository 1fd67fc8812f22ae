// The export operations of the File menu: the whole model, or entities the user picks first,
// written in one format behind the progress dialog. Each asks for the output file in a save
// dialog (the window's, KxoperUI::saveFileDialog), writes through the writer of its own format
// (an extension typed in the dialog does not change the format; a name without one gets the
// format's) and leaves the messages to the writer. A format this build cannot write (or cannot
// write a selection in) is refused with one line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "interaction/Kxoper.h"

// The whole model (3) or a picked selection (4).
inline constexpr int32_t kKxExportWhole = 3;
inline constexpr int32_t kKxExportPicked = 4;
inline constexpr int32_t kKxExportOther = 5; // the variant without a name text: the whole model

class KxwFILE : public Kxoper
{
  public:
    // id: the operation id (its name); type: the output file type; mode: whole or picked.
    KxwFILE(int32_t id, int32_t type, int32_t mode, const char16_t* filter, const char16_t* ext);
    // The export operation of a format descriptor by its id (app/KxformatDESC.h): its type, mode,
    // dialog filter, default extension, selection and writer options.
    explicit KxwFILE(int32_t id);
    bool Execute() override;

    int32_t fileType;
    int32_t mode;
    const char16_t* filter;     // the save dialog's filter list
    const char16_t* defaultExt; // added to a name without an extension

  protected:
    // Sets the writer options of the operation (schema, binary) before it writes.
    void SetWriterOptions() const;
    // The selection's pick method: any number of entities of these types, with the prompt
    // "ファイルへ書き込み".
    void AddSelectionMethod(std::initializer_list<int32_t> types, int32_t count = KxargMETHOD::kAnyCount);
};

class KxwIGES : public KxwFILE
{
  public:
    explicit KxwIGES(int32_t mode);
};

class KxwSTEP : public KxwFILE
{
  public:
    // protocol: 203 or 214.
    KxwSTEP(int32_t mode, int32_t protocol);
    int32_t protocol;
};

class KxwVRML : public KxwFILE
{
  public:
    explicit KxwVRML(int32_t mode);
};

// Mode 4 picks but writes the whole model, as VDA-FS files hold no selection.
class KxwVDA : public KxwFILE
{
  public:
    explicit KxwVDA(int32_t mode);
};

// 61219 everything, 61220 everything as an assembly, 61222 picked entities.
class KxwSAT : public KxwFILE
{
  public:
    explicit KxwSAT(int32_t id);
};

// 61223 every top-level body and assembly, 61224 picked top-level bodies, 61225 a picked
// assembly.
class KxwXT : public KxwFILE
{
  public:
    explicit KxwXT(int32_t id);
};

class KxwSTL : public KxwFILE
{
  public:
    explicit KxwSTL(bool binary);
    bool binary;
};

// The Parasolid body selection takes bodies picked at the top level only.
bool KxXtTopBodyAcceptP(const KxargITEM& item, const KxdrawPATH* path);

// Whether the File menu offers the export of an operation id: a registered format has it (not the
// variant without a name text), has a writer in this build (a selection writer for picked
// entities), and the operation's conditions hold (no drawing sheet shown, a model with an
// assembly).
bool KxExportOfferedP(int32_t id);

void KxStartIgesExport(int32_t mode);
void KxStartStepExport(int32_t mode, int32_t protocol);
void KxStartVrmlExport(int32_t mode);
void KxStartVdaExport(int32_t mode);
void KxStartSatExport(int32_t id);
void KxStartXtExport(int32_t mode, int32_t flag);
void KxStartStlExport(bool binary);
