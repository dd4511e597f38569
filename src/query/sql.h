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
    // Written as a left join although an inner one would do: the schema makes every
    // row of Join find its row here (TFld.SureRef), so the rows are the same, and a
    // left join keeps the object's table first in the plan. What hangs from it
    // follows the rules of an inner join.
    bool SureLeft = false;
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

// One column of a select's order: a position in the select list, and its direction.
struct TSQLOrder {
    int SQLFldIndex = -1;
    bool Desc = false;
};

// How a grouped select puts a column's values together: as they are, or a date
// by the first day of its day, week (Monday), month, quarter or year.
enum class TSQLBucket { sbValue, sbDay, sbWeek, sbMonth, sbQuarter, sbYear };
struct TSQLGroupCol {
    int SQLFldIndex = -1;
    TSQLBucket Bucket = TSQLBucket::sbValue;
};
// What a grouped select computes per group: the number of rows, or the sum, the
// number of values (not null), the least or the greatest of a column.
enum class TSQLAggregate { saCount, saSum, saCountOf, saMin, saMax };
struct TSQLAggregateCol {
    TSQLAggregate Kind = TSQLAggregate::saCount;
    int SQLFldIndex = -1;        // none for saCount
    int MinusSQLFldIndex = -1;   // of a number column: the difference of the two, a missing value as 0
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

    // After AddTbl. The select's order: these columns (SQLFldList positions, e.g. a
    // grid column's ColNum), then the object's key in the direction of the last one.
    // None chosen: the key, ascending, so that the same grid always lists the same
    // rows in the same order. A select without AddTbl and without an order has none.
    void SetOrder(std::vector<TSQLOrder> AOrder);
    const std::vector<TSQLOrder>& Order() const { return FOrder; }
    // After AddTbl. Rows whose shown text columns (the layout's string columns)
    // contain AText, case-insensitive, as one more condition with a parameter of
    // its own, bound by SetParams. Empty text: no condition. Changing a non-empty
    // text to another keeps the statement's text: only the value differs.
    void SetSearch(const QString& AText);
    static constexpr int MaxSearchLength = 1000;
    QString Search() const { return FSearchText; }

    QString GetSelectSQL();
    // The number of rows of the same select and the sums of the given columns
    // (SQLFldList positions), in one row, count first: the same joins, filters,
    // search and access, no order. Bound by SetParams like the select.
    QString GetCountSQL(const std::vector<int>& ASumSQLFldIndexes);
    // The rows of the same select (joins, filters, search, access) put together by
    // AGroups: one row per group with the groups' values, then the aggregates in
    // the order given; no order. Bound by SetParams like the select. A column is
    // one of SQLFldList (add it with AddFldPath first).
    QString GetGroupSQL(const std::vector<TSQLGroupCol>& AGroups, const std::vector<TSQLAggregateCol>& AAggregates);
    // The place in SQLFldList of AFld read from AJoin; -1 when it is not selected.
    int SQLFldIndexOf(const TFld* AFld, const TJoin* AJoin) const;
    QString GetInsertSQL();
    QString GetUpdateSQL();
    QString GetDeleteSQL();
    // Binds the filter values to the numbered parameters of a statement built here.
    void SetParams(TIBSQL* AIBSQL) const;

    bool NoAcc = false;
    // Writes the access as joins of the access tables in the select's own from, as
    // earlier versions did, instead of as sub-selects: the same rows, but a join
    // lets the engine read the small access table first and sort the whole object
    // table afterwards. Kept to compare the two forms; survives SetObj like NoAcc.
    bool AccJoins = false;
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
        std::vector<const TJoinAcc*> All;   // in the order written, the UOA join first
    };
    // The access tables of one object for one occurrence, and the condition on them:
    // written as one sub-select that tests the occurrence's row.
    struct TAccBlock {
        std::vector<const TJoinAcc*> Joins;   // the UOA join first
        const TFilterTree* Cond = nullptr;
    };
    std::vector<TAccBlock> FAccBlocks;
    const TAccBlock* AccBlockOfJoin(const TJoin* AJoin) const;
    QString AccJoinLine(const TJoinAcc* AJoin) const;
    // "exists (select 1 from UOA … where …)", or a column read from the block's tables
    void AddSQLAccBlock(QStringList& AList, const TAccBlock& ABlock, const QString& AIndent,
                        const TSQLFld* AColumn) const;
    void AddSQLAccTree(QStringList& AList, const TFilterTree* ANode, const QString& AIndent) const;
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
    void AddSQLOrder(QStringList& AList) const;
    QString SQLFldText(int AIndex) const;
    void CheckSQLFldIndex(int AIndex) const;
    static QString Text(const QStringList& AList);

    TObj* FObj = nullptr;
    int FLastJoinIndex = -1;
    int FLastParamIndex = -1;
    bool FTbl = false;                  // AddTbl was called: the select gets an order
    std::vector<TSQLOrder> FOrder;
    std::vector<int> FSearchFlds;       // the layout's text columns, SQLFldList positions
    QString FSearchText;
    int FSearchParamIndex = -1;
};

// Refuses the password digest of the user table: no select lists it and no
// condition compares it, for any user.
void CheckReadableFld(const TFld* AFld);

// A caption as it may stand inside a /* */ comment: whatever it holds, it cannot end the comment.
QString SQLComment(const QString& ACapt);
