#pragma once

#include "core/types.h"
#include "core/variant.h"

#include <QList>
#include <QString>

class TDB;

// One entry of a system dictionary: the stored code and text come from the
// database, the string identifier and the value are built in.
template <class E>
struct TDictRec {
    int     Id = 0;         // stored code; 0 until read
    QString SId;
    E       Value{};
    QString Capt;           // caption; the SQL text for delete rules, the name for access levels
};

using TFldTypeRec        = TDictRec<TFldType>;
using TFKRuleRec         = TDictRec<TFKRule>;
using TFormulaFuncRec    = TDictRec<TFormulaFunc>;
using TFilterTreeTypeRec = TDictRec<TFilterTreeType>;
using TCtrlTypeRec       = TDictRec<TCtrlType>;
using TAccRec            = TDictRec<TAcc>;

// How one dictionary is stored and what it says when something is missing.
struct TDictInfo {
    const char* Table;          // FLDTYPE
    const char* TextColumn;     // FLDTYPE_CAPT; nullptr when the text is not read
    const char* UnknownSIdMsg;  // a row with an identifier the program does not know; nullptr: skip it
    const char* CodeMsg;        // CodeTo…: no entry with that code (%d)
    const char* ToCodeMsg;      // …ToCode: the value has no entry
    const char* TextMsg;        // …ToCapt: the value has no entry
};

template <class E>
class TDictTable {
public:
    TDictTable(const TDictInfo& AInfo, E ANone, std::initializer_list<std::pair<const char*, E>> AEntries)
        : Info(AInfo), None(ANone)
    {
        for (const auto& [sid, value] : AEntries)
            Items.append(TDictRec<E>{0, QString::fromLatin1(sid), value, QString()});
    }

    const TDictInfo& Info;
    E None;
    QList<TDictRec<E>> Items;
    bool Loaded = false;

    const TDictRec<E>* Find(E AValue) const
    {
        for (const TDictRec<E>& r : Items)
            if (r.Value == AValue)
                return &r;
        return nullptr;
    }
};

extern const TDictInfo FldTypeDictInfo;
extern const TDictInfo FKRuleDictInfo;
extern const TDictInfo FormulaFuncDictInfo;
extern const TDictInfo FilterTreeTypeDictInfo;
extern const TDictInfo CtrlTypeDictInfo;
extern const TDictInfo AccDictInfo;
