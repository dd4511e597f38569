/*
 * Keeps per-user preferences in an ini file through QSettings. Each call opens the file anew and
 * works inside a group that names the database and the logged-in user.
 */
#include "core/userprefs.h"

#include "core/db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The database by its path as written (host:path through a server), the user by key.
QString Group()
{
    const QString db = DB ? DB->Settings.Database : QString();
    // The first 16 hex digits of the SHA-1 of the database path name the database. Without DB the
    // path is empty and the user is 0, so such calls share one group.
    const QByteArray h = QCryptographicHash::hash(db.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("db-%1/user-%2").arg(QString::fromLatin1(h)).arg(DB ? DB->CurrentUserId : 0);
}

} // namespace

QString UserPrefsFile()
{
    const QString env = qEnvironmentVariable("QUORVIX_PREFS");
    if (!env.isEmpty())
        return env;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Creates the config folder so that QSettings can write the file in it.
    QDir().mkpath(dir);
    return dir + QStringLiteral("/quorvix-prefs.ini");
}

QVariant UserPref(const QString& AKey, const QVariant& ADefault)
{
    QSettings s(UserPrefsFile(), QSettings::IniFormat);
    s.beginGroup(Group());
    return s.value(AKey, ADefault);
}

void SetUserPref(const QString& AKey, const QVariant& AValue)
{
    QSettings s(UserPrefsFile(), QSettings::IniFormat);
    s.beginGroup(Group());
    s.setValue(AKey, AValue);
}

void RemoveUserPref(const QString& AKey)
{
    QSettings s(UserPrefsFile(), QSettings::IniFormat);
    s.beginGroup(Group());
    s.remove(AKey);
}
