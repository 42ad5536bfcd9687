#ifndef ZANDAVOR_ZANDAVOR_H
#define ZANDAVOR_ZANDAVOR_H

// The whole exported interface of libzandavor.

#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/export.h"
#include "zandavor/extracted_data.h"
#include "zandavor/field_extractor.h"
#include "zandavor/image.h"
#include "zandavor/infomineset.h"
#include "zandavor/logger.h"
#include "zandavor/singledocset.h"
#include "zandavor/streamset.h"
#include "zandavor/version.h"

#endif
