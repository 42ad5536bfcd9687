#ifndef ZANDAVOR_EXPORT_H
#define ZANDAVOR_EXPORT_H

// The one mark for everything libzandavor exports; the library is built
// with hidden visibility, so unmarked classes and functions stay internal.
#define ZANDAVOR_API __attribute__((visibility("default")))

// printf-style checking for the variadic logger methods (positions count
// the implicit this argument as 1).
#define ZANDAVOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
