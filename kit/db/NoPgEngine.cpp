/*
 * Answers each request for a server connection with a NoServerSupport error.
 */
#include "kit/db/Engine.h"
#include "kit/db/Error.h"

namespace db {

std::unique_ptr<Engine> Engine::openServer(const QString&, const OpenOptions&)
{
    throw Error(Error::Kind::NoServerSupport, QString());
}

} // namespace db
