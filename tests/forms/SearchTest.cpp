/*
 * Drives the main window's search through its box and button, or through keys, and checks the rows
 * that the grid then shows. Each test asks Program for a missing catalogue and passes it
 * fillNames, which creates one with twelve known names. search() enters a fragment and clicks,
 * shown() reads the grid back, and the record number, the count label and the collected errors
 * tell whether the table was reopened or left alone.
 */
#include "Fixture.h"

#include "data/schema/CatalogueSchema.h"

#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBText.h"

#include <QLineEdit>
#include <sqlite3.h>

using fixture::Program;

namespace {

void fillNames(const QString& db)
{
    catalogue::create(db);
    sqlite3* h = nullptr;
    sqlite3_open(db.toUtf8().constData(), &h);
    // The names mix letter case, Cyrillic and Latin, ё and the characters %, " and ', which have a
    // meaning in SQL. The doubled '' puts one apostrophe into the name.
    sqlite3_exec(
        h,
        "INSERT INTO BD (Naimenovanie, kolvo) VALUES ('РЕЗИСТОР 10к', 1), ('резистор 1к', 2), ('Resistor SMD', 3),"
        "('Конденсатор 100мкФ', 4), ('Кот', 5), ('Кит', 6), ('Скидка 5%', 7), ('50 Ом', 8),"
        "('It''s a \"quote\"', 9), ('Реле', 10), ('Светодиод зелёный', 11), ('ЁЛОЧНАЯ гирлянда', 12)",
        nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

// First column in grid order, so the expected lists must follow the table's sorting: Кит comes
// before Кот, though Кот was inserted first.
QStringList shown()
{
    QStringList r;
    auto* m = mainWindow()->grid->model();
    for (int i = 0; i < m->rowCount(); ++i) r << m->data(m->index(i, 0), Qt::DisplayRole).toString();
    return r;
}

void search(const QString& text)
{
    mainWindow()->searchBox->setText(text);
    mainWindow()->searchButton->click();
}

} // namespace

TEST(Search, FiltersByNameFragment)
{
    Program p(Program::Catalogue::Missing, [](const QString& db) { fillNames(db); });
    // Two fragments show that % and _ act as wildcards: К_т finds Кит and Кот, and 5% finds the
    // names with a 5 anywhere, so 50 Ом too.
    const std::vector<std::pair<QString, QStringList>> table = {
        {QStringLiteral("рЕз"), {"РЕЗИСТОР 10к", "резистор 1к"}},
        {QStringLiteral("res"), {"Resistor SMD"}},
        {QStringLiteral("К_т"), {"Кит", "Кот"}},
        {QStringLiteral("5%"), {"50 Ом", "Скидка 5%"}},
        {QStringLiteral("'"), {"It's a \"quote\""}},
        {QStringLiteral("\""), {"It's a \"quote\""}},
        {QStringLiteral("  реле  "), {"Реле"}}, // blanks around the fragment are dropped
        {QStringLiteral("нет такого"), {}},
        {QString(3000, u'я'), {}},
        // е stands for ё, as most people type it, and the order already treats them alike
        {QStringLiteral("зеленый"), {"Светодиод зелёный"}},
        {QStringLiteral("ЁЛКА"), {}},
        {QStringLiteral("елочная"), {"ЁЛОЧНАЯ гирлянда"}},
        {QStringLiteral("лёный"), {"Светодиод зелёный"}},
    };
    for (const auto& [text, expected] : table) {
        search(text);
        EXPECT_EQ(shown(), expected) << text.left(20).toStdString();
        EXPECT_EQ(mainWindow()->searchBox->text(), text); // the box keeps its text
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(Search, EmptyBoxKeepsTheFilterAndResetRestoresAllRows)
{
    Program p(Program::Catalogue::Missing, [](const QString& db) { fillNames(db); });
    search(QStringLiteral("рез"));
    // Moves off the first row: a reopened table would go back to recNo 0, so the 1 below shows
    // that it was not reopened.
    catalogueData()->parts->next();
    search(QString());
    EXPECT_EQ(catalogueData()->parts->recordCount(), 2);
    EXPECT_EQ(catalogueData()->parts->recNo(), 1); // nothing happened
    search(QStringLiteral("   "));
    EXPECT_EQ(catalogueData()->parts->recNo(), 1);
    search(QStringLiteral("к")); // the whole table, not the last result
    // Six of the twelve names contain к in either case; a search within the last result would have
    // found 2.
    EXPECT_EQ(catalogueData()->parts->recordCount(), 6);
    // The label may lag behind the table, so it is polled for up to 2 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(mainWindow()->countLabel->text(), QStringLiteral("Всего записей - 6"), 2000);
    EXPECT_EQ(mainWindow()->nameText->text(), shown().first());
    // The filter stays for every later reopen.
    catalogueData()->parts->close();
    catalogueData()->parts->open();
    EXPECT_EQ(catalogueData()->parts->recordCount(), 6);
    mainWindow()->resetButton->click();
    EXPECT_EQ(catalogueData()->parts->recordCount(), 12);
    // Reset puts the original query back, and with it the first row, but leaves the text in the
    // box.
    EXPECT_EQ(catalogueData()->parts->sql(), catalogue::allRowsSql());
    EXPECT_EQ(catalogueData()->parts->sql().first(), QStringLiteral("SELECT * FROM BD "));
    EXPECT_EQ(catalogueData()->parts->recNo(), 0);
    EXPECT_EQ(mainWindow()->searchBox->text(), QStringLiteral("к"));
    search(QStringLiteral("нет"));
    QTRY_COMPARE_WITH_TIMEOUT(mainWindow()->countLabel->text(), QStringLiteral("Всего записей - 0"), 2000);
    EXPECT_TRUE(mainWindow()->nameText->text().isEmpty());
}

TEST(Search, AFragmentTooLongToSearchIsRefusedInWordsAndTheResultStays)
{
    Program p(Program::Catalogue::Missing, [](const QString& db) { fillNames(db); });
    search(QStringLiteral("рез"));
    catalogueData()->parts->next();
    const QStringList before = shown();
    // я takes two bytes in UTF-8. The 3000 letters in the first test are still searched, so the
    // limit lies between 6000 and 60 000 bytes.
    search(QString(30000, u'я')); // 60 000 bytes
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_TRUE(p.errors[0].startsWith(QStringLiteral("Слишком длинный текст для поиска")))
        << p.errors[0].toStdString();
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(catalogueData()->parts->isActive());
    EXPECT_EQ(catalogueData()->parts->recNo(), 1);
    EXPECT_EQ(mainWindow()->searchBox->text(), QString(30000, u'я'));
}

TEST(Search, EscEmptiesTheBoxAndLeavesTheResult)
{
    Program p(Program::Catalogue::Missing, [](const QString& db) { fillNames(db); });
    QLineEdit* box = mainWindow()->searchBox;
    box->setFocus();
    fixture::typeText(box, QStringLiteral("рез"));
    // Return in the box starts the search just as the button does.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(shown(), (QStringList{"РЕЗИСТОР 10к", "резистор 1к"}));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(shown(), (QStringList{"РЕЗИСТОР 10к", "резистор 1к"}));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}
