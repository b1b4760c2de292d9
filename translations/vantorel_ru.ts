<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>picture</name>
    <message>
        <source>File &quot;%1&quot; is too large for a picture.</source>
        <translation>Файл &quot;%1&quot; слишком велик для рисунка.</translation>
    </message>
    <message>
        <source>Damaged JPEG file: too little data for a picture of %1 × %2 pixels.</source>
        <translation>Файл JPEG повреждён: для изображения %1 × %2 точек в нём слишком мало данных.</translation>
    </message>
    <message>
        <source>Damaged JPEG file: too many scans (more than %1).</source>
        <translation>Файл JPEG повреждён: слишком много проходов (больше %1).</translation>
    </message>
    <message>
        <source>Damaged JPEG file: spoiled picture data (JPEG warning #%1).</source>
        <translation>Файл JPEG повреждён: испорчены данные изображения (JPEG warning #%1).</translation>
    </message>
    <message>
        <source>Picture too large: %1 × %2 pixels.</source>
        <translation>Изображение слишком большое: %1 × %2 точек.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; is damaged or is not a %2 picture.</source>
        <translation>Файл &quot;%1&quot; повреждён или не является рисунком %2.</translation>
    </message>
    <message>
        <source>Not enough memory for a picture of %1 × %2 pixels.</source>
        <translation>Недостаточно памяти для изображения %1 × %2 точек.</translation>
    </message>
</context>
<context>
    <name>widgets</name>
    <message>
        <source>First record</source>
        <translation>Первая запись</translation>
    </message>
    <message>
        <source>Prior record</source>
        <translation>Предыдущая запись</translation>
    </message>
    <message>
        <source>Next record</source>
        <translation>Следующая запись</translation>
    </message>
    <message>
        <source>Last record</source>
        <translation>Последняя запись</translation>
    </message>
    <message>
        <source>Insert record</source>
        <translation>Добавить запись</translation>
    </message>
    <message>
        <source>Delete record</source>
        <translation>Удалить запись</translation>
    </message>
    <message>
        <source>Edit record</source>
        <translation>Изменить запись</translation>
    </message>
    <message>
        <source>Post edit</source>
        <translation>Сохранить запись</translation>
    </message>
    <message>
        <source>Cancel edit</source>
        <translation>Отменить изменения</translation>
    </message>
    <message>
        <source>Refresh data</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Apply updates</source>
        <translation>Применить изменения</translation>
    </message>
    <message>
        <source>Cancel updates</source>
        <translation>Отменить все изменения</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translatorcomment>The program asks this in English.</translatorcomment>
        <translation>Delete record?</translation>
    </message>
    <message>
        <source>No address is set for the link</source>
        <translation>Для ссылки не задан адрес</translation>
    </message>
    <message>
        <source>Cannot open the link %1</source>
        <translation>Не удалось открыть ссылку %1</translation>
    </message>
</context>
</TS>
