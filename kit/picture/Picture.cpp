#include "kit/picture/Picture.h"
