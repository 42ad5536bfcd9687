#ifndef ZANDAVOR_ZANDAVOR_H
#define ZANDAVOR_ZANDAVOR_H

// The whole exported interface of libzandavor.

#include "zandavor/export.h"
#include "zandavor/logger.h"
#include "zandavor/version.h"

#endif
