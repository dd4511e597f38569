#pragma once

#include "catalog/obj.h"
#include "support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <set>

// A picture of the window for a person to look at, only when QUORVIX_SHOTS_DIR names
// a folder for it; test runs leave nothing behind otherwise.
inline void SaveShot(QWidget* AW, const char* AName)
{
    const QString dir = qEnvironmentVariable("QUORVIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(AW->grab().save(QDir(dir).filePath(QString::fromLatin1(AName))));
}

// Lets the event loop run until ADone holds or AMs have passed, and says whether
// it holds; assert on it. QTRY_* would only return from the test on a time-out,
// which GoogleTest does not count as a failure.
inline bool WaitFor(const std::function<bool()>& ADone, int AMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!ADone() && t.elapsed() < AMs)
        QTest::qWait(10);
    return ADone();
}

// Counts finished tests: an answer still waiting from a test that ended gives up.
inline int ModalGeneration = 0;

// Answers the next modal dialog from a timer, as a person would; the dialog is
// handed over once it is the active modal widget.
inline void WhenModal(const std::function<void(QWidget*)>& AAnswer, int ATries = 200)
{
    QTimer::singleShot(10, [AAnswer, ATries, gen = ModalGeneration] {
        if (gen != ModalGeneration)
            return;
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
    std::set<int> Keys(const QString& ASelect) { return SelectKeys(*Db, ASelect); }
    void LoginVelkor() { Login(QStringLiteral("velkor"), TestAdminPassword); }
    void LoginIlyana() { Login(QStringLiteral("ilyana"), TestDemoPassword); }
};

#include <QAbstractButton>
#include <QLabel>

// Runs AAnswer on the next modal window with that title, from a timer.
inline void OnModal(const QString& ATitle, const std::function<void(QWidget*)>& AAnswer, int ATries = 500)
{
    QTimer::singleShot(10, [ATitle, AAnswer, ATries, gen = ModalGeneration] {
        if (gen != ModalGeneration)
            return;
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->windowTitle() == ATitle) {
            AAnswer(w);
            return;
        }
        if (ATries > 0)
            OnModal(ATitle, AAnswer, ATries - 1);
        else
            ADD_FAILURE() << "no window \"" << ATitle.toStdString() << "\" came up; the active one is \""
                          << (w ? w->windowTitle().toStdString() : std::string("none")) << "\" "
                          << (qobject_cast<QMessageBox*>(w) ? qobject_cast<QMessageBox*>(w)->text().toStdString() : "");
    });
}

// The control a label names, as a person finds it on a form.
template <class T = QWidget>
T* ByLabel(QWidget* AForm, const QString& ALabel)
{
    for (QLabel* l : AForm->findChildren<QLabel*>())
        if (l->text() == ALabel && l->buddy())
            return qobject_cast<T*>(l->buddy());
    return nullptr;
}

// The push button with that text.
inline QAbstractButton* ButtonOf(QWidget* AForm, const QString& AText)
{
    for (QAbstractButton* b : AForm->findChildren<QAbstractButton*>())
        if (b->text() == AText && b->isVisible())
            return b;
    return nullptr;
}

#include <QLineEdit>

// Types text into an edit as the keyboard would (QTest's key clicks know Latin letters only).
inline void Type(QLineEdit* AEdit, const QString& AText)
{
    // a person types only into the active window, where the edit really gets the focus
    if (QWidget* w = AEdit->window(); !w->isActiveWindow()) {
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w, 1000);
    }
    AEdit->setFocus();
    AEdit->insert(AText);
}
