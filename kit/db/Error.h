#pragma once
#include "kit/Error.h"

namespace db {
using Error = kit::Error;
} // namespace db
