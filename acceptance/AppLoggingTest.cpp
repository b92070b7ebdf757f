// The program prints only warnings and errors of its own categories unless the user's logging
// rules ask for more: QT_LOGGING_RULES or the user's qtlogging.ini.
#include "AppTestSupport.h"
#include "ShellLog.h"
#include "WAVEWriter.h"

#include <QRegularExpression>

using namespace AppTest;

namespace {

// A launch of the program in fresh folders that opens an audio file (a note is made, read and
// saved into its working folder at quit, all of which the note traces) and quits.
Launch launchWithAudio(const QStringList &environment,
                       const std::function<void(const QString &root)> &prepare = {})
{
    const QString root = makePrivateRoot();
    privateEnvironment(root);
    if (prepare)
        prepare(root);
    const QString audio = root + QStringLiteral("/tone.wav");
    WAVEWriter writer;
    const int16_t silence[1600] = {};
    if (!writer.create(audio, 16000, 1) || !writer.writeSamples(silence, 1600) || !writer.finish())
        return {};
    Launch launch = launchProgram(
        root, 3000,
        QStringList{QStringLiteral("QT_MESSAGE_PATTERN=%{type} %{category}: %{message}")} + environment,
        {audio});
    QDir(root).removeRecursively();
    return launch;
}

// Lines of our categories below warning level.
QStringList chatter(const QString &errors)
{
    static const QRegularExpression line(QStringLiteral("^(debug|info) tonequill\\."));
    QStringList found;
    for (const QString &text : errors.split(QLatin1Char('\n')))
        if (line.match(text).hasMatch())
            found << text;
    return found;
}

} // namespace

TEST(AppLoggingTest, OurInformationIsOffAndTheUsersRulesTurnItOn)
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        EXPECT_FALSE(lcShell().isInfoEnabled());
    }
    EXPECT_TRUE(lcShell().isWarningEnabled());

    const Launch plain = launchWithAudio({QStringLiteral("QT_LOGGING_RULES=")});
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    EXPECT_EQ(chatter(plain.errors), QStringList()) << plain.errors.left(2000).toStdString();
    // The quit ends the book helpers it started (its spare among them) before it goes.
    EXPECT_FALSE(plain.errors.contains(QStringLiteral("Destroyed while process")))
        << plain.errors.left(2000).toStdString();

    const Launch asked = launchWithAudio({QStringLiteral("QT_LOGGING_RULES=tonequill.note.info=true")});
    ASSERT_TRUE(asked.finished);
    EXPECT_FALSE(chatter(asked.errors).filter(QStringLiteral("info tonequill.note:")).isEmpty())
        << asked.errors.left(2000).toStdString();
    EXPECT_TRUE(chatter(asked.errors).filter(QStringLiteral("tonequill.shell:")).isEmpty());

    const Launch configured = launchWithAudio({QStringLiteral("QT_LOGGING_RULES=")}, [](const QString &root) {
        QDir().mkpath(root + QStringLiteral("/config/QtProject"));
        QFile ini(root + QStringLiteral("/config/QtProject/qtlogging.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Rules]\ntonequill.*.info=true\n");
    });
    ASSERT_TRUE(configured.finished);
    EXPECT_FALSE(chatter(configured.errors).filter(QStringLiteral("info tonequill.note:")).isEmpty())
        << configured.errors.left(2000).toStdString();
}
