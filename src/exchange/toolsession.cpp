/*
 * Connects a command-line tool to a database as a logged-in user, finds the object the tool names,
 * and reads the user's password. ToolLogIn has to run before ToolObj, because ToolObj walks
 * ADB.ObjList. ToolLogIn also points the global DB at ADB. ToolLogOut undoes the login and
 * swallows any error.
 */
#include "exchange/toolsession.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/pendwork.h"
#include "core/sessions.h"
#include "sysdesc/loginupgrade.h"

#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

void ToolLogIn(TDB& ADB, const QString& ALogin, const QString& APassword)
{
    // The catalogue is installed only when this TDB has none yet, so a second login on the same
    // TDB reuses it.
    if (!ADB.ObjList)
        InstallCatalog(ADB);
    // The global is set before Connect, so it points at this database through every step below.
    DB = &ADB;
    ADB.Connect();
    // Pending work and login upgrades run on the fresh connection before Load, so Load reads the
    // database as they leave it.
    FinishPendingWork(ADB);
    UpgradeForLogin(ADB);
    ADB.Load();
    // Wrong credentials raise before StartSession, so a failed login leaves no session row.
    if (!ADB.Login(Variant(ALogin), Variant(APassword)))
        RaisePos(QStringLiteral("Неправильный логин или пароль."));
    StartSession(ADB);
}

void ToolLogOut(TDB& ADB)
{
    try {
        // A zero user id skips EndSession, but the connection is still closed below.
        if (ADB.Connected() && ADB.CurrentUserId != 0)
            EndSession(ADB);
        if (ADB.Connected())
            ADB.Disconnect();
    } catch (...) {
        // the attachment goes with the process; its session row is swept by the next login
    }
}

TObj* ToolObj(TDB& ADB, const QString& AName)
{
    const QString name = AName.trimmed();
    // the look-up by table raises when there is none: a caption is tried next
    for (TObj* obj : *ADB.ObjList)
        if (obj->Table() == name.toUpper())
            return obj;
    // Each object's two captions are compared. A second object that matches raises, so a caption
    // shared by two objects is never resolved silently. For example, "Клиенты" as one object's
    // Capt and another's Capt2 is refused.
    TObj* found = nullptr;
    for (TObj* obj : *ADB.ObjList) {
        if (obj->Capt().compare(name, Qt::CaseInsensitive) != 0 && obj->Capt2().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found && found != obj)
            RaisePosFmt(QStringLiteral("Объектов с названием \"%s\" несколько: укажите имя таблицы."), {name});
        found = obj;
    }
    if (!found)
        RaisePosFmt(QStringLiteral("Объект \"%s\" не найден: укажите имя его таблицы или его название."), {name});
    return found;
}

QString ToolPassword(const QString& ALogin)
{
    // A set variable is used as it is, and no prompt is shown.
    if (qEnvironmentVariableIsSet("QUORVIX_PASSWORD"))
        return qEnvironmentVariable("QUORVIX_PASSWORD");
    // Without a terminal nobody can type the password, so this raises instead of waiting on stdin.
    if (!isatty(STDIN_FILENO))
        RaisePos(QStringLiteral("Пароль не задан: укажите его в переменной окружения QUORVIX_PASSWORD."));
    // The prompt goes to stderr, which keeps it out of whatever the tool writes to stdout.
    std::fprintf(stderr, "%s", QStringLiteral("Пароль пользователя %1: ").arg(ALogin).toLocal8Bit().constData());
    std::fflush(stderr);
    termios old{};
    // When the terminal settings can't be read, the password is still read, with echo left on.
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Only echo is turned off. TCSAFLUSH drops any input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (tty)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The Enter key was not echoed, so a newline ends the prompt line.
    std::fprintf(stderr, "\n");
    return password;
}
