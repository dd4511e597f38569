/*
 * Command-line entry point for export and import. It parses COMMAND OBJECT FILE with --user and an
 * optional --group, logs in, resolves the object and runs DataExport or DataImport. Any exception
 * is printed to standard error and the session is logged out. The exit code is 0 on success, 1 on
 * failure and 2 on bad usage; when a stop signal caused the failure, the process ends by that
 * signal after the logout instead.
 */
#include "app/datatool.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/stopsignals.h"
#include "exchange/toolsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // the first signal stops the command at its next row, which removes what it wrote
    WatchStopSignals();
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // the program's name: the user's grid settings (the order chosen) are found under it
    QCoreApplication::setApplicationName(QStringLiteral("Платформа Quorvix"));
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Выгружает строки объекта в файл XLSX или CSV и загружает их из CSV."));
    parser.addHelpOption();
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Логин пользователя (пароль — QUORVIX_PASSWORD или с терминала)."),
                                  QStringLiteral("LOGIN"));
    const QCommandLineOption group(QStringLiteral("group"), QStringLiteral("Группа, в которую загружаются строки."),
                                   QStringLiteral("NAME"));
    parser.addOption(user);
    parser.addOption(group);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("export или import."));
    parser.addPositionalArgument(QStringLiteral("OBJECT"), QStringLiteral("Имя таблицы объекта (например, DEAL) или его название."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Файл: .xlsx или .csv."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    // Usage requires exactly three positional arguments, one of the two commands and --user;
    // --group is optional, and when it is absent parser.value gives an empty string, which
    // DataImport takes as no group.
    if (args.size() != 3 || (command != QLatin1String("export") && command != QLatin1String("import")) ||
        !parser.isSet(user)) {
        err << "Использование: quorvix-data export|import OBJECT FILE --user LOGIN [--group NAME]\n";
        return 2;
    }
    TDB db;
    try {
        ToolLogIn(db, parser.value(user), ToolPassword(parser.value(user)));
        TObj* obj = ToolObj(db, args.at(1));
        if (command == QLatin1String("export"))
            DataExport(obj, args.at(2));
        else
            DataImport(obj, args.at(2), parser.value(group));
    } catch (const std::exception& e) {
        // The CRLF breaks that DataImport puts into its error list become plain newlines for the
        // terminal.
        err << "quorvix-data: " << ExceptionText(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
        err.flush();
        ToolLogOut(db);
        // A failure caused by a stop signal ends the process by that signal instead of returning
        // 1, but only after the logout above.
        if (const int sig = StopSignal())
            DieOfSignal(sig);
        return 1;
    }
    ToolLogOut(db);
    return 0;
}
