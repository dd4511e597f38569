#pragma once

#include "core/variant.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

class TIBSQL;
class TObj;

// One column of a stored row: its name and its value.
class TObjFld {
public:
    TObjFld(const QString& AField, const Variant& AValue) : Field(AField), Value(AValue) {}

    QString AsString() const { return Value.AsString(); }
    int AsInteger() const { return Value.AsInteger(); }
    bool AsBoolean() const { return Value.AsBoolean(); }

    QString Field;
    Variant Value;
};

// The columns a record class reads and writes through its properties, listed
// once in the order of the class's own column numbers. Records of one class
// built the same way (from one result, from one catalogue object) have the
// same names in the same order; the positions of the columns among such names
// are found once and shared by all those records.
class TSObjColumns {
public:
    TSObjColumns(std::initializer_list<const char*> ANames);
    TSObjColumns(const TSObjColumns&) = delete;
    TSObjColumns& operator=(const TSObjColumns&) = delete;

    const QString& Name(int AColumn) const { return FNames[AColumn]; }
    // Position of each column among the names of AFlds, -1 where a name is
    // missing; stays valid as long as this object lives.
    const int* Positions(const std::vector<TObjFld>& AFlds) const;

private:
    struct TShape {
        QStringList Names;
        std::vector<int> Pos;
    };
    QStringList FNames;
    mutable std::vector<std::unique_ptr<TShape>> FShapes;   // the last one used first
};

// A stored row as an ordered list of column/value pairs; the base of every
// class that stands for a row of a system table. Properties of the subclasses
// read and write pairs by column name, or by column number where the class
// lists its columns (TSObjColumns).
class TSObj {
public:
    TSObj() = default;
    explicit TSObj(const TSObjColumns& AColumns) : FColumns(&AColumns) {}
    virtual ~TSObj() = default;
    TSObj(const TSObj&) = delete;
    TSObj& operator=(const TSObj&) = delete;

    // The names from a catalogue object's description: one pair per field.
    void AddAllFld(const TObj* AObj);
    // The names from a statement's result columns, values unset.
    virtual void AddAllFld(const TIBSQL* AIBSQL);

    TObjFld& FldByField(const QString& AField);
    const TObjFld& FldByField(const QString& AField) const;
    // nullptr where the record has no such pair
    TObjFld* FindFld(const QString& AField);

    void CopyDataFrom(const TSObj& ASObj);
    void CopyDataFrom(const TIBSQL* AIBSQL);

    int FldCount() const { return static_cast<int>(FFlds.size()); }
    TObjFld& Fld(int AIndex) { return FFlds[static_cast<size_t>(AIndex)]; }
    const TObjFld& Fld(int AIndex) const { return FFlds[static_cast<size_t>(AIndex)]; }

protected:
    void CheckEmpty() const;
    void AddFld(const QString& AField, const Variant& AValue = Variant())
    {
        FFlds.emplace_back(AField, AValue);
        FPos = nullptr;
    }

    // The pair of a column of the class's list, by its number.
    TObjFld& Col(int AColumn) { return FFlds[static_cast<size_t>(ColPos(AColumn))]; }
    const TObjFld& Col(int AColumn) const { return FFlds[static_cast<size_t>(ColPos(AColumn))]; }
    QString Str(int AColumn) const { return Col(AColumn).AsString(); }
    int Int(int AColumn) const { return Col(AColumn).AsInteger(); }
    bool Bool(int AColumn) const { return Col(AColumn).AsBoolean(); }
    Variant Var(int AColumn) const { return Col(AColumn).Value; }
    void SetStr(int AColumn, const QString& AValue) { Col(AColumn).Value = Variant(AValue); }
    void SetInt(int AColumn, int AValue) { Col(AColumn).Value = Variant(AValue); }
    void SetBool(int AColumn, bool AValue) { Col(AColumn).Value = Variant(AValue); }
    void SetVar(int AColumn, const Variant& AValue) { Col(AColumn).Value = AValue; }

    // Typed access used by the properties of the subclasses.
    QString Str(const QString& AField) const { return FldByField(AField).AsString(); }
    int Int(const QString& AField) const { return FldByField(AField).AsInteger(); }
    bool Bool(const QString& AField) const { return FldByField(AField).AsBoolean(); }
    Variant Var(const QString& AField) const { return FldByField(AField).Value; }
    void SetStr(const QString& AField, const QString& AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetInt(const QString& AField, int AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetBool(const QString& AField, bool AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetVar(const QString& AField, const Variant& AValue) { FldByField(AField).Value = AValue; }

private:
    int ColPos(int AColumn) const
    {
        if (!FPos)
            FPos = FColumns->Positions(FFlds);
        const int p = FPos[AColumn];
        if (p < 0)
            RaiseNoColumn(AColumn);
        return p;
    }
    [[noreturn]] void RaiseNoColumn(int AColumn) const;

    std::vector<TObjFld> FFlds;
    const TSObjColumns* FColumns = nullptr;
    mutable const int* FPos = nullptr;   // FColumns' positions for these names; found on first use
};
