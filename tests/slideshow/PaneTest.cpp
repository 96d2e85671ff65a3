// The picture pane on screen: rendered offscreen and read back as pixels, scrolled by keys, and
// clicked with real input.
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "platform/imaging/Halftone.h"
#include "platform/imaging/JpegFile.h"
#include "platform/imaging/LargeBlock.h"
#include "platform/testing/DisplayDepth.h"
#include "platform/testing/SystemPalette.h"
#include "shell/WebSite.h"
#include "tests/slideshow/ShowHarness.h"
#include "tests/support/DataFiles.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ViewPeer.h"

namespace {
using namespace lumastra_test;

using lumastra_test::Data;

CDib Decode(const std::string& path) {
  CDib dib;
  EXPECT_EQ(platform::ReadJPEGFile(path.c_str(), dib), platform::JpegResult::ok) << path;
  return dib;
}

constexpr QRgb kBlack = 0xFF000000u;

// Every pixel: the bitmap's own by nearest neighbour inside rc, black outside. The first
// difference is reported.
::testing::AssertionResult ShowsPicture(const QImage& image, const CDib& dib, const CRect& rc) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb want = kBlack;
      if (rc.PtInRect(CPoint(x, y))) {
        const COLORREF c =
            dib.GetPixel(static_cast<int>(std::int64_t{x - rc.left} * dib.GetWidth() / rc.Width()),
                         static_cast<int>(std::int64_t{y - rc.top} * dib.GetHeight() / rc.Height()));
        want = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
      if (image.pixel(x, y) != want) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y) << ", not " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class Pane : public ::testing::Test {
 protected:
  void SetUp() override {
    show.View().MoveWindow(0, 0, 400, 240, TRUE);
    Pump();
    CRect rc;
    show.Pane().GetClientRect(&rc);
    ASSERT_EQ(rc, CRect(0, 0, 400, 240)) << "the pane covers the view";
  }
  ShowHarness show{480, 320};
};

TEST_F(Pane, EmptyPaneIsBlack) {
  EXPECT_FALSE(show.Pane().HasPicture());
  const QImage image = show.Grab();
  ASSERT_EQ(image.size(), QSize(400, 240));
  EXPECT_TRUE(ShowsPicture(image, CDib(), CRect()));
}

TEST_F(Pane, PictureAtItsRectangleWithBlackMargins) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  // 40 x 30 in 400 x 240: px 1000, py 800, so 800 %, drawn 320 x 240 at left 40.
  EXPECT_EQ(show.Pane().GetZoomLevel(), 800);
  EXPECT_EQ(show.Pane().GetContentRect(), CRect(40, 0, 360, 240));
  EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(Data("colour.jpg")), CRect(40, 0, 360, 240)));
}

TEST_F(Pane, GreyPictureShownGrey) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("grey.jpg").c_str()));
  const CDib grey = Decode(Data("grey.jpg"));
  ASSERT_EQ(grey.GetBitCount(), 8);
  const QImage image = show.Grab();
  EXPECT_TRUE(ShowsPicture(image, grey, CRect(40, 0, 360, 240)));
  EXPECT_NE(image.pixel(200, 5), image.pixel(200, 235)) << "the gradient shows";
}

TEST_F(Pane, ResizeScalesAgainAndCentres) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  show.View().MoveWindow(0, 0, 300, 300, TRUE);
  Pump();
  // 40 x 30 in 300 x 300: px 750, py 1000, so 750 %, drawn 300 x 225 at top 37.
  EXPECT_EQ(show.Pane().GetContentRect(), CRect(0, 37, 300, 262));
  EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(Data("colour.jpg")), CRect(0, 37, 300, 262)));
}

// A new picture repaints only its rectangle and the one before it: margins of every shape in turn
// are black, and a background colour set without a redraw shows in all of them at the next load.
// The pane is away from its window's corner, so the window's pixels are reached through the move.
TEST_F(Pane, PicturesOfOtherShapesInTurnLeaveOnlyTheirOwnMargins) {
  show.View().MoveWindow(30, 20, 400, 240, TRUE);
  Pump();
  ASSERT_NE(show.PaneWidget()->mapTo(show.PaneWidget()->window(), QPoint(0, 0)), QPoint(0, 0));
  const std::string wide = DisplayFilePath() + ".wide.jpg", tall = DisplayFilePath() + ".tall.jpg";
  auto pattern = [](int x, int y) {
    return TestRgb{static_cast<unsigned char>(x * 5), static_cast<unsigned char>(y * 3), 200};
  };
  ASSERT_TRUE(WriteTestJpeg(wide, 50, 10, pattern));
  ASSERT_TRUE(WriteTestJpeg(tall, 20, 60, pattern));
  for (const std::string& path : {wide, tall, std::string(Data("colour.jpg")), tall, wide}) {
    ASSERT_TRUE(show.Pane().LoadJPEGFile(path.c_str()));
    EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(path), show.Pane().GetContentRect())) << path;
  }
  show.Pane().SetBackgroundColor(RGB(255, 0, 0), FALSE);
  ASSERT_TRUE(show.Pane().LoadJPEGFile(wide.c_str()));
  const CRect rc = show.Pane().GetContentRect();
  ASSERT_GT(rc.top, 1);
  const QImage image = show.Grab();
  for (const QPoint at : {QPoint(0, 0), QPoint(200, 0), QPoint(399, 239), QPoint(200, rc.top - 1)}) {
    EXPECT_EQ(image.pixel(at), qRgb(255, 0, 0)) << at.x() << ", " << at.y();
  }
  for (const std::string& f : {wide, tall}) std::remove(f.c_str());
}

class FailedLoad : public Pane, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedLoad, LeavesThePreviousPicturePixelForPixel) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  const QImage before = show.Grab();
  const int zoom = show.Pane().GetZoomLevel();
  EXPECT_FALSE(show.Pane().LoadJPEGFile(Data(GetParam()).c_str()));
  EXPECT_EQ(show.Pane().GetZoomLevel(), zoom);
  EXPECT_EQ(show.Pane().GetPicture().GetWidth(), 40);
  EXPECT_TRUE(show.Grab() == before);
}

TEST_P(FailedLoad, LeavesAnEmptyPaneBlack) {
  EXPECT_FALSE(show.Pane().LoadJPEGFile(Data(GetParam()).c_str()));
  EXPECT_FALSE(show.Pane().HasPicture());
  EXPECT_TRUE(ShowsPicture(show.Grab(), CDib(), CRect()));
}

INSTANTIATE_TEST_SUITE_P(Files, FailedLoad,
                         ::testing::Values("html-page.jpg", "empty.jpg", "cut-off.jpg", "corrupt-data.jpg",
                                           "four-channel.jpg", "missing.jpg", "too-large.jpg"),
                         [](const auto& info) { return lumastra_test::FixtureName(info.param); });

TEST_F(Pane, TooManyScansFailLikeAnUndecodableFileAndThePictureStays) {
  const std::string path = ::testing::TempDir() + "/many-scans.jpg";
  ASSERT_TRUE(
      WriteManyScanJpeg(path, 16, 16, platform::kMaxJpegScans + 1, [](int x, int) { return x * 16; }));
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  const QImage before = show.Grab();
  EXPECT_FALSE(show.Pane().LoadJPEGFile(path.c_str()));
  EXPECT_EQ(show.Pane().GetPicture().GetWidth(), 40);
  EXPECT_TRUE(show.Grab() == before);
  std::remove(path.c_str());
}

// Each picture goes into the memory of the one before it; a load that fails half-way through its
// rows makes the shown picture again, and each picture shows its own pixels, not what was kept
// of the one before.
TEST_F(Pane, PicturesOfOneSizeGoIntoOneBitmapAndAFailureHalfWayRestoresThePicture) {
  const std::string a = DisplayFilePath() + ".a.jpg", b = DisplayFilePath() + ".b.jpg",
                    cut = DisplayFilePath() + ".cut.jpg";
  ASSERT_TRUE(WriteTestJpeg(a, 40, 64, [](int x, int y) {
    return TestRgb{static_cast<unsigned char>(x * 6), 0, static_cast<unsigned char>(y * 8)};
  }));
  ASSERT_TRUE(WriteTestJpeg(b, 40, 64, [](int x, int y) {
    return TestRgb{0, static_cast<unsigned char>(y * 8), static_cast<unsigned char>(255 - x * 6)};
  }));
  std::filesystem::copy_file(a, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(a) - 40);
  ASSERT_TRUE(show.Pane().LoadJPEGFile(a.c_str()));
  const BYTE* bits = show.Pane().GetPicture().GetBits();
  EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(a), show.Pane().GetContentRect()));
  ASSERT_TRUE(show.Pane().LoadJPEGFile(b.c_str()));
  EXPECT_EQ(show.Pane().GetPicture().GetBits(), bits);
  const QImage showingB = show.Grab();
  EXPECT_TRUE(ShowsPicture(showingB, Decode(b), show.Pane().GetContentRect()));
  // All but the last rows of a are decoded over b before the data runs out.
  EXPECT_FALSE(show.Pane().LoadJPEGFile(cut.c_str()));
  EXPECT_EQ(show.Pane().GetPicture().GetBits(), bits);
  EXPECT_TRUE(show.Grab() == showingB);
  // Painted afresh from the bitmap at a new size: b, made again pixel for pixel.
  show.View().MoveWindow(0, 0, 300, 300, TRUE);
  Pump();
  EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(b), show.Pane().GetContentRect()));
  show.View().MoveWindow(0, 0, 400, 240, TRUE);
  Pump();
  ASSERT_TRUE(show.Pane().LoadJPEGFile(a.c_str()));
  EXPECT_EQ(show.Pane().GetPicture().GetBits(), bits);
  EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(a), show.Pane().GetContentRect()));
  for (const std::string& f : {a, b, cut}) std::remove(f.c_str());
}

// A large picture reduced into a pane of a million pixels is stretched in bands of rows side by
// side, and any stretch goes eight pixels at a time where the processor can: each pixel still the
// bitmap's own, reduced or enlarged, every column different from its neighbours so that no column
// can come from the wrong one.
TEST(LargePane, EveryPixelIsTheBitmapsOwnReducedOrEnlarged) {
  ShowHarness show(1400, 900);
  show.View().MoveWindow(0, 0, 1280, 800, TRUE);
  Pump();
  const std::string path = DisplayFilePath() + ".large.jpg";
  for (const auto& [width, height] : {std::pair{4003, 2999}, std::pair{997, 601}}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(WriteTestJpeg(path, width, height, [](int x, int y) {
      return TestRgb{static_cast<unsigned char>(x * 7), static_cast<unsigned char>(y * 5),
                     static_cast<unsigned char>((x ^ y) * 3)};
    }));
    ASSERT_TRUE(show.Pane().LoadJPEGFile(path.c_str()));
    EXPECT_GT(show.Pane().GetContentRect().Width() * show.Pane().GetContentRect().Height(), 600 * 1000);
    EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(path), show.Pane().GetContentRect()));
  }
  std::remove(path.c_str());
}

// Between loads the pane holds the shown picture's bitmap and stream, no more: a small picture
// after a large one gives the large one's memory back at once, the bitmap's and the streams' alike.
TEST_F(Pane, ASmallPictureAfterALargeOneGivesItsMemoryBack) {
  const std::string large = DisplayFilePath() + ".large.jpg", small = DisplayFilePath() + ".small.jpg";
  std::uint32_t noise = 2463534242u;
  ASSERT_TRUE(WriteTestJpeg(large, 1600, 1200, [&](int, int) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    return TestRgb{static_cast<unsigned char>(noise), static_cast<unsigned char>(noise >> 8),
                   static_cast<unsigned char>(noise >> 16)};
  }));
  ASSERT_TRUE(WriteTestJpeg(small, 40, 30, [](int x, int y) {
    return TestRgb{static_cast<unsigned char>(x * 6), static_cast<unsigned char>(y * 8), 0};
  }));
  std::error_code error;
  const std::size_t largeStream = std::filesystem::file_size(large, error);
  ASSERT_FALSE(error);
  ASSERT_GE(largeStream, platform::kLargeBlockBytes) << "a stream of its own mapping";
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(show.Pane().LoadJPEGFile(large.c_str()));
    const std::size_t held = show.Pane().GetHeldBytes();
    EXPECT_GE(held, CDib::ImageBytes(1600, 24, 1200) + largeStream);
    EXPECT_LT(held, CDib::ImageBytes(1600, 24, 1200) + largeStream + (std::size_t{256} << 10))
        << "one stream of the file's length, and at most a small one's memory besides";
    ASSERT_TRUE(show.Pane().LoadJPEGFile(small.c_str()));
    EXPECT_LT(show.Pane().GetHeldBytes(), std::size_t{256} << 10) << "the small picture's alone";
    EXPECT_TRUE(ShowsPicture(show.Grab(), Decode(small), show.Pane().GetContentRect()));
  }
  for (const std::string& f : {large, small}) std::remove(f.c_str());
}

TEST_F(Pane, KeysChangeNothingForAPictureThatFits) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(200, 120));
  const QImage before = show.Grab();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Tab}) {
    QTest::keyClick(show.PaneWidget(), key);
  }
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(0, 0));
  EXPECT_FALSE(show.Pane().IsScrollBarVisible(SB_HORZ));
  EXPECT_FALSE(show.Pane().IsScrollBarVisible(SB_VERT));
  EXPECT_TRUE(show.Grab() == before);
}

// 8000 x 100 in 400 x 240: px 5, so the 10 % floor, drawn 800 x 10: wider than the pane.
TEST_F(Pane, PictureTenTimesThePaneScrollsSidewaysWithKeysAndWheel) {
  const std::string wide = DisplayFilePath() + ".wide.jpg";
  ASSERT_TRUE(WriteTestJpeg(wide, 8000, 100, [](int x, int) {
    return TestRgb{static_cast<unsigned char>((x / 80) * 255 / 99), 40,
                   static_cast<unsigned char>(255 - (x / 80) * 255 / 99)};
  }));
  ASSERT_TRUE(show.Pane().LoadJPEGFile(wide.c_str()));
  EXPECT_EQ(show.Pane().GetZoomLevel(), 10);
  EXPECT_TRUE(show.Pane().IsScrollBarVisible(SB_HORZ));
  EXPECT_FALSE(show.Pane().IsScrollBarVisible(SB_VERT));
  CRect client;
  show.Pane().GetClientRect(&client);
  ASSERT_EQ(client.Width(), 400);
  ASSERT_LT(client.Height(), 240) << "the bar takes its room";
  const CRect rc = show.Pane().GetContentRect();
  EXPECT_EQ(rc, CRect(0, (client.Height() - 10) / 2, 800, (client.Height() - 10) / 2 + 10));

  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(200, 5));
  const QImage before = show.Grab();
  QTest::keyClick(show.PaneWidget(), Qt::Key_Up);  // no vertical bar: nothing
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(0, 0));
  QTest::keyClick(show.PaneWidget(), Qt::Key_Right);
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(10, 0));
  EXPECT_EQ(show.Pane().GetScrollPos(SB_HORZ), 10);
  const QImage after = show.Grab();
  const int row = rc.top + 5;
  for (int x = 0; x < 390; ++x) ASSERT_EQ(after.pixel(x, row), before.pixel(x + 10, row)) << "column " << x;
  QTest::keyClick(show.PaneWidget(), Qt::Key_End);
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(400, 0));
  QTest::keyClick(show.PaneWidget(), Qt::Key_Home);
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(0, 0));
  QTest::keyClick(show.PaneWidget(), Qt::Key_Tab);  // a page sideways
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(100, 0));
  QTest::keyClick(show.PaneWidget(), Qt::Key_PageDown);  // no vertical bar: nothing
  EXPECT_EQ(show.Pane().GetScrollPosition(), CPoint(100, 0));
  QTest::keyClick(show.PaneWidget(), Qt::Key_Home);

  // The wheel moves it sideways, since there is no vertical bar.
  const QPointF at(200, 5);
  QWheelEvent wheel(at, show.PaneWidget()->mapToGlobal(at), QPoint(), QPoint(0, -WHEEL_DELTA), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(show.PaneWidget(), &wheel);
  EXPECT_GT(show.Pane().GetScrollPosition().x, 0);
  EXPECT_EQ(show.Pane().GetScrollPosition().y, 0);
  std::remove(wide.c_str());
}

// On a palette display the colour picture is drawn through a dithered copy made at the load.
TEST_F(Pane, PaletteDisplayDrawsTheHalftoneCopy) {
  platform::testing::OverrideDisplayBitsPerPixel(8);
  CPictureViewer& pane = show.Pane();
  pane.SendMessage(WM_WININICHANGE, 0, 0);  // read the depth again
  ASSERT_TRUE(pane.LoadJPEGFile(Data("colour.jpg").c_str()));
  EXPECT_EQ(pane.GetDisplayBitsPerPixel(), 8);
  ASSERT_FALSE(pane.GetDisplayCopy().IsEmpty());
  const BYTE* firstCopy = pane.GetDisplayCopy().GetBits();
  const QImage image = show.Grab();
  show.Grab();
  EXPECT_EQ(pane.GetDisplayCopy().GetBits(), firstCopy) << "made once per load, not per paint";
  EXPECT_TRUE(ShowsPicture(image, pane.GetDisplayCopy(), CRect(40, 0, 360, 240)));
  pane.DoRealizePalette(TRUE, TRUE);
  EXPECT_EQ(platform::testing::SystemPaletteEntries(), platform::HalftonePalette());
  EXPECT_EQ(pane.DoRealizePalette(TRUE, TRUE), 0u) << "nothing left to change";
  // A grey picture has its own table and needs no copy.
  ASSERT_TRUE(pane.LoadJPEGFile(Data("grey.jpg").c_str()));
  EXPECT_TRUE(pane.GetDisplayCopy().IsEmpty());
  platform::testing::OverrideDisplayBitsPerPixel(0);
  pane.SendMessage(WM_WININICHANGE, 0, 0);
  ASSERT_TRUE(pane.LoadJPEGFile(Data("colour.jpg").c_str()));
  EXPECT_TRUE(pane.GetDisplayCopy().IsEmpty()) << "a true-colour display draws the picture itself";
}

// While the program is in front, painting a picture with a palette puts its colours into the
// system palette: the grey ramp replaces the halftone palette without any new activation.
TEST_F(Pane, PaintInFrontRealizesThePicturePalette) {
  platform::testing::OverrideDisplayBitsPerPixel(8);
  CPictureViewer& pane = show.Pane();
  pane.SendMessage(WM_WININICHANGE, 0, 0);
  QWidget* top = show.PaneWidget()->window();
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  std::array<COLORREF, 256> grey{};
  for (int i = 0; i < 256; ++i) grey[static_cast<std::size_t>(i)] = RGB(i, i, i);
  const std::array<COLORREF, 256>* expected[] = {&platform::HalftonePalette(), &grey};
  const char* files[] = {"colour.jpg", "grey.jpg"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pane.LoadJPEGFile(Data(files[i]).c_str()));
    show.Grab();
    EXPECT_EQ(platform::testing::SystemPaletteEntries(), *expected[i]) << files[i];
  }
  platform::testing::OverrideDisplayBitsPerPixel(0);
  pane.SendMessage(WM_WININICHANGE, 0, 0);
}

// Clicks. The stand-in opener records each time the web site is opened.
class Clicks : public Pane {
 protected:
  FakeXdgOpen opener;
};

TEST_F(Clicks, LeftPressOpensTheWebSiteOnce) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  const QImage before = show.Grab();
  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(100, 100));
  ASSERT_TRUE(opener.WaitForCalls(1));
  ASSERT_TRUE(opener.WaitUntilIdle());
  ASSERT_EQ(opener.Calls().size(), 1u);
  EXPECT_EQ(opener.Calls()[0], std::vector<std::string>{kWebSiteAddress});
  EXPECT_TRUE(show.Grab() == before) << "the picture stays";
}

TEST_F(Clicks, LeftPressOnTheEmptyPaneOpensTheWebSite) {
  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(opener.WaitForCalls(1));
  ASSERT_TRUE(opener.WaitUntilIdle());
  EXPECT_EQ(opener.Calls().size(), 1u);
}

TEST_F(Clicks, DoubleClickOpensTheWebSiteOnce) {
  // What a double click delivers: press, release, then the second press as a double click.
  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseDClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseRelease(show.PaneWidget(), Qt::LeftButton, {}, QPoint(100, 100));
  Pump();
  ASSERT_TRUE(opener.WaitForCalls(1));
  ASSERT_TRUE(opener.WaitUntilIdle());
  EXPECT_EQ(opener.Calls().size(), 1u);
}

TEST_F(Clicks, RightPressMenuKeyAndShiftF10ShowNothing) {
  ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("colour.jpg").c_str()));
  QTest::mouseClick(show.PaneWidget(), Qt::LeftButton, {}, QPoint(100, 100));  // the focus
  ASSERT_TRUE(opener.WaitForCalls(1));
  const QImage before = show.Grab();
  QTest::mouseClick(show.PaneWidget(), Qt::RightButton, {}, QPoint(100, 100));
  Pump();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(show.PaneWidget(), Qt::Key_Menu);
  Pump();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(show.PaneWidget(), Qt::Key_F10, Qt::ShiftModifier);
  Pump();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_TRUE(opener.WaitUntilIdle());
  EXPECT_EQ(opener.Calls().size(), 1u) << "only the left press opened anything";
  EXPECT_TRUE(show.Grab() == before);
}

// The same requests reach the kit's own viewer, which does show its menu: the hook is what
// keeps the pane's menu away.
TEST(ContextMenuHook, TheKitViewerShowsItsMenuForTheSameRequests) {
  UsePrivateCache();
  CWnd host;
  ASSERT_TRUE(
      host.CreateEx(0, nullptr, "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0));
  COXImageViewer viewer;
  ASSERT_TRUE(viewer.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 1000));
  Pump();
  QWidget* widget = platform::ClientWidget(&viewer);
  auto closeMenu = [] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup) popup->close();
    Pump();
    return popup != nullptr;
  };
  QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(50, 50));
  Pump();
  EXPECT_TRUE(closeMenu()) << "right click";
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::keyClick(widget, Qt::Key_Menu);
  Pump();
  EXPECT_TRUE(closeMenu()) << "menu key";
  QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
  Pump();
  EXPECT_TRUE(closeMenu()) << "Shift+F10";
  viewer.DestroyWindow();
  host.DestroyWindow();
}

}  // namespace

namespace {

TEST(View, IsCreatedByItsRuntimeClassName) {
  const CRuntimeClass* record = CRuntimeClass::FromName("CLumastraView");
  ASSERT_EQ(record, RUNTIME_CLASS(CLumastraView));
  EXPECT_TRUE(record->IsDerivedFrom(RUNTIME_CLASS(CView)));
  std::unique_ptr<CObject> made(record->CreateObject());
  auto* view = dynamic_cast<CLumastraView*>(made.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Peek(*view).m_nPicture, 1);
  EXPECT_EQ(Peek(*view).m_nInterval, 1000u);
  EXPECT_FALSE(Peek(*view).m_bTimerDone);
  EXPECT_FALSE(Peek(*view).m_bPictureReady);
  EXPECT_FALSE(Peek(*view).m_wndPicture.GetSafeHwnd()) << "the pane's window comes with the view's";
}

// Activation realizes the pane's palette in the foreground on a palette display.
TEST(View, ActivationRealizesThePanePalette) {
  platform::testing::OverrideDisplayBitsPerPixel(8);
  {
    lumastra_test::ShowHarness show;
    show.Pane().SendMessage(WM_WININICHANGE, 0, 0);
    ASSERT_TRUE(show.Pane().LoadJPEGFile(Data("grey.jpg").c_str()));
    platform::NotifyViewActivation(&show.View(), TRUE, &show.View(), nullptr);
    std::array<COLORREF, 256> grey{};
    for (int i = 0; i < 256; ++i) grey[static_cast<std::size_t>(i)] = RGB(i, i, i);
    EXPECT_EQ(platform::testing::SystemPaletteEntries(), grey);
  }
  platform::testing::OverrideDisplayBitsPerPixel(0);
}

}  // namespace
