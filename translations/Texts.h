#pragma once

class QCoreApplication;
class QTranslator;

// The program's Russian: translations/vantorel_ru.ts, built into the program and the catalogue tool.
namespace texts {

// Makes the texts of the kit, its errors among them, Russian in `app` from now on. Returns the
// translator, which `app` owns; nullptr when the built-in translation cannot be loaded.
QTranslator* install(QCoreApplication& app);

} // namespace texts
