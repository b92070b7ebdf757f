// Test entry for widget tests: a QApplication (on the offscreen platform unless one is named), in
// a private home so no test reads or writes the real user folders or defaults.
#include "AudioSinkRanks.h"
#include "TemporaryHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    skipSharedAudioServerSinks();
    const TemporaryHome home;
    if (!home.isValid())
        return 2;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TonequillTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TonequillTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
