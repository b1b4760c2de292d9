/*
 * Creates catalogues, as a new file or inside a server's database, and fills them with nothing, a
 * fixed demo set or generated rows. The creating functions differ in the callback they hand to
 * build, which opens the target, starts a transaction, runs the schema SQL, calls the callback and
 * commits. A callback therefore runs inside an open transaction, with the tables already there,
 * and only has to insert rows. Both filling callbacks write the type and place lists first and
 * then reuse one prepared insert for the parts.
 */
#include "tools/catalogue/Catalogue.h"

#include "data/schema/CatalogueSchema.h"

#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/Location.h"

#include <QStringList>
#include <functional>

namespace catalogue {

bool isServer(const QString& target) { return db::Location::parse(target).isServer(); }

namespace {

void buildOnServer(const QString& target, const std::function<void(db::Engine&)>& fill)
{
    auto engine = db::Engine::openServer(target);
    // Declared after the engine and so destroyed before it: when something below throws, the
    // transaction ends while the connection still exists.
    db::Transaction tx(*engine);
    // One of the four tables is enough to refuse. lower() makes the test ignore letter case, so bd
    // and a quoted BD both count, and current_schema() leaves tables of the same name in other
    // schemas out of it.
    auto st =
        engine->prepare(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                       "current_schema() AND lower(table_name) IN ('bd', 'tip', 'mesto', 'image')"));
    if (st->step() && st->integer(0) > 0)
        throw db::Error(QStringLiteral("База данных уже содержит таблицы каталога; они не будут перезаписаны."));
    engine->exec(serverSchemaSql());
    fill(*engine);
    tx.commit(); // a failure before this leaves the database as it was
}

} // namespace

// The two kinds of target are undone differently: on a server the transaction alone takes the
// tables back, while a file was made for this call and is deleted as well.
void build(const QString& path, const std::function<void(db::Engine&)>& fill)
{
    if (isServer(path)) {
        buildOnServer(path, fill);
        return;
    }
    // Stays outside the try block: when createFile refuses a file that already exists, the handler
    // below must not run, because it would delete that file.
    auto engine = db::Engine::createFile(path);
    try {
        // Scoped to the try block, so it has ended before the handler closes the engine.
        db::Transaction tx(*engine);
        engine->exec(schemaSql());
        fill(*engine);
        tx.commit();
    } catch (...) {
        // The file is closed before it is removed; Windows does not normally delete a file that is
        // still open.
        engine.reset();
        db::Engine::removeFile(path);
        throw;
    }
}

namespace {

struct Part {
    const char* name;
    const char* type;
    int quantity;
    // Decimal text, turned into money by db::Money::parse without a detour through binary floating
    // point. createDemo uses the result directly, so each price in the table must parse.
    const char* price;
    const char* place;
    // nullptr means no note and is stored as NULL, not as empty text.
    const char* notes;
};

// The type and place strings also supply the two lists: createDemo collects the distinct
// spellings, so a place spelt differently in one row becomes a place of its own.
const Part demoParts[] = {
    {"Резистор 10к 0,25Вт", "Резистор", 100, "0.05", "Ящик 1", "МЛТ-0,25, допуск 5%"},
    {"Резистор 1к 0,25Вт", "Резистор", 250, "0.05", "Ящик 1", nullptr},
    {"Резистор 4,7к 0,5Вт", "Резистор", 80, "0.08", "Ящик 1", nullptr},
    {"Резистор 100 Ом 2Вт", "Резистор", 20, "0.9", "Ящик 1", "МЛТ-2"},
    {"Резистор переменный 10к СП3-4", "Резистор", 6, "12.5", "Ящик 2", "Линейная характеристика"},
    {"Подстроечный резистор 3296W 10к", "Резистор", 10, "18", "Ящик 2", nullptr},
    {"Конденсатор 100мкФ 25В", "Конденсатор", 40, "3.2", "Ящик 3", "Электролитический, 105°C"},
    {"Конденсатор 1000мкФ 16В", "Конденсатор", 15, "7.8", "Ящик 3", nullptr},
    {"Конденсатор 0,1мкФ 50В", "Конденсатор", 200, "0.6", "Ящик 3", "Керамический, X7R"},
    {"Конденсатор 22пФ 50В", "Конденсатор", 50, "0.4", "Ящик 3", "Для кварцевых резонаторов"},
    {"Конденсатор танталовый 10мкФ 16В", "Конденсатор", 12, "9.75", "Ящик 3", nullptr},
    {"Ёмкость плёночная 0,47мкФ 400В", "Конденсатор", 8, "14", "Ящик 3", "К73-17"},
    {"Диод 1N4007", "Диод", 150, "0.7", "Ящик 4", "1000 В, 1 А"},
    {"Диод Шоттки 1N5819", "Диод", 60, "1.9", "Ящик 4", nullptr},
    {"Стабилитрон BZX55C5V1", "Диод", 30, "1.2", "Ящик 4", "5,1 В, 0,5 Вт"},
    {"Светодиод красный 5мм", "Светодиод", 120, "0.9", "Коробка LED", nullptr},
    {"Светодиод зелёный 3мм", "Светодиод", 90, "1.1", "Коробка LED", nullptr},
    {"Светодиодная лента WS2812B 1м", "Светодиод", 2, "450", "Полка 2", "60 светодиодов на метр"},
    {"Транзистор КТ315Б", "Транзистор", 25, "2.5", "Ящик 5", "n-p-n, советский"},
    {"Транзистор BC547", "Транзистор", 70, "1.5", "Ящик 5", nullptr},
    {"Транзистор 2N2222A", "Транзистор", 40, "2.1", "Ящик 5", nullptr},
    {"MOSFET IRF540N", "Транзистор", 10, "38", "Ящик 5", "100 В, 33 А, TO-220"},
    {"MOSFET IRLZ44N", "Транзистор", 8, "45.5", "Ящик 5", "Логический уровень затвора"},
    {"Микросхема NE555", "Микросхема", 20, "8.4", "Кассета 1", "Таймер, DIP-8"},
    {"Микросхема LM358", "Микросхема", 15, "6.3", "Кассета 1", "Сдвоенный ОУ"},
    {"Микросхема 74HC595", "Микросхема", 12, "11", "Кассета 1", "Сдвиговый регистр"},
    {"Микроконтроллер ATmega328P-PU", "Микроконтроллер", 5, "290", "Кассета 2", "DIP-28, для Arduino"},
    {"Микроконтроллер STM32F103C8T6", "Микроконтроллер", 4, "310", "Кассета 2", "Плата Blue Pill"},
    {"Микроконтроллер ESP32-WROOM-32", "Микроконтроллер", 3, "420", "Кассета 2", "Wi-Fi + Bluetooth"},
    {"Стабилизатор LM7805", "Стабилизатор", 18, "9.9", "Кассета 3", "5 В, 1,5 А, TO-220"},
    {"Стабилизатор AMS1117-3.3", "Стабилизатор", 25, "4.2", "Кассета 3", "SOT-223"},
    {"Стабилизатор LM317T", "Стабилизатор", 7, "14.3", "Кассета 3", "Регулируемый 1,25–37 В"},
    {"Реле SRD-05VDC-SL-C", "Реле", 6, "65", "Полка 1", "5 В, 10 А"},
    {"Реле герконовое РЭС55А", "Реле", 4, "120", "Полка 1", nullptr},
    {"Кварцевый резонатор 16 МГц", "Кварц", 20, "6", "Ящик 6", "HC-49S"},
    {"Кварцевый резонатор 32768 Гц", "Кварц", 10, "4.5", "Ящик 6", "Часовой"},
    {"Дроссель 100мкГн", "Индуктивность", 15, "5.6", "Ящик 6", nullptr},
    {"Трансформатор ТП-112", "Индуктивность", 1, "380", "Полка 2", "220/12 В"},
    {"Разъём USB Type-C гнездо", "Разъём", 10, "12", "Коробка разъёмов", nullptr},
    {"Разъём штыревой PLS-40", "Разъём", 30, "7", "Коробка разъёмов", "Шаг 2,54 мм"},
    {"Клеммник винтовой 2 контакта", "Разъём", 40, "3.5", "Коробка разъёмов", nullptr},
    {"Кнопка тактовая 6x6", "Кнопка", 100, "0.8", "Ящик 7", nullptr},
    {"Переключатель движковый SS12D00", "Кнопка", 20, "2.2", "Ящик 7", nullptr},
    {"Предохранитель 5х20 1А", "Предохранитель", 25, "1.6", "Ящик 7", nullptr},
    {"Дисплей LCD1602 с I2C", "Дисплей", 2, "260", "Полка 1", "Синяя подсветка"},
    {"Дисплей OLED 0,96\" SSD1306", "Дисплей", 3, "310", "Полка 1", "128x64, I2C"},
    {"Датчик температуры DS18B20", "Датчик", 6, "75", "Кассета 4", "1-Wire"},
    {"Датчик влажности DHT22", "Датчик", 2, "240", "Кассета 4", nullptr},
    {"Модуль Bluetooth HC-05", "Модуль", 2, "330", "Кассета 4", nullptr},
    {"Зуммер активный 5В", "Звук", 10, "9", "Ящик 7", nullptr},
    {"Оптрон PC817", "Микросхема", 20, "3.3", "Кассета 1", "DIP-4"},
    {"Панелька DIP-8", "Разъём", 30, "1.4", "Коробка разъёмов", nullptr},
};

// Fills columns[1] alone and leaves out column 0, the key, for the database to supply.
void addList(db::Engine& e, const Table& list, const QStringList& values)
{
    auto st = e.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?1)")
                            .arg(QLatin1String(list.name), QLatin1String(list.columns[1].name)));
    for (const QString& v : values) {
        st->bind(1, db::Value::text(v));
        st->step();
        st->reset();
    }
}

// The statement must come from insertRecordSql(), whose parameters 1 to 6 are bound here. Type and
// place go in as text rather than as list ids, so callers pass the same strings they gave to
// addList.
void addPart(db::Statement& st, const QString& name, const QString& type, std::int64_t qty, db::Money price,
             const QString& place, const QString& notes)
{
    st.bind(1, db::Value::text(name));
    st.bind(2, db::Value::text(type));
    st.bind(3, db::Value::integer(qty));
    st.bind(4, db::Value::money(price));
    st.bind(5, db::Value::text(place));
    // A null string becomes NULL, while an empty string that is not null is stored as empty text.
    st.bind(6, notes.isNull() ? db::Value() : db::Value::text(notes));
    st.step();
    st.reset();
}

} // namespace

void create(const QString& path)
{
    build(path, [](db::Engine&) {});
}

void createDemo(const QString& path)
{
    build(path, [](db::Engine& e) {
        QStringList types, places;
        for (const Part& p : demoParts) {
            // Keeps the order of first appearance. The first four parts share one type and one
            // place, so together they add a single entry to each list.
            if (!types.contains(QString::fromUtf8(p.type))) types << QString::fromUtf8(p.type);
            if (!places.contains(QString::fromUtf8(p.place))) places << QString::fromUtf8(p.place);
        }
        addList(e, typeTable(), types);
        addList(e, placeTable(), places);
        auto st = e.prepare(insertRecordSql());
        for (const Part& p : demoParts)
            addPart(*st, QString::fromUtf8(p.name), QString::fromUtf8(p.type), p.quantity,
                    *db::Money::parse(QString::fromLatin1(p.price)), QString::fromUtf8(p.place),
                    p.notes ? QString::fromUtf8(p.notes) : QString());
    });
}

// With rows at zero or below, the loop does not run and the catalogue holds its ten types and
// twenty places but no parts.
void createGenerated(const QString& path, std::int64_t rows)
{
    build(path, [rows](db::Engine& e) {
        static const char* const kinds[] = {"Резистор", "Конденсатор", "Диод", "Транзистор", "Микросхема",
                                            "resistor", "Capacitor",   "Реле", "Ёмкость",    "LED"};
        QStringList types, places;
        for (const char* k : kinds) types << QString::fromUtf8(k);
        for (int i = 1; i <= 20; ++i) places << QStringLiteral("Ящик %1").arg(i);
        addList(e, typeTable(), types);
        addList(e, placeTable(), places);
        auto st = e.prepare(insertRecordSql());
        // The seed must not be zero, since xorshift turns zero into zero for ever. Another seed or
        // other shifts would change the generated rows.
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::int64_t i = 0; i < rows; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17; // xorshift: the same rows on every run
            const QString& kind = types[int(x % std::uint64_t(types.size()))];
            // The row number at the end keeps names distinct even when kind and random number
            // repeat.
            const QString name = QStringLiteral("%1 %2-%3").arg(kind).arg((x >> 8) % 100000).arg(i);
            // The fields are cut from one x at different shifts: quantity 0 to 999, price below
            // 10000000 units, place index 0 to 19, which must fit the twenty places added above.
            // Rows 0, 3, 6 and so on get a note; the others pass a null string and store NULL.
            addPart(*st, name, kind, std::int64_t((x >> 20) % 1000),
                    db::Money::fromUnits(std::int64_t((x >> 30) % 10000000)), places[int((x >> 40) % 20)],
                    (i % 3 == 0) ? QStringLiteral("Заметка %1").arg(i) : QString());
        }
    });
}

} // namespace catalogue
