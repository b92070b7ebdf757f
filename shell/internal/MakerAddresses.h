#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

class UserDefaults;

// The maker's addresses: support mail, web pages, the store redirect page and the notice file.
// Each can be changed by a user default of the same name; the values here are used while it is
// not set. Web addresses are https only: a setting that is not an https address is ignored.
// Stateless; main thread.
class MakerAddresses
{
public:
    static QString supportEmailAddress(const UserDefaults &defaults); // "SupportEmailAddress"
    static QUrl homePage(const UserDefaults &defaults);               // "MakerHomePage"
    static QUrl supportPage(const UserDefaults &defaults);            // "MakerSupportPage"
    // What the Shared Folder is and how to name one: opened when the user asks for the folder
    // while none is set, and named in the alert that follows.
    static QUrl sharedFolderHelpPage(const UserDefaults &defaults);  // "SharedFolderHelpPage"
    static QUrl sharedFolderSetupPage(const UserDefaults &defaults); // "SharedFolderSetupPage"
    static QUrl userGuidePage(const UserDefaults &defaults);         // "UserGuidePage"
    static QUrl storeRedirectPage(const UserDefaults &defaults);     // "StoreRedirectPage"
    static QUrl productStorePage(const UserDefaults &defaults);      // "ProductStorePage"
    static QUrl noticeAddress(const UserDefaults &defaults);         // "NoticeAddress"
    // Addresses a store redirect may lead to ("StoreAddressPrefixes"); each ends after a path "/".
    static QStringList storeAddressPrefixes(const UserDefaults &defaults);
    static bool isStoreAddress(const QUrl &url, const QStringList &prefixes);
};
