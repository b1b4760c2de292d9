/*
 * Checks the sentence that kit::Error produces for each kind, in Russian with the translation
 * installed and in English without it. cases() pairs a kind, a path and its arguments with the
 * exact Russian text. The one test goes through that table twice: first with the translator in
 * place, comparing word for word and noting which kinds were seen, then after removing it, looking
 * for unfilled place markers and for text that is still Russian. The translator is installed on
 * the application object, so main() must create that before the tests run.
 */
#include "kit/Error.h"
#include "translations/Texts.h"

#include <QDir>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using EK = kit::Error::Kind;

namespace {

// One error and the sentence expected for it. The Russian text is UTF-8 and writes the path
// exactly as it stands in path, with "/" between folders; the test relies on that to find the path
// and replace it.
struct Case {
    EK kind;
    QString path;
    QStringList args;
    const char* russian;
};

// What the program has always said for each kind, with every text computed from the arguments.
std::vector<Case> cases()
{
    // Two sources, because they are shown differently. A file appears as its path, while
    // "server:db.local:5432/parts" is spelt out as server db.local:5432 and database parts, in
    // Russian.
    const QString file = QStringLiteral("/x/DATA/BD.bin");
    const QString server = QStringLiteral("server:db.local:5432/parts");
    // A kind appears more than once where its arguments choose the wording. NotATable names a view
    // as such and calls an index just another object. ChangedElsewhere and RemovedElsewhere offer
    // Esc unless a key such as Ctrl+Z is given. InexactMoney groups the digits of its limit, so
    // 100000000000 reads 100 000 000 000 while 12 stays as it is. PatternTooLong halves its byte
    // limit to count letters, 50000 bytes giving 25000, as a Russian letter takes two bytes in
    // UTF-8.
    return {
        {EK::Message, file, {"ready text"}, "ready text"},
        {EK::Engine, file, {"engine says no"}, "engine says no"},
        {EK::Missing, file, {}, "Не найден файл базы данных \"/x/DATA/BD.bin\"."},
        {EK::IsFolder, file, {}, "\"/x/DATA/BD.bin\" — папка, а не файл базы данных."},
        {EK::NotAFile,
         file,
         {},
         "\"/x/DATA/BD.bin\" — не обычный файл (канал, устройство или сокет), а не файл базы данных."},
        {EK::CannotOpen,
         file,
         {"Permission denied"},
         "Не удаётся открыть файл базы данных \"/x/DATA/BD.bin\": Permission denied"},
        {EK::AlreadyExists, file, {}, "Файл \"/x/DATA/BD.bin\" уже существует; он не будет перезаписан."},
        {EK::NotADatabase, file, {}, "Файл \"/x/DATA/BD.bin\" повреждён или не является базой данных."},
        {EK::NotADatabase,
         file,
         {"SQLite"},
         "Файл \"/x/DATA/BD.bin\" не является базой данных SQLite и не может быть открыт."},
        {EK::ForeignFormat,
         file,
         {"Jet"},
         "Файл \"/x/DATA/BD.bin\" — база данных Microsoft Jet (Access) прежней версии программы; открыть его нельзя. "
         "Перенесите каталог командой «vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ»."},
        {EK::Busy, file, {}, "База данных \"/x/DATA/BD.bin\" занята другой программой. Повторите действие позже."},
        {EK::ReadOnly, file, {}, "База данных \"/x/DATA/BD.bin\" открыта только для чтения: изменения не сохранены."},
        {EK::DiskFull, file, {}, "Нет места на диске для базы данных \"/x/DATA/BD.bin\": изменения не сохранены."},
        {EK::FileTooLarge,
         file,
         {},
         "Нет места на диске для базы данных \"/x/DATA/BD.bin\": файл достиг предельного размера, изменения не "
         "сохранены."},
        {EK::WriteFailed,
         file,
         {"Input/output error"},
         "Не удалось записать базу данных \"/x/DATA/BD.bin\": изменения не сохранены (Input/output error)."},
        {EK::IoFailed,
         file,
         {"disk I/O error"},
         "Ошибка чтения или записи базы данных \"/x/DATA/BD.bin\": disk I/O error"},
        {EK::OutOfMemory,
         file,
         {},
         "Запросу к базе данных \"/x/DATA/BD.bin\" не хватило памяти для промежуточных данных: он остановлен, каталог "
         "не изменён."},
        {EK::Interrupted, file, {}, "Запрос к базе данных \"/x/DATA/BD.bin\" прерван: каталог не изменён."},
        {EK::NoDataSource, file, {}, "В строке подключения не указан файл базы данных (Data Source)."},
        {EK::NotATable,
         file,
         {"BD", "view"},
         "Каталог \"/x/DATA/BD.bin\" не может быть открыт: BD в нём — представление (VIEW), а не таблица."},
        {EK::NotATable,
         file,
         {"Tip", "index"},
         "Каталог \"/x/DATA/BD.bin\" не может быть открыт: Tip в нём — другой объект, а не таблица."},
        {EK::KeyNotRowKey,
         file,
         {"Mesto", "Id"},
         "Каталог \"/x/DATA/BD.bin\" не может быть открыт: столбец Id таблицы Mesto не является её целочисленным "
         "первичным ключом (INTEGER PRIMARY KEY), и записи нельзя отличить друг от друга."},
        {EK::InexactMoney,
         file,
         {"100000000000.5", "100000000000"},
         "Значение 100000000000.5 не может быть сохранено точно: дробные суммы допускаются меньше 100 000 000 000."},
        {EK::InexactMoney,
         file,
         {"12.5", "12"},
         "Значение 12.5 не может быть сохранено точно: дробные суммы допускаются меньше 12."},
        {EK::NewKeyNotReturned, file, {}, "Запись не сохранена: база данных не выдала номер новой записи."},
        {EK::ChangedElsewhere,
         file,
         {},
         "Запись не сохранена: другая программа изменила её после того, как она была прочитана. Отмените изменения "
         "(Esc) и обновите список, чтобы увидеть новые значения."},
        {EK::ChangedElsewhere,
         file,
         {"Ctrl+Z"},
         "Запись не сохранена: другая программа изменила её после того, как она была прочитана. Отмените изменения "
         "(Ctrl+Z) и обновите список, чтобы увидеть новые значения."},
        {EK::RemovedElsewhere,
         file,
         {},
         "Запись не сохранена: другая программа удалила её после того, как она была прочитана. Отмените изменения "
         "(Esc) и обновите список."},
        {EK::RemovedElsewhere,
         file,
         {"Ctrl+Z"},
         "Запись не сохранена: другая программа удалила её после того, как она была прочитана. Отмените изменения "
         "(Ctrl+Z) и обновите список."},
        {EK::PatternTooLong,
         file,
         {"50000"},
         "Слишком длинный текст для поиска: можно искать не больше 50000 байт (около 25000 русских букв). Сократите "
         "его."},
        {EK::CannotConnect,
         file,
         {"timeout expired"},
         "Не удаётся подключиться к серверу баз данных (/x/DATA/BD.bin): timeout expired"},
        {EK::ServerUnreachable,
         file,
         {"server closed the connection"},
         "Нет связи с сервером баз данных (/x/DATA/BD.bin): server closed the connection"},
        {EK::ConnectionLost,
         file,
         {},
         "Связь с сервером баз данных потеряна (/x/DATA/BD.bin): изменения не сохранены. Повторите действие, когда "
         "сервер будет доступен."},
        {EK::NoServerSupport, file, {}, "Эта сборка программы не умеет подключаться к серверу баз данных."},
        {EK::NoBackup, file, {}, "Эту базу данных нельзя скопировать в файл резервной копии."},
        {EK::Busy,
         server,
         {},
         "База данных \"сервер db.local:5432, база данных parts\" занята другой программой. Повторите действие позже."},
        {EK::KeyNotRowKey,
         server,
         {"Mesto", "Id"},
         "Каталог \"сервер db.local:5432, база данных parts\" не может быть открыт: столбец Id таблицы Mesto не "
         "является её целочисленным первичным ключом (INTEGER PRIMARY KEY), и записи нельзя отличить друг от друга."},
        {EK::CannotConnect,
         server,
         {"timeout expired"},
         "Не удаётся подключиться к серверу баз данных (сервер db.local:5432, база данных parts): timeout expired"},
        {EK::ServerUnreachable,
         server,
         {"server closed the connection"},
         "Нет связи с сервером баз данных (сервер db.local:5432, база данных parts): server closed the connection"},
        {EK::ConnectionLost,
         server,
         {},
         "Связь с сервером баз данных потеряна (сервер db.local:5432, база данных parts): изменения не сохранены. "
         "Повторите действие, когда сервер будет доступен."},
        // A path with a place marker of its own keeps it.
        {EK::ForeignFormat,
         QStringLiteral("/x/50%2/BD.bin"),
         {"Jet"},
         "Файл \"/x/50%2/BD.bin\" — база данных Microsoft Jet (Access) прежней версии программы; открыть его "
         "нельзя. Перенесите каталог командой «vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ»."},
    };
}

} // namespace

TEST(ErrorTexts, EveryKindSaysItsRussianWithTheArgumentsInPlace)
{
    // The pointer is kept because the second half of the test removes this translator and deletes
    // it.
    QTranslator* russian = texts::install(*QCoreApplication::instance());
    ASSERT_NE(russian, nullptr);
    std::set<int> seen;
    for (const Case& c : cases()) {
        // A file is named as the system writes it; the table writes it with "/".
        QString expected = QString::fromStdString(c.russian);
        // On Windows the expected "/x/DATA/BD.bin" becomes the same path with backslashes. Server
        // names are left out, since their slash separates the database and is no folder separator,
        // and an empty path gives nothing to search for.
        if (!c.path.startsWith(QLatin1String("server:")) && !c.path.isEmpty())
            expected.replace(c.path, QDir::toNativeSeparators(c.path));
        // Compared as UTF-8 strings so that a failure prints both sentences readably.
        EXPECT_EQ(kit::Error(c.kind, c.path, c.args).text().toStdString(), expected.toStdString()) << int(c.kind);
        seen.insert(int(c.kind));
    }
    // Relies on the kinds being numbered without gaps from Message to NoBackup. A kind added
    // between them fails here until cases() has an entry for it; one added after NoBackup needs
    // this bound moved.
    for (int k = int(EK::Message); k <= int(EK::NoBackup); ++k) EXPECT_TRUE(seen.count(k)) << "no case for kind " << k;

    // Without the translation the kit speaks English, every place marker filled.
    QCoreApplication::removeTranslator(russian);
    // Deleted only once it has been removed from the application; from here on the texts are the
    // ones written in the source.
    delete russian;
    // Matches a percent sign followed by a digit, the form of an argument's place in a Qt text.
    const QRegularExpression marker(QStringLiteral("%\\d"));
    for (const Case& c : cases()) {
        // A path such as "/x/50%2/BD.bin" rightly keeps its "%2" and would look like an unfilled
        // marker. Message and Engine hand back their argument unchanged in either language, so for
        // them the comparison with the Russian text would fail.
        if (c.path.contains(u'%') || c.kind == EK::Message || c.kind == EK::Engine) continue;
        const QString english = kit::Error(c.kind, c.path, c.args).text();
        EXPECT_FALSE(english.contains(marker)) << english.toStdString();
        // Catches a sentence that is still Russian with the translator gone, which would mean that
        // it does not come from the translation.
        EXPECT_NE(english, QString::fromUtf8(c.russian));
    }
}

int main(int argc, char** argv)
{
    // Must come before RUN_ALL_TESTS(), as the test dereferences QCoreApplication::instance(). No
    // window is opened, so the core class is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
