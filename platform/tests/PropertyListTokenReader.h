#pragma once
#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The reader over QXmlStreamReader's tokens that PropertyList::fromXml's byte reader must agree
// with: same value, or both refuse. Slower, and kept as the independent judge; for the tests, the
// fuzzer and the benchmarks, never the program. Logs nothing. Pure; any thread.
struct PropertyListTokenReader
{
    static std::optional<QVariant> fromXml(const QByteArray &xml, QString *errorText = nullptr,
                                           const PropertyListLimits &limits = {});
};
