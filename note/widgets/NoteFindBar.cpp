#include "NoteFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "MSearchField.h"

NoteFindBar::NoteFindBar(QWidget *parent)
    : QWidget(parent), m_search(new MSearchField(this)), m_findNext(new QPushButton(this))
{
    setObjectName(QStringLiteral("findRow"));
    m_search->setObjectName(QStringLiteral("search"));
    m_findNext->setObjectName(QStringLiteral("findNext"));
    // The button's title is the same in every language.
    m_findNext->setText(QStringLiteral("Find Next"));
    m_findNext->setFixedSize(ButtonWidth, RowHeight);
    m_findNext->setAutoDefault(false);
    m_search->setFixedHeight(RowHeight);

    // The field takes the row's width less its left inset and the button: 100 points narrower.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(FieldX, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_search, 1);
    row->addWidget(m_findNext);
    setFixedHeight(RowHeight);
}

void NoteFindBar::keyPressEvent(QKeyEvent *event)
{
    // Neither the field nor the button takes Escape; it reaches the row here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}
