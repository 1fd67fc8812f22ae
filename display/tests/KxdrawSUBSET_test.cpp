// The subset items drawn off screen: a stored view draws its members only, whatever the model's
// display list holds; a coloured group colours what it shows while its item lives.
#include "display/KxdrawSUBSET.h"

#include "display/tests/KxcubeFIXTURE.h"
#include "model/KxdbGROUP.h"
#include "model/Kxlayer.h"

namespace
{

class DrawSubsetTest : public KxcubeTEST
{
  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested before the cube is used.
        if (HasFatalFailure())
            return;
        red.reset(new Kxcolor(0.9f, 0.05f, 0.05f, 1.f));
        Build(*cube->body);
        KxModelDisplayList(cube->model); // the whole cube
    }
    void TearDown() override
    {
        // The override is a bare global pointer, so it is cleared here, while the fixture still
        // holds the colour.
        KxGetDispState().overrideColor = nullptr;
        KxcubeTEST::TearDown();
    }
    // The front face's pixel after a frame of the item alone.
    std::array<int, 3> FrameOf(KxdrawITEM* item)
    {
        // The item is the only one in the model array during the frame. Releasing the array
        // afterwards ends an item that the caller passed straight from new, while one held in a
        // KxrPTR lives on.
        KxdispITEMS& d = KxGetDispItems();
        d.modelItems.ReleaseAll();
        d.modelItems.AppendRef(item);
        KxRenderFrame();
        glFinish();
        const std::array<int, 3> px = Pixel(70, 70);
        d.modelItems.ReleaseAll();
        return px;
    }
    KxrPTR<Kxcolor> red;
};

} // namespace

TEST_F(DrawSubsetTest, AStoredViewDrawsItsMembersOnly)
{
    // This proves that the model's list shows at the pixel, without which the background seen for
    // the empty view would mean nothing.
    ASSERT_FALSE(BackgroundP(FrameOf(new KxdrawWHOLEmodel(&cube->model)))) << "the cube is not drawn";
    KxrPTR<Kxview> empty(new Kxview(nullptr, 1));
    EXPECT_TRUE(BackgroundP(FrameOf(new KxdrawVIEW(&cube->model, empty.get()))))
        << "a view without members draws the model's list";
    KxrPTR<Kxview> withCube(new Kxview(nullptr, 1));
    withCube->AddEnt(cube->body);
    EXPECT_FALSE(BackgroundP(FrameOf(new KxdrawVIEW(&cube->model, withCube.get()))));
}

TEST_F(DrawSubsetTest, AColouredGroupColoursWhatItShowsWhileItsItemLives)
{
    KxrPTR<KxdbGROUP> plain(new KxdbGROUP(cube->model.NameTable(), u"Plain", 1));
    KxrPTR<KxdbGROUP> coloured(new KxdbGROUP(cube->model.NameTable(), u"Red", 1));
    coloured->SetColor(red.get());
    const std::array<int, 3> before = FrameOf(new KxdrawWHOLEmodel(&cube->model));
    ASSERT_FALSE(BackgroundP(before));
    EXPECT_EQ(FrameOf(new KxdrawGROUP(&cube->model, plain.get())), before);
    const std::array<int, 3> red = [&] {
        // The item must exist before the list is rebuilt and stay until the frame is drawn, as the
        // colour applies only during its life. It ends when the lambda returns, and the override
        // must then be null.
        KxrPTR<KxdrawITEM> item(new KxdrawGROUP(&cube->model, coloured.get()));
        KxModelDisplayList(cube->model);
        return FrameOf(item.get());
    }();
    EXPECT_GT(red[0], 2 * red[1]) << "the group's colour is not drawn";
    EXPECT_GT(red[0], 2 * red[2]);
    EXPECT_EQ(KxGetDispState().overrideColor, nullptr);
    // The list was last built under the group's colour, so it is built again before comparing with
    // the first frame.
    KxModelDisplayList(cube->model);
    EXPECT_EQ(FrameOf(new KxdrawWHOLEmodel(&cube->model)), before);
}
