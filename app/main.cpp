// Tonequill's entry: the application object and its first window.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvane.com"));
    QApplication::setApplicationName(QStringLiteral("Tonequill"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tonequill"));
    window.resize(900, 640);
    window.show();

    // For smoke tests: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("TONEQUILL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
