// Reading a large result through TIBSQL into values, against a plain loop over
// the client's result set on the same query.

#include "core/db.h"
#include "db/newdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <cstring>

namespace {

constexpr int Rows = 1000000;
const char* const Query = "select B_INT, B_STR, B_NUM, B_DATE, B_INT2, B_STR2 from BENCH";

// Builds one test database the first time it is called and returns the same pointer on every later
// call, since both the directory and the pointer are function statics; the table is filled inside
// this first call.
TDB* BenchDb()
{
    static QTemporaryDir dir;
    static TDB* db = [] {
        auto* d = new TDB;
        TNewDbOptions options;
        options.AdminPassword = QStringLiteral("bench");
        CreateNewDatabase(*d, QDir(dir.path()).filePath(QStringLiteral("bench.fdb")), options);
        // The table is created and committed in its own unit of work before the insert block runs
        // in a second one.
        d->InTransaction([&] {
            auto q = d->CreateIBSQLC();
            q->SetSQL(QStringLiteral("create table BENCH (B_INT integer, B_STR varchar(50), B_NUM numeric(18,2),"
                                     " B_DATE date, B_INT2 integer, B_STR2 varchar(100))"));
            q->ExecQuery();
        });
        d->InTransaction([&] {
            auto q = d->CreateIBSQLC();
            // The block body uses :i as its own local variable, so the parameter check is switched
            // off for this statement.
            q->ParamCheck = false;
            // Row i gets values derived from i: for i = 10 that is B_NUM 10/7.0, date 2020-01-11,
            // B_INT2 10 and a street text with house 10 and flat 10; the date repeats after 3000
            // rows.
            q->SetSQL(QStringLiteral(
                "execute block as declare i integer = 0; begin"
                " while (i < %1) do begin"
                "  insert into BENCH values (:i, 'Клиент ' || :i, :i / 7.0, dateadd(mod(:i, 3000) day to date '2020-01-01'),"
                "   mod(:i, 97), 'ул. Ленина, дом ' || mod(:i, 500) || ', кв. ' || mod(:i, 200));"
                "  i = i + 1; end end").arg(Rows));
            q->ExecQuery();
        });
        return d;
    }();
    return db;
}

// Reads every row through TIBSQL and turns each of the six fields into a Variant; the same
// six-slot array is overwritten on every row.
void BM_TIBSQLIntoVariants(benchmark::State& AState)
{
    TDB* db = BenchDb();
    // The statement is made and given its SQL once, outside the timed loop, and each pass only
    // reruns it.
    auto q = db->CreateIBSQLS();
    q->SetSQL(QString::fromLatin1(Query));
    Variant row[6];
    for (auto _ : AState) {
        int n = 0;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            for (int i = 0; i < 6; ++i)
                row[i] = q->Fields(i).AsVariant();
            benchmark::DoNotOptimize(row);
            ++n;
        }
        // Closing after each pass lets the next ExecQuery open the result again.
        q->Close();
        if (n != Rows)
            AState.SkipWithError("wrong row count");
    }
    // Reporting Rows items per iteration makes the output show rows per second.
    AState.SetItemsProcessed(AState.iterations() * Rows);
}

void BM_PlainResultSet(benchmark::State& AState)
{
    using namespace Firebird;
    TDB* db = BenchDb();
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IAttachment* att = db->ibdb->Handle();
    ITransaction* tra = db->ibtrs->Handle();
    // Prepared once on the attachment and transaction that TIBSQL uses, in dialect 3, with output
    // metadata fetched up front.
    IStatement* stmt = att->prepare(&st, tra, 0, Query, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    // Offsets are read from the metadata once, so the row loop only copies bytes.
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    unsigned off[6], nulls[6];
    for (unsigned i = 0; i < 6; ++i) {
        off[i] = meta->getOffset(&st, i);
        nulls[i] = meta->getNullOffset(&st, i);
    }
    for (auto _ : AState) {
        IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        int n = 0;
        long long sum = 0;
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            const unsigned char* p = buf.data();
            int i1, i2, d;
            long long num;
            unsigned short l1, l2;
            // The field widths assume the table's types: integer and date take 4 bytes, each
            // varchar starts with a 2-byte length, and numeric(18,2) is an 8-byte scaled integer.
            std::memcpy(&i1, p + off[0], 4);
            std::memcpy(&l1, p + off[1], 2);
            std::memcpy(&num, p + off[2], 8);
            std::memcpy(&d, p + off[3], 4);
            std::memcpy(&i2, p + off[4], 4);
            std::memcpy(&l2, p + off[5], 2);
            // Every value, the null flag of the first field and the first text byte of each
            // varchar (just past its length) go into the sum, so no field read can be dropped.
            sum += i1 + i2 + d + num + l1 + l2 + p[nulls[0]] + p[off[1] + 2] + p[off[5] + 2];
            ++n;
        }
        rs->close(&st);
        benchmark::DoNotOptimize(sum);
        if (n != Rows)
            AState.SkipWithError("wrong row count");
    }
    AState.SetItemsProcessed(AState.iterations() * Rows);
    // Metadata and statement are let go after the loop; the status wrapper is disposed last
    // because both calls still use it.
    meta->release();
    stmt->free(&st);
    st.dispose();
}

} // namespace

BENCHMARK(BM_PlainResultSet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TIBSQLIntoVariants)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building the database here keeps the million-row insert out of every timed region.
    BenchDb();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
