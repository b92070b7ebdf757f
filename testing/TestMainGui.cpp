// Test entry for widget tests: a QApplication (on the offscreen platform unless one is named), in
// a private home so no test reads or writes the real user folders or defaults.
#include "AudioSinkRanks.h"
#include "ProcessEnd.h"
#include "TemporaryHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    skipSharedAudioServerSinks();
    int status = 0;
    {
        const TemporaryHome home;
        if (!home.isValid())
            return 2;
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("TonequillTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TonequillTests"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    // The private home is removed; the libraries' teardown is skipped (see ProcessEnd.h).
    endProcess(status);
}
