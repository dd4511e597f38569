#pragma once

#include "core/variant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IEvents;
}

// A failure reported by the Firebird client, with the client's own message text.
class EIBError : public std::runtime_error {
public:
    EIBError(const QString& AMsg, QList<qint64> ACodes, QList<QStringList> AArgs = {},
             QList<qint64> AOSErrors = {});
    QString Message() const { return QString::fromUtf8(what()); }
    // The client's error codes (isc_…), in the order of the status vector.
    const QList<qint64>& Codes() const { return FCodes; }
    bool HasCode(qint64 ACode) const { return FCodes.contains(ACode); }
    // The text arguments that follow the first occurrence of a code (a constraint
    // and its table, a file name); empty when the code is not there.
    QStringList ArgsOf(qint64 ACode) const;
    // The operating system's error numbers (errno) the status vector carries.
    const QList<qint64>& OSErrors() const { return FOSErrors; }

private:
    QList<qint64> FCodes;
    QList<QStringList> FArgs;      // per code
    QList<qint64> FOSErrors;
};

class TIBSQL;
class TIBTransaction;
class TIBEvents;

// One attachment to a database, embedded or through a server ("host:path").
class TIBDatabase {
public:
    TIBDatabase() = default;
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    QString DatabaseName;
    // Connection parameters as "name=value": user_name, password, lc_ctype.
    QStringList Params;

    void Open();
    // Makes a new database file with the parameters (UTF8 by default) and stays attached to it.
    void CreateDatabase(int APageSize = 8192);
    // Removes the attached database file; for undoing a half-made one.
    void DropDatabase();
    void Close();
    bool Connected() const { return FAtt != nullptr; }

    // One user name per attachment of the database, this one included.
    QStringList AttachedUserNames();
    // The engine's number of this attachment (CURRENT_CONNECTION, MON$ATTACHMENT_ID).
    qint64 AttachmentId();

    // An attachment the program opens beside its connection for a job of its own
    // (a background select) is no other workstation. Set before Open.
    bool Helper = false;
    // Whether the attachment AId is such a helper of this process, open now.
    static bool IsHelperAttachment(qint64 AId);

    // Statements executed through this object so far: through a server each
    // costs a round trip, so this is what a load's cost is counted in.
    qint64 ExecCount() const { return FExecCount; }
    // Statements the server was asked to prepare so far; one handed out again
    // from the kept ones is none.
    qint64 PrepareCount() const { return FPrepareCount; }
    // When set, told the text of every statement prepared (for tests and benchmarks).
    std::function<void(const QString& AText)> OnPrepare;

    // Prepared statements are kept for reuse, keyed by their text: a statement
    // unprepared by its owner (new text, destroyed) waits here until a statement
    // with the same text prepares; one in use by a statement object is never
    // handed out twice. They hold the tables they read, so they are freed before
    // every schema change and when the catalogue is reloaded.
    void ClearStatementCache();
    int CachedStatementCount() const;
    // Off: every prepare goes to the server and unprepared statements are freed.
    void SetStatementCacheOn(bool AValue);
    static constexpr int StatementCacheLimit = 256;

    // Thread-safe: cancels what the attachment is executing now through the
    // engine's own cancel; the running call fails with isc_cancelled and the
    // attachment stays usable. A no-op when nothing runs.
    void CancelOperation();
    // Marks a job of several calls (run on another thread, say) as running, so
    // that a cancel arriving between two of its calls is not lost. Nests.
    // Whether a call or a job (TBusy) is running on the attachment now, here or
    // on another thread: what comes from the event loop meanwhile keeps off it.
    bool Busy();
    class TBusy {
    public:
        explicit TBusy(TIBDatabase* ADatabase);
        ~TBusy();
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;

    private:
        TIBDatabase* FDatabase;
    };

    // For tests of what a failed unit of work leaves behind: the ANth statement
    // executed from now on (1 = the next one) fails with EIBError before it reaches
    // the server, carrying ACodes as if the engine had reported them (an I/O error,
    // say). Zero switches it off. FailPending tells whether it has not fired yet.
    void FailStatementAt(qint64 ANth, QList<qint64> ACodes = {})
    {
        FFailAt = ANth > 0 ? FExecCount + ANth : 0;
        FFailCodes = std::move(ACodes);
    }
    bool FailPending() const { return FFailAt != 0; }

    Firebird::IAttachment* Handle() const { return FAtt; }

private:
    friend class TIBSQL;
    friend class TIBTransaction;
    friend class TIBEvents;
    std::vector<unsigned char> BuildDpb(bool ACreate) const;
    void CheckConnected() const;
    Firebird::IStatement* TakeCached(const QString& AText);
    // Takes AStatement over: kept for reuse, or freed when it was prepared before
    // the last clearing (AEpoch) and may name what is gone.
    void PutCached(const QString& AText, Firebird::IStatement* AStatement, unsigned AType, quint64 AEpoch);
    void FreeCached();
    void BeginBusy();
    void EndBusy();

    Firebird::IAttachment* FAtt = nullptr;
    qint64 FHelperId = 0;
    qint64 FExecCount = 0;
    qint64 FPrepareCount = 0;
    struct TCached {
        QString Text;
        Firebird::IStatement* Stmt;
    };
    std::list<TCached> FCache;                // most recently kept first
    quint64 FCacheEpoch = 0;                  // clearings so far
    bool FCacheOn = true;
    mutable std::mutex FCacheLock;
    // FAtt as CancelOperation sees it from other threads, the depth of running
    // calls, and whether the engine was told to cancel during them
    std::mutex FCancelLock;
    int FBusy = 0;
    bool FCancelSent = false;
    qint64 FFailAt = 0;
    QList<qint64> FFailCodes;
    std::set<TIBSQL*> FStatements;
    std::set<TIBTransaction*> FTransactions;
    std::set<TIBEvents*> FEvents;
};

// Interest in events that the database's triggers post (post_event), delivered
// at the commit of the unit of work that posted them. The engine reports them on
// a thread of its own: AOnPosted runs there, so it only hands the news over
// (a queued call) and touches nothing of the program. A delivery ends the
// interest until Queue is called again, which then waits for posts after that
// delivery. The attachment cancels it before it detaches.
class TIBEvents {
public:
    TIBEvents(TIBDatabase* ADatabase, const QStringList& ANames, std::function<void()> AOnPosted);
    ~TIBEvents();
    TIBEvents(const TIBEvents&) = delete;
    TIBEvents& operator=(const TIBEvents&) = delete;

    // Returns the posts the last delivery told of since the counts seen before it:
    // 0 when none was delivered, -1 when they are not known yet (the first delivery).
    int Queue();
    // Once it returns, AOnPosted is neither running nor called again until the next Queue.
    void Cancel();
    bool Queued() const { return FEvents != nullptr; }
    // Deliveries so far; tests wait on it.
    int DeliveryCount() const;

private:
    class TSink;
    friend class TIBDatabase;
    friend class TSink;
    void Delivered(unsigned ALength, const unsigned char* AEvents);

    TIBDatabase* FDatabase;
    std::function<void()> FOnPosted;
    std::vector<unsigned char> FBuffer;       // the event block: the counts last seen
    std::vector<unsigned char> FDelivery;     // the block of the last delivery
    Firebird::IEvents* FEvents = nullptr;
    TSink* FSink = nullptr;
    mutable std::mutex FLock;                 // FDelivery, FActive, FDeliveries against the engine's thread
    bool FActive = false;
    bool FCountsKnown = false;                // a delivery has given the counts to start from
    int FDeliveries = 0;
};

class TIBTransaction {
public:
    explicit TIBTransaction(TIBDatabase* ADatabase);
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    // Parameter items by name: read, write, nowait, wait, read_committed, rec_version,
    // no_rec_version, concurrency, consistency.
    QStringList Params;

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FTra != nullptr; }

    TIBDatabase* Database() const { return FDatabase; }
    Firebird::ITransaction* Handle() const { return FTra; }

private:
    friend class TIBSQL;
    friend class TIBDatabase;
    void CloseCursors();
    void Detach() { FDatabase = nullptr; }

    TIBDatabase* FDatabase;
    Firebird::ITransaction* FTra = nullptr;
    std::set<TIBSQL*> FOpenCursors;
    // the schema was changed in it: statements prepared meanwhile may name what
    // the commit or the rollback removes
    bool FRanDDL = false;
};

// For tests of what a failed read leaves behind: when set, called after every
// segment of a BLOB column has been read; what it throws stands for a failed read.
inline std::function<void()> IBBlobSegmentRead;

// A column of the current row.
class TIBField {
public:
    TIBField(const TIBSQL* AOwner, int AIndex) : FOwner(AOwner), FIndex(AIndex) {}
    QString Name() const;
    bool IsNull() const;
    QString AsString() const;        // null gives the empty text
    int AsInteger() const;           // null gives 0
    Variant AsVariant() const;       // null gives null

private:
    const TIBSQL* FOwner;
    int FIndex;
};

class TIBParam {
public:
    void SetAsInteger(int AValue) { Value = Variant(AValue); }
    void SetAsString(const QString& AValue) { Value = Variant(AValue); }
    void SetAsDate(const QDate& AValue) { Value = Variant(AValue); }
    void SetValue(const Variant& AValue) { Value = AValue; }
    void Clear() { Value = Variant::Null(); }
    Variant Value;
};

// A statement with its text as lines and named parameters (":NAME").
class TIBSQL {
public:
    TIBSQL(TIBDatabase* ADatabase, TIBTransaction* ATransaction);
    ~TIBSQL();
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    // The text. Each line is followed by CR LF when the statement is sent.
    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QString& AText);      // whole text; line breaks split it into lines
    void SetSQL(const QStringList& ALines);
    void AddSQL(const QString& ALine);
    void ClearSQL();
    QString Text() const;
    // Turn off, before setting the text, for texts whose colons are not parameters
    // (PSQL blocks with local variables).
    bool ParamCheck = true;

    TIBParam& ParamByName(const QString& AName);
    QStringList ParamNames() const { return FParamNames; }

    void Prepare();
    bool Prepared() const { return FStmt != nullptr; }
    // Prepares when needed and executes; a select opens its cursor and fetches the first row.
    void ExecQuery();
    bool Eof() const { return FEof; }
    void Next();
    void Close();
    // Rows fetched so far (1 after the first row).
    int RecordCount() const { return FRecordCount; }

    int FieldCount() const { return static_cast<int>(FCols.size()); }
    TIBField Fields(int AIndex) const;
    TIBField FieldByName(const QString& AName) const;
    int FieldIndex(const QString& AName) const;     // -1 when the result has no such column

    // Releases the prepared statement (the text stays).
    void FreeHandle();

    TIBTransaction* Transaction() const { return FTransaction; }
    TIBDatabase* Database() const { return FDatabase; }

private:
    friend class TIBField;
    friend class TIBDatabase;
    friend class TIBTransaction;

    struct TCol {
        QString Name;
        unsigned Type;       // SQL_… without the null bit
        int Scale;
        unsigned Length;
        unsigned CharSet;
        unsigned Offset;
        unsigned NullOffset;
    };

    void Unprepare();
    void ReadMetadata();
    void CloseCursor();
    void Detach();
    void BuildInput(std::vector<unsigned char>& ABuffer, Firebird::IMessageMetadata*& AMeta);
    bool FetchNext();
    Variant ColumnValue(int AIndex) const;
    bool ColumnIsNull(int AIndex) const;
    void CheckRow(int AIndex) const;

    TIBDatabase* FDatabase;
    TIBTransaction* FTransaction;
    QStringList FSQL;
    QString FSentText;                        // the text with '?' for the parameters
    QStringList FParamNames;                  // distinct names, in order of first use
    std::vector<int> FParamPositions;         // per '?' of the sent text: index into FParams
    std::vector<TIBParam> FParams;
    Firebird::IStatement* FStmt = nullptr;
    Firebird::IResultSet* FCursor = nullptr;
    Firebird::IMessageMetadata* FOutMeta = nullptr;
    std::vector<TCol> FCols;
    QHash<QString, int> FColIndex;
    std::vector<unsigned char> FOutBuffer;
    unsigned FStmtType = 0;
    quint64 FCacheEpoch = 0;                  // the database's when FStmt was prepared
    bool FEof = true;
    bool FHasRow = false;
    int FRecordCount = 0;
};

// Closes a statement's cursor when the scope ends, also when it ends by an exception.
class TCursorGuard {
public:
    explicit TCursorGuard(TIBSQL* AStatement) : FStatement(AStatement) {}
    ~TCursorGuard() { FStatement->Close(); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

private:
    TIBSQL* FStatement;
};

// The text sent for a statement: the named parameters replaced by '?', and their
// names in order of appearance. Literals, quoted identifiers and comments are left alone.
struct TParsedSQL {
    QString Text;
    QStringList Names;
};
TParsedSQL ParseParams(const QString& AText);
