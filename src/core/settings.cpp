#include "core/settings.h"

#include "core/exceptionpos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// The values of one section of an ini file, each the text after the first "="
// up to the end of its line, without the spaces around it. Nothing else is
// interpreted: a comma, a semicolon, quotes or a backslash are part of the value
// (QSettings would make a list of "a, b", cut at ";" and unescape "\"), so a
// folder "Фирма, ООО" or a password with any of them reads as written.
// Lines that begin with ";" or "#" are comments.
QHash<QString, QString> ReadIniSection(const QString& AFile, const QString& ASection)
{
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        RaisePosFmt(QStringLiteral("Не удалось прочитать файл настроек \"%s\": %s."), {AFile, f.errorString()});
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QHash<QString, QString> values;
    QString section;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            section = t.mid(1, t.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (section != ASection || eq < 0)
            continue;
        values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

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

    QString workstations;
    const QString ini = QDir(dir).filePath(QStringLiteral("quorvix.ini"));
    if (QFileInfo::exists(ini)) {
        const QHash<QString, QString> file = ReadIniSection(ini, QStringLiteral("database"));
        s.Database = file.value(QStringLiteral("path"), s.Database);
        s.UserName = file.value(QStringLiteral("user"), s.UserName);
        s.Password = file.value(QStringLiteral("password"), s.Password);
        workstations = file.value(QStringLiteral("workstations"));
    }
    auto env = [](const char* AName, QString& AValue) {
        const QString v = qEnvironmentVariable(AName);
        if (!v.isEmpty())
            AValue = v;
    };
    env("QUORVIX_DATABASE", s.Database);
    env("QUORVIX_DB_USER", s.UserName);
    env("QUORVIX_DB_PASSWORD", s.Password);
    env("QUORVIX_WORKSTATIONS", workstations);
    s.ManyWorkstations = workstations.compare(QStringLiteral("many"), Qt::CaseInsensitive) == 0;
    return s;
}
