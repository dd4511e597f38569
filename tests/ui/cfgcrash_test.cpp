#include "configtest.h"
#include "core/pendwork.h"

#include <QProcess>

#include <csignal>

namespace {

// A configurator change whose program was killed between its two units of
// work is finished by the next login, before anything else.
class CfgCrashTest : public ConfigTest {
protected:
    // Makes the change in a program of its own on the database copy and kills
    // it (SIGKILL) once it stands between the change's two units of work.
    void KillBetweenUnits(const char* AKind)
    {
        QProcess p;
        p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/cfgstep_helper"));
        p.setArguments({Path, QString::fromLatin1(AKind)});
        p.start();
        ASSERT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
        QByteArray out;
        while (!out.contains("between") && p.waitForReadyRead(120000))
            out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("between")) << p.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGKILL), 0);
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    // A value read in a connection of its own, before the program starts.
    Variant Before(const QString& ASelect)
    {
        Variant r;
        Prepare([&](TDB& ADB) { r = SelectValue(ADB, ASelect); });
        return r;
    }
    int Marks() const
    {
        return Count(QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME starting with 'QUORVIX$PEND$'"));
    }
};

const QString SumsDisagree = QStringLiteral(
    "select count(*) from DEAL D where D.DEAL_PAIDSUM <> "
    "coalesce((select sum(P.DEALPAYM_SUM) from DEALPAYM P where P.DEAL_ID = D.DEAL_ID), 0)");

TEST_F(CfgCrashTest, ASummingFieldKilledBeforeItsSumsGetsThemAtTheNextLogin)
{
    ASSERT_GT(Before(QStringLiteral("select count(distinct DEAL_ID) from DEALPAYM")).AsInteger(), 10);
    ASSERT_NO_FATAL_FAILURE(KillBetweenUnits("agr"));
    // half made: the column and its triggers are there, the sums are not
    EXPECT_EQ(Before(QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'DEAL_PAIDSUM_'")),
              Variant(3));
    EXPECT_GT(Before(SumsDisagree).AsInteger(), 10);
    EXPECT_EQ(Before(QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME starting with 'QUORVIX$PEND$AGR$'")),
              Variant(1));

    Start();
    EXPECT_EQ(Count(SumsDisagree), 0) << "every deal holds the sum of its payments";
    EXPECT_EQ(Marks(), 0);
    TFld* f = FindFld(O("DEAL"), "DEAL_PAIDSUM");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->AgrFld(), O("DEALPAYM")->GetFldByField(QStringLiteral("DEALPAYM_SUM")));
    // and the triggers keep them so
    ExecSQL(*DB, QStringLiteral("update DEALPAYM set DEALPAYM_SUM = DEALPAYM_SUM + 1"));
    EXPECT_EQ(Count(SumsDisagree), 0);

    // the next login has nothing left to do
    Main.reset();
    Start();
    EXPECT_EQ(Count(SumsDisagree), 0);
}

TEST_F(CfgCrashTest, AHierarchyKilledBeforeItsRootGetsItAtTheNextLogin)
{
    const QString groupTable = QStringLiteral(
        "select G.OBJ_TABLE from OBJ G join DEP D on D.OBJ_ID = G.OBJ_ID join FLD F on F.FLD_ID = D.FLD_ID "
        "join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = 'PROD' and G.OBJ_TREE = 1");
    const int prods = Before(QStringLiteral("select count(*) from PROD")).AsInteger();
    ASSERT_GT(prods, 0);
    ASSERT_NO_FATAL_FAILURE(KillBetweenUnits("tree"));
    const QString groups = Before(groupTable).AsString();
    ASSERT_FALSE(groups.isEmpty()) << "the hierarchy's tables and rows were committed";
    EXPECT_EQ(Before(QStringLiteral("select count(*) from %1").arg(groups)), Variant(0)) << "no root yet";

    Start();
    EXPECT_EQ(Marks(), 0);
    TObjLink* tree = O("PROD")->GetObjTreeLink();
    ASSERT_NE(tree, nullptr);
    TObj* grp = tree->ParentObj();
    const QString key = grp->PKFld->Field();
    ASSERT_EQ(Count(QStringLiteral("select count(*) from %1").arg(groups)), 1);
    const int root = Count(QStringLiteral("select %1 from %2").arg(key, groups));
    EXPECT_EQ(Value(QStringLiteral("select %1 from %2").arg(grp->GetFldBySId(QStringLiteral("Name"))->Field(), groups)),
              Variant(QStringLiteral("Корень")));
    EXPECT_EQ(Count(QStringLiteral("select %1 + %2 * 10 from %3")
                        .arg(grp->GetFldBySId(QStringLiteral("Lft"))->Field(), grp->GetFldBySId(QStringLiteral("Rgt"))->Field(), groups)),
              21) << "the root spans 1 … 2";
    EXPECT_EQ(Count(QStringLiteral("select count(*) from PROD where %1 = %2").arg(tree->ChildFld()->Field()).arg(root)), prods)
        << "every product is under the root";

    // the window shows the root in its tree, its products under it
    QAction* item = nullptr;
    for (QAction* a : Main->miData->actions())
        if (a->text() == O("PROD")->Capt2() + QStringLiteral(" (Спр.)"))
            item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NE(DataWindow("PROD"), nullptr);
    TWinData& data = *DataWindow("PROD")->WinData;
    ASSERT_NE(data.WinTreeGrp, nullptr);
    EXPECT_TRUE(data.WinTreeGrp->SetFocusRecId(Variant(root)));
    EXPECT_EQ(int(GridKeys(*data.WinTbl).size()), prods);
}

// Work that cannot be finished at a login is reported; the login goes on, and
// the work stays marked for the next one.
TEST_F(CfgCrashTest, WorkThatCannotBeFinishedIsReportedAndLeftForTheNextLogin)
{
    ASSERT_NO_FATAL_FAILURE(KillBetweenUnits("agr"));
    auto login = [] {
        OnModal(QStringLiteral("Вход в систему"), [](QWidget* AW) {
            QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
            ASSERT_TRUE(pas);
            Type(pas, TestAdminPassword);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
    };
    Main = std::make_unique<TMainForm>();
    // the unit that would finish the work fails at its commit
    int commits = 0;
    DB->BeforeCommit = [&] {
        if (++commits == 2)
            RaisePos(QStringLiteral("Сбой записи."));
    };
    QString error;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        error = static_cast<QMessageBox*>(AE)->text();
        AE->close();
    });
    login();
    Main->show();
    ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    DB->BeforeCommit = nullptr;
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось завершить изменение конфигурации"))) << error.toStdString();
    EXPECT_EQ(Marks(), 1) << "the work is still marked";
    EXPECT_GT(Count(SumsDisagree), 10);

    login();
    Main->miLogin->trigger();
    ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    EXPECT_EQ(Marks(), 0);
    EXPECT_EQ(Count(SumsDisagree), 0);
}

} // namespace
