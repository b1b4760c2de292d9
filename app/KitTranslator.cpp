/*
 * Supplies the Russian for message texts that the program looks up under the contexts "widgets"
 * and "picture". A fixed table pairs each context and English source with its translation, and
 * translate() searches that table on every call. It keeps no state between calls, so adding a text
 * means adding a row.
 */
#include "app/KitTranslator.h"

#include <cstring>

namespace program {

namespace {

// Context and source together form the key: "Confirm" is found under "widgets" but not under
// "picture".
struct Text {
    const char* context;
    // Compared byte for byte, so a change of punctuation or case in the English text makes its row
    // unreachable.
    const char* source;
    // Returned with %1 and %2 unfilled, so it must carry the same marks as the source.
    const char16_t* russian;
};

// "Delete record?" has no entry: the program asks it in English.
constexpr Text texts[] = {
    {"widgets", "Unknown error", u"Неизвестная ошибка"},
    {"widgets", "Confirm", u"Подтверждение"},
    {"widgets", "First record", u"Первая запись"},
    {"widgets", "Prior record", u"Предыдущая запись"},
    {"widgets", "Next record", u"Следующая запись"},
    {"widgets", "Last record", u"Последняя запись"},
    {"widgets", "Insert record", u"Добавить запись"},
    {"widgets", "Delete record", u"Удалить запись"},
    {"widgets", "Edit record", u"Изменить запись"},
    {"widgets", "Post edit", u"Сохранить запись"},
    {"widgets", "Cancel edit", u"Отменить изменения"},
    {"widgets", "Refresh data", u"Обновить"},
    {"widgets", "Apply updates", u"Применить изменения"},
    {"widgets", "Cancel updates", u"Отменить все изменения"},
    {"widgets", "No address is set for the link", u"Для ссылки не задан адрес"},
    {"widgets", "Cannot open the link %1", u"Не удалось открыть ссылку %1"},
    {"picture", "File \"%1\" is damaged or is not a %2 picture.",
     u"Файл \"%1\" повреждён или не является рисунком %2."},
    {"picture", "File \"%1\" is too large for a picture.", u"Файл \"%1\" слишком велик для рисунка."},
    {"picture", "Picture too large: %1 × %2 pixels.", u"Изображение слишком большое: %1 × %2 точек."},
    {"picture", "Not enough memory for a picture of %1 × %2 pixels.",
     u"Недостаточно памяти для изображения %1 × %2 точек."},
    {"picture", "Damaged JPEG file: too little data for a picture of %1 × %2 pixels.",
     u"Файл JPEG повреждён: для изображения %1 × %2 точек в нём слишком мало данных."},
    {"picture", "Damaged JPEG file: too many scans (more than %1).",
     u"Файл JPEG повреждён: слишком много проходов (больше %1)."},
    {"picture", "Damaged JPEG file: spoiled picture data (JPEG warning #%1).",
     u"Файл JPEG повреждён: испорчены данные изображения (JPEG warning #%1)."},
};

} // namespace

// The disambiguation and the count are ignored, so a text has one Russian form whatever the
// number.
QString KitTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // strcmp must not be given a null pointer, so this test comes first.
    if (!context || !sourceText) return QString();
    for (const Text& t : texts)
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0)
            return QString::fromUtf16(t.russian);
    // Empty means "not mine": Qt then asks the next translator or keeps the source text.
    return QString();
}

} // namespace program
