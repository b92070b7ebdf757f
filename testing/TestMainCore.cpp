// Test entry for core tests: a QCoreApplication so that QTimer and QSignalSpy::wait work, in a
// private home so no test reads or writes the real user folders or defaults.
#include "AudioSinkRanks.h"
#include "ProcessEnd.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    skipSharedAudioServerSinks();
    int status = 0;
    {
        const TemporaryHome home;
        if (!home.isValid())
            return 2;
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("TonequillTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TonequillTests"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    // The private home is removed; the libraries' teardown is skipped (see ProcessEnd.h).
    endProcess(status);
}
