/*
 * Command-line entry that creates one new database at the single path it is given, with the demo
 * company when --demo is set. Each password comes from the option, then from the environment, and
 * otherwise from RandomPassword. The Check placed in the options turns a received stop signal into
 * an exception raised at the next commit of the creation. CreateNewDatabase does the work. On
 * failure the error goes to standard error and the exit code is 1, or the caught signal is passed
 * on. On success the path is printed, together with only the passwords that were generated here.
 */
#include "core/db.h"
#include "core/stopsignals.h"
#include "db/demo.h"
#include "db/newdb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

namespace {

QString RandomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString p;
    for (int i = 0; i < 12; ++i)
        p += QChar::fromLatin1(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return p;
}

} // namespace

int main(int argc, char* argv[])
{
    // The first signal asks the creation to stop at its next unit of work, which
    // then removes what it made; a second ends the program at once.
    WatchStopSignals();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Создаёт новую базу данных Quorvix."));
    parser.addHelpOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Добавить демонстрационную фирму (пароль второго пользователя — "
                                                 "QUORVIX_DEMO_PASSWORD, иначе случайный)."));
    const QCommandLineOption admin(QStringLiteral("admin-password"),
                                   QStringLiteral("Пароль первого пользователя (иначе QUORVIX_ADMIN_PASSWORD или случайный)."),
                                   QStringLiteral("TEXT"));
    parser.addOption(demo);
    parser.addOption(admin);
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Файл новой базы данных."));
    parser.process(app);
    // Exactly one path is accepted; usage errors exit with 2, a failed creation with 1.
    if (parser.positionalArguments().size() != 1) {
        err << "Использование: quorvix-initdb [--demo] [--admin-password TEXT] PATH\n";
        return 2;
    }
    TNewDbOptions options;
    options.Demo = parser.isSet(demo);
    options.AdminPassword = parser.value(admin);
    if (options.AdminPassword.isEmpty())
        options.AdminPassword = qEnvironmentVariable("QUORVIX_ADMIN_PASSWORD");
    if (options.Demo)
        options.DemoPassword = qEnvironmentVariable("QUORVIX_DEMO_PASSWORD");
    // Recorded before the gap is filled, so only a password made here is printed at the end.
    const bool generated = options.AdminPassword.isEmpty();
    if (generated)
        options.AdminPassword = RandomPassword();
    const bool demoGenerated = options.Demo && options.DemoPassword.isEmpty();
    if (demoGenerated)
        options.DemoPassword = RandomPassword();
    // Runs before each commit of the creation and once before the final rename; what it raises
    // makes CreateNewDatabase remove what it made and rethrow.
    options.Check = [] {
        if (StopSignal() != 0)
            RaisePos(QStringLiteral("Создание базы данных прервано."));
    };
    const QString path = parser.positionalArguments().first();
    try {
        TDB db;
        CreateNewDatabase(db, path, options);
        db.Disconnect();
    } catch (const std::exception& e) {
        // CR LF pairs in the message become LF before printing.
        err << "quorvix-initdb: " << ExceptionText(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
        err.flush();
        // After an interruption the message is still printed, then the signal number is handed to
        // DieOfSignal instead of returning 1.
        if (const int sig = StopSignal())
            DieOfSignal(sig);
        return 1;
    }
    out << "База данных создана: " << path << "\n";
    if (generated)
        out << "Пароль пользователя velkor: " << options.AdminPassword << "\n";
    if (options.Demo) {
        out << "Добавлена демонстрационная фирма; второй пользователь: " << DemoUserLogin;
        if (demoGenerated)
            out << "\nПароль пользователя " << DemoUserLogin << ": " << options.DemoPassword << "\n";
        else
            out << ", пароль из QUORVIX_DEMO_PASSWORD.\n";
    }
    return 0;
}
