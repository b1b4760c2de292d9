/*
 * Loads the compiled Russian texts from the program's resources and installs them, or leaves the
 * application as it was.
 */
#include "translations/Texts.h"

#include <QCoreApplication>
#include <QTranslator>

namespace texts {

QTranslator* install(QCoreApplication& app)
{
    auto* russian = new QTranslator(&app);
    if (!russian->load(QStringLiteral(":/translations/vantorel_ru.qm"))
        || !QCoreApplication::installTranslator(russian)) {
        // Deleting it also removes it from app's children.
        delete russian;
        return nullptr;
    }
    return russian;
}

} // namespace texts
