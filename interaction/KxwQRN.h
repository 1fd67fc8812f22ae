// The native save as an operation, so that the repeat command after a save saves again. The
// window installs the save itself (its dialog and document path).
#pragma once

#include <cstdint>
#include <functional>

#include "interaction/Kxoper.h"

class KxwQRN : public Kxoper
{
  public:
    static constexpr int32_t kId = 61206; // "モデルをファイルへ保存"

    // Runs on top of a running operation, which waits meanwhile.
    KxwQRN() : Kxoper(kId, 0) { isTransient = true; }
    // Saves through the installed save; the model itself is not changed.
    bool Execute() override;
};

// The save the operation runs (true when a file was written); none installed: nothing is saved.
void KxSetQrnSave(std::function<bool()> save); // upward slot
// Starts the save operation through the operation manager.
void KxStartQrnSave();
