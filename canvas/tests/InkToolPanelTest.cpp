/*
 * Drives the ink tool panel through its own methods and widgets, and checks what reaches the
 * drawing, the stored settings and the panel's layout. The fixture gives each test a fresh drawing
 * and a settings file in a temporary directory, so no remembered tool carries over between tests.
 * The font controls are tested on their own, without panel or drawing.
 */
#include "InkToolPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ColoredView.h"
#include "Drawing.h"
#include "InkFontControls.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"

namespace {

// Members are destroyed in reverse order: the panel goes before the drawing and the defaults it
// was handed, and the directory with the settings file goes last.
class InkToolPanelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Drawing> drawing;
    std::unique_ptr<InkToolPanel> panel;

    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        drawing = std::make_unique<Drawing>();
        panel = std::make_unique<InkToolPanel>(*defaults);
        panel->setDrawing(drawing.get());
        // A child widget reports isVisible() only when its parent is shown too, so the visibility
        // checks need this.
        panel->show();
    }
    void choose(InkTool tool)
    {
        // The selection comes first, so that changeDrawingMode() runs with the new tool already
        // chosen.
        panel->selectTool(tool);
        panel->changeDrawingMode();
    }
};

} // namespace

TEST_F(InkToolPanelTest, ToolsSetOneFlagAndOnlyPenKindsAreRemembered)
{
    EXPECT_EQ(panel->selectedTool(), InkTool::Caligraphy); // "lastDrawingTool" absent reads 0
    choose(InkTool::Pen);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("lastDrawingTool")), 1);
    choose(InkTool::StraightLine);
    EXPECT_TRUE(drawing->model().straightLine());
    // Still the 1 stored for the pen: a straight line is not remembered.
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("lastDrawingTool")), 1);
    choose(InkTool::Caligraphy);
    EXPECT_TRUE(drawing->model().caligraphy());
    EXPECT_FALSE(drawing->model().straightLine());
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("lastDrawingTool")), 0);
}

TEST_F(InkToolPanelTest, EraserShrinksThePanelAndHidesItsControls)
{
    choose(InkTool::Eraser);
    EXPECT_EQ(panel->size(), QSize(266, 45));
    EXPECT_GE(panel->colorWell()->y(), 45); // below the panel's visible area
    EXPECT_GE(panel->brushSize()->y(), 45);
    EXPECT_TRUE(drawing->model().deleting());
    choose(InkTool::Square);
    EXPECT_EQ(panel->size(), QSize(266, 75));
    // Both controls fit the restored height of 75: the well ends at 43 + 30 = 73, the slider at 45
    // + 30 = 75.
    EXPECT_EQ(panel->colorWell()->geometry(), QRect(230, 43, 30, 30));
    EXPECT_EQ(panel->brushSize()->geometry(), QRect(60, 45, 167, 30));
}

TEST_F(InkToolPanelTest, WidthPreviewReplacesTheLabelForHalfASecond)
{
    panel->brushSize()->setValue(30);
    EXPECT_EQ(drawing->lineWidth(), 30);
    EXPECT_TRUE(panel->brushSizeDisplay()->isVisible());
    EXPECT_EQ(panel->brushSizeDisplay()->size(), QSize(30, 30));
    EXPECT_FALSE(panel->brushSizeLabel()->isVisible());
    // The minute is only a ceiling for slow machines; the wait ends as soon as the label is back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->brushSizeLabel()->isVisible(); }, 60000));
    EXPECT_FALSE(panel->brushSizeDisplay()->isVisible());
}

TEST_F(InkToolPanelTest, ColourAppliesOnlyInDrawingMode)
{
    panel->changeColor(Qt::blue);
    EXPECT_EQ(drawing->color(), QColor(Qt::black));
    panel->setDrawingModeActive(true);
    panel->changeColor(Qt::blue);
    EXPECT_EQ(drawing->color(), QColor(Qt::blue));
}

TEST_F(InkToolPanelTest, SmoothingToggleStartsByTurningSmoothingOff)
{
    DrawingModel::smoothDrawings(*defaults);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("doNotSmoothDrawings")));
    EXPECT_TRUE(SmoothingDisabled);
    // The second call also puts SmoothingDisabled, which is no member of the fixture, back to
    // false.
    DrawingModel::smoothDrawings(*defaults);
    EXPECT_FALSE(SmoothingDisabled);
}

TEST(InkFontControlsTest, ShowsTheNearestSizeAndNamesWithoutMT)
{
    InkFontControls controls;
    EXPECT_EQ(controls.fontSizes()->count(), 15);
    EXPECT_EQ(controls.fontSizes()->itemText(14), QStringLiteral("288"));
    EXPECT_EQ(controls.fontNames()->count(), 26);
    // A new box takes 18 points of "Arial" (the nearest installed face of that name).
    EXPECT_EQ(controls.selectedFontName(), QStringLiteral("Arial"));
    EXPECT_EQ(controls.selectedFontSize(), 18);

    struct Case
    {
        const char *name;
        double size;
        const char *shownName;
        double shownSize;
    };
    // The cases share one set of controls and depend on their order: 20 and 300 match no size, so
    // they show the 18 left by the "ArialMT" case.
    const Case cases[] = {
        {"Georgia-Bold", 12.4, "Georgia-Bold", 12},
        {"ArialMT", 17.5, "Arial", 18}, // a PostScript name the list knows without "MT"
        {"Verdana", 20, "Verdana", 18}, // no size within a point: the size stays
        {"Impact", 300, "Impact", 18},
        {"Helvetica", 144, "Helvetica", 144}, // unknown names are shown as they are
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controls.setDrawingFont(QString::fromLatin1(c.name), c.size);
        EXPECT_EQ(controls.selectedFontName(), QString::fromLatin1(c.shownName));
        EXPECT_EQ(controls.selectedFontSize(), c.shownSize);
    }
}
