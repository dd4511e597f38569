#pragma once

#include "core/exceptionpos.h"
#include "core/ibsql.h"

#include <QString>
#include <QStringList>

#include <exception>

class TDB;

// The classes of engine failures the user is told about in words of their own,
// recognised by the codes of the status vector.
enum class TEngineErrorKind {
    eekOther,
    eekForeignKey,      // a reference to a record that is not there, or to one being deleted
    eekUniqueKey,       // a value that must be unique is taken
    eekLockConflict,    // another transaction changes or has changed the record
    eekTruncation,      // a text longer than its column
    eekIO,              // the file could not be read, written or extended (a full disk)
    eekReadOnly,        // the database file cannot be written at all
    eekConnectionLost,  // the attachment is gone (server shut down, network)
};

TEngineErrorKind EngineErrorKind(const EIBError& AE);

// Whether the engine failure is a cancel asked for by the user (CancelOperation).
bool IsCancelled(const EIBError& AError);
// The same for an exception or one in its chain of inner exceptions.
bool IsCancelled(std::exception_ptr AE);

// For a text too long for its column: the column's length, 0 when not reported.
int TruncationLimit(const EIBError& AE);

// After these the attachment may hold pages the file never got: nothing more may
// be done on it, not even a commit.
bool IsFatalEngineError(const EIBError& AE);

// The engine failure in an exception or in its chain of inner exceptions.
bool FindEngineError(std::exception_ptr AE, EIBError& AOut);

// Raised instead of a fatal engine failure once the connection has been given up;
// its inner exception is the engine's.
class EDbUnusable : public ExceptionPos {
public:
    using ExceptionPos::ExceptionPos;
};

// Raised for a record that another transaction is changing now (a lock or update
// conflict): nothing of the unit was written, and the same action may be tried again.
// Its inner exception is the engine's.
class ERecordLocked : public ExceptionPos {
public:
    using ExceptionPos::ExceptionPos;
};

// The transaction that holds the record a lock or update conflict is about; 0
// when the engine does not name it.
qint64 ConflictTransaction(const EIBError& AE);

// Who works in the attachment that runs transaction ATransaction: "name (login)"
// from the program's session of that attachment; empty when unknown (a tool's
// attachment, no session recorded, the transaction already ended). Read in a
// short transaction of its own, so that the monitoring tables are seen as they are now.
QString TransactionUser(TDB& ADB, qint64 ATransaction);

// Whether an exception, or one in its chain, says the connection is given up.
bool IsDbUnusable(std::exception_ptr AE);

// What only the caller knows about the change that failed.
struct TEngineErrorNames {
    TEngineErrorNames() = default;
    TEngineErrorNames(const QString& AObj, const QString& AFld = QString(), int AFldSize = 0)
        : Obj(AObj), Fld(AFld), FldSize(AFldSize)
    {
    }
    QString Obj;        // caption of the object whose record was written or deleted
    QString Rec;        // the record's own text (its value template), when known
    QString User;       // for a lock conflict: who is changing the record, when known
    QString Fld;        // caption of the field being written, when one
    int FldSize = 0;    // its size in characters, for texts
};

// Where the names of tables and columns named by the engine come from: the
// catalogue's captions when it describes them.
struct TEngineErrorSource {
    // The table and columns of a constraint or unique index, and for a foreign key
    // the table it refers to; empty when unknown.
    std::function<void(const QString& AName, QString& ATable, QStringList& AFields, QString& ARefTable)> Constraint;
    std::function<QString(const QString& ATable)> ObjCapt;
    std::function<QString(const QString& ATable, const QString& AField)> FldCapt;
};

// The Russian message for an engine failure, without the engine's own text.
QString EngineErrorMessage(const EIBError& AE, const TEngineErrorNames& ANames = {},
                           const TEngineErrorSource& ASource = {});

// Inside a catch: turns the engine failure being handled into an ExceptionPos with
// the Russian message and the engine's failure as its inner exception (its text
// follows on the next line); anything else is rethrown unchanged. The connection's
// catalogue names what the engine names (see TDB::EngineErrorSource). A lock
// conflict is raised as ERecordLocked, naming the other user where she is known.
[[noreturn]] void RaiseEngineError(const TEngineErrorNames& ANames = {});
