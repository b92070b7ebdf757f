#pragma once
#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "DrawingModel.h"

class ColoredView;
class Drawing;
class QLabel;
class QSlider;
class QToolButton;
class UISegmentedControl;
class UserDefaults;

// The ink tool panel of a note: the eight tool segments, the colour well, the width slider with its
// live preview and the "Size:" label. Applies its choices to one ink layer (not owned). The note
// window shows it (floating or in a popover) in drawing mode. Main thread.
class InkToolPanel : public QWidget
{
    Q_OBJECT
public:
    explicit InkToolPanel(UserDefaults &defaults, QWidget *parent = nullptr);
    ~InkToolPanel() override;

    void setDrawing(Drawing *drawing);
    // Selects the segment without applying it.
    void selectTool(InkTool tool);
    InkTool selectedTool() const;

    // The segments' action: applies the selected tool to the ink layer, remembers pen kinds in
    // "lastDrawingTool" and lays the panel out (shorter with the eraser, top edge kept).
    void changeDrawingMode();
    // The slider's action: the ink layer's width, and a preview square in place of the label
    // until 0.5 s after the last movement.
    void brushChange();
    void hideBrushDisplay();
    // A colour from the colour well; applied to the ink layer only in drawing mode.
    void setDrawingModeActive(bool active) { m_drawingModeActive = active; }
    void changeColor(const QColor &color);
    // Shows a colour in the well without applying it.
    void showColor(const QColor &color);

    UISegmentedControl *drawTools() const { return m_drawTools; }
    QSlider *brushSize() const { return m_brushSize; }
    QLabel *brushSizeLabel() const { return m_brushSizeLabel; }
    ColoredView *brushSizeDisplay() const { return m_brushSizeDisplay; }
    QToolButton *colorWell() const { return m_colorWell; }

signals:
    void toolChanged(InkTool tool);
    void colorChanged(const QColor &color);

private:
    void layOutControls();
    void chooseColor();
    // Panel geometry is given with the origin at the lower left; this places a control from it.
    void place(QWidget *w, int x, int yFromBottom, int width, int height);

    UserDefaults &m_defaults;
    QPointer<Drawing> m_drawing;
    UISegmentedControl *m_drawTools = nullptr;
    QToolButton *m_colorWell = nullptr;
    QSlider *m_brushSize = nullptr;
    QLabel *m_brushSizeLabel = nullptr;
    ColoredView *m_brushSizeDisplay = nullptr;
    QTimer m_sliderTimer;
    QColor m_color = Qt::black;
    bool m_drawingModeActive = false;
};
