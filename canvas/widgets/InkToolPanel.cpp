/*
 * Turns use of the tool segments, the width slider and the colour well into changes of the ink
 * layer, and positions its controls by hand for two panel heights. A segment change runs through
 * changeDrawingMode(), which reads the tool back from the segments, while a picked colour goes
 * from chooseColor() through changeColor() to showColor(). The layer is optional: without one the
 * panel still updates itself and sends its signals.
 */
#include "InkToolPanel.h"

#include <QColorDialog>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>

#include "AppIcons.h"
#include "CanvasLog.h"
#include "ColoredView.h"
#include "Drawing.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"

namespace {

constexpr int PanelWidth = 266;
constexpr int PanelHeight = 75;
constexpr int EraserPanelHeight = 45;

QPixmap swatch(const QColor &color)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

InkToolPanel::InkToolPanel(UserDefaults &defaults, QWidget *parent) : QWidget(parent), m_defaults(defaults)
{
    // In InkTool order.
    QList<QIcon> images;
    // A segment's index is cast straight to InkTool, so moving a name here makes its icon select
    // another tool; the tips below follow the same order.
    for (const char *name : {"ink-fountain-pen", "ink-freehand", "ink-line", "ink-eraser", "ink-square",
                             "ink-circle", "ink-arrow", "ink-text"})
        images << AppIcons::icon(QLatin1String(name));
    const QStringList tips = {tr("Fountain Pen"), tr("Drawing Tool"), tr("Line Tool"), tr("Eraser Tool"),
                              tr("Square"),       tr("Circle"),       tr("Arrow"),     tr("Text")};
    m_drawTools = new UISegmentedControl(images, tips, this);
    connect(m_drawTools, &UISegmentedControl::selectedSegmentChanged, this, [this] { changeDrawingMode(); });

    m_colorWell = new QToolButton(this);
    m_colorWell->setIcon(swatch(m_color));
    m_colorWell->setToolTip(tr("Colour"));
    connect(m_colorWell, &QToolButton::clicked, this, &InkToolPanel::chooseColor);

    m_brushSize = new QSlider(Qt::Horizontal, this);
    m_brushSize->setRange(1, 30);
    // Set before valueChanged is connected: brushChange() uses the preview and the label, which do
    // not exist yet.
    m_brushSize->setValue(2);
    m_brushSize->setTracking(true);
    connect(m_brushSize, &QSlider::valueChanged, this, &InkToolPanel::brushChange);

    m_brushSizeLabel = new QLabel(tr("Size:"), this);
    m_brushSizeDisplay = new ColoredView(this);
    // Hidden explicitly, so that showing the panel does not show the preview with it.
    m_brushSizeDisplay->hide();

    m_sliderTimer.setSingleShot(true);
    m_sliderTimer.setInterval(500);
    connect(&m_sliderTimer, &QTimer::timeout, this, &InkToolPanel::hideBrushDisplay);

    // Chosen before the layout, which takes the panel's height from the selected tool.
    m_drawTools->setSelectedSegment(int(DrawingModel::initialTool(m_defaults)));
    layOutControls();
}

InkToolPanel::~InkToolPanel() = default;

void InkToolPanel::setDrawing(Drawing *drawing)
{
    m_drawing = drawing;
}

void InkToolPanel::selectTool(InkTool tool)
{
    m_drawTools->setSelectedSegment(int(tool));
}

InkTool InkToolPanel::selectedTool() const
{
    const int segment = m_drawTools->selectedSegment();
    // Segment 1, a negative index and anything above 7 all end as Pen, so the cast sees only the
    // listed numbers.
    if (segment == 0 || (segment >= 2 && segment <= 7))
        return InkTool(segment);
    return InkTool::Pen;
}

void InkToolPanel::changeDrawingMode()
{
    const InkTool tool = selectedTool();
    qCDebug(lcCanvas) << "Selected segment is" << int(tool);
    if (m_drawing)
        m_drawing->setTool(tool);
    DrawingModel::rememberTool(m_defaults, tool);
    layOutControls();
    // Sent last, when the layer has its tool and the panel its new size.
    emit toolChanged(tool);
}

void InkToolPanel::place(QWidget *w, int x, int yFromBottom, int width, int height)
{
    // Uses the panel's present height, so the panel must be resized before its controls are
    // placed. At height 75, a control 30 high and 30 from the bottom lands at y = 75 - 30 - 30 =
    // 15.
    w->setGeometry(x, this->height() - yFromBottom - height, width, height);
}

void InkToolPanel::layOutControls()
{
    const bool eraser = selectedTool() == InkTool::Eraser;
    // The panel keeps its top edge: in top-down coordinates only the height changes.
    setFixedSize(PanelWidth, eraser ? EraserPanelHeight : PanelHeight);
    // The segments land at y 15 here too (45 - 0 - 30), so they do not move when the tool changes.
    // The negative offsets put the other controls at or below the lower edge, out of view: the
    // colour well gets y = 45 + 30 - 30 = 45.
    if (eraser) {
        place(m_drawTools, 3, 0, PanelWidth, 30);
        place(m_colorWell, 0, -30, 30, 30);
        place(m_brushSize, 30, -30, 90, 30);
        place(m_brushSizeLabel, 0, -900, 90, 30);
    } else {
        place(m_drawTools, 3, 30, PanelWidth, 30);
        place(m_colorWell, 230, 2, 30, 30);
        // The slider is 167 wide and ends at x 227, 3 short of the colour well.
        place(m_brushSize, 60, 0, 230 - 63, 30);
        place(m_brushSizeLabel, 0, 0, 60, 30);
    }
}

void InkToolPanel::brushChange()
{
    const int w = m_brushSize->value();
    if (m_drawing)
        m_drawing->setLineWidth(float(w));
    const int labelX = m_brushSizeLabel ? m_brushSizeLabel->x() : 0;
    m_brushSizeDisplay->setBgColor(m_drawing ? m_drawing->color() : m_color);
    // Subtracting half the width keeps the square centred on one spot as it grows: width 10 gives
    // x offset 21 and 12 from the bottom, so its centre is at 26 and 17.
    place(m_brushSizeDisplay, labelX + 26 - w / 2, 17 - w / 2, w, w);
    m_brushSizeDisplay->show();
    m_brushSizeDisplay->raise();
    m_brushSizeLabel->hide();
    m_sliderTimer.start(); // each movement restarts the 0.5 s
}

void InkToolPanel::hideBrushDisplay()
{
    m_sliderTimer.stop();
    m_brushSizeLabel->show();
    m_brushSizeDisplay->hide();
}

void InkToolPanel::chooseColor()
{
    const QColor chosen = QColorDialog::getColor(m_color, this, tr("Ink Colour"));
    // A cancelled dialog returns an invalid colour, and the old one stays.
    if (chosen.isValid())
        changeColor(chosen);
}

void InkToolPanel::changeColor(const QColor &color)
{
    // Outside drawing mode the whole choice is dropped: the well keeps its colour and no signal is
    // sent.
    if (!m_drawingModeActive)
        return;
    qCDebug(lcCanvas) << "Color change" << color;
    showColor(color);
    if (m_drawing)
        m_drawing->setColor(color.toRgb());
    emit colorChanged(color);
}

void InkToolPanel::showColor(const QColor &color)
{
    m_color = color;
    m_colorWell->setIcon(swatch(color));
}
