// The kernel layer's assembly model list: the content of an ACIS assembly file (".asat" text,
// ".asab" binary) in this program's own form.
//
// A list holds models and the top-level occurrences of some of them. A model has a name, a flag
// telling an assembly from a part, its own entities (one SAT or SAB document, kept as saved) and
// references to other models of the list, each with a placement and a component name. A top-level
// occurrence names a model, with its own placement, name and colour, and the component colours
// below it: a colour for the chain of references that leads from the occurrence's model down to
// one component.
//
// The file is a run of tokens separated by white space, after the first line
// "Kx_ASSEMBLY_MODEL_LIST 1": numbers as text, and strings and documents as "<bytes>:" directly
// followed by that many bytes, so that an ".asab" file carries its SAB documents as they are.
//
//   unit <millimetres per unit>
//   models <n>, per model: <name> <assembly 0/1> <document> refs <k>,
//                          per reference: <model index> <name> <16 reals: the placement by columns>
//   tops <m>, per occurrence: <model index> <name> <16 reals> <colour 0/1> [<r> <g> <b>]
//                             colours <c>, per colour: <chain length> <reference indices> <r> <g> <b>
//   end
//
// Every count and length is checked against what is left of the file before anything is sized
// from it; a model index outside the list refuses the file. References may form a cycle in a
// damaged file: whoever walks them limits the depth (kKxacisAsmMaxDepth).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kKxacisAsmMaxDepth = 64;

using KxacisMATRIX16 = std::array<double, 16>; // column-major 4 by 4, translation in 12, 13, 14

struct KxacisASMref {
    int32_t model = -1; // index into the list's models
    std::string name;   // UTF-8
    KxacisMATRIX16 placement{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct KxacisASMcolour {
    std::vector<int32_t> chain; // reference indices, each in the model the one before leads to
    std::array<double, 3> rgb{};
};

struct KxacisASMtop {
    KxacisASMref ref;
    bool hasColour = false;
    std::array<double, 3> rgb{};
    std::vector<KxacisASMcolour> colours;
};

struct KxacisASMmodel {
    std::string name;
    bool assembly = false;
    std::string document; // a saved SAT or SAB document; empty when the model has no entities
    std::vector<KxacisASMref> refs;
};

struct KxacisASMlist {
    double unit = 1; // millimetres per unit of the placements
    std::vector<KxacisASMmodel> models;
    std::vector<KxacisASMtop> tops;
};

std::string KxAcisSaveAssembly(const KxacisASMlist& list);
// False with the reason when the bytes are not a model list of this form.
bool KxAcisRestoreAssembly(KxacisASMlist& list, std::string_view bytes, std::string& why);
