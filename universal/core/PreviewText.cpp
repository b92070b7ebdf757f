#include "PreviewText.h"

#include "RTFCodec.h"

#include <QStringDecoder>
#include <QStringList>
#include <QTextDocumentFragment>

namespace {

enum class TextKind
{
    None,
    Plain,
    Rtf,
    Html,
};

TextKind textKindFor(const QString &extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("rtf"))
        return TextKind::Rtf;
    if (e == QLatin1String("html") || e == QLatin1String("htm") || e == QLatin1String("xhtml"))
        return TextKind::Html;
    static const QStringList plain = {"txt", "text", "md", "csv", "tsv", "log", "json", "xml",
                                      "c",   "cpp",  "h",  "py",  "js",  "css", "ini",  "conf"};
    return plain.contains(e) ? TextKind::Plain : TextKind::None;
}

QString decoded(const QByteArray &data)
{
    auto decoder = QStringDecoder::decoderForHtml(data);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(data);
}

} // namespace

bool PreviewText::isTextExtension(const QString &extension)
{
    return textKindFor(extension) != TextKind::None;
}

QString PreviewText::textOf(const QByteArray &bytes, const QString &extension)
{
    switch (textKindFor(extension)) {
    case TextKind::Rtf:
        return RTFCodec::plainText(bytes);
    case TextKind::Html:
        return QTextDocumentFragment::fromHtml(decoded(bytes)).toPlainText();
    case TextKind::Plain:
        return decoded(bytes);
    case TextKind::None:
        break;
    }
    return {};
}
