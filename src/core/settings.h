#pragma once

#include <QHash>
#include <QString>

// Where and as whom the program connects. Defaults: base.fdb in the folder of the
// executable, user SYSDBA with the stock password. A settings file quorvix.ini
// beside the executable overrides them ([database] path, user, password), and the
// environment overrides both (QUORVIX_DATABASE, QUORVIX_DB_USER, QUORVIX_DB_PASSWORD).
// Each value in the file is the text after "=" to the end of its line, as written.
// A path of the form host:path reaches the database through a Firebird server.
// [database] workstations=many (QUORVIX_WORKSTATIONS=many) lets several copies of
// the program work with the database at once; without it a copy refuses to work
// while anything else is attached.
struct TConnSettings {
    QString Database;
    QString UserName;
    QString Password;
    bool ManyWorkstations = false;

    static TConnSettings Load();
    static QString ExecutableDir();
};

// The values of one section of an ini file, read as written (see settings.cpp).
QHash<QString, QString> ReadIniSection(const QString& AFile, const QString& ASection);
