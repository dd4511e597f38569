#pragma once

#include "record/atr.h"
#include "support/testdb.h"

#include <initializer_list>

// Business objects for attribute-set tests, made with the project's schema-change
// code and described in the catalogue as the configurator would:
//
//   CLIENT  CLIENT_NAME
//   PROD    PROD_NAME, PROD_PRICE
//   ORD     ORD_NAME (not null), CLIENT_ID → CLIENT (main, detail), ORD_DAY
//   LINE    ORD_ID → ORD (main, detail), PROD_ID → PROD, CURR_ID → CURR, CLIENT_ID → CLIENT,
//           LINE_CNT, LINE_PRICE, LINE_A/B/C, LINE_FLAG, LINE_DAY, LINE_N3, LINE_N4,
//           LINE_TEXT (5 characters), LINE_ZERO (default 0), and the formula fields
//           LINE_SUM = LINE_PRICE × LINE_CNT, LINE_LIST = PROD>PROD_PRICE × LINE_CNT,
//           LINE_PLUS = PROD>PROD_PRICE + 1, LINE_DED = A − B − C, LINE_X = A + 1, LINE_Y = LINE_X × 2,
//           LINE_RATE = rate(CURR_ID; LINE_DAY), CLIENT_ID = the order's client (parent id)
//
// All are meta objects unless a test says otherwise, so access rules stay out of the way.
class AtrTest : public DbTest {
protected:
    void SetUp() override;

    int AddObj(const char* ATable, const char* ACapt, bool AMeta = true);
    int AddFld(int AObj, const char* AField, TFldType AType, int ASize, const char* ACapt, bool ANotNull = false,
               bool ADef0 = false, bool AFormula = false);
    int AddDep(const char* AParentTable, int AChildFld, const char* ASId, bool AMain, bool ADet);
    // one formula node; AFunc ffNone with AValueFld for a field, without for a constant
    void AddNode(int AOwnerFld, int ALft, int ARgt, TFormulaFunc AFunc, int AValueFld = 0, const char* AConst = nullptr,
                 std::initializer_list<int> APath = {});
    void Exec(const QString& AText);

    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(ATable); }
    std::unique_ptr<TAtr> NewAtr(const char* ATable);

    QHash<QString, int> Fld;   // "TABLE.FIELD" → FLD_ID
    QHash<QString, int> Dep;   // SId → DEP_ID
    QHash<int, QString> Tables;   // OBJ_ID → table
    int NextNode = 1;
};
