// Test entry for core tests: a QCoreApplication so that QTimer and QSignalSpy::wait work, in a
// private home so no test reads or writes the real user folders or defaults.
#include "AudioSinkRanks.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    skipSharedAudioServerSinks();
    const TemporaryHome home;
    if (!home.isValid())
        return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TonequillTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TonequillTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
