#include "InkFontControls.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <cmath>

#include "CanvasLog.h"
#include "InkFonts.h"

InkFontControls::InkFontControls(QWidget *parent) : QWidget(parent)
{
    m_fontNames = new QComboBox(this);
    m_fontNames->addItems(QFontDatabase::families());
    m_fontSizes = new QComboBox(this);
    for (int size : {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72})
        m_fontSizes->addItem(QString::number(size));
    m_fontSizes->setCurrentText(QStringLiteral("14"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_fontNames, 1);
    layout->addWidget(m_fontSizes);
    connect(m_fontNames, &QComboBox::activated, this, &InkFontControls::drawingFontChange);
    connect(m_fontSizes, &QComboBox::activated, this, &InkFontControls::drawingFontChange);
}

QString InkFontControls::selectedFontName() const
{
    return m_fontNames->currentText();
}

double InkFontControls::selectedFontSize() const
{
    return m_fontSizes->currentText().toDouble();
}

QFont InkFontControls::drawingFont() const
{
    return InkFonts::fontNamed(selectedFontName(), selectedFontSize());
}

void InkFontControls::setDrawingFont(const QString &fontName, double pointSize)
{
    qCDebug(lcCanvas) << "Trying to select" << fontName << pointSize;
    int sizeIndex = -1;
    for (int i = 0; i < m_fontSizes->count(); ++i) {
        if (std::fabs(m_fontSizes->itemText(i).toDouble() - pointSize) < 1) {
            sizeIndex = i;
            break;
        }
    }
    m_fontSizes->setCurrentIndex(sizeIndex);
    int nameIndex = m_fontNames->findText(fontName);
    if (nameIndex < 0) {
        qCDebug(lcCanvas) << "Invalid font name!" << fontName;
        QString stripped = fontName;
        stripped.remove(QStringLiteral("MT"));
        nameIndex = m_fontNames->findText(stripped);
        if (nameIndex < 0) {
            // Keep the stored name visible rather than showing an unrelated face.
            m_fontNames->addItem(stripped);
            nameIndex = m_fontNames->count() - 1;
        }
    }
    m_fontNames->setCurrentIndex(nameIndex);
}
