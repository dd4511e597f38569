#pragma once

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"

#include <QDir>
#include <QTemporaryDir>

// The benchmarks' databases are made by the program's own creator, in a folder
// removed when the benchmark ends.
inline const QString BenchPassword = QStringLiteral("Bench-пароль-1");

inline QString BenchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// A new demo company, file AFileName in BenchDir, both users with BenchPassword.
inline QString NewBenchDemo(const QString& AFileName)
{
    const QString path = QDir(BenchDir()).filePath(AFileName);
    TDB db;
    InstallCatalog(db);
    TNewDbOptions options;
    options.AdminPassword = BenchPassword;
    options.Demo = true;
    options.DemoPassword = BenchPassword;
    CreateNewDatabase(db, path, options);
    db.Disconnect();
    return path;
}
