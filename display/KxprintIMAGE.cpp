#include "display/KxprintIMAGE.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <sstream>

#include "display/KxentDRAW.h"
#include "display/KxframeRENDER.h"
#include "display/KxmouseVIEW.h"
#include "display/KxoffscreenCTX.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "platform/KxcNUMBERS.h"
#include "resources/KxstringTABLE.h"
#include "resources/KxstringIDS.h"

namespace
{

constexpr int32_t kStrWriteFailed = 62514;
constexpr int32_t kStrPictureWidth = 62836;

// Puts back what an off-screen render changed, whatever way it ends.
class KxoffscreenSCOPE
{
  public:
    // With restoreContext the window's context is made current again at the end (the window's
    // thread only).
    KxoffscreenSCOPE(KxdbMODEL& model, double width, bool restoreContext)
        : model(model), window(KxGetViewEnv().view), restoreContext(restoreContext)
    {
        KxviewPARAMS& p = KxGetViewParams();
        lineWidth = p.lineWidth;
        p.lineWidth = width;
        p.offScreen = 1;
        model.SetDisplayEnabled(false);
    }
    ~KxoffscreenSCOPE()
    {
        KxviewPARAMS& p = KxGetViewParams();
        KxGetViewEnv().view = window;
        p.offScreen = 0;
        p.lineWidth = lineWidth;
        model.SetDisplayEnabled(true);
        if (window && restoreContext)
            window->MakeCurrent();
    }
    KxoffscreenSCOPE(const KxoffscreenSCOPE&) = delete;
    KxoffscreenSCOPE& operator=(const KxoffscreenSCOPE&) = delete;

  private:
    KxdbMODEL& model;
    KxviewWINDOW* window;
    bool restoreContext;
    double lineWidth = 1.0;
};

KxpackedDIB RenderView(int width, int height, double printScale, double lineWidth, bool white,
                       bool windowThread)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!KxGetViewEnv().view || !model || width < 1 || height < 1)
        return {};
    KxoffscreenSCOPE restore(*model, lineWidth, windowThread);
    KxoffscreenCTX ctx(width, height, printScale);
    if (!ctx.ValidP() || !ctx.MakeCurrent())
        return {};
    KxGetViewEnv().view = &ctx;
    KxSetupGLState();
    if (white)
        glClearColor(1.f, 1.f, 1.f, 1.f);
    if (KxGetDispState().flags & kDispTwoSided) {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    } else {
        glColor4f(0.5f, 0.5f, 0.5f, 1.f);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    }
    KxSetProjection();
    glLoadMatrixd(KxGetViewState().modelView.m);
    KxBuildModelDisplay(*model, true);
    // The model's own list lives in the window's context: the model is drawn entity by entity.
    ++KxGetDispState().pickedCount;
    KxRenderFrame();
    --KxGetDispState().pickedCount;
    KxpackedDIB image = KxCaptureGL(0, 0, width, height);
    KxRestoreModelDisplay(*model);
    // Released before the context goes; the scope then gives the window's thread its own back.
    KxoffscreenCTX::ReleaseCurrent();
    return image;
}

bool BmpExtensionP(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    while (!ext.empty() && std::isspace(static_cast<unsigned char>(ext.back())))
        ext.pop_back();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "bmp";
}

} // namespace

KxpageSETUP& KxGetPageSetup()
{
    // Named: the settings (page set-up; see the header).
    static KxpageSETUP setup;
    return setup;
}

KximageTYPE& KxRememberedImageType()
{
    return KxGetPageSetup().imageType;
}

KxpackedDIB KxRenderImageOffscreen(int factor, bool white)
{
    KxviewWINDOW* window = KxGetViewEnv().view;
    if (!window)
        return {};
    factor = std::clamp(factor, 1, 5);
    int cw = 1, ch = 1;
    window->ClientSize(cw, ch);
    return RenderView(std::max(cw, 1) * factor, std::max(ch, 1) * factor, factor, factor, white, true);
}

KxpackedDIB KxRenderViewImage(int width, int height, double printScale, double lineWidth, bool white)
{
    return RenderView(width, height, printScale, lineWidth, white, false);
}

bool KxWriteImageFile(KxpackedDIB& image, const std::filesystem::path& file)
{
    bool ok = false;
    if (BmpExtensionP(file)) {
        KxRememberedImageType() = KximageTYPE::Bmp;
        ok = KxSaveDibAsBmp(&image, file) == 0;
    } else {
        KxRememberedImageType() = KximageTYPE::Jpeg;
        try {
            std::string error;
            ok = KxWriteJpeg(&image, 100, file, &error) && error.empty();
        } catch (const KxjpegERROR&) {
            ok = false;
        }
    }
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string name = file.u16string();
    if (ok)
        ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(name).EndLine();
    else
        ms.PutErrorTag().PutText(KxLoadString(kStrWriteFailed)).PutText(name).EndLine();
    return ok;
}

KxprintRECT KxPlacePrintImage(int w, int h, int pw, int ph, int dx, int dy, const KxpageSETUP& setup)
{
    KxprintRECT r;
    const double W = std::max(w, 1), H = std::max(h, 1), PW = pw, PH = ph, DX = std::max(dx, 1),
                 DY = std::max(dy, 1);
    if (setup.fitToPage) {
        if ((PH / DY - 1) / H > (PW / DX - 1) / W) {
            r.left = DX / 2;
            r.right = PW - DX / 2;
            const double ph2 = (PW - DX) / W * H;
            r.top = (PH - ph2) / 2;
            r.bottom = PH - r.top;
        } else {
            r.top = DY / 2;
            r.bottom = PH - DY / 2;
            const double pw2 = (PH - DY) / H * W;
            r.left = (PW - pw2) / 2;
            r.right = PW - r.left;
        }
        return r;
    }
    const double T = setup.fixedWidth;
    if (T == 0.0 || PH / DY < T * H / W || PW / DX < T)
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrPictureWidth)).EndLine();
    r.left = (PW - DX * T) / 2;
    r.right = PW - r.left;
    r.top = (PH - T * H / W * DY) / 2;
    r.bottom = PH - r.top;
    return r;
}

KxhiResLAYOUT KxLayoutHiResPrint(int cw, int ch, int pw, int ph, int dx, int dy, const KxpageSETUP& setup)
{
    KxhiResLAYOUT out;
    const double W = std::max(cw, 1), H = std::max(ch, 1), a = H / W, DX = std::max(dx, 1),
                 DY = std::max(dy, 1);
    KxpageSETUP place = setup;
    if (!setup.fitToPage) {
        const double T = setup.fixedWidth;
        if (!(T > 0.0 && ph / DY >= T * a && pw / DX >= T)) {
            KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrPictureWidth)).EndLine();
            place.fitToPage = 1;
        }
    }
    out.rect = KxPlacePrintImage(int(W), int(H), pw, ph, int(DX), int(DY), place);
    const double rw = out.rect.right - out.rect.left, rh = out.rect.bottom - out.rect.top;
    const double area = rw * rh;
    const double t = area > KxhiResLAYOUT::kMaxPixels ? std::sqrt(area / KxhiResLAYOUT::kMaxPixels) : 1.0;
    out.bitmapWidth = std::max(1, int(rw / t));
    out.bitmapHeight = std::max(1, int(rh / t));
    out.printScale = rw / W / t;
    out.lineWidth = (1.0 / t) * setup.lineWidthFactor * 0.5 * (DX + DY) / 72.0;
    return out;
}

int KxCaptionSizeItem(int32_t size)
{
    for (int i = 0; i < static_cast<int>(std::size(kKxCaptionSizes)); ++i)
        if (kKxCaptionSizes[i] == size)
            return i;
    return -1;
}

int KxPrintLineWidthItem(float factor)
{
    // Below each bound the item of that place shows.
    static constexpr float kBounds[] = {0.15f, 0.255f, 0.55f, 0.755f, 1.05f, 1.55f, 2.05f, 2.55f, 3.05f};
    for (int i = 0; i < static_cast<int>(std::size(kBounds)); ++i)
        if (factor < kBounds[i])
            return i;
    return static_cast<int>(std::size(kBounds));
}

float KxPrintLineWidthOfItem(int item)
{
    if (item < 0 || item >= static_cast<int>(std::size(kKxPrintLineWidths)))
        return 4.0f;
    return kKxPrintLineWidths[item];
}

KxpageFORM KxPageFormOf(const KxpageSETUP& setup)
{
    KxpageFORM form;
    form.fitToPage = setup.fitToPage != 0;
    std::ostringstream width;
    width << setup.fixedWidth;
    for (char c : width.str())
        form.fixedWidth.push_back(static_cast<char16_t>(c));
    form.caption = setup.caption;
    form.captionSizeItem = KxCaptionSizeItem(setup.captionSize);
    form.whiteBackground = setup.whiteBackground != 0;
    form.lineWidthItem = KxPrintLineWidthItem(setup.lineWidthFactor);
    form.area3DOnly = setup.area3DOnly != 0;
    return form;
}

bool KxTakePageForm(const KxpageFORM& form, KxpageSETUP& setup)
{
    double width = setup.fixedWidth;
    if (!form.fitToPage) {
        std::size_t used = 0;
        std::u16string_view text = form.fixedWidth;
        while (!text.empty() && text.back() == u' ')
            text.remove_suffix(1);
        while (!text.empty() && text.front() == u' ')
            text.remove_prefix(1);
        if (!KxParseReal(text, width, &used) || used != text.size() || !(width >= 1.0 && width <= 100.0))
            return false;
    }
    setup.fitToPage = form.fitToPage ? 1 : 0;
    setup.fixedWidth = width;
    setup.caption = form.caption;
    if (form.captionSizeItem >= 0 && form.captionSizeItem < static_cast<int>(std::size(kKxCaptionSizes)))
        setup.captionSize = kKxCaptionSizes[form.captionSizeItem];
    setup.whiteBackground = form.whiteBackground ? 1 : 0;
    setup.area3DOnly = form.area3DOnly ? 1 : 0;
    setup.lineWidthFactor = KxPrintLineWidthOfItem(form.lineWidthItem);
    return true;
}

KximageFORM KxImageFormOf(const KxpageSETUP& setup)
{
    return {setup.area3DOnly ? 0 : 1, std::clamp(setup.resolutionFactor, 1, 5) - 1};
}

void KxTakeImageForm(const KximageFORM& form, KxpageSETUP& setup)
{
    setup.area3DOnly = form.area == 0 ? 1 : 0;
    setup.resolutionFactor = std::clamp(form.sizeItem, 0, 4) + 1;
}
