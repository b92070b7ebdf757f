#pragma once
#include <QPointer>
#include <QWidget>

// A top-level window that knows the document it shows. The document is not owned and reads as null
// once it is gone. Main thread.
class MyWindow : public QWidget
{
public:
    explicit MyWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags | Qt::Window)
    {
    }

    QObject *myDocument() const { return m_myDocument; }
    void setMyDocument(QObject *document) { m_myDocument = document; }

private:
    QPointer<QObject> m_myDocument;
};
