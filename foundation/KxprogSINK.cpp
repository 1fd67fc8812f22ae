/*
 * Reports go through one global pointer, with a do-nothing sink standing in while it is null.
 */
#include "foundation/KxprogSINK.h"

namespace
{

// The sink while none is installed.
class KxprogNONE final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return false; }
    void SetPhaseTotal(int64_t) override {}
    void AddProgress(double) override {}
    void SetProgress(double) override {}
    void EndPhase() override {}
    void SetDisabled(bool on) override { disabled = on; }
    bool DisabledP() const override { return disabled; }

  private:
    // Remembered so callers can save and restore it; not carried over to an installed sink.
    bool disabled = false;
};

KxprogNONE gNone;
KxprogSINK* gSink = nullptr;

} // namespace

KxprogSINK& KxGetProgSink()
{
    return gSink ? *gSink : gNone;
}

void KxSetProgSink(KxprogSINK* sink)
{
    // Not owned: the sink must outlive its installation.
    gSink = sink;
}
