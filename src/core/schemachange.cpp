/*
 * Checks names and runs schema-changing statements for TDB. Each name that these methods splice
 * into DDL text, derived constraint, index and trigger names included, goes through CheckName: a
 * plain upper-case identifier of at most 31 characters that is no reserved word. Every statement
 * then passes ExecDDL, which checks administrator rights and, for a logged-in user, once per unit
 * of work, that the user works alone. The create and drop methods build their text with Format;
 * CreateField with an aggregate also adds three triggers that keep a parent's column equal to the
 * sum over its child rows.
 */
#include "core/db.h"
#include "core/admin.h"
#include "core/sessions.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Words the engine's parser takes as keywords wherever they stand: a table or
// column named so would fail later as "Token unknown" halfway through a change.
const QSet<QString>& ReservedWords()
{
    // Built once, on the first call, and shared by every later one.
    static const QSet<QString> words = [] {
        QSet<QString> w;
        for (const char* s : {
                 "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN",
                 "BIGINT", "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR",
                 "CHAR_LENGTH", "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN",
                 "COMMIT", "CONNECT", "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE",
                 "CROSS", "CURRENT", "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME",
                 "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY",
                 "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC",
                 "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS",
                 "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM",
                 "FULL", "FUNCTION", "GDSCODE", "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN",
                 "INDEX", "INNER", "INSENSITIVE", "INSERT", "INSERTING", "INT", "INTEGER", "INTO", "IS",
                 "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX", "MERGE",
                 "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC",
                 "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER",
                 "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE",
                 "RDB$DB_KEY", "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE",
                 "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2",
                 "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN",
                 "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS",
                 "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT",
                 "SOME", "SQLCODE", "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE",
                 "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNION",
                 "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES",
                 "VAR_POP", "VAR_SAMP", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE",
                 "WHILE", "WITH", "YEAR"})
            w.insert(QString::fromLatin1(s));
        return w;
    }();
    return words;
}

bool IsPlainIdentifier(const QString& AName)
{
    // anchored on the whole text: "$" alone would also match before a final line feed
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z][A-Z0-9_$]{0,30}")));
    return re.match(AName).hasMatch();
}

} // namespace

bool TDB::IsReservedWord(const QString& AName)
{
    // Upper-cased first, so "select" is reserved too.
    return ReservedWords().contains(AName.toUpper());
}

bool TDB::IsValidName(const QString& AName)
{
    // "ORDER" fails on the second test, "ORDER_" passes both.
    return IsPlainIdentifier(AName) && !IsReservedWord(AName);
}

void TDB::CheckName(const QString& AName)
{
    // The shape is checked first; only a well-formed name gets the reserved-word message with its
    // suggestion of a trailing underscore.
    if (!IsPlainIdentifier(AName))
        RaisePosFmt(QStringLiteral("Недопустимое имя \"%s\": имя должно начинаться с латинской буквы, "
                                   "состоять из заглавных латинских букв, цифр, знаков _ и $ "
                                   "и быть не длиннее 31 символа."),
                    {AName});
    if (IsReservedWord(AName))
        RaisePosFmt(QStringLiteral("Недопустимое имя \"%s\": это слово зарезервировано в языке SQL "
                                   "базы данных. Выберите другое имя, например \"%s_\"."),
                    {AName, AName});
}

namespace {

void CheckNames(std::initializer_list<QString> ANames)
{
    // Raises on the first bad name, so none of the caller's statements run.
    for (const QString& n : ANames)
        TDB::CheckName(n);
}

} // namespace

void TDB::ExecDDL(const QStringList& ALines)
{
    // every schema change passes here: only an administrator changes the schema
    CheckMayAdminister(*this);
    // The alone check runs at most once for each unit of work: FAloneUnit records the FUnits value
    // it was done for. It is skipped without a logged-in user or outside a transaction.
    if (CurrentUserId != 0 && InTransaction() && FAloneUnit != FUnits) {
        CheckWorkingAlone(*this);
        FAloneUnit = FUnits;
    }
    IBSQLC->SetSQL(ALines);
    TCursorGuard guard(IBSQLC.get());
    IBSQLC->ExecQuery();
}

void TDB::CreateTable(const QString& ATable, const QString& AKeyField)
{
    // Derived names are checked too: a key field of 29 characters makes "PK_" plus the key 32
    // long, so it is refused before anything is created.
    CheckNames({ATable, AKeyField, QStringLiteral("PK_") + AKeyField, KeyDescIndexName(AKeyField)});
    ExecDDL({Format(QStringLiteral("create table %s (%s PK NOT NULL)"), {ATable, AKeyField})});
    // %1:s takes argument 1 again, the key field, for the column list.
    ExecDDL({Format(QStringLiteral("alter table %s add constraint PK_%s primary key (%1:s)"), {ATable, AKeyField})});
    CreateKeyDescIndex(ATable, AKeyField);
    // The sequence is named as the key field; DropTable drops it by that name.
    ExecDDL({Format(QStringLiteral("create sequence %s"), {AKeyField})});
}

void TDB::CreateKeyDescIndex(const QString& ATable, const QString& AKeyField)
{
    CheckNames({ATable, AKeyField, KeyDescIndexName(AKeyField)});
    ExecDDL({Format(QStringLiteral("create descending index %s on %s (%s)"),
                    {KeyDescIndexName(AKeyField), ATable, AKeyField})});
}

void TDB::DropTable(const QString& ATable, const QString& AKeyField)
{
    CheckNames({ATable, AKeyField});
    ExecDDL({Format(QStringLiteral("drop table %s"), {ATable})});
    ExecDDL({Format(QStringLiteral("drop sequence %s"), {AKeyField})});
}

void TDB::DropField(const QString& ATable, const QString& AField)
{
    CheckNames({ATable, AField});
    ExecDDL({Format(QStringLiteral("alter table %s drop %s"), {ATable, AField})});
}

void TDB::WidenStrField(const QString& ATable, const QString& AField, int ASize)
{
    CheckNames({ATable, AField});
    // Sizes outside 1 to 8191 are refused before any statement is run.
    if (ASize < 1 || ASize > 8191)
        RaisePosFmt(QStringLiteral("TDB.WidenStrField: Недопустимый размер поля \"%s\": %d."), {AField, ASize});
    ExecDDL({Format(QStringLiteral("alter table %s alter %s type varchar(%d) character set UTF8"), {ATable, AField, ASize})});
}

void TDB::CreateField(const QString& ATable, const QString& AField, bool ANotNull, bool ADef0,
                      TFldType AFldType, int ASize, const QString& AAgrTable, const QString& AAgrField,
                      const QString& AKeyField, const QString& AAgrChildField)
{
    CheckNames({ATable, AField});
    // A non-empty AAgrTable makes this a summing field, and then the names of its three triggers,
    // the field name with _AI, _AD and _AU, are checked too.
    const bool agr = !AAgrTable.isEmpty();
    if (agr)
        CheckNames({AAgrTable, AAgrField, AKeyField, AAgrChildField, AField + QStringLiteral("_AI"),
                    AField + QStringLiteral("_AD"), AField + QStringLiteral("_AU")});
    // An empty text leaves only a gap in the statement.
    const QString NN = ANotNull ? QStringLiteral("not null") : QString();
    const QString D0 = ADef0 ? QStringLiteral("default 0") : QString();
    QString stmt;
    switch (AFldType) {
    // ftPK builds no statement and adds no column; the triggers still follow for a summing field.
    case ftPK:
        break;
    case ftString:
    case ftObjTempl:
        stmt = Format(QStringLiteral("alter table %s add %s varchar(%d) character set UTF8 %s collate UNICODE_CI"),
                      {ATable, AField, ASize, NN});
        break;
    case ftFK:
        stmt = Format(QStringLiteral("alter table %s add %s FK %s"), {ATable, AField, NN});
        break;
    case ftInt:
        stmt = Format(QStringLiteral("alter table %s add %s INTEG %s %s"), {ATable, AField, D0, NN});
        break;
    case ftBoolean:
        stmt = Format(QStringLiteral("alter table %s add %s BOOL %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum182:
        stmt = Format(QStringLiteral("alter table %s add %s NUM182 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum183:
        stmt = Format(QStringLiteral("alter table %s add %s NUM183 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum184:
        stmt = Format(QStringLiteral("alter table %s add %s NUM184 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftDate:
        stmt = Format(QStringLiteral("alter table %s add %s DATEONLY %s"), {ATable, AField, NN});
        break;
    // Both raise before anything is executed.
    case ftNone:
    case ftFormula:
        RaisePosFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."), {FldTypeToCapt(AFldType)});
    }
    if (!stmt.isEmpty()) {
        try {
            ExecDDL({stmt});
        } catch (const EIBError& e) {
            // the column is there already: the system table's unique index says so
            if (EngineErrorKind(e) != TEngineErrorKind::eekUniqueKey)
                throw;
            const QString obj = Catalog ? Catalog->ObjCaptOfTable(ATable) : QString();
            // The object's caption when the catalogue knows the table, else the table name.
            RaisePosFmt(QStringLiteral("В объекте \"%s\" уже есть поле \"%s\"."), {obj.isEmpty() ? ATable : obj, AField});
        }
    }
    if (!agr)
        return;

    const QString &T = ATable, &C = AField, &F = AAgrField, &K = AKeyField, &R = AAgrChildField;
    // After an insert into the child table, the parent whose key equals NEW.R gains NEW.F in
    // column C; a zero adds nothing and is skipped. A child with 5 for parent 7 raises parent 7's
    // sum by 5.
    ExecDDL({Format(QStringLiteral("CREATE trigger %s_AI for %s"), {C, AAgrTable}),
             QStringLiteral("active after insert position 0"),
             QStringLiteral("AS"),
             QStringLiteral("begin"),
             Format(QStringLiteral("  if (NEW.%s <> 0) then"), {F}),
             Format(QStringLiteral("    update %s T"), {T}),
             Format(QStringLiteral("    set T.%s = T.%s + NEW.%s"), {C, C, F}),
             Format(QStringLiteral("    where T.%s = NEW.%s;"), {K, R}),
             QStringLiteral("end")});
    // The reverse of the insert trigger: a deleted child's value is taken off its parent.
    ExecDDL({Format(QStringLiteral("CREATE trigger %s_AD for %s"), {C, AAgrTable}),
             QStringLiteral("active after delete position 0"),
             QStringLiteral("AS"),
             QStringLiteral("begin"),
             Format(QStringLiteral("  if (OLD.%s <> 0) then"), {F}),
             Format(QStringLiteral("    update %s T"), {T}),
             Format(QStringLiteral("    set T.%s = T.%s - OLD.%s"), {C, C, F}),
             Format(QStringLiteral("    where T.%s = OLD.%s;"), {K, R}),
             QStringLiteral("end")});
    // Same parent: the difference is applied, so a change from 10 to 12 adds 2, and an unchanged
    // value does nothing (the empty block). Moved to another parent: the old value leaves the old
    // parent and the new value goes to the new one.
    ExecDDL({Format(QStringLiteral("CREATE trigger %s_AU for %s"), {C, AAgrTable}),
             QStringLiteral("active after update position 0"),
             QStringLiteral("AS"),
             QStringLiteral("begin"),
             Format(QStringLiteral("  if (NEW.%s = OLD.%s) then"), {R, R}),
             Format(QStringLiteral("    if (NEW.%s <> OLD.%s) then"), {F, F}),
             Format(QStringLiteral("      update %s T"), {T}),
             Format(QStringLiteral("      set T.%s = T.%s + NEW.%s - OLD.%s"), {C, C, F, F}),
             Format(QStringLiteral("      where T.%s = NEW.%s;"), {K, R}),
             QStringLiteral("    else"),
             QStringLiteral("    begin"),
             QStringLiteral("    end"),
             QStringLiteral("  else"),
             QStringLiteral("    begin"),
             Format(QStringLiteral("      if (OLD.%s <> 0) then"), {F}),
             Format(QStringLiteral("        update %s T"), {T}),
             Format(QStringLiteral("        set T.%s = T.%s - OLD.%s"), {C, C, F}),
             Format(QStringLiteral("        where T.%s = OLD.%s;"), {K, R}),
             Format(QStringLiteral("      if (NEW.%s <> 0) then"), {F}),
             Format(QStringLiteral("        update %s T"), {T}),
             Format(QStringLiteral("        set T.%s = T.%s + NEW.%s"), {C, C, F}),
             Format(QStringLiteral("        where T.%s = NEW.%s;"), {K, R}),
             QStringLiteral("    end"),
             QStringLiteral("end")});
}

void TDB::CreateFK(const QString& AChildTable, const QString& AParentTable, const QString& AChildField,
                   const QString& AParentKey, TFKRule ARule)
{
    // The constraint name is checked as well: child DOC with field CLIENT_ID gives
    // FK_DOC_CLIENT_ID.
    CheckNames({AChildTable, AParentTable, AChildField, AParentKey,
                QStringLiteral("FK_") + AChildTable + u'_' + AChildField});
    const QString rule = FKRuleToSQL(ARule);
    const QList<Variant> args = {AChildTable, AParentTable, AChildField, AParentKey, rule};
    // One statement of three lines; the argument indexes run on across the lines.
    const QString text = Format(QStringLiteral("alter table %0:s add constraint FK_%0:s_%2:s\r"
                                               "foreign key (%2:s) references %1:s(%3:s)\r"
                                               "on delete %s on update CASCADE"),
                                args);
    // Splitting at '\r' hands ExecDDL the three lines of the one statement.
    ExecDDL(text.split(u'\r'));
}

void TDB::CreateFKTrigger(const QString& AParentTable, const QString& AChildTable,
                          const QString& AParentKey, const QString& AChildField)
{
    CheckNames({AParentTable, AChildTable, AParentKey, AChildField,
                QStringLiteral("FK_") + AParentTable + u'_' + AChildTable + QStringLiteral("_BD0")});
    // Before a parent row is deleted, the child rows whose field equals its key are deleted. The
    // name FK_<parent>_<child>_BD0 is rebuilt the same way by DropFKTrigger.
    ExecDDL({Format(QStringLiteral("create trigger FK_%s_%s_BD0 for %s"), {AParentTable, AChildTable, AParentTable}),
             QStringLiteral("active before delete position 0"),
             QStringLiteral("as"),
             QStringLiteral("begin"),
             QStringLiteral("  delete"),
             Format(QStringLiteral("  from %s"), {AChildTable}),
             Format(QStringLiteral("  where %s = OLD.%s;"), {AChildField, AParentKey}),
             QStringLiteral("end")});
}

void TDB::DropFKTrigger(const QString& AParentTable, const QString& AChildTable)
{
    CheckNames({AParentTable, AChildTable,
                QStringLiteral("FK_") + AParentTable + u'_' + AChildTable + QStringLiteral("_BD0")});
    // The same name CreateFKTrigger gives, from the same two tables.
    ExecDDL({QStringLiteral("drop trigger ") + QStringLiteral("FK_") + AParentTable + u'_' + AChildTable +
             QStringLiteral("_BD0")});
}
