#pragma once
#include <QString>
#include <QUrl>

// Support and problem-report mails as mailto: links for the user's mail program. Subjects and
// bodies are percent-encoded as UTF-8, so no text can add fields to the link. Stateless.
class SupportMail
{
public:
    // "mailto:<address>?subject=<subject>[&body=<body>]"; the body part is left out when empty.
    // Invalid when the address is empty.
    static QUrl mailURL(const QString &address, const QString &subject, const QString &body = {});
    // Four blank lines for the user's words, then the system and program versions.
    static QString systemInformationBody(const QString &osVersion, const QString &appVersion);
    // The running system's description and the program's version.
    static QString osVersionText();
    static QString appVersionText();
    // The two menu mails: subject "Mac-Error-Report" or "Mac-Support" with the system information.
    static QUrl reportBugURL(const QString &address);
    static QUrl emailSupportURL(const QString &address);
};
