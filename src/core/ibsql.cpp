/*
 * Wraps the Firebird client's object interfaces in database, transaction, statement, field and
 * event objects, and turns client failures into EIBError. TIBDatabase owns the attachment and
 * keeps sets of its transactions, statements and event objects. Close, DropDatabase and its
 * destructor use these sets to cancel, roll back, unprepare or detach those objects before the
 * attachment goes. TIBSQL turns :name parameters into ? markers and takes prepared statements from
 * the database's cache and gives them back to it; an epoch counter turns the cache over after
 * schema changes. It also decodes the output message buffer into Variants. Engine calls are
 * wrapped in TBusy, so a CancelOperation from another thread only reaches work that is running,
 * while TIBEvents registers interest in events through a reference-counted sink that the engine
 * calls on its own thread.
 */
#include "core/ibsql.h"

#include "core/exceptionpos.h"

#include <firebird/Interface.h>

#include <QTime>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

using namespace Firebird;

namespace {

// The client's master interface, fetched once on first use; the provider, util and status objects
// are all reached through it.
IMaster* Master()
{
    static IMaster* master = fb_get_master_interface();
    return master;
}

// The dispatcher provider, obtained once from the master; both attachDatabase and createDatabase
// go through it.
IProvider* Provider()
{
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

constexpr unsigned CsOctets = 1;
constexpr unsigned CsUtf8 = 4;

// The client's whole message: a path or an exception text can make it longer
// than any fixed buffer, and its cause comes last.
QString StatusText(IStatus* AStatus)
{
    std::vector<char> buf(4096);
    // The buffer starts at 4096 bytes and grows fourfold (16384, 65536, …) each time the text
    // fills it. It stops when the text fits with room for the terminator, or when the buffer
    // reaches 64 MiB; then whatever fits is returned.
    for (;;) {
        Master()->getUtilInterface()->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), AStatus);
        const size_t len = strnlen(buf.data(), buf.size());
        // a text that fills the buffer may have been cut
        if (len + 1 < buf.size() || buf.size() >= (64u << 20))
            return QString::fromUtf8(buf.data(), static_cast<qsizetype>(len));
        buf.assign(buf.size() * 4, '\0');
    }
}

// Walks the status vector. Each isc_arg_gds starts a new code with an empty argument list, and the
// string, counted-string and number entries after it become that code's arguments, so codes[i] and
// args[i] stay paired for ArgsOf. Arguments before the first code are dropped and OS error numbers
// are kept apart. A counted string takes three slots (type, length, pointer); every other entry
// takes two.
[[noreturn]] void RaiseClient(const FbException& AE)
{
    QList<qint64> codes;
    QList<QStringList> args;
    QList<qint64> osErrors;
    const intptr_t* v = AE.getStatus()->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t type = v[0];
        if (type == isc_arg_gds) {
            codes.append(static_cast<qint64>(v[1]));
            args.append(QStringList());
        } else if (type == isc_arg_string && !args.isEmpty()) {
            args.last().append(QString::fromUtf8(reinterpret_cast<const char*>(v[1])));
        } else if (type == isc_arg_cstring && !args.isEmpty()) {
            args.last().append(QString::fromUtf8(reinterpret_cast<const char*>(v[2]), static_cast<qsizetype>(v[1])));
        } else if (type == isc_arg_number && !args.isEmpty()) {
            args.last().append(QString::number(static_cast<qint64>(v[1])));
        } else if (type == isc_arg_unix) {
            osErrors.append(static_cast<qint64>(v[1]));
        }
        v += (type == isc_arg_cstring) ? 3 : 2;
    }
    // The message is the client's own formatted text, trimmed, not rebuilt from the parsed codes.
    throw EIBError(StatusText(AE.getStatus()).trimmed(), codes, args, osErrors);
}

// The helper attachments of this process that are open now (TIBDatabase::Helper).
std::mutex& HelperLock()
{
    static std::mutex m;
    return m;
}

// Ids of the helper attachments open now in this process. They are read and changed only under
// HelperLock: Open inserts, Close erases and IsHelperAttachment looks them up.
std::set<qint64>& HelperIds()
{
    static std::set<qint64> ids;
    return ids;
}

// Runs a call of the client with a status object and turns its failure into EIBError.
template <class F>
auto Client(F AFunc) -> decltype(AFunc(std::declval<ThrowStatusWrapper&>()))
{
    // One status object serves every call: the program talks to the client from one thread.
    thread_local ThrowStatusWrapper st(Master()->getStatus());
    // The wrapper is reused across calls, so an error kept from an earlier failed call is cleared
    // before this one runs.
    st.clearException();
    try {
        return AFunc(st);
    } catch (const FbException& e) {
        // RaiseClient never returns, so no value is needed after the catch.
        RaiseClient(e);
    }
}

// Errors this code finds itself rather than the engine: they carry no codes, so ArgsOf returns
// nothing for them.
[[noreturn]] void RaiseUsage(const QString& AMsg)
{
    throw EIBError(AMsg, {});
}

// Statement kinds whose rows come through a cursor; ExecQuery runs every other kind with execute.
bool IsSelect(unsigned AType)
{
    return AType == isc_info_sql_stmt_select || AType == isc_info_sql_stmt_select_for_upd;
}

} // namespace

// what() gives the message as a std::string; the codes, their argument lists and the OS error
// numbers are kept as parsed.
EIBError::EIBError(const QString& AMsg, QList<qint64> ACodes, QList<QStringList> AArgs, QList<qint64> AOSErrors)
    : std::runtime_error(AMsg.toStdString()), FCodes(std::move(ACodes)), FArgs(std::move(AArgs)),
      FOSErrors(std::move(AOSErrors))
{
}

// Returns the arguments of the first occurrence of the code, or an empty list when the code is
// absent. The size check covers a code list longer than its argument list, as with the test
// failure thrown in ExecQuery.
QStringList EIBError::ArgsOf(qint64 ACode) const
{
    const qsizetype i = FCodes.indexOf(ACode);
    return i >= 0 && i < FArgs.size() ? FArgs[i] : QStringList();
}

// ---------------------------------------------------------------- TIBDatabase

TIBDatabase::~TIBDatabase()
{
    // Close can throw from detach, and the destructor swallows that. Afterwards the registered
    // statements, transactions and event objects are cut loose, so their own destructors do not
    // reach back into this object.
    try {
        Close();
    } catch (...) {
        // the attachment is gone either way
    }
    for (TIBSQL* s : FStatements)
        s->Detach();
    for (TIBTransaction* t : FTransactions)
        t->Detach();
    for (TIBEvents* e : FEvents)
        e->FDatabase = nullptr;
}

std::vector<unsigned char> TIBDatabase::BuildDpb(bool ACreate) const
{
    // Each Params entry "name=value" becomes one DPB tag. Names are trimmed and matched without
    // case; values are sent as UTF-8 untrimmed, an entry without '=' has an empty value, and an
    // unknown name raises. Example: "User_Name = admin" gives name user_name and value " admin",
    // leading space kept. With ACreate the block also asks for dialect 3 and sets the new
    // database's charset from lc_ctype, or UTF8 when none is given.
    return Client([&](ThrowStatusWrapper& st) {
        IXpbBuilder* dpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        // Disposes of the builder on every way out of the lambda, including a RaiseUsage throw.
        struct Release {
            IXpbBuilder* B;
            ~Release() { B->dispose(); }
        } release{dpb};
        dpb->insertTag(&st, isc_dpb_utf8_filename);
        QString charset = QStringLiteral("UTF8");
        for (const QString& p : Params) {
            const qsizetype eq = p.indexOf(u'=');
            const QString name = p.left(eq).trimmed().toLower();
            const QByteArray value = eq < 0 ? QByteArray() : p.mid(eq + 1).toUtf8();
            if (name == QLatin1String("user_name"))
                dpb->insertString(&st, isc_dpb_user_name, value.constData());
            else if (name == QLatin1String("password"))
                dpb->insertString(&st, isc_dpb_password, value.constData());
            else if (name == QLatin1String("lc_ctype")) {
                dpb->insertString(&st, isc_dpb_lc_ctype, value.constData());
                charset = QString::fromUtf8(value);
            } else if (name == QLatin1String("sql_role_name"))
                dpb->insertString(&st, isc_dpb_sql_role_name, value.constData());
            else
                RaiseUsage(QStringLiteral("TIBDatabase: неизвестный параметр подключения \"%1\".").arg(name));
        }
        if (ACreate) {
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
            dpb->insertString(&st, isc_dpb_set_db_charset, charset.toUtf8().constData());
        }
        // The buffer belongs to the builder, which is disposed when the lambda returns, so the
        // bytes are copied out first.
        const unsigned char* b = dpb->getBuffer(&st);
        return std::vector<unsigned char>(b, b + dpb->getBufferLength(&st));
    });
}

// Does nothing when already attached. The new attachment is stored under FCancelLock because
// CancelOperation reads FAtt from another thread. A helper then records its server-side id; if
// that lookup fails the attachment is closed again, so no helper stays open without being
// registered.
void TIBDatabase::Open()
{
    if (FAtt)
        return;
    const std::vector<unsigned char> dpb = BuildDpb(false);
    const QByteArray name = DatabaseName.toUtf8();
    IAttachment* att = Client([&](ThrowStatusWrapper& st) {
        return Provider()->attachDatabase(&st, name.constData(), static_cast<unsigned>(dpb.size()), dpb.data());
    });
    {
        std::lock_guard<std::mutex> lock(FCancelLock);
        FAtt = att;
    }
    if (!Helper)
        return;
    try {
        FHelperId = AttachmentId();
    } catch (...) {
        Close();
        throw;
    }
    std::lock_guard<std::mutex> lock(HelperLock());
    HelperIds().insert(FHelperId);
}

void TIBDatabase::CreateDatabase(int APageSize)
{
    if (FAtt)
        RaiseUsage(QStringLiteral("TIBDatabase: база данных уже открыта."));
    std::vector<unsigned char> dpb = BuildDpb(true);
    // the page size goes last: one more clumplet in the same block
    dpb.push_back(isc_dpb_page_size);
    // A clumplet of the tag, the length byte 4 and the page size as four little-endian bytes: 8192
    // gives 00 20 00 00.
    dpb.push_back(4);
    for (int i = 0; i < 4; ++i)
        dpb.push_back(static_cast<unsigned char>((APageSize >> (8 * i)) & 0xFF));
    const QByteArray name = DatabaseName.toUtf8();
    IAttachment* att = Client([&](ThrowStatusWrapper& st) {
        return Provider()->createDatabase(&st, name.constData(), static_cast<unsigned>(dpb.size()), dpb.data());
    });
    std::lock_guard<std::mutex> lock(FCancelLock);
    FAtt = att;
}

// The order matters. Event interests are cancelled, open transactions rolled back (their failures
// ignored), statements unprepared and the cache freed while the attachment still exists, because
// each of these steps needs it. FAtt is cleared under FCancelLock before detach, so a cancel from
// another thread cannot use an attachment that is ending. If detach fails, the interface is
// released anyway and the error rethrown, and the object still counts as closed.
void TIBDatabase::Close()
{
    if (!FAtt)
        return;
    // the engine's thread must be done with the callbacks before the attachment goes
    for (TIBEvents* e : FEvents)
        e->Cancel();
    for (TIBTransaction* t : FTransactions) {
        if (t->InTransaction()) {
            try {
                t->Rollback();
            } catch (...) {
                // detaching ends it anyway
            }
        }
    }
    // Unprepare gives each statement back to the cache, and FreeCached then frees the lot.
    for (TIBSQL* s : FStatements)
        s->Unprepare();
    FreeCached();
    if (FHelperId != 0) {
        std::lock_guard<std::mutex> lock(HelperLock());
        HelperIds().erase(FHelperId);
        FHelperId = 0;
    }
    IAttachment* att = FAtt;
    {
        std::lock_guard<std::mutex> lock(FCancelLock);
        FAtt = nullptr;
    }
    try {
        Client([&](ThrowStatusWrapper& st) { att->detach(&st); });
    } catch (...) {
        att->release();
        throw;
    }
}

// The same teardown as Close, except that rollback failures propagate, and the attachment ends by
// dropping the database. FAtt is cleared only after the drop succeeds, so a failed drop leaves the
// attachment open.
void TIBDatabase::DropDatabase()
{
    CheckConnected();
    for (TIBEvents* e : FEvents)
        e->Cancel();
    for (TIBTransaction* t : FTransactions)
        if (t->InTransaction())
            t->Rollback();
    for (TIBSQL* s : FStatements)
        s->Unprepare();
    FreeCached();
    Client([&](ThrowStatusWrapper& st) { FAtt->dropDatabase(&st); });
    std::lock_guard<std::mutex> lock(FCancelLock);
    FAtt = nullptr;
}

void TIBDatabase::CheckConnected() const
{
    if (!FAtt)
        RaiseUsage(QStringLiteral("Нет подключения к базе данных."));
}

// Each user-names item holds a one-byte name length followed by the name, and the list gets one
// entry per item. Parsing stops at the end marker, at a truncation marker, or at an item whose
// stated length runs past the buffer.
QStringList TIBDatabase::AttachedUserNames()
{
    CheckConnected();
    // the remote protocol carries at most 32 KiB of information
    std::vector<unsigned char> buf(32000);
    const unsigned char items[] = {isc_info_user_names, isc_info_end};
    Client([&](ThrowStatusWrapper& st) {
        FAtt->getInfo(&st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
    });
    QStringList names;
    const unsigned char* p = buf.data();
    const unsigned char* end = p + buf.size();
    while (p + 3 <= end && *p != isc_info_end && *p != isc_info_truncated) {
        const unsigned char item = *p++;
        // Item lengths are two bytes, low byte first: 05 00 means 5.
        const unsigned len = p[0] | (p[1] << 8);
        p += 2;
        if (p + len > end)
            break;
        // The name's length byte is capped by the item length, so a length byte that is too large
        // cannot read past the item.
        if (item == isc_info_user_names && len > 0)
            names.append(QString::fromUtf8(reinterpret_cast<const char*>(p + 1), std::min<unsigned>(p[0], len - 1)));
        p += len;
    }
    return names;
}

// The reply is the item tag, a two-byte length and the value. At most eight bytes are assembled,
// so a 4-byte reply 2A 00 00 00 gives 42. A reply that begins with another tag raises.
qint64 TIBDatabase::AttachmentId()
{
    CheckConnected();
    unsigned char buf[64] = {};
    const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
    Client([&](ThrowStatusWrapper& st) { FAtt->getInfo(&st, sizeof items, items, sizeof buf, buf); });
    if (buf[0] != isc_info_attachment_id)
        RaiseUsage(QStringLiteral("TIBDatabase.AttachmentId: сервер не сообщил номер подключения."));
    const unsigned len = buf[1] | (buf[2] << 8);
    qint64 id = 0;
    // little-endian, as every number of the information items
    for (unsigned i = 0; i < len && i < 8; ++i)
        id |= static_cast<qint64>(buf[3 + i]) << (8 * i);
    return id;
}

// A static lookup shared by every TIBDatabase in the process. It is true only while a helper with
// that id is open.
bool TIBDatabase::IsHelperAttachment(qint64 AId)
{
    std::lock_guard<std::mutex> lock(HelperLock());
    return HelperIds().count(AId) != 0;
}

// ---------------------------------------------------------------- statement cache

IStatement* TIBDatabase::TakeCached(const QString& AText)
{
    // Removes and returns the first entry whose sent text matches exactly, so one prepared
    // statement is never held by two TIBSQL objects at once. Returns null when nothing matches.
    std::lock_guard<std::mutex> lock(FCacheLock);
    for (auto it = FCache.begin(); it != FCache.end(); ++it) {
        if (it->Text == AText) {
            IStatement* stmt = it->Stmt;
            FCache.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

namespace {

// A failed free() is swallowed, and the interface is released instead, so the reference is still
// given back.
void FreeStatement(IStatement* AStatement)
{
    try {
        Client([&](ThrowStatusWrapper& st) { AStatement->free(&st); });
    } catch (...) {
        AStatement->release();
    }
}

// What may be run again as it was prepared; a schema change is prepared anew each time.
bool IsCacheable(unsigned AType)
{
    switch (AType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keeps the statement only when the cache is on, the database is attached, the kind is cacheable
// and the statement was prepared in the current epoch; in every other case it is freed. New
// entries go to the front, and the back one is evicted once the size exceeds StatementCacheLimit.
// Example: with a limit of 2, caching A then B gives B, A; putting C gives C, B and frees A.
void TIBDatabase::PutCached(const QString& AText, IStatement* AStatement, unsigned AType, quint64 AEpoch)
{
    IStatement* evicted = nullptr;
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (FCacheOn && FAtt && IsCacheable(AType) && AEpoch == FCacheEpoch) {
            FCache.push_front(TCached{AText, AStatement});
            AStatement = nullptr;
            if (static_cast<int>(FCache.size()) > StatementCacheLimit) {
                evicted = FCache.back().Stmt;
                FCache.pop_back();
            }
        }
    }
    // Freeing happens outside FCacheLock, because it calls the client, which can throw.
    if (AStatement)
        FreeStatement(AStatement);
    if (evicted)
        FreeStatement(evicted);
}

// The list is swapped out under the lock and freed outside it, so TakeCached and PutCached on
// other threads never wait on client calls.
void TIBDatabase::FreeCached()
{
    std::list<TCached> cache;
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        cache.swap(FCache);
        // statements their objects still hold are freed, not kept, when given back
        ++FCacheEpoch;
    }
    for (const TCached& c : cache)
        FreeStatement(c.Stmt);
}

void TIBDatabase::ClearStatementCache()
{
    FreeCached();
}

int TIBDatabase::CachedStatementCount() const
{
    std::lock_guard<std::mutex> lock(FCacheLock);
    return static_cast<int>(FCache.size());
}

// Turning the cache off also empties it; turning it back on starts from an empty cache.
void TIBDatabase::SetStatementCacheOn(bool AValue)
{
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        FCacheOn = AValue;
    }
    if (!AValue)
        FreeCached();
}

// ---------------------------------------------------------------- cancelling

void TIBDatabase::CancelOperation()
{
    // Meant for another thread: FCancelLock orders this call with changes to FAtt and the busy
    // count, so a cancel is only sent while some TBusy is alive on an attached database. It uses
    // its own status object rather than the thread-local one in Client, and its errors are not
    // raised.
    std::lock_guard<std::mutex> lock(FCancelLock);
    if (!FAtt || FBusy == 0)
        return;
    CheckStatusWrapper st(Master()->getStatus());
    FAtt->cancelOperation(&st, fb_cancel_raise);
    // a cancel that found the engine between two requests stays pending on the
    // attachment; EndBusy takes it back so that it cannot hit the next statement.
    // A second cancel that finds nothing running must not forget the first one.
    if (!(st.getState() & IStatus::STATE_ERRORS))
        FCancelSent = true;
    st.dispose();
}

bool TIBDatabase::Busy()
{
    std::lock_guard<std::mutex> lock(FCancelLock);
    return FBusy > 0;
}

// Calls nest: a fetch inside a longer operation adds to the count instead of starting a new one.
void TIBDatabase::BeginBusy()
{
    std::lock_guard<std::mutex> lock(FCancelLock);
    ++FBusy;
}

void TIBDatabase::EndBusy()
{
    std::lock_guard<std::mutex> lock(FCancelLock);
    // Only the last TBusy to end deals with a sent cancel. Example: a count going from 2 to 1
    // returns here, and one going from 1 to 0 with FCancelSent set goes on.
    if (--FBusy > 0 || !FCancelSent)
        return;
    FCancelSent = false;
    if (!FAtt)
        return;
    CheckStatusWrapper st(Master()->getStatus());
    // The pending request is dropped by disabling and then re-enabling cancellation. The status is
    // reset between the two calls, and errors from either are not checked.
    FAtt->cancelOperation(&st, fb_cancel_disable);
    st.init();
    FAtt->cancelOperation(&st, fb_cancel_enable);
    st.dispose();
}

// A scope guard that pairs BeginBusy with EndBusy, so the count also falls when the wrapped client
// call throws.
TIBDatabase::TBusy::TBusy(TIBDatabase* ADatabase) : FDatabase(ADatabase)
{
    FDatabase->BeginBusy();
}

TIBDatabase::TBusy::~TBusy()
{
    FDatabase->EndBusy();
}

// ---------------------------------------------------------------- TIBTransaction

TIBTransaction::TIBTransaction(TIBDatabase* ADatabase) : FDatabase(ADatabase)
{
    // Registered so that the database can roll it back on Close and detach it when the database is
    // destroyed.
    FDatabase->FTransactions.insert(this);
}

// An active transaction is rolled back; if that throws and FTra is still set, the interface is
// released. Cursors still listed as open are only unlinked here, not closed, and the database
// registration is removed unless the database is already gone.
TIBTransaction::~TIBTransaction()
{
    if (FTra) {
        try {
            Rollback();
        } catch (...) {
            if (FTra)
                FTra->release();
        }
    }
    for (TIBSQL* s : FOpenCursors)
        s->FCursor = nullptr;
    if (FDatabase)
        FDatabase->FTransactions.erase(this);
}

void TIBTransaction::StartTransaction()
{
    // Each Params entry is trimmed and matched without case to one TPB tag, in the order given. An
    // unknown word raises before any transaction starts, and an empty Params sends an empty block.
    if (!FDatabase)
        RaiseUsage(QStringLiteral("Нет подключения к базе данных."));
    FDatabase->CheckConnected();
    if (FTra)
        RaiseUsage(QStringLiteral("Транзакция уже запущена."));
    FTra = Client([&](ThrowStatusWrapper& st) {
        IXpbBuilder* tpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        struct Release {
            IXpbBuilder* B;
            ~Release() { B->dispose(); }
        } release{tpb};
        static const QHash<QString, unsigned char> tags = {
            {QStringLiteral("read"), isc_tpb_read},
            {QStringLiteral("write"), isc_tpb_write},
            {QStringLiteral("nowait"), isc_tpb_nowait},
            {QStringLiteral("wait"), isc_tpb_wait},
            {QStringLiteral("read_committed"), isc_tpb_read_committed},
            {QStringLiteral("rec_version"), isc_tpb_rec_version},
            {QStringLiteral("no_rec_version"), isc_tpb_no_rec_version},
            {QStringLiteral("concurrency"), isc_tpb_concurrency},
            {QStringLiteral("consistency"), isc_tpb_consistency},
        };
        for (const QString& p : Params) {
            const auto it = tags.find(p.trimmed().toLower());
            if (it == tags.end())
                RaiseUsage(QStringLiteral("TIBTransaction: неизвестный параметр транзакции \"%1\".").arg(p));
            tpb->insertTag(&st, it.value());
        }
        return FDatabase->FAtt->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    });
}

// Iterates a copy, because each Close removes its statement from FOpenCursors.
void TIBTransaction::CloseCursors()
{
    const std::set<TIBSQL*> open = FOpenCursors;
    for (TIBSQL* s : open)
        s->Close();
}

// Open cursors are closed first. When the transaction ran DDL, the cache is emptied on both sides
// of the commit. FTra and FRanDDL are cleared only after commit succeeds, so a failed commit
// leaves the transaction open for Rollback.
void TIBTransaction::Commit()
{
    if (!FTra)
        RaiseUsage(QStringLiteral("Транзакция не запущена."));
    CloseCursors();
    // a drop is carried out at the commit and fails while a statement holds the table
    if (FRanDDL && FDatabase)
        FDatabase->ClearStatementCache();
    Client([&](ThrowStatusWrapper& st) { FTra->commit(&st); });
    FTra = nullptr;
    if (FRanDDL && FDatabase)
        FDatabase->ClearStatementCache();
    FRanDDL = false;
}

// FTra is cleared before the engine call, so even a failed rollback leaves this object without a
// transaction. On failure the interface is released and the error rethrown.
void TIBTransaction::Rollback()
{
    if (!FTra)
        RaiseUsage(QStringLiteral("Транзакция не запущена."));
    CloseCursors();
    ITransaction* tra = FTra;
    FTra = nullptr;
    // statements prepared after the change may name what the rollback removes
    const bool ranDDL = FRanDDL;
    FRanDDL = false;
    if (ranDDL && FDatabase)
        FDatabase->ClearStatementCache();
    try {
        Client([&](ThrowStatusWrapper& st) { tra->rollback(&st); });
    } catch (...) {
        tra->release();
        throw;
    }
}

// ---------------------------------------------------------------- parameters

TParsedSQL ParseParams(const QString& AText)
{
    // Copies the text, replacing each :name with ? and listing the names in order of appearance,
    // repeats included. Quoted text and comments are copied untouched, so a colon inside them is
    // not a parameter. Example: "a = :x and b = ':y' or c = :x" gives "a = ? and b = ':y' or c =
    // ?" with names x, x. An unclosed quote or block comment takes in the rest of the text.
    TParsedSQL r;
    r.Text.reserve(AText.size());
    const qsizetype n = AText.size();
    auto isNameChar = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c == u'\'' || c == u'"') {
            // literal or quoted identifier; a doubled quote inside reads as closing and reopening
            const qsizetype close = AText.indexOf(c, i + 1);
            const qsizetype last = close < 0 ? n - 1 : close;
            r.Text += AText.mid(i, last - i + 1);
            i = last;
        } else if (c == u'/' && i + 1 < n && AText[i + 1] == u'*') {
            const qsizetype close = AText.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype last = close < 0 ? n - 1 : close + 1;
            r.Text += AText.mid(i, last - i + 1);
            i = last;
        } else if (c == u'-' && i + 1 < n && AText[i + 1] == u'-') {
            // A line comment runs through its newline, or to the end of the text when there is
            // none.
            qsizetype eol = AText.indexOf(u'\n', i);
            const qsizetype last = eol < 0 ? n - 1 : eol;
            r.Text += AText.mid(i, last - i + 1);
            i = last;
        } else if (c == u':' && i + 1 < n && isNameChar(AText[i + 1])) {
            // A name is the longest run of ASCII letters, digits, _ and $. A colon followed by
            // anything else is copied as it is.
            qsizetype j = i + 1;
            while (j < n && isNameChar(AText[j]))
                ++j;
            r.Names.append(AText.mid(i + 1, j - i - 1));
            r.Text += u'?';
            i = j - 1;
        } else {
            r.Text += c;
        }
    }
    return r;
}

// ---------------------------------------------------------------- TIBSQL

TIBSQL::TIBSQL(TIBDatabase* ADatabase, TIBTransaction* ATransaction)
    : FDatabase(ADatabase), FTransaction(ATransaction)
{
    // Registered so that the database can unprepare this statement on Close and detach it when the
    // database is destroyed.
    FDatabase->FStatements.insert(this);
}

TIBSQL::~TIBSQL()
{
    try {
        Unprepare();
    } catch (...) {
    }
    if (FDatabase)
        FDatabase->FStatements.erase(this);
}

// Called when the database goes away. The statement pointer is dropped without being freed, and
// every link is cut, so a later Prepare raises "no connection" instead of touching objects that
// are gone.
void TIBSQL::Detach()
{
    CloseCursor();
    FStmt = nullptr;
    if (FOutMeta)
        FOutMeta->release();
    FOutMeta = nullptr;
    FDatabase = nullptr;
    FTransaction = nullptr;
}

void TIBSQL::SetSQL(const QString& AText)
{
    // Splits on CR, LF or CRLF, counting a CRLF as one break. A trailing break gives a final empty
    // line: "a\r\nb\n" gives a, b and "".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(AText.mid(start, i - start));
        if (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(AText.mid(start));
    SetSQL(lines);
}

void TIBSQL::SetSQL(const QStringList& ALines)
{
    // Setting new text unprepares first. Names that differ only in case share one value slot, and
    // FParamPositions maps every ? marker, in order, to its slot, so two uses of :id take one
    // value. All values reset to null. With ParamCheck off the text is sent unchanged and has no
    // parameters.
    Unprepare();
    FSQL = ALines;
    FParamNames.clear();
    FParamPositions.clear();
    FParams.clear();
    const TParsedSQL parsed = ParamCheck ? ParseParams(Text()) : TParsedSQL{Text(), {}};
    FSentText = parsed.Text;
    for (const QString& name : parsed.Names) {
        qsizetype idx = -1;
        for (qsizetype k = 0; k < FParamNames.size(); ++k)
            if (FParamNames[k].compare(name, Qt::CaseInsensitive) == 0)
                idx = k;
        if (idx < 0) {
            idx = FParamNames.size();
            FParamNames.append(name);
        }
        FParamPositions.push_back(static_cast<int>(idx));
    }
    FParams.assign(FParamNames.size(), TIBParam{Variant::Null()});
}

void TIBSQL::AddSQL(const QString& ALine)
{
    // The whole text is parsed again, so values bound before are reset to null.
    QStringList lines = FSQL;
    lines.append(ALine);
    SetSQL(lines);
}

void TIBSQL::ClearSQL()
{
    SetSQL(QStringList());
}

// Every line, the last included, ends with CRLF. This text is parsed, and after the parameter
// markers are put in, it is sent and used as the cache key.
QString TIBSQL::Text() const
{
    QString t;
    for (const QString& line : FSQL) {
        t += line;
        t += QLatin1String("\r\n");
    }
    return t;
}

TIBParam& TIBSQL::ParamByName(const QString& AName)
{
    // Name lookup ignores case, as SetSQL does when it folds names to slots; an unknown name
    // raises.
    for (qsizetype k = 0; k < FParamNames.size(); ++k)
        if (FParamNames[k].compare(AName, Qt::CaseInsensitive) == 0)
            return FParams[k];
    RaiseUsage(QStringLiteral("Параметр \"%1\" в запросе не найден.").arg(AName));
}

// Resets the row and column state, then hands the statement back to the database's cache with the
// epoch it was prepared in. Without a database the statement is freed directly.
void TIBSQL::Unprepare()
{
    CloseCursor();
    FEof = true;
    FHasRow = false;
    FRecordCount = 0;
    FCols.clear();
    FColIndex.clear();
    FOutBuffer.clear();
    if (FOutMeta) {
        FOutMeta->release();
        FOutMeta = nullptr;
    }
    if (FStmt) {
        IStatement* stmt = FStmt;
        FStmt = nullptr;
        if (FDatabase)
            FDatabase->PutCached(FSentText, stmt, FStmtType, FCacheEpoch);
        else
            FreeStatement(stmt);
    }
}

void TIBSQL::FreeHandle()
{
    Unprepare();
}

void TIBSQL::Prepare()
{
    // The epoch is read before the cache is searched, so a FreeCached after this point makes
    // PutCached free the statement when it comes back. A cache hit skips the engine, so it is not
    // counted in FPrepareCount and does not call OnPrepare. Metadata is read again for hit and
    // miss alike; if that fails, the statement goes back through Unprepare.
    if (FStmt)
        return;
    if (!FDatabase || !FDatabase->FAtt)
        RaiseUsage(QStringLiteral("Нет подключения к базе данных."));
    if (!FTransaction || !FTransaction->FTra)
        RaiseUsage(QStringLiteral("Транзакция не запущена."));
    // a prepared statement runs in any transaction of its attachment
    {
        std::lock_guard<std::mutex> lock(FDatabase->FCacheLock);
        FCacheEpoch = FDatabase->FCacheEpoch;
    }
    FStmt = FDatabase->TakeCached(FSentText);
    if (!FStmt) {
        const QByteArray text = FSentText.toUtf8();
        TIBDatabase::TBusy busy(FDatabase);
        // Prepared in dialect 3, with the metadata fetched along with the prepare.
        Client([&](ThrowStatusWrapper& st) {
            FStmt = FDatabase->FAtt->prepare(&st, FTransaction->FTra, 0, text.constData(), 3,
                                             IStatement::PREPARE_PREFETCH_METADATA);
        });
        ++FDatabase->FPrepareCount;
        if (FDatabase->OnPrepare)
            FDatabase->OnPrepare(FSentText);
    }
    try {
        ReadMetadata();
    } catch (...) {
        Unprepare();
        throw;
    }
}

// A column's name is its alias, or the field name when the alias is empty. The type's low bit,
// which marks a nullable column, is masked off. FColIndex keeps the first column of each name, so
// with duplicate names a lookup finds the leftmost. The output buffer is sized to the whole
// message that execute and fetchNext fill.
void TIBSQL::ReadMetadata()
{
    Client([&](ThrowStatusWrapper& st) {
        FStmtType = FStmt->getType(&st);
        FOutMeta = FStmt->getOutputMetadata(&st);
        const unsigned count = FOutMeta->getCount(&st);
        FCols.clear();
        FColIndex.clear();
        for (unsigned i = 0; i < count; ++i) {
            TCol c;
            const char* alias = FOutMeta->getAlias(&st, i);
            c.Name = QString::fromUtf8(alias && *alias ? alias : FOutMeta->getField(&st, i));
            c.Type = FOutMeta->getType(&st, i) & ~1u;
            c.Scale = FOutMeta->getScale(&st, i);
            c.Length = FOutMeta->getLength(&st, i);
            c.CharSet = FOutMeta->getCharSet(&st, i);
            c.Offset = FOutMeta->getOffset(&st, i);
            c.NullOffset = FOutMeta->getNullOffset(&st, i);
            if (!FColIndex.contains(c.Name))
                FColIndex.insert(c.Name, static_cast<int>(i));
            FCols.push_back(std::move(c));
        }
        FOutBuffer.assign(FOutMeta->getMessageLength(&st), 0);
    });
}

// Builds one input slot per ? marker and sets its type from the bound Variant's kind, overriding
// the type the engine described. The buffer is then laid out from the new metadata's offsets. With
// no markers nothing is built and AMeta stays null; the caller releases the metadata.
void TIBSQL::BuildInput(std::vector<unsigned char>& ABuffer, IMessageMetadata*& AMeta)
{
    AMeta = nullptr;
    if (FParamPositions.empty())
        return;
    Client([&](ThrowStatusWrapper& st) {
        IMessageMetadata* described = FStmt->getInputMetadata(&st);
        IMetadataBuilder* b = described->getBuilder(&st);
        described->release();
        struct Release {
            IMetadataBuilder* B;
            ~Release() { B->release(); }
        } release{b};
        const unsigned n = static_cast<unsigned>(FParamPositions.size());
        std::vector<QByteArray> texts(n);
        for (unsigned i = 0; i < n; ++i) {
            const Variant& v = FParams[FParamPositions[i]].Value;
            switch (v.Kind()) {
            case Variant::vkInt:
            case Variant::vkBool:
                b->setType(&st, i, SQL_LONG);
                b->setLength(&st, i, sizeof(ISC_LONG));
                b->setScale(&st, i, 0);
                break;
            case Variant::vkFixed:
                b->setType(&st, i, SQL_INT64);
                b->setLength(&st, i, sizeof(ISC_INT64));
                // Scale -4 declares four decimals in the 64-bit integer that RawScaled gives, the
                // same scale ScaledValue reads back.
                b->setScale(&st, i, -4);
                break;
            case Variant::vkFloat:
                b->setType(&st, i, SQL_DOUBLE);
                b->setLength(&st, i, sizeof(double));
                b->setScale(&st, i, 0);
                break;
            case Variant::vkString:
                texts[i] = v.AsString().toUtf8();
                b->setType(&st, i, SQL_VARYING);
                b->setLength(&st, i, std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
                b->setCharSet(&st, i, CsUtf8);
                break;
            case Variant::vkDate:
                b->setType(&st, i, SQL_TYPE_DATE);
                b->setLength(&st, i, sizeof(ISC_DATE));
                break;
            case Variant::vkNull:
            case Variant::vkEmpty:
                // A null keeps the type the engine described for that marker; only its null flag
                // below marks it.
                break;   // the described type, with its null flag set
            }
        }
        AMeta = b->getMetadata(&st);
        ABuffer.assign(AMeta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < n; ++i) {
            const Variant& v = FParams[FParamPositions[i]].Value;
            unsigned char* p = ABuffer.data() + AMeta->getOffset(&st, i);
            // Every slot gets a null flag: -1 for null or empty, 0 otherwise.
            const short null = v.IsNullOrEmpty() ? -1 : 0;
            std::memcpy(ABuffer.data() + AMeta->getNullOffset(&st, i), &null, sizeof null);
            switch (v.Kind()) {
            case Variant::vkInt:
            case Variant::vkBool: {
                const ISC_LONG x = v.AsInteger();
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case Variant::vkFixed: {
                const ISC_INT64 x = v.RawScaled();
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case Variant::vkFloat: {
                const double x = v.AsFloat();
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case Variant::vkString: {
                // A varchar slot is a two-byte length followed by the bytes.
                const unsigned short len = static_cast<unsigned short>(texts[i].size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + sizeof len, texts[i].constData(), len);
                break;
            }
            case Variant::vkDate: {
                // The inverse of ColumnValue's date decoding: the engine's day number is the
                // Julian day minus 2400001.
                const ISC_DATE x = static_cast<ISC_DATE>(v.AsDate().toJulianDay() - 2400001);
                std::memcpy(p, &x, sizeof x);
                break;
            }
            default:
                break;
            }
        }
    });
}

void TIBSQL::ExecQuery()
{
    // Prepares if needed, then closes any earlier cursor and resets the row state before the
    // statement runs again.
    Prepare();
    CloseCursor();
    FEof = true;
    FHasRow = false;
    FRecordCount = 0;
    if (!FTransaction || !FTransaction->FTra)
        RaiseUsage(QStringLiteral("Транзакция не запущена."));
    std::vector<unsigned char> in;
    IMessageMetadata* inMeta = nullptr;
    BuildInput(in, inMeta);
    struct Release {
        IMessageMetadata*& M;
        ~Release() { if (M) M->release(); }
    } release{inMeta};
    const bool select = IsSelect(FStmtType);
    // An injected failure: when the execution count reaches FFailAt, the statement raises EIBError
    // with FFailCodes, and FFailAt resets to 0, so it happens only once.
    if (++FDatabase->FExecCount == FDatabase->FFailAt) {
        FDatabase->FFailAt = 0;
        throw EIBError(QStringLiteral("Сбой оператора, вызванный для проверки."), FDatabase->FFailCodes);
    }
    // A schema change empties the cache before running, and marks the transaction so that its
    // Commit or Rollback empties the cache again.
    if (FStmtType == isc_info_sql_stmt_ddl) {
        // kept statements hold the tables a change may drop or alter
        FDatabase->ClearStatementCache();
        FTransaction->FRanDDL = true;
    }
    TIBDatabase::TBusy busy(FDatabase);
    Client([&](ThrowStatusWrapper& st) {
        if (select) {
            FCursor = FStmt->openCursor(&st, FTransaction->FTra, inMeta, in.empty() ? nullptr : in.data(), FOutMeta, 0);
        } else {
            FStmt->execute(&st, FTransaction->FTra, inMeta, in.empty() ? nullptr : in.data(),
                           FCols.empty() ? nullptr : FOutMeta, FCols.empty() ? nullptr : FOutBuffer.data());
        }
    });
    // A select fetches its first row at once, so Eof is already right after ExecQuery: an empty
    // result gives Eof true and no current row.
    if (select) {
        FTransaction->FOpenCursors.insert(this);
        FEof = !FetchNext();
    } else if (!FCols.empty()) {
        // execute procedure, insert … returning: one row of results
        FHasRow = true;
        FEof = false;
        FRecordCount = 1;
    }
}

// Only RESULT_OK counts as a row; the end of data returns false and leaves FHasRow false.
// FRecordCount counts the rows fetched so far, not the size of the result.
bool TIBSQL::FetchNext()
{
    FHasRow = false;
    if (!FCursor)
        return false;
    TIBDatabase::TBusy busy(FDatabase);
    const int r = Client([&](ThrowStatusWrapper& st) { return FCursor->fetchNext(&st, FOutBuffer.data()); });
    if (r != IStatus::RESULT_OK)
        return false;
    FHasRow = true;
    ++FRecordCount;
    return true;
}

// Once Eof is set, further calls do nothing and reach no engine.
void TIBSQL::Next()
{
    if (FEof)
        return;
    FEof = !FetchNext();
}

// Unlinks from the transaction before closing. A failed close is swallowed, and the interface is
// released instead.
void TIBSQL::CloseCursor()
{
    if (!FCursor)
        return;
    IResultSet* cursor = FCursor;
    FCursor = nullptr;
    if (FTransaction)
        FTransaction->FOpenCursors.erase(this);
    try {
        Client([&](ThrowStatusWrapper& st) { cursor->close(&st); });
    } catch (...) {
        cursor->release();
    }
}

void TIBSQL::Close()
{
    CloseCursor();
    FEof = true;
    FHasRow = false;
}

TIBField TIBSQL::Fields(int AIndex) const
{
    // Indices run from 0 to FieldCount()-1; anything else raises.
    if (AIndex < 0 || AIndex >= FieldCount())
        RaiseUsage(QStringLiteral("Столбец с номером %1 в результате запроса не найден.").arg(AIndex));
    return TIBField(this, AIndex);
}

int TIBSQL::FieldIndex(const QString& AName) const
{
    // An exact match first, then a case-insensitive scan in column order; -1 when absent.
    const auto it = FColIndex.constFind(AName);
    if (it != FColIndex.constEnd())
        return it.value();
    for (int i = 0; i < FieldCount(); ++i)
        if (FCols[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TIBField TIBSQL::FieldByName(const QString& AName) const
{
    const int i = FieldIndex(AName);
    if (i < 0)
        RaiseUsage(QStringLiteral("Столбец \"%1\" в результате запроса не найден.").arg(AName));
    return TIBField(this, i);
}

void TIBSQL::CheckRow(int AIndex) const
{
    // Raises when there is no current row, naming the column asked for.
    if (!FHasRow)
        RaiseUsage(QStringLiteral("Нет текущей строки результата запроса (столбец \"%1\").").arg(FCols[AIndex].Name));
}

bool TIBSQL::ColumnIsNull(int AIndex) const
{
    CheckRow(AIndex);
    short null = 0;
    // The null flag is a short in the output buffer; any value other than 0 means null.
    std::memcpy(&null, FOutBuffer.data() + FCols[AIndex].NullOffset, sizeof null);
    return null != 0;
}

namespace {

// Scale 0 gives an integer. Scales -1 to -4 are widened to four decimals when the multiplication
// fits: 1250 at scale -2 gives m = 100 and raw 125000, read as 12.5. On overflow, and for scales
// below -4 or above 0, the value falls back to a double.
Variant ScaledValue(qint64 AValue, int AScale)
{
    if (AScale == 0)
        return Variant(AValue);
    if (AScale < 0 && AScale >= -4) {
        qint64 m = 1;
        for (int i = AScale; i > -4; --i)
            m *= 10;
        qint64 scaled = 0;
        if (!__builtin_mul_overflow(AValue, m, &scaled))
            return Variant::FromScaled(scaled);
    }
    double p = 1;
    for (int i = 0; i < std::abs(AScale); ++i)
        p *= 10;
    // one division, so the result is the double nearest to the decimal value
    return Variant(AScale < 0 ? static_cast<double>(AValue) / p : static_cast<double>(AValue) * p);
}

// An open BLOB that is given back whatever happens: when reading it failed
// (or closing it did) it is cancelled, and released if even that fails.
struct TBlobHandle {
    IBlob* B;
    ~TBlobHandle()
    {
        if (!B)
            return;
        CheckStatusWrapper st(Master()->getStatus());
        B->cancel(&st);
        if (st.getState() & IStatus::STATE_ERRORS)
            B->release();
        st.dispose();
    }
};

// Uses memcpy because buffer offsets need not be aligned for T.
template <class T>
T Read(const unsigned char* P)
{
    T v;
    std::memcpy(&v, P, sizeof v);
    return v;
}

} // namespace

Variant TIBSQL::ColumnValue(int AIndex) const
{
    // A null column gives Variant::Null whatever its type. The other cases decode the bytes at the
    // column's offset.
    if (ColumnIsNull(AIndex))
        return Variant::Null();
    const TCol& c = FCols[AIndex];
    const unsigned char* p = FOutBuffer.data() + c.Offset;
    switch (c.Type) {
    case SQL_VARYING: {
        // Varchar is a two-byte length and then the bytes. OCTETS columns are decoded byte for
        // byte as Latin-1, and all other charsets as UTF-8.
        const unsigned short len = Read<unsigned short>(p);
        const char* s = reinterpret_cast<const char*>(p + 2);
        return Variant(c.CharSet == CsOctets ? QString::fromLatin1(s, len) : QString::fromUtf8(s, len));
    }
    case SQL_TEXT: {
        const char* s = reinterpret_cast<const char*>(p);
        // CHAR values come padded with spaces to the declared byte length; trailing spaces are
        // trimmed, so 'ab' in CHAR(5) reads as ab.
        unsigned len = c.Length;
        while (len > 0 && s[len - 1] == ' ')
            --len;
        return Variant(c.CharSet == CsOctets ? QString::fromLatin1(s, len) : QString::fromUtf8(s, len));
    }
    case SQL_SHORT:
        return ScaledValue(Read<ISC_SHORT>(p), c.Scale);
    case SQL_LONG:
        return ScaledValue(Read<ISC_LONG>(p), c.Scale);
    case SQL_INT64:
        return ScaledValue(Read<ISC_INT64>(p), c.Scale);
    case SQL_FLOAT:
        return Variant(static_cast<double>(Read<float>(p)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Variant(Read<double>(p));
    case SQL_TYPE_DATE:
        return Variant(QDate::fromJulianDay(static_cast<qint64>(Read<ISC_DATE>(p)) + 2400001));
    case SQL_TIMESTAMP:
        // A timestamp keeps only its date part.
        return Variant(QDate::fromJulianDay(static_cast<qint64>(Read<ISC_TIMESTAMP>(p).timestamp_date) + 2400001));
    case SQL_TYPE_TIME: {
        const ISC_TIME t = Read<ISC_TIME>(p);
        // The time value divided by 10 gives milliseconds. It is returned as HH:mm:ss text, with
        // the fraction of a second dropped.
        return Variant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10)).toString(QStringLiteral("HH:mm:ss")));
    }
    case SQL_BOOLEAN:
        return Variant(Read<FB_BOOLEAN>(p) != 0);
    case SQL_NULL:
        return Variant::Null();
    // The whole blob is read into memory in 16 KiB pieces. RESULT_SEGMENT marks a piece that fills
    // only part of a segment and is appended like a whole one. IBBlobSegmentRead, when set, is
    // called after each piece. The bytes are decoded as Latin-1 for OCTETS and as UTF-8 otherwise.
    case SQL_BLOB: {
        ISC_QUAD id = Read<ISC_QUAD>(p);
        QByteArray data;
        Client([&](ThrowStatusWrapper& st) {
            TBlobHandle blob{FDatabase->FAtt->openBlob(&st, FTransaction->FTra, &id, 0, nullptr)};
            char buf[16384];
            for (;;) {
                unsigned got = 0;
                const int r = blob.B->getSegment(&st, sizeof buf, buf, &got);
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    data.append(buf, got);
                else
                    break;
                if (IBBlobSegmentRead)
                    IBBlobSegmentRead();
            }
            blob.B->close(&st);   // a closed blob has given its handle back
            blob.B = nullptr;
        });
        return Variant(c.CharSet == CsOctets ? QString::fromLatin1(data) : QString::fromUtf8(data));
    }
    }
    // Reached only for a column type the switch does not handle.
    RaiseUsage(QStringLiteral("Столбец \"%1\": тип данных %2 не поддерживается.").arg(c.Name).arg(c.Type));
}

// A field is only an owner and a column index. Each accessor reads the owner's current row, so a
// field taken before Next sees the next row's value.
QString TIBField::Name() const
{
    return FOwner->FCols[FIndex].Name;
}

bool TIBField::IsNull() const
{
    return FOwner->ColumnIsNull(FIndex);
}

Variant TIBField::AsVariant() const
{
    return FOwner->ColumnValue(FIndex);
}

QString TIBField::AsString() const
{
    return FOwner->ColumnValue(FIndex).AsString();
}

int TIBField::AsInteger() const
{
    const Variant v = FOwner->ColumnValue(FIndex);
    // A null reads as 0.
    return v.IsNull() ? 0 : v.AsInteger();
}

// ---------------------------------------------------------------- TIBEvents

// What the engine calls: counted by references, because the engine may hold it
// a little longer than the events object that queued it.
class TIBEvents::TSink : public IEventCallbackImpl<TIBEvents::TSink, ThrowStatusWrapper> {
public:
    explicit TSink(TIBEvents* AOwner) : FOwner(AOwner) {}

    void addRef() override { ++FRefs; }
    // The count starts at one, held by the TIBEvents. The sink deletes itself only when the count
    // reaches zero.
    int release() override
    {
        if (--FRefs != 0)
            return 1;
        delete this;
        return 0;
    }
    // Runs on the engine's thread. FLock keeps Orphan from clearing the owner while a delivery is
    // in progress.
    void eventCallbackFunction(unsigned ALength, const unsigned char* AEvents) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FOwner)
            FOwner->Delivered(ALength, AEvents);
    }
    void Orphan()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOwner = nullptr;
    }

private:
    std::atomic<int> FRefs{1};
    std::mutex FLock;
    TIBEvents* FOwner;
};

// Builds the event block with every count at zero. Names must be 1 to 255 UTF-8 bytes, because the
// length is one byte: the name ab adds 02 'a' 'b' 00 00 00 00.
TIBEvents::TIBEvents(TIBDatabase* ADatabase, const QStringList& ANames, std::function<void()> AOnPosted)
    : FDatabase(ADatabase), FOnPosted(std::move(AOnPosted))
{
    // the event parameter block: its version, then per name its length, the name
    // and the count last seen (little-endian)
    FBuffer.push_back(1);
    for (const QString& name : ANames) {
        const QByteArray n = name.toUtf8();
        if (n.isEmpty() || n.size() > 255)
            RaiseUsage(QStringLiteral("TIBEvents: недопустимое имя события \"%1\".").arg(name));
        FBuffer.push_back(static_cast<unsigned char>(n.size()));
        FBuffer.insert(FBuffer.end(), n.begin(), n.end());
        FBuffer.insert(FBuffer.end(), 4, 0);
    }
    FSink = new TSink(this);
    FDatabase->FEvents.insert(this);
}

TIBEvents::~TIBEvents()
{
    Cancel();
    if (FDatabase)
        FDatabase->FEvents.erase(this);
    // The engine may still call a cancelled interest's callback from its own
    // thread after cancel() returned, holding no reference of its own: the sink,
    // orphaned, is never freed. It is a few bytes per interest, kept reachable.
    FSink->Orphan();
    static std::mutex keptLock;
    static auto* const kept = new std::vector<TSink*>();   // never destroyed: the engine may outlive statics
    std::lock_guard<std::mutex> lock(keptLock);
    kept->push_back(FSink);
}

// Registers interest again and returns the number of posts since the previous registration: for
// each name, the delivered count minus the count last sent, never below zero. Example: sent 3 and
// delivered 5 adds 2. The first delivery returns -1, because the zeros sent at construction are
// not real counts. Without a delivery of matching size the result is 0 and the old counts are sent
// again.
int TIBEvents::Queue()
{
    if (!FDatabase)
        RaiseUsage(QStringLiteral("Нет подключения к базе данных."));
    FDatabase->CheckConnected();
    if (FEvents) {
        // delivered already: the engine is done with it
        CheckStatusWrapper st(Master()->getStatus());
        FEvents->cancel(&st);
        st.dispose();
        FEvents->release();
        FEvents = nullptr;
    }
    int posts = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Only a delivery whose block has the same size as the sent one is compared; otherwise the
        // byte offsets would not line up.
        if (FDelivery.size() == FBuffer.size()) {
            // per name: its length, the name, then the count
            for (size_t i = 1; i < FBuffer.size();) {
                const size_t at = i + 1 + FBuffer[i];
                if (at + 4 > FBuffer.size())
                    break;
                auto count = [&](const std::vector<unsigned char>& AB) {
                    return static_cast<qint64>(AB[at] | (AB[at + 1] << 8) | (AB[at + 2] << 16)
                                               | (static_cast<quint32>(AB[at + 3]) << 24));
                };
                posts += static_cast<int>(std::max<qint64>(0, count(FDelivery) - count(FBuffer)));
                i = at + 4;
            }
            if (!FCountsKnown)
                posts = -1;
            FCountsKnown = true;
            FBuffer = FDelivery;
        }
        FDelivery.clear();
        FActive = true;
    }
    // If registering fails, the interest is marked inactive, so any stray callback is ignored.
    try {
        FEvents = Client([&](ThrowStatusWrapper& st) {
            return FDatabase->FAtt->queEvents(&st, FSink, static_cast<unsigned>(FBuffer.size()), FBuffer.data());
        });
    } catch (...) {
        std::lock_guard<std::mutex> lock(FLock);
        FActive = false;
        throw;
    }
    return posts;
}

void TIBEvents::Cancel()
{
    // The interface is taken out of FEvents before the calls, so a second Cancel does nothing.
    // Cancel errors are not raised.
    if (FEvents) {
        IEvents* events = FEvents;
        FEvents = nullptr;
        CheckStatusWrapper st(Master()->getStatus());
        events->cancel(&st);
        st.dispose();
        events->release();
    }
    // a delivery running now finishes first
    std::lock_guard<std::mutex> lock(FLock);
    FActive = false;
    FDelivery.clear();
}

int TIBEvents::DeliveryCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDeliveries;
}

// Accepts only the first delivery after each Queue; clearing FActive makes later calls wait for
// the next one. The block is cut to the sent block's length so that Queue can compare the two byte
// for byte. FOnPosted runs on the engine's thread with FLock held.
void TIBEvents::Delivered(unsigned ALength, const unsigned char* AEvents)
{
    std::lock_guard<std::mutex> lock(FLock);
    // a call without a block comes when the interest ends, not from a post
    if (!FActive || ALength == 0 || !AEvents)
        return;
    FActive = false;
    FDelivery.assign(AEvents, AEvents + std::min<size_t>(ALength, FBuffer.size()));
    ++FDeliveries;
    if (FOnPosted)
        FOnPosted();
}
