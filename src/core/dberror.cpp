/*
 * Sorts Firebird errors into kinds by their status codes and turns them into messages for the
 * user. EngineErrorKind is the single classification that IsFatalEngineError, IsDbUnusable,
 * EngineErrorMessage and RaiseEngineError build on. FindEngineError and IsDbUnusable walk a chain
 * of ExceptionPos wrappers through Inner to the engine error beneath. RaiseEngineError must run
 * inside a catch handler: it rethrows the current failure with a message, keeping the original as
 * the inner exception. It leaves unknown and fatal failures unchanged, because those are reported
 * by the connection.
 */
#include "core/dberror.h"

#include "core/db.h"
#include "core/format.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cerrno>

TEngineErrorKind EngineErrorKind(const EIBError& AE)
{
    // The order of the tests decides: the first kind whose code the error carries wins, so an
    // error carrying both a foreign-key and an I/O code counts as eekForeignKey.
    if (AE.HasCode(isc_foreign_key))
        return TEngineErrorKind::eekForeignKey;
    if (AE.HasCode(isc_unique_key_violation) || AE.HasCode(isc_no_dup))
        return TEngineErrorKind::eekUniqueKey;
    if (AE.HasCode(isc_update_conflict) || AE.HasCode(isc_deadlock) || AE.HasCode(isc_lock_conflict))
        return TEngineErrorKind::eekLockConflict;
    if (AE.HasCode(isc_string_truncation))
        return TEngineErrorKind::eekTruncation;
    if (AE.HasCode(isc_read_only_database))
        return TEngineErrorKind::eekReadOnly;
    // the engine could open the file for reading only (a read-only disk or file)
    if (AE.HasCode(isc_no_priv) && AE.ArgsOf(isc_no_priv).value(0) == QLatin1String("read-write")
        && AE.ArgsOf(isc_no_priv).value(1) == QLatin1String("database"))
        return TEngineErrorKind::eekReadOnly;
    // Any of these disk or system codes means eekIO, except an open refused with EROFS or EACCES,
    // which counts as read-only.
    if (AE.HasCode(isc_io_error) || AE.HasCode(isc_io_write_err) || AE.HasCode(isc_io_read_err)
        || AE.HasCode(isc_io_open_err) || AE.HasCode(isc_io_create_err) || AE.HasCode(isc_io_access_err)
        || AE.HasCode(isc_io_close_err) || AE.HasCode(isc_io_32bit_exceeded_err) || AE.HasCode(isc_sys_request)) {
        // a file that may not be written is no passing trouble of the disk
        if (AE.HasCode(isc_io_open_err) && (AE.OSErrors().contains(EROFS) || AE.OSErrors().contains(EACCES)))
            return TEngineErrorKind::eekReadOnly;
        return TEngineErrorKind::eekIO;
    }
    // Shutdown, network and stale-handle codes all mean the attachment is gone.
    if (AE.HasCode(isc_att_shutdown) || AE.HasCode(isc_shutdown) || AE.HasCode(isc_network_error)
        || AE.HasCode(isc_conn_lost) || AE.HasCode(isc_lost_db_connection) || AE.HasCode(isc_bad_db_handle))
        return TEngineErrorKind::eekConnectionLost;
    return TEngineErrorKind::eekOther;
}

bool IsCancelled(const EIBError& AError)
{
    return AError.HasCode(isc_cancelled);
}

// The empty EIBError only receives the copy found; the result is false when no engine error lies
// in the chain or the pointer is null.
bool IsCancelled(std::exception_ptr AE)
{
    EIBError engine(QString(), {});
    return FindEngineError(AE, engine) && IsCancelled(engine);
}

int TruncationLimit(const EIBError& AE)
{
    // The limit is the first argument of isc_trunc_limits; it is 0 when the argument is absent or
    // is no number, and callers read 0 as unknown.
    const QStringList limits = AE.ArgsOf(isc_trunc_limits);
    return limits.isEmpty() ? 0 : limits.first().toInt();
}

bool IsFatalEngineError(const EIBError& AE)
{
    // Only the kinds that end the connection count as fatal; key, lock, truncation and other
    // errors leave it usable.
    switch (EngineErrorKind(AE)) {
    case TEngineErrorKind::eekIO:
    case TEngineErrorKind::eekReadOnly:
    case TEngineErrorKind::eekConnectionLost:
        return true;
    default:
        return false;
    }
}

bool FindEngineError(std::exception_ptr AE, EIBError& AOut)
{
    // Each step rethrows the current link: an EIBError is copied out, a wrapper hands on its
    // Inner, and any other exception or a null Inner ends the search with false.
    while (AE) {
        try {
            std::rethrow_exception(AE);
        } catch (const EIBError& e) {
            AOut = e;
            return true;
        } catch (const ExceptionPos& e) {
            AE = e.Inner;
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool IsDbUnusable(std::exception_ptr AE)
{
    // The catch order matters: EDbUnusable first, then the first engine error found decides by its
    // kind, then wrappers are unwrapped.
    while (AE) {
        try {
            std::rethrow_exception(AE);
        } catch (const EDbUnusable&) {
            return true;
        } catch (const EIBError& e) {
            return IsFatalEngineError(e);
        } catch (const ExceptionPos& e) {
            AE = e.Inner;
        } catch (...) {
            return false;
        }
    }
    return false;
}

qint64 ConflictTransaction(const EIBError& AE)
{
    // The first argument of isc_concurrent_transaction is the blocking transaction's number; it
    // becomes 0 when absent, which TransactionUser treats as unknown.
    return AE.ArgsOf(isc_concurrent_transaction).value(0).toLongLong();
}

QString TransactionUser(TDB& ADB, qint64 ATransaction)
{
    // With no transaction number or no connection there is nothing to look up.
    if (ATransaction <= 0 || !ADB.Connected())
        return QString();
    // The name only makes a message more helpful: a failure to read it leaves the
    // message without it, never hides the conflict itself.
    try {
        // A separate read transaction is used, so the lookup leaves the caller's unit of work
        // untouched.
        auto tr = ADB.CreateIBTRS();
        tr->StartTransaction();
        QString user;
        {
            TIBSQL q(ADB.ibdb.get(), tr.get());
            // The session table is checked first: on a database without it the join below would
            // fail.
            q.SetSQL(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'QUORVIX$SESSION'"));
            q.ExecQuery();
            const bool sessions = q.Fields(0).AsInteger() > 0;
            q.Close();
            if (sessions) {
                q.SetSQL(QStringList{QStringLiteral("select U.USR_NAME, U.USR_LOGIN"),
                                     QStringLiteral("from MON$TRANSACTIONS T"),
                                     QStringLiteral("join QUORVIX$SESSION S on S.SESS_ATT = T.MON$ATTACHMENT_ID"),
                                     QStringLiteral("join USR U on U.USR_ID = S.USR_ID"),
                                     QStringLiteral("where T.MON$TRANSACTION_ID = :TRA")});
                // The monitoring tables map the blocking transaction to its attachment, and the
                // session table maps that attachment to a user.
                q.ParamByName(QStringLiteral("TRA")).SetValue(Variant(ATransaction));
                q.ExecQuery();
                if (!q.Eof()) {
                    const QString name = q.Fields(0).AsString().trimmed(), login = q.Fields(1).AsString().trimmed();
                    // Example: name "Ivanov" and login "ivan" give "Ivanov (ivan)"; an empty name
                    // gives "ivan"; both empty leave the result empty.
                    user = name.isEmpty() ? login : login.isEmpty() ? name : Format(QStringLiteral("%s (%s)"), {name, login});
                }
                q.Close();
            }
        }
        tr->Commit();
        return user;
    } catch (const EIBError&) {
        return QString();
    }
}

namespace {

QString Or(const QString& AValue, const QString& AOther)
{
    // The fallback is used only when the first value is empty, so caller names take precedence
    // over catalogue captions.
    return AValue.isEmpty() ? AOther : AValue;
}

QString IOMessage(const EIBError& AE)
{
    const QString tail = QStringLiteral(" Работа с базой данных прекращена, несохранённые изменения отменены. "
                                        "Освободите место на диске, проверьте диск и войдите снова "
                                        "(\"Файл\" → \"Авторизация\").");
    // Out of space, over quota or file too large get the no-space text; any other I/O code gets
    // the general disk text. Both end with the same advice to log in again.
    if (AE.OSErrors().contains(ENOSPC) || AE.OSErrors().contains(EDQUOT) || AE.OSErrors().contains(EFBIG))
        return QStringLiteral("На диске с базой данных нет места: файл базы данных не удалось записать.") + tail;
    return QStringLiteral("Ошибка ввода-вывода при записи или чтении файла базы данных "
                          "(нет места на диске или диск неисправен).") + tail;
}

} // namespace

QString EngineErrorMessage(const EIBError& AE, const TEngineErrorNames& ANames, const TEngineErrorSource& ASource)
{
    QString table, refTable;
    QStringList fields;
    // The source maps the constraint name (first argument) to the table, its fields and the
    // referenced table; without a source the engine's second argument supplies the table.
    auto constraint = [&](qint64 ACode) {
        const QStringList args = AE.ArgsOf(ACode);
        if (!args.isEmpty() && ASource.Constraint)
            ASource.Constraint(args.first(), table, fields, refTable);
        if (table.isEmpty() && args.size() > 1)
            table = args[1];
    };
    auto objCapt = [&](const QString& ATable) {
        // The catalogue caption is used when there is one; otherwise the raw table name appears.
        const QString c = ATable.isEmpty() || !ASource.ObjCapt ? QString() : ASource.ObjCapt(ATable);
        return Or(c, ATable);
    };
    auto fldCapt = [&](const QString& ATable) {
        QStringList names;
        for (const QString& f : fields)
            names << Or(ASource.FldCapt && !ATable.isEmpty() ? ASource.FldCapt(ATable, f) : QString(), f);
        // The joiner closes and reopens quotes, so two fields inside the quoted placeholder read
        // as "A", "B".
        return names.join(QStringLiteral("\", \""));
    };
    switch (EngineErrorKind(AE)) {
    case TEngineErrorKind::eekForeignKey: {
        constraint(isc_foreign_key);
        const QString child = objCapt(table), parent = objCapt(refTable);
        // A missing target means the child row points at a parent that is gone; otherwise the
        // failure is a delete of a parent that still has children.
        if (AE.HasCode(isc_foreign_key_target_doesnt_exist))
            return Format(QStringLiteral("Запись объекта \"%s\" ссылается на запись объекта \"%s\", которой нет "
                                         "(поле \"%s\"): возможно, её удалил другой пользователь."),
                          {Or(ANames.Obj, child), parent, Or(ANames.Fld, fldCapt(table))});
        return Format(QStringLiteral("Нельзя удалить запись объекта \"%s\": на неё ссылаются записи объекта \"%s\" "
                                     "(поле \"%s\")."),
                      {Or(ANames.Obj, parent), child, fldCapt(table)});
    }
    case TEngineErrorKind::eekUniqueKey: {
        constraint(AE.HasCode(isc_unique_key_violation) ? isc_unique_key_violation : isc_no_dup);
        // Only the catalogue's caption counts here; an empty one marks a system table that only
        // the caller's names can describe.
        const QString obj = ASource.ObjCapt && !table.isEmpty() ? ASource.ObjCapt(table) : QString();
        // a table outside the catalogue (the system's own): only the caller can name it
        if (obj.isEmpty() && !ANames.Obj.isEmpty())
            return ANames.Fld.isEmpty()
                ? Format(QStringLiteral("В объекте \"%s\" такое значение уже есть, а оно должно быть единственным."),
                         {ANames.Obj})
                : Format(QStringLiteral("Значение поля \"%s\" объекта \"%s\" уже занято: оно должно быть единственным."),
                         {ANames.Fld, ANames.Obj});
        return Format(QStringLiteral("В объекте \"%s\" уже есть запись с таким значением поля \"%s\"."),
                      {Or(obj, Or(ANames.Obj, table)), Or(ANames.Fld, fldCapt(table))});
    }
    case TEngineErrorKind::eekLockConflict: {
        // The text names as much as the caller gave: nothing, the object, or the record and its
        // object.
        const QString rec = ANames.Obj.isEmpty() ? QStringLiteral("Запись")
                            : ANames.Rec.isEmpty() ? Format(QStringLiteral("Запись объекта \"%s\""), {ANames.Obj})
                                                   : Format(QStringLiteral("Запись \"%s\" объекта \"%s\""),
                                                            {ANames.Rec, ANames.Obj});
        // the holder known means her unit of work is still open: the record is busy, not outdated
        if (!ANames.User.isEmpty())
            return Format(QStringLiteral("%s сейчас изменяет другой пользователь: %s. Повторите действие немного позже."),
                          {rec, ANames.User});
        return rec + QStringLiteral(" изменяет или уже изменил другой пользователь. Обновите данные и повторите действие.");
    }
    case TEngineErrorKind::eekTruncation: {
        // The caller's field size takes precedence over the engine's limit; for example, FldSize 0
        // and a limit argument "50" give a message naming 50 characters, while 0 from both omits
        // the number.
        const int size = ANames.FldSize > 0 ? ANames.FldSize : TruncationLimit(AE);
        if (!ANames.Fld.isEmpty())
            return size > 0
                ? Format(QStringLiteral("Текст поля \"%s\" объекта \"%s\" длиннее допустимого: не больше %d символов."),
                         {ANames.Fld, ANames.Obj, size})
                : Format(QStringLiteral("Текст поля \"%s\" объекта \"%s\" длиннее допустимого."), {ANames.Fld, ANames.Obj});
        if (!ANames.Obj.isEmpty())
            return size > 0
                ? Format(QStringLiteral("Текст в записи объекта \"%s\" длиннее, чем вмещает его поле: не больше %d символов."),
                         {ANames.Obj, size})
                : Format(QStringLiteral("Текст в записи объекта \"%s\" длиннее, чем вмещает его поле."), {ANames.Obj});
        return size > 0 ? Format(QStringLiteral("Текст длиннее, чем вмещает поле: не больше %d символов."), {size})
                        : QStringLiteral("Текст длиннее, чем вмещает поле.");
    }
    case TEngineErrorKind::eekIO:
        return IOMessage(AE);
    case TEngineErrorKind::eekReadOnly:
        return QStringLiteral("Файл базы данных доступен только для чтения: программа не может в него записывать. "
                              "Проверьте права на файл и его папку и что диск не защищён от записи, затем войдите снова "
                              "(\"Файл\" → \"Авторизация\").");
    case TEngineErrorKind::eekConnectionLost:
        return QStringLiteral("Соединение с базой данных потеряно: работа с ней прекращена, несохранённые изменения "
                              "отменены. Войдите снова (\"Файл\" → \"Авторизация\").");
    case TEngineErrorKind::eekOther:
        break;
    }
    // Among the other errors only a cancelled statement gets its own text.
    if (IsCancelled(AE))
        return QStringLiteral("Выполнение запроса отменено.");
    return QStringLiteral("Ошибка базы данных.");
}

void RaiseEngineError(const TEngineErrorNames& ANames)
{
    // The current exception is captured before the rethrow, so the wrapper keeps it as its inner
    // cause.
    const std::exception_ptr current = std::current_exception();
    try {
        // Only engine errors are caught below; any other exception leaves this function unchanged.
        throw;
    } catch (const EIBError& e) {
        // Without the global connection the source stays empty and messages fall back to raw table
        // and field names.
        const TEngineErrorSource source = DB ? DB->EngineErrorSource() : TEngineErrorSource();
        // a failure that gives up the connection is the connection's to tell
        if (EngineErrorKind(e) == TEngineErrorKind::eekOther || IsFatalEngineError(e))
            throw;
        if (EngineErrorKind(e) == TEngineErrorKind::eekLockConflict) {
            TEngineErrorNames names = ANames;
            // The holder is looked up only when the caller did not name one; an empty result gives
            // the "busy or already changed" text.
            if (names.User.isEmpty() && DB)
                names.User = TransactionUser(*DB, ConflictTransaction(e));
            // Lock conflicts get their own exception type, so callers can tell a busy record apart
            // from other refusals.
            throw ERecordLocked(EngineErrorMessage(e, names, source), nullptr, current);
        }
        throw ExceptionPos(EngineErrorMessage(e, ANames, source), nullptr, current);
    }
}
