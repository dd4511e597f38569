// A configurator change made through its card in a program of its own, which
// stops for good between the change's two units of work and says so on its
// standard output: the test kills it there, as a crash or a power cut would.
//   cfgstep_helper PATH agr    a summing field "DEAL_PAIDSUM" of the deals, summing their payments
//   cfgstep_helper PATH tree   a group hierarchy for the products
#include "catalog/obj.h"
#include "support/testdb.h"
#include "ui/card/wincard.h"
#include "ui/config/configcards.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"
#include "ui/shell/msgdlg.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

namespace {

TObj* O(const char* ATable)
{
    return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
}

void Put(TWinCard& ACard, const char* AField, const Variant& AValue)
{
    TWinCtrlTree* w = ACard.WinAtr->GetWinCtrlTreeByField(QString::fromLatin1(AField));
    if (!w)
        RaisePosFmt(QStringLiteral("На карточке нет поля \"%s\"."), {QString::fromLatin1(AField)});
    w->SetValue(AValue);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (argc != 3) {
        std::fprintf(stderr, "cfgstep_helper PATH agr|tree\n");
        return 2;
    }
    const QByteArray kind(argv[2]);
    try {
        TDB db;
        db.Settings.Database = QString::fromLocal8Bit(argv[1]);
        InstallCatalog(db);
        db.Connect();
        DB = &db;
        db.Load();
        if (!db.Login(Variant(QStringLiteral("velkor")), Variant(TestAdminPassword)))
            RaisePos(QStringLiteral("Вход не удался."));
        InstallCardFactory();
        InstallConfigCards();
        QWidget anchor;
        anchor.resize(300, 200);
        anchor.show();

        std::unique_ptr<TWinCard> card;
        if (kind == "agr") {
            auto c = std::make_unique<TWinCardFld>(nullptr, &anchor, O("FLD"), nullptr);
            c->Init();
            c->InitDefaultValues(O("OBJ")->ChildList.GetByFld(O("FLD")->GetFldByField(QStringLiteral("OBJ_ID"))),
                                 Variant(O("DEAL")->Id()));
            Put(*c, "FLDTYPE_ID", db.FldTypeToCode(ftNum182));
            Put(*c, "FLD_FIELD", Variant(QStringLiteral("DEAL_PAIDSUM")));
            auto* w = static_cast<TWinAtrFld*>(c->WinAtr.get());
            w->WinCtrlTreeAgrLink->SetValue(Variant(O("DEAL")->ChildList.GetByChiObjTable(QStringLiteral("DEALPAYM"))->Id()));
            w->WinCtrlTreeAgrField->SetValue(Variant(O("DEALPAYM")->GetFldByField(QStringLiteral("DEALPAYM_SUM"))->Id()));
            card = std::move(c);
        } else if (kind == "tree") {
            auto c = std::make_unique<TWinCardObj>(nullptr, &anchor, O("OBJ"), nullptr);
            c->Init();
            c->SetRecId(O("PROD")->Id());
            Put(*c, "OBJ_HASTREE", Variant(true));
            card = std::move(c);
        } else {
            std::fprintf(stderr, "unknown change %s\n", kind.constData());
            return 2;
        }

        // the change's first unit commits; at the second one's commit the program stops for good
        int commits = 0;
        db.BeforeCommit = [&] {
            if (++commits < 2)
                return;
            std::printf("between\n");
            std::fflush(stdout);
            for (;;)
                pause();
        };
        card->Save();
        std::fprintf(stderr, "the change finished without stopping between its units\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
