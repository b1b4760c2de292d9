<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>db</name>
    <message>
        <source>Cannot perform this operation on an open connection</source>
        <translation>Cannot perform this operation on an open connection</translation>
    </message>
    <message>
        <source>Connection is closed</source>
        <translation>Connection is closed</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid BCD value</source>
        <translation>&apos;%1&apos; is not a valid BCD value</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; cannot be modified</source>
        <translation>Field &apos;%1&apos; cannot be modified</translation>
    </message>
    <message>
        <source>column index out of range</source>
        <translation>column index out of range</translation>
    </message>
    <message>
        <source>Cannot perform this operation on an open dataset</source>
        <translation>Cannot perform this operation on an open dataset</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; not found</source>
        <translation>Field &apos;%1&apos; not found</translation>
    </message>
    <message>
        <source>Cannot perform this operation on a closed dataset</source>
        <translation>Cannot perform this operation on a closed dataset</translation>
    </message>
    <message>
        <source>Cannot modify a read-only dataset</source>
        <translation>Cannot modify a read-only dataset</translation>
    </message>
    <message>
        <source>Missing Connection or ConnectionString</source>
        <translation>Missing Connection or ConnectionString</translation>
    </message>
    <message>
        <source>Parameter &apos;%1&apos; has no value</source>
        <translation>Parameter &apos;%1&apos; has no value</translation>
    </message>
    <message>
        <source>Type mismatch for field &apos;%1&apos;, expecting: %2 actual: %3</source>
        <translation>Type mismatch for field &apos;%1&apos;, expecting: %2 actual: %3</translation>
    </message>
    <message>
        <source>Cannot perform this operation on an empty dataset</source>
        <translation>Cannot perform this operation on an empty dataset</translation>
    </message>
    <message>
        <source>Dataset not in edit or insert mode</source>
        <translation>Dataset not in edit or insert mode</translation>
    </message>
</context>
<context>
    <name>kit::Error</name>
    <message>
        <source>server %1, database %2</source>
        <translation>сервер %1, база данных %2</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; not found</source>
        <translation>Не найден файл базы данных &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a folder, not a file</source>
        <translation>&quot;%1&quot; — папка, а не файл базы данных.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a regular file</source>
        <translation>&quot;%1&quot; — не обычный файл (канал, устройство или сокет), а не файл базы данных.</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;: %2</source>
        <translation>Не удаётся открыть файл базы данных &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; already exists; it will not be overwritten</source>
        <translation>Файл &quot;%1&quot; уже существует; он не будет перезаписан.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; is not a %2 database and cannot be opened</source>
        <translation>Файл &quot;%1&quot; не является базой данных %2 и не может быть открыт.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; is damaged or not a database</source>
        <translation>Файл &quot;%1&quot; повреждён или не является базой данных.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; is a %2 database and cannot be opened</source>
        <extracomment>%2 names the format; the engine knows one, Jet (Microsoft Access&apos;s).</extracomment>
        <translation>Файл &quot;%1&quot; — база данных Microsoft %2 (Access) прежней версии программы; открыть его нельзя. Перенесите каталог командой «vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ».</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; is locked by another program</source>
        <translation>База данных &quot;%1&quot; занята другой программой. Повторите действие позже.</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; is read-only</source>
        <translation>База данных &quot;%1&quot; открыта только для чтения: изменения не сохранены.</translation>
    </message>
    <message>
        <source>No space left for database &quot;%1&quot;</source>
        <translation>Нет места на диске для базы данных &quot;%1&quot;: изменения не сохранены.</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; reached the file size limit</source>
        <translation>Нет места на диске для базы данных &quot;%1&quot;: файл достиг предельного размера, изменения не сохранены.</translation>
    </message>
    <message>
        <source>Cannot write database &quot;%1&quot;: %2</source>
        <translation>Не удалось записать базу данных &quot;%1&quot;: изменения не сохранены (%2).</translation>
    </message>
    <message>
        <source>Cannot read or write database &quot;%1&quot;: %2</source>
        <translation>Ошибка чтения или записи базы данных &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>A statement on &quot;%1&quot; needed too much working memory</source>
        <translation>Запросу к базе данных &quot;%1&quot; не хватило памяти для промежуточных данных: он остановлен, каталог не изменён.</translation>
    </message>
    <message>
        <source>The statement on &quot;%1&quot; was interrupted</source>
        <translation>Запрос к базе данных &quot;%1&quot; прерван: каталог не изменён.</translation>
    </message>
    <message>
        <source>The connection string names no file (Data Source)</source>
        <translation>В строке подключения не указан файл базы данных (Data Source).</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; cannot be opened: %2 in it is %3, not a table</source>
        <translation>Каталог &quot;%1&quot; не может быть открыт: %2 в нём — %3, а не таблица.</translation>
    </message>
    <message>
        <source>a view</source>
        <translation>представление (VIEW)</translation>
    </message>
    <message>
        <source>another kind of object</source>
        <translation>другой объект</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; cannot be opened: column %3 of table %2 is not its integer primary key (INTEGER PRIMARY KEY), so its rows cannot be told apart</source>
        <translation>Каталог &quot;%1&quot; не может быть открыт: столбец %3 таблицы %2 не является её целочисленным первичным ключом (INTEGER PRIMARY KEY), и записи нельзя отличить друг от друга.</translation>
    </message>
    <message>
        <source>Value %1 cannot be stored exactly: fractional amounts are allowed below %2</source>
        <translation>Значение %1 не может быть сохранено точно: дробные суммы допускаются меньше %2.</translation>
    </message>
    <message>
        <source>The new row was not stored: the database returned no key for it</source>
        <translation>Запись не сохранена: база данных не выдала номер новой записи.</translation>
    </message>
    <message>
        <source>Row not stored: another program changed it since it was read. Undo the changes (%1) and refresh the list to see the new values</source>
        <translation>Запись не сохранена: другая программа изменила её после того, как она была прочитана. Отмените изменения (%1) и обновите список, чтобы увидеть новые значения.</translation>
    </message>
    <message>
        <source>Row not stored: another program removed it since it was read. Undo the changes (%1) and refresh the list</source>
        <translation>Запись не сохранена: другая программа удалила её после того, как она была прочитана. Отмените изменения (%1) и обновите список.</translation>
    </message>
    <message>
        <source>Text too long to search for: at most %1 bytes can be searched (about %2 Cyrillic letters); shorten it</source>
        <extracomment>%2 is how many two-byte (Cyrillic) letters fit in %1 bytes.</extracomment>
        <translation>Слишком длинный текст для поиска: можно искать не больше %1 байт (около %2 русских букв). Сократите его.</translation>
    </message>
    <message>
        <source>Cannot connect to the database server (%1): %2</source>
        <translation>Не удаётся подключиться к серверу баз данных (%1): %2</translation>
    </message>
    <message>
        <source>No connection to the database server (%1): %2</source>
        <translation>Нет связи с сервером баз данных (%1): %2</translation>
    </message>
    <message>
        <source>The connection to the database server (%1) was lost: nothing was stored. Try again when the server is available</source>
        <translation>Связь с сервером баз данных потеряна (%1): изменения не сохранены. Повторите действие, когда сервер будет доступен.</translation>
    </message>
    <message>
        <source>This build cannot connect to database servers</source>
        <translation>Эта сборка программы не умеет подключаться к серверу баз данных.</translation>
    </message>
    <message>
        <source>This database cannot be copied into a backup file</source>
        <translation>Эту базу данных нельзя скопировать в файл резервной копии.</translation>
    </message>
</context>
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
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>Error %1</source>
        <translation>Error %1</translation>
    </message>
    <message>
        <source>JPEG error #%1</source>
        <translation>JPEG error #%1</translation>
    </message>
    <message>
        <source>Unknown picture file extension (.%1)</source>
        <translation>Unknown picture file extension (.%1)</translation>
    </message>
    <message>
        <source>Cannot assign a %1 to a TJPEGImage</source>
        <translation>Cannot assign a %1 to a TJPEGImage</translation>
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
