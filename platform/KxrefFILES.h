// Files that a file names to be read with it (IGES external file references, STEP external
// documents): the one rule that decides which of them a read may open, for every reader.
//
// A reference is a path relative to the folder of the file that names it, with '/' or '\'
// between its parts. The file that names it and the file it leads to are both taken as real
// paths: absolute, every "." and ".." resolved and every symbolic link followed (a relative
// input name from the current folder). The reference is read only when
//  - it is a path: a URL (a scheme of two or more characters and ':', as "http:" or "file:") is
//    refused;
//  - it is relative: an absolute path or one with a drive letter is refused, even when it would
//    lead inside;
//  - the real file lies in the real folder of the naming file or in a subfolder of it, at any
//    depth (the folder tree counts as inside: parts kept in subfolders are read; "../x", and a
//    symbolic link in the tree that leads out of it, are outside);
//  - it exists and is a regular file (no device, pipe, socket or folder) of at most
//    kRefMaxFileBytes;
//  - it is none of the files being read (the naming file itself, or a file whose reading led
//    here: a cycle);
//  - it was not read before in the same import (each file once; a reader that places a file
//    each time it is named reuses what it read the first time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

enum class KxrefCASE {
    Taken,       // read it
    Url,         // a URL, not a path
    Absolute,    // an absolute path or a drive letter
    Outside,     // leads out of the folder tree of the naming file
    Missing,     // no such file (or no usable name)
    NotRegular,  // a device, pipe, socket or folder
    Cycle,       // one of the files being read
    AlreadyRead, // read before in this import
    TooLarge,    // a regular file larger than kRefMaxFileBytes
};

// The largest file a reference may lead to.
constexpr std::uintmax_t kRefMaxFileBytes = std::uintmax_t{2} << 30;

// The reason of a refusal, as the message naming the reference gives it.
std::u16string_view KxRefCaseText(KxrefCASE c);
// True for refusals that lose what the reference names (the others name a file whose contents
// the model has or is getting).
bool KxRefLossP(KxrefCASE c);

// The absolute path with "." and ".." resolved and symbolic links followed as far as it exists.
std::filesystem::path KxRealPath(const std::filesystem::path& p);

// The part of the rule that a file a read opens itself (an input, an assembly list) meets too:
// Missing, NotRegular or TooLarge for a file that is no regular file of at most kRefMaxFileBytes
// (symbolic links followed), else Taken.
KxrefCASE KxOpenedFileCase(const std::filesystem::path& file);

// The files of one import: those being read (the outermost first) and those read.
class KxrefFILES
{
  public:
    // Judges the reference `name` (the bytes of the name as the operating system takes them)
    // made by the file `from`. `file` receives the real path the reference leads to (empty when
    // there is none).
    KxrefCASE Check(const std::filesystem::path& from, std::string_view name,
                    std::filesystem::path& file) const;

    // A file whose reading starts (its real path is taken); Leave ends the last one entered.
    void Enter(const std::filesystem::path& file);
    void Leave();
    bool EmptyP() const { return open.empty(); }

  private:
    std::vector<std::filesystem::path> open, done;
};

// Enters a file for the life of the object.
class KxrefREADING
{
  public:
    KxrefREADING(KxrefFILES& files, const std::filesystem::path& file) : f(files) { f.Enter(file); }
    ~KxrefREADING() { f.Leave(); }
    KxrefREADING(const KxrefREADING&) = delete;
    KxrefREADING& operator=(const KxrefREADING&) = delete;

  private:
    KxrefFILES& f;
};
