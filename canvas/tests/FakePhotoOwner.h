#pragma once
#include "AnchorTextView.h"
#include "PhotoOwner.h"
#include "UndoItem.h"
#include "UniversalTimecode.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// A note stand-in that records what the photos ask of it, with its own undo list.
class FakePhotoOwner : public PhotoOwner
{
public:
    QString folder;
    QList<UndoItem *> undoList;
    int photoMovedCount = 0;
    int exclusionSetups = 0;
    QList<QVariant> seeks; // double for setTimecode, UniversalTimecode for the pane
    int cropRequests = 0;
    QRectF lastCrop;

    QString autoSavePath() const override { return folder; }
    void addUndo(UndoItem *item) override { undoList.append(item); }
    void photoMoved() override { ++photoMovedCount; }
    void setupPhotoExclusionPaths() override { ++exclusionSetups; }
    void setTimecode(double t) override { seeks.append(t); }
    void setUniversalTimecode(const UniversalTimecode &utc) override
    {
        seeks.append(QVariant::fromValue(utc.representation()));
    }
    void editImageWithCrop(const QImage &, const QRectF &crop) override
    {
        ++cropRequests;
        lastCrop = crop;
    }
};

// A page text view answering from a fixed line height: character c sits on line c / perLine,
// whose bottom is margin 8 + (line + 1) * lineHeight; a point maps back to the last character of
// its line.
class TableAnchorView : public AnchorTextView
{
public:
    int length = 100;
    int perLine = 10;
    double lineHeight = 16;
    bool sizingDisabled = false;

    int closestEOLCharacter(const QPointF &p) const override
    {
        const int line = std::max(0, int((p.y() - 8) / lineHeight));
        return std::min(length - 1, line * perLine + perLine - 1);
    }
    QPointF locationForBottomOfCharacter(int index) const override
    {
        return QPointF(0, 8 + (index / perLine + 1) * lineHeight);
    }
    bool disableTextSizing() const override { return sizingDisabled; }
    int textLength() const override { return length; }
};
