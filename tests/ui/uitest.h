#pragma once

#include "catalog/obj.h"
#include "support/testdb.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <set>

// Answers the next modal dialog from a timer, as a person would; the dialog is
// handed over once it is the active modal widget.
inline void WhenModal(const std::function<void(QWidget*)>& AAnswer, int ATries = 200)
{
    QTimer::singleShot(10, [AAnswer, ATries] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            AAnswer(w);
            return;
        }
        if (ATries > 0)
            WhenModal(AAnswer, ATries - 1);
    });
}

// A demo database with the windows' global state reset around each test.
class UiDemoTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        DevMode = false;
    }
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    int UserId(const char* ALogin)
    {
        return SelectValue(*Db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(ALogin)).AsInteger();
    }
    std::set<int> Keys(const QString& ASelect)
    {
        std::set<int> r;
        auto q = Db->CreateIBSQLS();
        q->SetSQL(ASelect);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.insert(q->Fields(0).AsInteger());
        return r;
    }
    void LoginVelkor() { Login(QStringLiteral("velkor"), TestAdminPassword); }
    void LoginIlyana() { Login(QStringLiteral("ilyana"), TestDemoPassword); }
};
