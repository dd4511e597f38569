#pragma once

#include "catalog/obj.h"
#include "query/filter.h"

#include <QStringList>

#include <memory>

class TTbl;
class TTblTree;

// One table occurrence of a select: written as T followed by its Index.
class TJoin {
public:
    virtual ~TJoin() = default;

    int Index = 0;
    TObj* Obj = nullptr;
    TJoin* Join = nullptr;      // the occurrence this one hangs from; none for the base table
    TFld* JoinFld = nullptr;    // the reference field of Join's object that leads here
    bool Left = false;
};

// A join of the access tables.
class TJoinAcc : public TJoin {
public:
    TFld* FKFld1 = nullptr;
    TFld* FKFld2 = nullptr;
    TJoin* Join1 = nullptr;
    int Value1 = 0;
    TJoin* Join2 = nullptr;
    TFld* Join2Fld = nullptr;
    int Value2 = 0;
};

// One selected (inserted, updated) column.
class TSQLFld {
public:
    TSQLFld(TFld* AFld, TJoin* AJoin) : Fld(AFld), Join(AJoin) {}
    TFld* Fld;
    TJoin* Join;
};

// Builds the select, insert, update and delete statements of an object from the
// catalogue: joins along reference paths, grid columns, filter conditions with
// numbered parameters, and the access joins and condition of the current user.
class TSQL {
public:
    TSQL();
    ~TSQL();
    TSQL(const TSQL&) = delete;
    TSQL& operator=(const TSQL&) = delete;

    TObj* Obj() const { return FObj; }
    // Starts a new statement for an object; everything but NoAcc is discarded.
    void SetObj(TObj* AValue);

    void AddFld(TFld* AFld);
    TJoin* AddFldPath(TFld* AFld, const TFldList& APath, bool AddingSelFld, bool SkipFirstPath);
    void AddTbl(const TTbl* ATbl);
    // The builder keeps a reference: the filter must live until the statement has run for the last time.
    void AddFilter(TFilter* AFilter);

    QString GetSelectSQL();
    QString GetInsertSQL();
    QString GetUpdateSQL();
    QString GetDeleteSQL();
    // Binds the filter values to the numbered parameters of a statement built here.
    void SetParams(TIBSQL* AIBSQL) const;

    bool NoAcc = false;
    int PKSQLFldIndex = -1;
    int OwnSQLFldIndex = -1;
    int GrpAccSQLFldIndex = -1;
    int UsrAccSQLFldIndex = -1;

    TPtrList<TJoin, true> JoinList;
    TPtrList<TJoinAcc, true> JoinAccList;
    TFilterList FilterList;
    std::unique_ptr<TFilter> AccFilter;
    TPtrList<TSQLFld, true> SQLFldList;

    // The lines of one node's condition.
    void AddSQLFilterTree(QStringList& AList, const TFilterTree* AFilterTree, const QString& AIndent) const;

private:
    void Reset();
    void CheckObj() const;
    int NextJoinIndex() { return ++FLastJoinIndex; }
    int NextParamIndex() { return ++FLastParamIndex; }
    TJoin* GetJoin(TFld* AFld, TJoin* AParent);
    int AddSelFld(TFld* AFld, TJoin* AJoin);
    void SetAcc(TObj* AObj);
    void NumberFilterTree(TFilterTree* ANode);
    void WalkTbl(TTblTree* ANode, TJoin* AJoin);

    void AddSQLFields(QStringList& AList) const;
    void AddSQLFrom(QStringList& AList) const;
    void AddSQLJoins(QStringList& AList) const;
    void AddSQLWhere(QStringList& AList, bool AWithAcc) const;
    static QString Text(const QStringList& AList);

    TObj* FObj = nullptr;
    int FLastJoinIndex = -1;
    int FLastParamIndex = -1;
};

// Refuses the password digest of the user table: no select lists it and no
// condition compares it, for any user.
void CheckReadableFld(const TFld* AFld);

// A caption as it may stand inside a /* */ comment: whatever it holds, it cannot end the comment.
QString SQLComment(const QString& ACapt);
