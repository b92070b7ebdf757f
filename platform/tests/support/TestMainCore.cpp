// Test entry for core tests: a QCoreApplication so that QTimer and QSignalSpy::wait work.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TonequillTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TonequillTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
