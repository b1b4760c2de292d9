#include "Fixture.h"

#include "data/Backup.h"
#include "forms/Unit_Exchange.h"
#include "kit/db/Engine.h"
#include "kit/widgets/DBGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

using fixture::Program;

namespace {

QAction* item(const char* name) { return Form_My->findChild<QAction*>(QString::fromLatin1(name)); }

// Answers the file dialog with `path`, then hands the box that follows to `next`.
void chooseFile(const QString& path, std::function<void(QWidget*)> next = {})
{
    fixture::whenModal([path, next](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(dialog) << w->metaObject()->className();
        if (next) fixture::whenModal(next);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList l = text.split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

} // namespace

TEST(ExchangeMenu, ThreeItemsAboveExitWithASeparator)
{
    Program p;
    QStringList shown;
    for (QAction* a : Form_My->Afqk1->actions()) shown << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Экспорт в таблицу…"), QStringLiteral("Импорт из таблицы…"),
                                  QStringLiteral("Резервная копия…"), QStringLiteral("—"), QStringLiteral("Выход")}));
}

TEST(ExchangeMenu, ExportWritesTheSearchResultInGridOrder)
{
    Program p;
    Form_My->sEdit1->setText(QStringLiteral("резистор"));
    Form_My->sBitBtn4->click();
    auto* model = Form_My->sDBGrid1->model();
    QStringList expected;
    for (int r = 0; r < model->rowCount(); ++r) expected << model->data(model->index(r, 0)).toString();
    ASSERT_GE(expected.size(), 3);

    const QString out = p.workDir.filePath(QStringLiteral("found"));
    QString notice;
    chooseFile(out, [&](QWidget* w) {
        notice = fixture::textOf(w);
        fixture::press(w, QMessageBox::Ok);
    });
    item("N7")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!notice.isEmpty(), 5000);
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("Записано строк: %1").arg(expected.size()))) << notice.toStdString();

    // Without an ending the chosen kind is added: a workbook by default.
    ASSERT_TRUE(QFileInfo::exists(out + QStringLiteral(".xlsx")));
    const QString csv = p.workDir.filePath(QStringLiteral("found.csv"));
    notice.clear();
    chooseFile(csv, [&](QWidget* w) {
        notice = fixture::textOf(w);
        fixture::press(w, QMessageBox::Ok);
    });
    item("N7")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!notice.isEmpty(), 5000);
    const QStringList l = lines(csv);
    ASSERT_EQ(l.size(), expected.size() + 1);
    EXPECT_EQ(l[0], QStringLiteral("Наименование;Тип;Количество;Цена (шт);Место;Примечание"));
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(l[i + 1].startsWith(expected[i] + u';')) << l[i + 1].toStdString();
}

TEST(ExchangeMenu, ImportShowsItsSummaryAndWritesOnlyOnYes)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString before = fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD"));
    const QString in = p.workDir.filePath(QStringLiteral("order.csv"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBFНаименование;Количество;Тип;Поставщик\r\nДиод 1N4007;50;Диод;X\r\nНовая деталь;3;Новый "
                "тип;Y\r\n");
    }
    const auto runImport = [&](bool merge, bool yes, QString& question) {
        chooseFile(in, [&, merge, yes](QWidget* w) {
            if (merge) w->findChild<QCheckBox*>(QStringLiteral("MergeByName"))->setChecked(true);
            question = fixture::textOf(w);
            if (yes) fixture::whenModal([](QWidget* n) { fixture::press(n, QMessageBox::Ok); });
            fixture::press(w, yes ? QMessageBox::Ok : QMessageBox::Cancel);
        });
        item("N8")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 5000);
    };

    QString asked, merged;
    runImport(false, false, asked);
    EXPECT_TRUE(asked.contains(QStringLiteral("Будет добавлено записей: 2, обновлено: 0"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Поставщик")));
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")), before); // Cancel writes nothing

    runImport(true, true, merged);
    EXPECT_TRUE(merged.contains(QStringLiteral("Будет добавлено записей: 1, обновлено: 1"))) << merged.toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture::sqlOne(db, QStringLiteral("SELECT kolvo FROM BD WHERE Naimenovanie = 'Диод 1N4007'")),
        QStringLiteral("200"), 5000);
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")).toInt(), before.toInt() + 1);
    // The grid and the type list show what was written.
    EXPECT_EQ(FDM->ADOQuery1->recordCount(), before.toInt() + 1);
    EXPECT_TRUE(FDM->ADOQuery_Tip->findField(QStringLiteral("Tip")));
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM Tip WHERE Tip = 'Новый тип'")),
              QStringLiteral("1"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
}

TEST(ExchangeMenu, ABadTableCannotBeConfirmed)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString before = fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD"));
    const QString in = p.workDir.filePath(QStringLiteral("bad.csv"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Наименование;Количество\r\nа;1\r\nб;много\r\n");
    }
    QString question;
    bool okEnabled = true;
    chooseFile(in, [&](QWidget* w) {
        question = fixture::textOf(w);
        okEnabled = qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->isEnabled();
        fixture::press(w, QMessageBox::Cancel);
    });
    item("N8")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 5000);
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(question.contains(QStringLiteral("строка 3:"))) << question.toStdString();
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")), before);
}

TEST(ExchangeMenu, BackupWhileTheEditorIsOpenRestoresWhole)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    {
        QFile f(p.imagePath(1, 1));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
    }
    const QString zip = p.workDir.filePath(QStringLiteral("copy.zip"));
    // A second program takes the backup while this one has a record in its editor.
    QString error;
    fixture::whenModal([&](QWidget* editor) {
        try {
            auto engine = db::Engine::openFile(db);
            backup::write(*engine, QStringLiteral("BD.bin"), p.workDir.filePath(QStringLiteral("DATA")), zip, false);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        qobject_cast<QDialog*>(editor)->reject();
    });
    Form_My->sBitBtn1->click();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // And from the menu, by the program itself.
    const QString menuZip = p.workDir.filePath(QStringLiteral("menu"));
    QString notice;
    chooseFile(menuZip, [&](QWidget* w) {
        notice = fixture::textOf(w);
        fixture::press(w, QMessageBox::Ok);
    });
    item("N9")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!notice.isEmpty(), 5000);
    EXPECT_TRUE(notice.contains(QStringLiteral("рисунков 1"))) << notice.toStdString();

    for (const QString& z : {zip, menuZip + QStringLiteral(".zip")}) {
        QTemporaryDir target;
        const backup::Summary s = backup::restore(z, target.filePath(QStringLiteral("DATA")));
        EXPECT_EQ(QString::number(s.rows), fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")));
        EXPECT_EQ(s.pictures, 1);
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
}
