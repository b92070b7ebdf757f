#include "EpubConverter.h"

#include <QCoreApplication>

EpubConverter::EpubConverter(QObject *parent) : QObject(parent) {}

EpubConverter::~EpubConverter() = default;

bool EpubConverter::convertEpub(const QString &, const QString &, const QString &, EPubConverterDelegate *,
                                QString *errorText)
{
    if (errorText)
        *errorText = QCoreApplication::translate("EpubConverter", "This book could not be converted.");
    return false;
}

void EpubConverter::cancel() {}

void EpubConverter::showProgress(QWidget *) {}
