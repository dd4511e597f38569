/*
 * Runs the main window's life cycle around one database connection. The constructor builds the
 * menus and status bar and starts a one-shot timer, so DoLogin runs once the event loop is up.
 * DoLogin connects, finishes pending configurator work, upgrades and loads the catalogue, then
 * asks for a login; InitLogin and DoneLogin switch the menus between the logged-in and logged-out
 * states. A catalogue change from another workstation sets a pending flag that TryReloadCatalog
 * checks on a polling timer until MayReloadCatalog allows ReloadCatalog. A lost connection and
 * stop signals are handed to the event loop before windows close.
 */
#include "ui/shell/mainform.h"

#include "catalog/obj.h"
#include "core/admin.h"
#include "core/pendwork.h"
#include "core/sessions.h"
#include "core/stopsignals.h"
#include "sysdesc/loginupgrade.h"
#include "ui/shell/msgdlg.h"
#include "ui/shell/whoworks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

QString HomePageUrl()
{
    // The ini file is looked for beside the executable; if it is missing, or its help section has
    // no homepage key, url stays empty and the built-in address is used.
    const QString ini = QDir(TConnSettings::ExecutableDir()).filePath(QStringLiteral("quorvix.ini"));
    const QString url = QFile::exists(ini) ? ReadIniSection(ini, QStringLiteral("help")).value(QStringLiteral("homepage"))
                                           : QString();
    return url.isEmpty() ? QStringLiteral("https://quorvix.ru/") : url;
}

void OpenHomePage()
{
    const QString url = HomePageUrl();
    // When the browser starts, nothing more is shown.
    if (QDesktopServices::openUrl(QUrl(url)))
        return;
    // no browser could be started: the address is given to be copied by hand
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Домашняя страница"),
                    Format(QStringLiteral("Не удалось открыть браузер. Откройте в браузере адрес:\n\n%s"), {url}),
                    QMessageBox::Ok, MainForm);
    // Selectable text lets the user copy the address out of the message box.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
    box.exec();
}

TMainForm::TMainForm(QWidget* AParent) : QMainWindow(AParent)
{
    setWindowTitle(QStringLiteral("Платформа Quorvix"));
    resize(1024, 700);
    // MainForm and DB are globals that other code uses to reach this window and its database; the
    // destructor clears them only while they still point here.
    MainForm = this;
    Db = std::make_unique<TDB>();
    // The catalogue is installed on the new database before the database is published through DB.
    InstallCatalog(*Db);
    DB = Db.get();
    // Both callbacks capture this; the destructor sets them to nullptr before the database is
    // taken down.
    Db->OnAbandon = [this](const QString& AReason) { DbLost(AReason); };
    Db->OnCatalogEvent = [this] { Guarded([this] { CatalogChangedElsewhere(); }); };
    InstallAppException();

    MdiArea = new QMdiArea(this);
    setCentralWidget(MdiArea);

    QMenu* miFile = menuBar()->addMenu(QStringLiteral("Файл"));
    miLogin = miFile->addAction(QStringLiteral("Авторизация"));
    miPasChange = miFile->addAction(QStringLiteral("Сменить пароль…"));
    miWhoWorks = miFile->addAction(QStringLiteral("Кто работает"));
    miExit = miFile->addAction(QStringLiteral("Выход"));
    miData = menuBar()->addMenu(QStringLiteral("Данные"));
    miSetup = menuBar()->addMenu(QStringLiteral("Настройки"));
    miConf = miSetup->addAction(QStringLiteral("Конфигуратор"));
    miAcc = miSetup->addAction(QStringLiteral("Права доступа"));
    QMenu* miDev = menuBar()->addMenu(QStringLiteral("Разработка"));
    miDev->menuAction()->setVisible(false);
    miDevMode = miDev->addAction(QStringLiteral("Режим разработчика"));
    miDevMode->setCheckable(true);
    miShowDebMsg = miDev->addAction(QStringLiteral("Выводить отладочные сообщения"));
    miShowDebMsg->setCheckable(true);
    miWindows = menuBar()->addMenu(QStringLiteral("Окна"));
    miWindows->menuAction()->setVisible(false);
    // the list of open windows changes all the time: it is made when the menu opens
    connect(miWindows, &QMenu::aboutToShow, this, [this] { Guarded([this] { BuildWindowsMenu(); }); });
    // Built once up front, so the menu already holds its cascade and tile actions before it is
    // first opened.
    BuildWindowsMenu();
    QMenu* miHelp = menuBar()->addMenu(QStringLiteral("Справка"));
    miHomePage = miHelp->addAction(QStringLiteral("Домашняя страница"));

    connect(miLogin, &QAction::triggered, this, [this] { Guarded([this] { DoLogin(); }); });
    connect(miPasChange, &QAction::triggered, this, [this] {
        Guarded([this] {
            // ShowPasChange is installed by the card layer; while it is empty, RaisePos reports
            // that password change is unavailable.
            if (!ShowPasChange)
                RaisePos(QStringLiteral("TMainForm.miPasChangeClick: Смена пароля недоступна."));
            ShowPasChange(this);
        });
    });
    connect(miWhoWorks, &QAction::triggered, this, [this] { Guarded([this] { ShowWhoWorks(); }); });
    // Exit goes through close(), so closeEvent's question about unsaved work and its Logout apply.
    connect(miExit, &QAction::triggered, this, [this] { close(); });
    connect(miConf, &QAction::triggered, this, [this] { Guarded([this] { ShowConfig(); }); });
    connect(miAcc, &QAction::triggered, this, [this] {
        Guarded([this] {
            // The rights check also runs inside the handler, so non-administrators are refused
            // even if they reach the action.
            CheckMayAdminister(*Db);
            MDIList->Show(mtAcc, nullptr);
        });
    });
    connect(miDevMode, &QAction::triggered, this, [this] {
        Guarded([this] {
            // The action is unchecked before RaiseNotAdmin, so its checked state cannot stay on
            // for a non-administrator; turning the mode off needs no check.
            if (miDevMode->isChecked() && !MayAdminister(*Db)) {
                miDevMode->setChecked(false);
                RaiseNotAdmin();
            }
            DevMode = miDevMode->isChecked();
            // BuildDataMenu lists meta objects only in developer mode, so the menu is rebuilt at
            // every toggle.
            BuildDataMenu();
        });
    });
    connect(miShowDebMsg, &QAction::triggered, this, [this] { DebMsgOn = miShowDebMsg->isChecked(); });
    connect(miHomePage, &QAction::triggered, this, [this] { Guarded([this] { OpenHomePage(); }); });

    FStatus = new QLabel(this);
    statusBar()->addWidget(FStatus);
    pb = new QProgressBar(this);
    pb->setTextVisible(false);
    // The bar is kept 4 pixels shorter than the status bar's size hint, so it fits inside the
    // status bar while loading.
    pb->setMaximumHeight(statusBar()->sizeHint().height() - 4);
    pb->setFixedWidth(200);
    pb->hide();

    tmr = new QTimer(this);
    tmr->setSingleShot(true);
    // A single-shot timer of 1 ms puts the first DoLogin into the event loop, so the window is
    // shown before the login card.
    tmr->setInterval(1);
    connect(tmr, &QTimer::timeout, this, [this] { Guarded([this] { DoLogin(); }); });
    tmr->start();
    FCatalogTimer = new QTimer(this);
    // The catalogue timer is not started here; TryReloadCatalog starts it only while a reload is
    // waiting for a safe moment.
    FCatalogTimer->setInterval(CatalogPollMs);
    connect(FCatalogTimer, &QTimer::timeout, this, [this] { Guarded([this] { TryReloadCatalog(); }); });
    // Puts the menus in the logged-out state before anyone logs in.
    DoneLogin();
}

TMainForm::~TMainForm()
{
    // no DoneLogin here: it repaints the status bar of a window being destroyed
    MDIList.reset();
    // OnAbandon is dropped before the session ends, so a failure while ending it cannot schedule
    // DbLost on a window that is being destroyed.
    Db->OnAbandon = nullptr;
    if (Db->Connected() && Db->CurrentUserId != 0)
        EndSession(*Db);
    Db->OnCatalogEvent = nullptr;
    if (Db->Loaded)
        Db->Clear();
    // An exception must not leave a destructor, so a failing disconnect is swallowed here.
    try {
        if (Db->Connected())
            Db->Disconnect();
    } catch (...) {
        // the attachment is released either way
    }
    // The globals are cleared only if no other window or database has replaced them.
    if (DB == Db.get())
        DB = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

QString TMainForm::StatusText() const
{
    return FStatus->text();
}

void TMainForm::SetStatus(const QString& AText)
{
    FStatus->setText(AText);
    // processEvents without user input lets the label repaint during long synchronous work such as
    // connecting, while clicks and keys stay queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::Logout()
{
    // The session is ended only while the database is connected and a user is known; CurrentUserId
    // 0 means nobody is logged in.
    if (Db->Connected() && Db->CurrentUserId != 0)
        EndSession(*Db);
    // DoneLogin is skipped when no login was set up.
    if (FInited)
        DoneLogin();
    // nobody is logged in until the login card names the next user
    Db->CurrentUserId = 0;
    Db->CurrentUserName.clear();
    if (Db->Loaded)
        Db->Clear();
    if (Db->Connected())
        Db->Disconnect();
}

void TMainForm::DoneLogin()
{
    // A pending reload is dropped together with its timer, because the catalogue it would refresh
    // is going away.
    FCatalogReloadPending = false;
    FCatalogTimer->stop();
    // Resetting MDIList ends the window list; its destructor marks the list dead first, so forms
    // destroyed now do not try to extract themselves from it.
    MDIList.reset();
    miData->clear();
    miData->menuAction()->setVisible(false);
    miWindows->menuAction()->setVisible(false);
    miSetup->menuAction()->setVisible(false);
    miPasChange->setVisible(false);
    miWhoWorks->setVisible(false);
    // FWhoWorks is a QPointer, so a window that was already deleted reads as null here.
    if (FWhoWorks)
        FWhoWorks->close();
    SetStatus(QString());
    FInited = false;
}

void TMainForm::InitLogin()
{
    // Each login gets a fresh TMDIList; DoneLogin and ReloadCatalog reset it.
    MDIList = std::make_unique<TMDIList>(MdiArea);
    // the configurator, the access rights and the developer mode are the
    // administrators'; their handlers refuse anyone else as well
    const bool admin = IsAdminUser(*Db, Db->CurrentUserId);
    miConf->setVisible(admin);
    miAcc->setVisible(admin);
    miDevMode->setVisible(admin);
    // For non-administrators the action is disabled as well as hidden.
    miDevMode->setEnabled(admin);
    if (!admin) {
        // A non-administrator never inherits developer mode from the previous user.
        miDevMode->setChecked(false);
        DevMode = false;
    }
    miData->menuAction()->setVisible(true);
    miWindows->menuAction()->setVisible(true);
    // BuildDataMenu reads DevMode, so it runs after DevMode has been settled above.
    BuildDataMenu();
    miSetup->menuAction()->setVisible(admin);
    miPasChange->setVisible(true);
    miWhoWorks->setVisible(true);
    SetStatus(QStringLiteral("Пользователь: ") + Db->CurrentUserName);
    // FInited is set last: it ends DoLogin's attempt loop and lets CatalogChangedElsewhere act on
    // catalogue events.
    FInited = true;
}

void TMainForm::LoadNotifyPosition(int APos, int AMax)
{
    // Called by the catalogue loader as it advances; for example, APos 30 with AMax 120 shows the
    // bar a quarter full.
    pb->setMaximum(AMax);
    pb->setValue(APos);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::DoLogin()
{
    // unsaved work in a window is asked about before the windows go
    if (MDIList && !MDIList->CloseQuery())
        return;
    // the catalogue is read anew here: no reload may start in between
    FInLogin = true;
    struct TLoginEnd {
        bool& Flag;
        ~TLoginEnd() { Flag = false; }
    } loginEnd{FInLogin};
    // Logout ends any current user and disconnects if connected, so Connect starts from a
    // disconnected database.
    Logout();
    SetStatus(QStringLiteral("Подключение..."));
    try {
        Db->Connect();
    } catch (...) {
        SetStatus(QString());
        throw;
    }
    // a configurator change the program stopped in the middle of is finished before
    // anything else; one that cannot be is reported and tried again next time
    Guarded([this] { FinishPendingWork(*Db); }, this);
    try {
        // what databases made by earlier versions lack is added before the catalogue is read
        UpgradeForLogin(*Db);
        SetStatus(QStringLiteral("Загрузка:"));
        // The progress bar sits in the status bar only during the load, and it is removed on both
        // the failure path and the success path.
        statusBar()->addWidget(pb);
        pb->show();
        // NotifyPosition sends the loader's progress to LoadNotifyPosition.
        Db->ObjList->NotifyPosition = [this](int APos, int AMax) { LoadNotifyPosition(APos, AMax); };
        try {
            Db->Load();
        } catch (...) {
            statusBar()->removeWidget(pb);
            pb->hide();
            throw;
        }
        statusBar()->removeWidget(pb);
        pb->hide();
        SetStatus(QString());

        // The login card is built on the catalogue object for table USR; without that object, or
        // without an installed card factory, the login stops here.
        TObj* usr = Db->ObjList->GetObjByTable(QStringLiteral("USR"));
        if (!usr || !CreateLoginCard)
            RaisePos(QStringLiteral("TMainForm.DoLogin: Не найден объект пользователей."));
        std::unique_ptr<TLoginCardIntf> card = CreateLoginCard(this, usr);
        // The card opens with a login already filled in.
        card->SetLogin(QStringLiteral("velkor"));
        // There are at most three tries, and the loop also ends once InitLogin sets FInited. For
        // example, two wrong passwords followed by the right one log in on the third try, while
        // three wrong ones leave FInited false.
        for (int attempt = 0; attempt < 3 && !FInited; ++attempt) {
            // A stop signal taken while the catalogue loaded has already ended the
            // event loop that ran then; a card opened now would wait in a loop of
            // its own that nothing ends.
            if (StopSignal() != 0 || card->ShowModalCard() != QDialog::Accepted)
                break;
            // The password is passed to Db->Login wrapped in a Variant.
            if (Db->Login(card->Login(), Variant(card->Password()))) {
                // The session starts before InitLogin reads the user's admin rights and sets
                // FInited.
                StartSession(*Db);
                InitLogin();
            }
            else
                ShowMsgDlg(QStringLiteral("Неправильный логин или пароль."), TMsgDlgType::mtError, QMessageBox::Ok, this);
        }
    } catch (...) {
        // Any failure after connecting clears the loaded catalogue and disconnects before
        // rethrowing, which leaves the logged-out state.
        Db->Clear();
        Db->Disconnect();
        SetStatus(QString());
        throw;
    }
    // Cancelling, a stop signal or three failed tries all end with the connection dropped.
    if (!FInited)
        Db->Disconnect();
}

TWhoWorksForm* TMainForm::ShowWhoWorks()
{
    // One window is reused; once it has been deleted, the QPointer reads null and a new window is
    // made.
    if (!FWhoWorks)
        FWhoWorks = new TWhoWorksForm(*Db, this);
    // The list is read again at every call, not only when the window is made.
    FWhoWorks->Refresh();
    FWhoWorks->show();
    FWhoWorks->raise();
    FWhoWorks->activateWindow();
    return FWhoWorks;
}

void TMainForm::ShowConfig()
{
    // Non-administrators are refused before anything is asked or shown.
    CheckMayAdminister(*Db);
    bool open = false;
    // Other users are asked about only when no configurator window is open yet; showing an open
    // one again skips the question.
    for (TMDI* m : *MDIList)
        open = open || m->MDIType == mtConfig;
    if (!open) {
        std::vector<TWorkSession> others;
        // Sessions marked Own are left out, so the warning names only other users.
        for (TWorkSession& s : WorkingNow(*Db))
            if (!s.Own)
                others.push_back(std::move(s));
        // The designers change rows only, and reach the others through the
        // catalogue's event; objects, fields and links change the schema, which
        // the saves refuse as long as anyone else works.
        if (!others.empty()
            && !AskYesNo(WorkingNowText(others) + QStringLiteral("\r\n") +
                             QStringLiteral("Пока они работают, объекты, поля и связи изменить нельзя: схема базы данных "
                                            "меняется, только когда с ней больше никто не работает. Макеты карточек, "
                                            "таблиц и книг изменять можно.\r\n\r\nОткрыть конфигуратор?"),
                         this))
            return;
    }
    // Show returns the existing configurator window if one is open; the handler is then set again,
    // replacing the previous one.
    TMDI* conf = MDIList->Show(mtConfig, nullptr);
    conf->OnObjChangeData = [this](QObject*) { ObjChangeData(); };
}

void TMainForm::DbLost(const QString& AReason)
{
    // Windows may be deep in their own work (a modal card's save): they are
    // closed from the event loop, not from under them.
    FLostReason = AReason;
    // Several losses before the event loop runs collapse into one FinishDbLost, and FLostReason
    // keeps the latest reason.
    if (!DbLostPending) {
        DbLostPending = true;
        QTimer::singleShot(0, this, [this] { FinishDbLost(); });
    }
}

void TMainForm::FinishDbLost()
{
    // Hidden, not rejected: a card's own cancel would ask about its changes,
    // which are lost already.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Hiding a dialog that runs exec ends its loop, and exec then returns the result set here.
        if (auto* dlg = qobject_cast<QDialog*>(modal))
            dlg->setResult(QDialog::Rejected);
        modal->hide();
        // Each pass hides the topmost modal widget and schedules itself again, so nested modals
        // are taken down one per event-loop turn before Logout runs.
        QTimer::singleShot(0, this, [this] { FinishDbLost(); });
        return;
    }
    Guarded([this] { Logout(); });
    // DbLostPending is cleared only after Logout, so MayReloadCatalog refuses reloads during the
    // whole teardown.
    DbLostPending = false;
    SetStatus(QStringLiteral("Нет соединения с базой данных"));
    ShowErrorMsg(FLostReason, this);
}

void TMainForm::StopBySignal()
{
    // As "Выход": nothing half done stays. The rollback must come from this
    // thread, the one that talks to the client.
    DbLostPending = true;
    if (Db->Connected() && Db->InTransaction()) {
        try {
            Db->RollbackTransaction();
        } catch (...) {
            // detaching at the end rolls it back as well
        }
    }
    QCoreApplication::exit(0);
}

void QuitBySignal()
{
    // Before the main window exists, or after it is gone, the loop is ended without a rollback.
    if (auto* m = qobject_cast<TMainForm*>(MainForm))
        m->StopBySignal();
    else
        QCoreApplication::exit(0);
}

void InstallQuitOnStopSignals()
{
    // The callback posts QuitBySignal to the application object through a queued connection, so
    // QuitBySignal runs in the main thread's event loop rather than where the signal was taken.
    // With no application object yet, nothing is posted.
    WatchStopSignals([](int) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QuitBySignal(); }, Qt::QueuedConnection);
    });
}

void TMainForm::BuildDataMenu()
{
    miData->clear();
    // Without a loaded catalogue the menu stays empty.
    if (!Db->ObjList)
        return;
    for (TObj* obj : *Db->ObjList) {
        // Meta objects are listed only in developer mode, and reference objects get a suffix that
        // marks them.
        if (obj->Meta() && !DevMode)
            continue;
        QString capt = obj->Capt2();
        if (obj->Ref())
            capt += QStringLiteral(" (Спр.)");
        QAction* a = miData->addAction(capt);
        // obj is captured as a raw pointer; DoneLogin and ReloadCatalog both clear this menu
        // before the catalogue is cleared.
        connect(a, &QAction::triggered, this, [this, obj] {
            Guarded([this, obj] { MDIList->Show(mtData, obj); });
        });
    }
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
    bool may = false;
    // With no window list there is nothing to ask; otherwise every window may veto the close.
    Guarded([&] { may = !MDIList || MDIList->CloseQuery(); });
    if (!may) {
        AEvent->ignore();
        return;
    }
    // The user and the connection are ended before the base class closes the window.
    Logout();
    QMainWindow::closeEvent(AEvent);
}

void TMainForm::BuildWindowsMenu()
{
    // The menu is rebuilt from scratch at every aboutToShow, so its titles and checked item match
    // the current windows.
    miWindows->clear();
    QAction* cascade = miWindows->addAction(QStringLiteral("Каскадом"));
    connect(cascade, &QAction::triggered, MdiArea, &QMdiArea::cascadeSubWindows);
    QAction* tile = miWindows->addAction(QStringLiteral("Мозаикой"));
    connect(tile, &QAction::triggered, MdiArea, &QMdiArea::tileSubWindows);
    const QList<QMdiSubWindow*> windows = MdiArea->subWindowList(QMdiArea::CreationOrder);
    cascade->setEnabled(!windows.isEmpty());
    tile->setEnabled(!windows.isEmpty());
    if (windows.isEmpty())
        return;
    miWindows->addSeparator();
    QMdiSubWindow* active = MdiArea->activeSubWindow();
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        // the first nine get their number as the shortcut letter, as desktop programs do
        ++n;
        // Ampersands in titles are doubled so that Qt shows them as text instead of as mnemonic
        // markers; for example, A&B becomes A&&B.
        const QString title = w->windowTitle().replace(u'&', QStringLiteral("&&"));
        // For example, a third window titled Orders reads &3 Orders, which makes 3 its mnemonic;
        // from the tenth window on, the title stands alone.
        QAction* a = miWindows->addAction(n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
        a->setCheckable(true);
        a->setChecked(w == active);
        // A QPointer is used because the window may close before the action is chosen; the action
        // then does nothing.
        const QPointer<QMdiSubWindow> target = w;
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            MdiArea->setActiveSubWindow(target);
        });
    }
}

void TMainForm::CatalogChangedElsewhere()
{
    // Catalogue events that arrive while nobody is logged in are ignored.
    if (!FInited)
        return;
    FCatalogReloadPending = true;
    TryReloadCatalog();
}

bool TMainForm::MayReloadCatalog() const
{
    if (!FInited || FInLogin || DbLostPending || !Db->Connected())
        return false;
    // a card (modal) points into the catalogue and may hold typed values; a menu
    // being shown would lose its actions
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    // Nothing may be running on the connection while the catalogue is cleared and read again.
    if (Db->InTransaction() || Db->ibdb->Busy())
        return false;
    // Any window with unsaved work postpones the reload.
    if (MDIList)
        for (const TMDI* m : *MDIList)
            if (m->HasUnsavedWork())
                return false;
    return true;
}

void TMainForm::TryReloadCatalog()
{
    // With nothing pending or nobody logged in, the polling stops.
    if (!FCatalogReloadPending || !FInited) {
        FCatalogTimer->stop();
        return;
    }
    if (!MayReloadCatalog()) {
        // The timer repeats every CatalogPollMs (300 ms) until the reload can run.
        if (!FCatalogTimer->isActive())
            FCatalogTimer->start();
        // The notice is written only once; checking the label keeps each poll from calling
        // SetStatus and its processEvents again.
        if (!StatusText().contains(QStringLiteral("Настройки системы изменены")))
            SetStatus(QStringLiteral("Пользователь: ") + Db->CurrentUserName
                      + QStringLiteral(" — Настройки системы изменены на другом рабочем месте: они будут загружены, "
                                       "когда будут закрыты карточки и сохранены изменения."));
        return;
    }
    FCatalogTimer->stop();
    ReloadCatalog();
}

void TMainForm::ReloadCatalog()
{
    // FInLogin keeps MayReloadCatalog refusing while windows reopen, and the guard clears it on
    // every exit.
    FInLogin = true;
    struct TReloadEnd {
        bool& Flag;
        ~TReloadEnd() { Flag = false; }
    } reloadEnd{FInLogin};
    FCatalogReloadPending = false;
    FCatalogTimer->stop();
    // what was open, by kind and table: the objects themselves are freed by the reload
    struct TOpen {
        TMDIType Type;
        QString Table;
        bool Active;
    };
    std::vector<TOpen> open;
    if (MDIList) {
        QMdiSubWindow* active = MdiArea->activeSubWindow();
        for (const TMDI* m : *MDIList)
            open.push_back({m->MDIType, m->Obj ? m->Obj->Table() : QString(), m->Form && m->Form == active});
    }
    // The user id is kept so the reload can find the same user again by id.
    const int usrId = Db->CurrentUserId;
    // Windows go before Db->Clear, since they point into the catalogue.
    MDIList.reset();
    miData->clear();
    Db->Clear();
    QString name;
    bool found = false;
    try {
        Db->Load();
        auto q = Db->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select USR_NAME from USR where USR_ID = :USR_ID"));
        TCursorGuard guard(q.get());
        q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(usrId);
        q->ExecQuery();
        // No row for the saved id means the user was deleted on another workstation.
        found = !q->Eof();
        if (found)
            name = q->Fields(0).AsString();
    } catch (...) {
        // A failed load or query leaves the logged-out state before RaisePos reports it.
        Logout();
        SetStatus(QString());
        RaisePos(QStringLiteral("Настройки системы изменены на другом рабочем месте, и загрузить их не удалось. "
                                "Войдите снова (\"Файл\" → \"Авторизация\")."));
    }
    if (!found) {
        Logout();
        SetStatus(QString());
        ShowMsgDlg(QStringLiteral("Вашу учётную запись удалили на другом рабочем месте. "
                                  "Войдите снова (\"Файл\" → \"Авторизация\")."),
                   TMsgDlgType::mtWarning, QMessageBox::Ok, this);
        return;
    }
    // The name is read again, since it may have changed on another workstation.
    Db->CurrentUserName = name;
    InitLogin();
    // InitLogin has just set miConf's visibility from a fresh admin check, so that visibility
    // serves as the new admin flag.
    const bool admin = miConf->isVisible();
    QPointer<QMdiSubWindow> activate;
    // Windows reopen in their old order; a data window whose table is gone, or an admin window for
    // a user who is no longer an administrator, is skipped.
    for (const TOpen& o : open) {
        // a window the new catalogue or rights no longer allow stays closed; the others open
        Guarded([&] {
            TMDI* m = nullptr;
            if (o.Type == mtData) {
                TObj* obj = Db->ObjList->GetObjByTable(o.Table);
                if (!obj)
                    return;
                m = MDIList->Show(mtData, obj);
            } else if ((o.Type == mtConfig || o.Type == mtAcc) && admin) {
                m = MDIList->Show(o.Type, nullptr);
                if (o.Type == mtConfig)
                    m->OnObjChangeData = [this](QObject*) { ObjChangeData(); };
            }
            // Only the window that was active before is remembered, as a QPointer in case it
            // closes during the later reopens.
            if (m && o.Active)
                activate = m->Form;
        });
    }
    if (activate)
        MdiArea->setActiveSubWindow(activate);
    SetStatus(QStringLiteral("Пользователь: ") + Db->CurrentUserName
              + QStringLiteral(" — Настройки системы изменены на другом рабочем месте: загружены новые настройки."));
}
