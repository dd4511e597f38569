#pragma once

#include "catalog/obj.h"
#include "query/filter.h"

#include <QStringList>

#include <memory>
#include <vector>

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
    // The access joins of the master rows whose access the rows take (links marked
    // so), each master's UOA join first; written after JoinAccList.
    TPtrList<TJoinAcc, true> MasterJoinAccList;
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
    struct TAccJoins {
        TJoinAcc* Uoa = nullptr;
        TJoinAcc* Uua = nullptr;   // with Uga, only when the owned level is detailed
        TJoinAcc* Uga = nullptr;
        TFld* AccFld = nullptr;
    };
    void SetAcc(TObj* AObj);
    // The access joins of one occurrence of AObj; a master's are all left joins,
    // so that its condition alone decides.
    TAccJoins AddAccJoins(TObj* AObj, TJoin* AOcc, TPtrList<TJoinAcc, true>& AList, bool ALeft);
    std::unique_ptr<TFilterTree> AccCondition(TObj* AObj, TJoin* AOcc, const TAccJoins& AJoins);
    // The conditions of the master rows of an occurrence, up the chain of marked links.
    std::vector<std::unique_ptr<TFilterTree>> AddMasterAcc(TObj* AObj, TJoin* AOcc, QList<TObj*>& AChain);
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
