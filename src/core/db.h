#pragma once

#include "core/dberror.h"
#include "core/dicts.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "core/ibsql.h"
#include "core/settings.h"
#include "core/types.h"
#include "core/variant.h"

#include <QString>

#include <functional>
#include <memory>

class TObjList;

// The engine event a change of the catalogue posts, at its commit.
inline const QString CatalogEventName = QStringLiteral("QUORVIX$CATALOG");

// A unit of work refused because another workstation changed the catalogue
// after this one loaded it: nothing of the unit is written.
class ECatalogStale : public ExceptionPos {
public:
    using ExceptionPos::ExceptionPos;
};

// A sequence that a new database holds from its first unit of work until its
// last: while it exists the creation has not finished and the database is not opened.
inline const QString IncompleteMark = QStringLiteral("QUORVIX$INCOMPLETE");

// The in-memory catalogue, as the connection sees it; the catalogue layer gives the body.
class TCatalog {
public:
    virtual ~TCatalog() = default;
    virtual void Load() = 0;
    virtual void Clear() = 0;
    // Captions of the object of a table and of its field, for messages; empty
    // when the catalogue does not describe them.
    virtual QString ObjCaptOfTable(const QString& /*ATable*/) const { return QString(); }
    virtual QString FldCaptOfField(const QString& /*ATable*/, const QString& /*AField*/) const { return QString(); }
};

// The one database connection of the program: the attachment, a read
// transaction open for the whole connection, a write transaction for units of
// work, the system dictionaries and the schema changes.
class TDB {
public:
    TDB();
    ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    // Where to connect; read from the settings when created, may be changed before Connect.
    TConnSettings Settings;

    std::unique_ptr<TIBDatabase> CreateIBDB() const;
    std::unique_ptr<TIBTransaction> CreateIBTRS() const;
    std::unique_ptr<TIBTransaction> CreateIBTRC() const;
    std::unique_ptr<TIBSQL> CreateIBSQLS() const;   // a statement for selects
    std::unique_ptr<TIBSQL> CreateIBSQLC() const;   // a statement for changes

    // Opens the database; refuses one that another copy holds, or whose creation
    // never finished (IncompleteMark).
    void Connect();
    // Makes a new database file at Settings.Database and connects to it.
    void CreateDatabase();
    void Disconnect();
    bool Connected() const { return FConnected; }
    // Stops using the attachment after a failure that leaves it untrustworthy (an
    // I/O error, the file gone): rolls back what it can and detaches, whatever fails
    // on the way. Nothing is committed. OnAbandon then gets AReason (the message
    // for the user, the engine's text on its next line) to take the program to the
    // logged-out state.
    void Abandon(const QString& AReason);
    std::function<void(const QString& AReason)> OnAbandon;
    // Refuses (EDbUnusable, after Abandon) when the path of a local database no
    // longer names the file that was opened: removed, or replaced by another.
    // Called before each unit of work.
    void CheckFile();
    // The catalogue's names for the tables and columns the engine reports.
    TEngineErrorSource EngineErrorSource();

    // Units of work on the write transaction; never nested.
    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return ibtrc->InTransaction(); }
    // Ends the read transaction and starts the next one. A table that the read
    // transaction has used cannot be dropped before; every cursor open on it
    // ends as if it had read its last row.
    void RestartReadTransaction();
    // Start, work, commit — or roll back and rethrow the failure unchanged.
    void InTransaction(const std::function<void()>& AWork);
    // Called just before each commit of a unit of work; what it raises rolls the
    // unit back. Lets a long job stop between units (an interrupted database
    // creation) and tests fail a unit at a chosen point.
    std::function<void()> BeforeCommit;

    // Thread-safe: cancels the statement the attachment is executing now (the
    // engine's own cancel); it fails with isc_cancelled (IsCancelled) and the
    // connection stays usable. A no-op when nothing runs.
    void CancelOperation() { ibdb->CancelOperation(); }
    // Frees the prepared statements kept for reuse (see TIBDatabase).
    void ClearStatementCache() { ibdb->ClearStatementCache(); }

    // Layouts (grids, cards, detail books) are read once per login and kept by
    // the views layer while this number stays; it changes at every login, catalogue
    // load or clear, and when a designer or a layout saver changes a stored layout
    // (LayoutsChanged, called from inside the unit of work that writes it: its end
    // changes the number once more, so that nothing read meanwhile stays). Never the
    // same for two connections.
    quint64 LayoutGeneration() const { return FLayoutGeneration; }
    void LayoutsChanged();

    // The catalogue version: one number in the database (QUORVIX$CATVER) that
    // every change of the catalogue, its layouts, the users, groups and rights
    // raises by one in its own unit of work (CheckMayAdminister calls this; once per
    // unit). Its commit posts CatalogEventName to the other workstations. A unit
    // that finds the number moved on by another workstation since this one's Load
    // is refused with ECatalogStale. Outside a unit of work, or on a database
    // without the table, does nothing.
    void CatalogChanged();
    // The version the loaded catalogue was read at (0 without the table); own
    // changes move it on at their commit, so they never look like another's.
    qint64 CatalogVersion() const { return FCatalogVersion; }
    // The database's version now, on the read transaction; 0 without the table.
    qint64 ReadCatalogVersion();
    bool HasCatalogVersion() const { return FHasCatVer; }
    // Makes the version table and its row where the database lacks them (the
    // creator, and the login upgrade of databases made before); safe while other
    // workstations are attached.
    void CreateCatalogVersion();
    // Whether the database has a table of that name, as the unit of work in
    // progress sees it (outside one, as the read transaction does).
    bool TableExists(const QString& ATable);
    // Another workstation changed the catalogue after this one loaded it: called
    // on the main thread, from the event loop, once per newer version. Until Load
    // runs again every unit of work of a logged-in user is refused.
    std::function<void()> OnCatalogEvent;
    // Deliveries of the catalogue event so far (tests wait on it); -1 while nothing listens.
    int CatalogEventCount() const;

    int GetGenId(const QString& AGenName);
    // Checks a login and the password as typed (null counts as empty) and records
    // the user. A row whose digest was made by earlier versions (MD5 of the UTF-8
    // text, or with every character outside ASCII as '?') or with fewer iterations
    // is given a new digest (PasswordDigest) in the same unit of work.
    bool Login(const Variant& ALog, const Variant& APas);
    // The digest earlier versions stored: MD5 of the UTF-8 bytes as 32 upper-case
    // hex digits. Only read now; new passwords are stored by PasswordDigest.
    static QString MD5Hex(const QString& AText);

    // The catalogue: owned here, made by the catalogue layer (InstallCatalog).
    std::unique_ptr<TCatalog> Catalog;
    TObjList* ObjList = nullptr;
    void Load();
    void Clear();

    int CurrentUserId = 0;
    QString CurrentUserName;
    bool Loaded = false;

    // Dictionaries
    TFldType CodeToFldType(const Variant& ACode);
    Variant  FldTypeToCode(TFldType AFldType);
    QString  FldTypeToCapt(TFldType AFldType);
    TFKRule  CodeToFKRule(const Variant& ACode);
    Variant  FKRuleToCode(TFKRule AFKRule);
    QString  FKRuleToSQL(TFKRule AFKRule);
    TFormulaFunc CodeToFormulaFunc(const Variant& ACode);
    Variant  FormulaFuncToCode(TFormulaFunc AFormulaFunc);
    QString  FormulaFuncToCapt(TFormulaFunc AFormulaFunc);
    TFilterTreeType CodeToFilterTreeType(const Variant& ACode);
    Variant  FilterTreeTypeToCode(TFilterTreeType AFilterTreeType);
    QString  FilterTreeTypeToCapt(TFilterTreeType AFilterTreeType);
    TCtrlType CodeToCtrlTreeType(const Variant& ACode);
    Variant  CtrlTreeTypeToCode(TCtrlType ACtrlType);
    QString  CtrlTreeTypeToCapt(TCtrlType ACtrlType);
    TAcc     CodeToAcc(const Variant& ACode);
    Variant  AccToCode(TAcc AAcc);
    QString  AccToName(TAcc AAcc);

    Variant StrToVarByFldType(const QString& AValue, TFldType AFldType);
    QString VarToStrByFldType(const Variant& AValue, TFldType AFldType);

    // Schema changes, run on the write transaction inside the caller's unit of work.
    // A table with its key, the key's sequence and a descending index on the key
    // (KeyDescIndexName): Firebird walks no index backwards, and a grid sorted by
    // the key descending should not sort the table.
    void CreateTable(const QString& ATable, const QString& AKeyField);
    void CreateKeyDescIndex(const QString& ATable, const QString& AKeyField);
    static QString KeyDescIndexName(const QString& AKeyField) { return QStringLiteral("DK_") + AKeyField; }
    void DropTable(const QString& ATable, const QString& AKeyField);
    void CreateField(const QString& ATable, const QString& AField, bool ANotNull, bool ADef0,
                     TFldType AFldType, int ASize, const QString& AAgrTable = QString(),
                     const QString& AAgrField = QString(), const QString& AKeyField = QString(),
                     const QString& AAgrChildField = QString());
    void DropField(const QString& ATable, const QString& AField);
    // Widens a text column to ASize characters; its values stay as they are.
    void WidenStrField(const QString& ATable, const QString& AField, int ASize);
    void CreateFK(const QString& AChildTable, const QString& AParentTable, const QString& AChildField,
                  const QString& AParentKey, TFKRule ARule);
    void CreateFKTrigger(const QString& AParentTable, const QString& AChildTable,
                         const QString& AParentKey, const QString& AChildField);
    void DropFKTrigger(const QString& AParentTable, const QString& AChildTable);

    // One schema statement on the write transaction. Only an administrator (or the
    // system itself, nobody logged in) changes the schema, and a user only while no
    // other workstation works with the database: the engine refuses changes of
    // tables others use, and their loaded catalogue would no longer fit.
    void ExecDDL(const QStringList& ALines);

    // Names written into statements come from people: only plain upper-case
    // identifiers (a letter, then letters, digits, _ or $; 31 characters at most)
    // that are no reserved word of the engine's SQL pass.
    static bool IsValidName(const QString& AName);
    static bool IsReservedWord(const QString& AName);
    static void CheckName(const QString& AName);

    std::unique_ptr<TIBDatabase> ibdb;
    std::unique_ptr<TIBTransaction> ibtrs;
    std::unique_ptr<TIBTransaction> ibtrc;
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;

    TDictTable<TFldType> FldTypeTable;
    TDictTable<TFKRule> FKRuleTable;
    TDictTable<TFormulaFunc> FormulaFuncTable;
    TDictTable<TFilterTreeType> FilterTreeTypeTable;
    TDictTable<TCtrlType> CtrlTypeTable;
    TDictTable<TAcc> AccTable;

private:
    template <class E> void LoadDict(TDictTable<E>& ATable);
    template <class E> E CodeToValue(TDictTable<E>& ATable, const Variant& ACode);
    template <class E> Variant ValueToCode(TDictTable<E>& ATable, E AValue);
    template <class E> QString ValueToText(TDictTable<E>& ATable, E AValue, const QString& ANoneText);
    void EndLayoutUnit();
    bool CatalogVersionTableExists();
    void CheckCatalogCurrent();
    [[noreturn]] void RaiseCatalogStale();
    void StartCatalogEvents();
    void StopCatalogEvents();
    void CatalogEventArrived(bool AForce = false);
    void PostCatalogCheck();
    void Attach(bool ACreate);
    bool IsIncomplete();

    bool FConnected = false;
    quint64 FLayoutGeneration;
    bool FLayoutsChangedInUnit = false;
    // units of work started so far, and the one in which the others were last
    // found gone (one look at the monitoring tables per unit)
    quint64 FUnits = 0;
    quint64 FAloneUnit = 0;
    bool FHasCatVer = false;          // the database has QUORVIX$CATVER
    qint64 FCatalogVersion = 0;
    qint64 FUnitCatVer = 0;           // the version this unit of work raised it to; 0 when it did not
    qint64 FNotifiedVersion = 0;      // the newest version OnCatalogEvent was told of
    int FOwnPosts = 0;                // catalogue events of own commits not delivered back yet
    bool FCatalogCheckOff = false;    // the unit of a login: it reads no catalogue
    std::unique_ptr<TIBEvents> FCatalogEvents;
    // The connection as queued calls from the engine's event thread see it; they
    // find it empty once this object is gone.
    struct TEventTarget {
        TDB* Db = nullptr;
    };
    std::shared_ptr<TEventTarget> FEventTarget;
    // The opened file by device and inode; FFileKnown only for a local path that could be read.
    bool FFileKnown = false;
    quint64 FFileDev = 0;
    quint64 FFileIno = 0;
};

// The one instance, created by the main window.
inline TDB* DB = nullptr;
