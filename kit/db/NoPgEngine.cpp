#include "kit/db/Engine.h"
#include "kit/db/Error.h"

namespace db {

std::unique_ptr<Engine> Engine::openServer(const QString&, const OpenOptions&)
{
    throw Error(QStringLiteral("Эта сборка программы не умеет подключаться к серверу баз данных."));
}

} // namespace db
