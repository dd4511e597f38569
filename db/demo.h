#pragma once

#include <QList>
#include <QString>

class TDB;

namespace schema {
struct TTableDesc;

// The tables of the demo company, in creation order: a parent before its children.
const QList<TTableDesc>& DemoTables();
}

// Login of the second user of the demo company.
inline const QString DemoUserLogin = QStringLiteral("ilyana");

// Adds a small trading company to a database that has just got its system
// catalogue and its first user: the business tables, made and described as the
// configurator makes them, a second user with rights of her own, and a few
// hundred rows of data entered through the program's own attribute sets.
// ASecondPassword is the second user's password.
void CreateDemo(TDB& ADB, const QString& ASecondPassword);

// Makes described tables as the configurator does, through the schema changes
// of the connection, each step its own unit of work; DescribeTables then writes
// their catalogue.
void CreateBusinessTables(TDB& ADB, const QList<schema::TTableDesc>& ATables);
