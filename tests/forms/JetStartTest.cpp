/*
 * Starts the whole program on a catalogue in the old Jet format and checks how the conversion
 * question can end: accepted, declined, or accepted but failing. Each test copies the sample file
 * into the DATA folder through the setup callback of Program, and queues the answer first, because
 * the question comes up while Program is being constructed. Afterwards the raw bytes, the folder
 * listing and the collected errors tell what the conversion did. The tool's path is state shared
 * through jetConversion, so it is set before a start and cleared after each test.
 */
#include "Fixture.h"

#include "data/exchange/JetConversion.h"

using fixture::Program;

namespace {

const QString jetFile = QFileInfo(QStringLiteral(JET_TEST_DATA "/BD.bin")).absoluteFilePath();

// A file that can't be opened reads as an empty array, so a missing copy differs from the original
// bytes as long as the sample itself isn't empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Puts the old program's catalogue where ours belongs.
void copyJet(const QString& db) { ASSERT_TRUE(QFile::copy(jetFile, db)); }

// Hidden and system files are listed too, so a leftover temporary file shows up in the exact
// comparisons. Sorting by name puts BD.bin before BD.jet.bak.
QStringList dataEntries(const Program& p)
{
    return QDir(p.appDir.filePath(QStringLiteral("DATA")))
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Made absolute while the working folder is still the one the suite started in: under Wine a path
// without a drive letter is read on the drive of the working folder, which the fixture changes.
QString catalogueTool()
{
    // Only the first call resolves the path, and SetUp makes that call before the test creates its
    // Program.
    static const QString path = QFileInfo(QStringLiteral(CATALOGUE_TOOL)).absoluteFilePath();
    return path;
}

class JetStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so neither the tool is set nor the test body run;
        // TearDown still runs.
        if (!QFileInfo(jetFile).isFile()) GTEST_SKIP() << "no Jet test files at " JET_TEST_DATA;
        jetConversion::setCatalogueTool(catalogueTool());
    }
    void TearDown() override { jetConversion::setCatalogueTool(QString()); }
};

} // namespace

TEST_F(JetStart, OkConvertsInPlaceKeepingTheOldFileAndOpensTheResult)
{
    const QByteArray original = readAll(jetFile);
    QString asked;
    fixture::answerBox(QMessageBox::Ok, [&](QMessageBox& box) {
        asked = box.text();
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Внимание!!!"));
    });
    Program p(Program::Catalogue::Missing, copyJet);
    EXPECT_TRUE(asked.contains(QStringLiteral("Microsoft Jet"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("BD.jet.bak"))) << asked.toStdString();
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    EXPECT_EQ(readAll(p.appDir.filePath(QStringLiteral("DATA/BD.jet.bak"))), original);
    EXPECT_EQ(dataEntries(p), (QStringList{QStringLiteral("BD.bin"), QStringLiteral("BD.jet.bak")}));
    // Opened as a normal start-up opens: the rows are there, with the old ids.
    ASSERT_TRUE(catalogueData()->parts->isActive());
    EXPECT_GT(catalogueData()->parts->recordCount(), 0);
    // The program's own row count must match a count asked of the file by SQL.
    EXPECT_EQ(QString::number(catalogueData()->parts->recordCount()),
              fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")));
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = 1")),
              QStringLiteral("Резистор 10к 0,25Вт"));
    EXPECT_TRUE(catalogueData()->types->isActive());
    EXPECT_TRUE(catalogueData()->places->isActive());
}

TEST_F(JetStart, CancelLeavesTheOldFileAsItWas)
{
    const QByteArray original = readAll(jetFile);
    bool asked = false;
    // The flag proves that a question came; without it the test would also pass if the file were
    // simply ignored.
    fixture::answerBox(QMessageBox::Cancel, [&](QMessageBox&) { asked = true; });
    Program p(Program::Catalogue::Missing, copyJet);
    EXPECT_TRUE(asked);
    EXPECT_EQ(readAll(p.appDir.filePath(QStringLiteral("DATA/BD.bin"))), original);
    EXPECT_EQ(dataEntries(p), QStringList{QStringLiteral("BD.bin")});
    EXPECT_FALSE(catalogueData()->parts->isActive());
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST_F(JetStart, AFailureChangesNothing)
{
    // An earlier backup is never replaced; a tool that fails leaves no half-made file.
    struct Case {
        const char* what;
        bool backupThere;
        QString tool;
        QString said;
    };
    std::vector<Case> cases = {
        {"backup already there", true, catalogueTool(), QStringLiteral("уже существует")},
        {"tool missing", false, QStringLiteral("/nonexistent/vantorel-db"), QStringLiteral("Не найдена программа")},
    };
#ifndef _WIN32 // the broken tool is a shell script
    // A tool that leaves half a file behind and says why it failed.
    QTemporaryDir toolDir;
    const QString brokenTool = toolDir.filePath(QStringLiteral("broken"));
    {
        QFile f(brokenTool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to its third argument, complains on stderr and exits with 3. The
        // expected message holds the complaint without its "vantorel-db: " prefix.
        f.write("#!/bin/sh\necho half > \"$3\"\necho 'vantorel-db: диск сломан' >&2\nexit 3\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    cases.push_back(
        {"tool fails", false, brokenTool, QStringLiteral("Не удалось преобразовать каталог \"%1\": диск сломан")});
#endif
    const QByteArray original = readAll(jetFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jetConversion::setCatalogueTool(c.tool);
        // Each case accepts the question, so what stops the conversion is the case's own obstacle
        // and not the user.
        fixture::answerBox(QMessageBox::Ok);
        Program p(Program::Catalogue::Missing, [&](const QString& db) {
            copyJet(db);
            if (c.backupThere) {
                QFile f(jetConversion::backupPath(db));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("earlier");
            }
        });
        EXPECT_EQ(readAll(p.appDir.filePath(QStringLiteral("DATA/BD.bin"))), original);
        QStringList expected{QStringLiteral("BD.bin")};
        if (c.backupThere) {
            expected << QStringLiteral("BD.jet.bak");
            EXPECT_EQ(readAll(p.appDir.filePath(QStringLiteral("DATA/BD.jet.bak"))), QByteArray("earlier"));
        }
        EXPECT_EQ(dataEntries(p), expected);
        // ASSERT, because errors[0] is read next. One entry also means the failure isn't followed
        // by a second report about opening the old file.
        ASSERT_EQ(p.errors.size(), 1);
        // arg() puts the path of BD.bin in place of %1; the texts without a %1 come back
        // unchanged.
        EXPECT_TRUE(p.errors[0].contains(
            c.said.arg(QDir::toNativeSeparators(p.appDir.filePath(QStringLiteral("DATA/BD.bin"))))))
            << p.errors[0].toStdString();
        EXPECT_TRUE(p.errors[0].contains(QStringLiteral("Каталог не изменён"))) << p.errors[0].toStdString();
        EXPECT_FALSE(catalogueData()->parts->isActive());
    }
}
