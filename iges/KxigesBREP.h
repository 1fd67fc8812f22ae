// What the B-rep conversion keeps while one file is converted: the model vertex made for each
// vertex of a vertex list, the first use of each IGES edge still waiting for its partner, and
// the largest gap the loop repair of CATIA V5 files closed.
#pragma once

#include <memory>

struct KxigesBREPstate;

// Holds the B-rep conversion state of one conversion run (runs nest for external files).
class KxigesBREPscope
{
  public:
    KxigesBREPscope();
    ~KxigesBREPscope();
    KxigesBREPscope(const KxigesBREPscope&) = delete;
    KxigesBREPscope& operator=(const KxigesBREPscope&) = delete;

  private:
    std::unique_ptr<KxigesBREPstate> state;
    KxigesBREPstate* previous = nullptr;
};
