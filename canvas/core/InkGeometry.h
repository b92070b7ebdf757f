#pragma once
#include <QPointF>
#include <QRectF>

// The one conversion between an ink layer's widget coordinates (origin top left, y down, pixels of
// the scaled page) and ink coordinates (unscaled page units, y down from the layer's top edge,
// shifted by `offset`). Stored strokes keep ink numbers exactly; only views use this. Plain value.
struct InkGeometry
{
    float scale = 1;
    float offset = 0;             // vertical shift added to every ink y
    float offsetCorrection = -22; // the page origin lies 22 units below the layer's top edge

    QPointF viewToInk(const QPointF &view) const
    {
        return QPointF(view.x() / scale, offset + (offsetCorrection + view.y()) / scale);
    }
    QPointF inkToView(const QPointF &ink) const
    {
        return QPointF(ink.x() * scale, (ink.y() - offset) * scale - offsetCorrection);
    }
    QRectF viewToInk(const QRectF &view) const
    {
        return QRectF(viewToInk(view.topLeft()), viewToInk(view.bottomRight()));
    }
    QRectF inkToView(const QRectF &ink) const
    {
        return QRectF(inkToView(ink.topLeft()), inkToView(ink.bottomRight()));
    }
    // A text box frame from its unscaled native rectangle (x, y = bottom edge from the layer top,
    // width, height) and back.
    QRectF boxFrameFromNative(const QRectF &native) const
    {
        return QRectF(native.x() * scale, (native.y() - native.height()) * scale, native.width() * scale,
                      native.height() * scale);
    }
    QRectF nativeFromBoxFrame(const QRectF &frame) const
    {
        return QRectF(frame.x() / scale, float((frame.y() + frame.height()) / scale), frame.width() / scale,
                      frame.height() / scale);
    }
};
