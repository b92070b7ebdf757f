#include "EpubBookConverter.h"

#include "EpubConverter.h"
#include "EpubLog.h"

#include <QObject>
#include <QPointer>
#include <utility>

namespace {

// One running conversion: owns the converter and tells the note's handlers once. Destroying it
// (the note goes) stops the converter without telling anyone.
class EpubBookConversion : public QObject, public EPubConverterDelegate
{
public:
    EpubBookConversion(QObject *owner, NoteBookConverter::Handlers handlers)
        : QObject(owner), m_handlers(std::move(handlers)), m_converter(new EpubConverter(this))
    {
    }
    ~EpubBookConversion() override
    {
        // The converter may report a cancel as it goes; nobody is left to hear it.
        m_handlers = {};
        delete m_converter.data();
    }

    EpubConverter *converter() const { return m_converter; }

    void conversionComplete(const QString &pdfPath) override
    {
        if (auto complete = std::exchange(m_handlers, {}).complete)
            complete(pdfPath);
    }
    void conversionFailed(const QString &reason) override
    {
        if (auto failed = std::exchange(m_handlers, {}).failed)
            failed(reason);
    }

private:
    NoteBookConverter::Handlers m_handlers;
    QPointer<EpubConverter> m_converter;
};

} // namespace

QObject *EpubBookConverter::convertBook(const QString &bookPath, const QString &temporaryFolder,
                                        const QString &destination, QObject *owner, Handlers handlers,
                                        QString *errorText)
{
    auto *conversion = new EpubBookConversion(owner, std::move(handlers));
    if (!conversion->converter()->convertEpub(bookPath, temporaryFolder, destination, conversion,
                                              errorText)) {
        qCWarning(lcEpub) << "book conversion not started" << bookPath;
        delete conversion;
        return nullptr;
    }
    // The note's window is not up yet while the book is opened: the progress window stands alone.
    conversion->converter()->showProgress(nullptr);
    return conversion;
}
