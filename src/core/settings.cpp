#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString TConnSettings::ExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

TConnSettings TConnSettings::Load()
{
    const QString dir = ExecutableDir();
    TConnSettings s;
    s.Database = QDir(dir).filePath(QStringLiteral("base.fdb"));
    s.UserName = QStringLiteral("SYSDBA");
    s.Password = QStringLiteral("plumtrove");

    const QString ini = QDir(dir).filePath(QStringLiteral("quorvix.ini"));
    if (QFileInfo::exists(ini)) {
        QSettings file(ini, QSettings::IniFormat);
        s.Database = file.value(QStringLiteral("database/path"), s.Database).toString();
        s.UserName = file.value(QStringLiteral("database/user"), s.UserName).toString();
        s.Password = file.value(QStringLiteral("database/password"), s.Password).toString();
    }
    auto env = [](const char* AName, QString& AValue) {
        const QString v = qEnvironmentVariable(AName);
        if (!v.isEmpty())
            AValue = v;
    };
    env("QUORVIX_DATABASE", s.Database);
    env("QUORVIX_DB_USER", s.UserName);
    env("QUORVIX_DB_PASSWORD", s.Password);
    return s;
}
